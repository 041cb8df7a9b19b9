#pragma once
// A small wrapper of the session bus: whether a name has an owner, and method calls with a
// time limit.

#include <chrono>
#include <memory>
#include <string>

#include <glib.h>

#include "base/error.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace vx_platform::dbus {

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct MethodCall {
  std::string destination;  // bus name
  std::string path;         // object path
  std::string interface;
  std::string method;
};

class SessionBus {
 public:
  // The session bus of $DBUS_SESSION_BUS_ADDRESS.
  static vx::Result<SessionBus> open();

  SessionBus(SessionBus&&) noexcept;
  SessionBus& operator=(SessionBus&&) noexcept;
  ~SessionBus();

  // False as well when the bus cannot answer.
  bool name_has_owner(const std::string& name) const;

  // Calls the method with `args` (a tuple, or null for none; a floating reference is taken)
  // and waits at most `timeout` for the reply tuple.
  vx::Result<Variant> call(const MethodCall& call, GVariant* args,
                           std::chrono::milliseconds timeout) const;

 private:
  explicit SessionBus(GDBusConnection* connection);
  GDBusConnection* connection_;
};

}  // namespace vx_platform::dbus
