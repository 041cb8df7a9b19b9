/*
 * Wraps GIO's session bus connection in an owning handle and turns its GError failures into
 * results. Callers obtain a SessionBus from open and use it for blocking method calls; the owner
 * query is itself such a call to the bus daemon, so it shares the same error handling.
 */
#include "platform/dbus.hpp"

#include <gio/gio.h>

#include <utility>

namespace vx_platform::dbus {
namespace {

// Takes ownership of error and frees it once the message is copied, so the caller must not use it
// afterwards.
std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown D-Bus error";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

SessionBus::SessionBus(GDBusConnection* connection) : connection_(connection) {}
SessionBus::SessionBus(SessionBus&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}
SessionBus& SessionBus::operator=(SessionBus&& other) noexcept {
  // Swapping hands our old connection to other, whose destructor releases it.
  std::swap(connection_, other.connection_);
  return *this;
}
SessionBus::~SessionBus() {
  if (connection_ != nullptr) g_object_unref(connection_);
}

vx::Result<SessionBus> SessionBus::open() {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) return vx::fail("session bus: {}", take_error(error));
  return SessionBus(connection);
}

bool SessionBus::name_has_owner(const std::string& name) const {
  vx::Result<Variant> reply = call(
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner"},
      g_variant_new("(s)", name.c_str()), std::chrono::seconds(2));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply->get(), "(b)", &owned);
  return owned;
}

vx::Result<Variant> SessionBus::call(const MethodCall& call, GVariant* args,
                                     std::chrono::milliseconds timeout) const {
  GError* error = nullptr;
  // No reply type is demanded, and NO_AUTO_START keeps the call from launching a service that is
  // not running.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, call.destination.c_str(), call.path.c_str(), call.interface.c_str(),
      call.method.c_str(), args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<int>(timeout.count()), nullptr, &error);
  if (reply == nullptr)
    return vx::fail("{}.{}: {}", call.interface, call.method, take_error(error));
  return Variant(reply);
}

}  // namespace vx_platform::dbus
