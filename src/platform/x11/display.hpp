#pragma once
// One connection to an X server, owned by one RAII handle, and the error trap through which
// every request of this layer runs.
//
// Xlib reports protocol errors (BadWindow, BadMatch, ...) through a process-wide handler whose
// default prints and exits, and it exits on a lost connection as well. The first connection
// installs handlers that never exit: an error raised inside an ErrorTrap is kept for that trap,
// any other error on one of our connections is logged, and errors on connections of other
// libraries go to the handler they had installed before. A lost connection marks the
// Connection broken, after which every operation fails with an error instead of a request.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

struct _XDisplay;

namespace vx_platform::x11 {

class Connection {
 public:
  // Opens `name`, or $DISPLAY when it is empty.
  static vx::Result<Connection> open(std::string_view name = {});

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  _XDisplay* display() const;
  // The root window of the default screen.
  std::uint32_t root() const;
  // True once the server connection has been lost.
  bool broken() const;
  // The error every operation returns on a broken connection.
  vx::Result<void> usable() const;
  // Interns an atom; 0 when `only_if_exists` and the server does not know the name.
  std::uint32_t atom(const char* name, bool only_if_exists = false) const;

 private:
  struct State;
  explicit Connection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// While alive, X errors caused by this thread's requests on the connection are collected here
// instead of reaching any handler. Traps nest; the innermost one gets the error.
class ErrorTrap {
 public:
  explicit ErrorTrap(const Connection& connection);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has handled every request sent so far (XSync) and returns the
  // first error raised since the trap was set, or a lost-connection error.
  vx::Result<void> sync();
  // The first error seen so far, without waiting for the server.
  vx::Result<void> check() const;

 private:
  friend struct TrapAccess;
  const Connection& connection_;
  unsigned long first_serial_;
  std::optional<std::string> error_;
  ErrorTrap* outer_;
};

// A window property as the server returned it: 8-bit data in `bytes`, 16- and 32-bit data in
// `items`.
struct Property {
  std::uint32_t type = 0;
  int format = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> items;
};

// Reads up to `max_bytes` of a property; `type` 0 takes any type. A missing property (or one of
// another type) gives none; a vanished window gives the X error.
vx::Result<std::optional<Property>> read_property(const Connection& c, std::uint32_t window,
                                                  std::uint32_t property, std::uint32_t type = 0,
                                                  std::size_t max_bytes = std::size_t{1} << 22);

}  // namespace vx_platform::x11
