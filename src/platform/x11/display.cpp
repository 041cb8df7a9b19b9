/*
 * Opens X connections and keeps X errors from ending the process. open() puts each display on a
 * process-wide list, and its first call swaps in the handlers. From then on on_error finds the
 * receiver of an error by walking the current thread's chain of ErrorTraps, then the list, then
 * the handler that was there before. A lost connection sets a flag in State, which usable() turns
 * into an error before the next request. Traps must end in the reverse order of their start, on
 * the thread that made them.
 */
#include "platform/x11/display.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"

// Xlib's default handlers, as Xlibint.h declares them (that header's min/max macros break the
// standard library, so it is not included).
extern "C" int _XDefaultError(Display* display, XErrorEvent* event);
extern "C" int _XDefaultIOError(Display* display);

namespace vx_platform::x11 {

struct Connection::State {
  Display* display = nullptr;
  bool broken = false;
};

// The one friend of ErrorTrap: through it on_error reaches the private fields without the header
// having to name an Xlib handler.
struct TrapAccess {
  static const Connection& connection(const ErrorTrap& t) { return t.connection_; }
  static unsigned long first_serial(const ErrorTrap& t) { return t.first_serial_; }
  static std::optional<std::string>& error(ErrorTrap& t) { return t.error_; }
  static ErrorTrap* outer(const ErrorTrap& t) { return t.outer_; }
};

namespace {

constexpr std::string_view kLog = "vx_platform::x11";

// Xlib runs the error handler on the thread that reads the error from the connection, so a trap
// gets an error only if its own thread does the reading.
thread_local ErrorTrap* innermost_trap = nullptr;

// Xlib's handlers are process-wide: this is the one place that knows which displays are ours
// and which handlers other libraries had installed before us.
struct Handlers {
  std::mutex mutex;
  std::vector<Display*> ours;
  // Read by the handlers on any thread, without the lock.
  std::atomic<XErrorHandler> chained_error = nullptr;
  std::atomic<XIOErrorHandler> chained_io = nullptr;
  bool installed = false;
};

Handlers& handlers() {
  static Handlers h;
  return h;
}

bool is_ours(Display* d) {
  Handlers& h = handlers();
  std::lock_guard lock(h.mutex);
  return std::find(h.ours.begin(), h.ours.end(), d) != h.ours.end();
}

std::string describe(Display* d, const XErrorEvent& e) {
  char text[256] = {};
  XGetErrorText(d, e.error_code, text, sizeof text);
  std::string request;
  // Codes below 128 are core requests, whose names Xlib's error database holds under the decimal
  // number as text. Extensions get their codes from the server at run time, so for them only the
  // numbers are given.
  if (e.request_code < 128) {
    char name[128] = {};
    std::string key = fmt::format("{}", e.request_code);
    XGetErrorDatabaseText(d, "XRequest", key.c_str(), "", name, sizeof name);
    request = name[0] != '\0' ? std::string(name) : fmt::format("request {}", e.request_code);
  } else {
    request = fmt::format("extension request {}.{}", e.request_code, e.minor_code);
  }
  return fmt::format("X error {} from {} on resource 0x{:x}", text, request, e.resourceid);
}

int on_error(Display* d, XErrorEvent* e) {
  for (ErrorTrap* t = innermost_trap; t != nullptr; t = TrapAccess::outer(*t)) {
    if (TrapAccess::connection(*t).display() != d) continue;
    // A trap set when the next request was number 100 leaves an error with serial 98 to the traps
    // around it, or to the log.
    if (e->serial < TrapAccess::first_serial(*t)) continue;
    auto& slot = TrapAccess::error(*t);
    // The first error wins; later ones are dropped here without a log line.
    if (!slot) slot = describe(d, *e);
    return 0;
  }
  if (is_ours(d)) {
    vx::log::warn(kLog, "{}", describe(d, *e));
    return 0;
  }
  // Null when Xlib's default handler was the previous one: the error is then dropped.
  XErrorHandler chained = handlers().chained_error.load();
  return chained != nullptr ? chained(d, e) : 0;
}

int on_io_error(Display* d) {
  // After this returns, Xlib calls the display's exit handler, which for our displays is
  // on_io_exit.
  if (is_ours(d)) return 0;
  XIOErrorHandler chained = handlers().chained_io.load();
  return chained != nullptr ? chained(d) : 0;
}

// Called by Xlib in place of exit() when our connection is lost.
void on_io_exit(Display*, void* broken) {
  *static_cast<bool*>(broken) = true;
}

void install_handlers(Display* d) {
  Handlers& h = handlers();
  std::lock_guard lock(h.mutex);
  // Listed before the handlers go in, so that they recognise this display from their first call.
  h.ours.push_back(d);
  if (h.installed) return;
  h.installed = true;
  // Our handlers replace the previous ones in one step, so that no other thread ever meets
  // Xlib's default handlers (which exit) in between. Those defaults are never chained to.
  XErrorHandler previous_error = XSetErrorHandler(on_error);
  if (previous_error != _XDefaultError) h.chained_error.store(previous_error);
  XIOErrorHandler previous_io = XSetIOErrorHandler(on_io_error);
  if (previous_io != _XDefaultIOError) h.chained_io.store(previous_io);
}

void forget(Display* d) {
  Handlers& h = handlers();
  std::lock_guard lock(h.mutex);
  std::erase(h.ours, d);
}

}  // namespace

vx::Result<Connection> Connection::open(std::string_view name) {
  std::string wanted(name);
  if (wanted.empty()) {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr || env[0] == '\0') return vx::fail("no X display: DISPLAY is not set");
    wanted = env;
  }
  Display* d = XOpenDisplay(wanted.c_str());
  if (d == nullptr) return vx::fail("cannot open X display {}", wanted);
  auto state = std::make_unique<State>();
  state->display = d;
  install_handlers(d);
  // Xlib keeps the address of the flag. State is on the heap, so the address holds when the
  // Connection is moved.
  XSetIOErrorExitHandler(d, on_io_exit, &state->broken);
  return Connection(std::move(state));
}

Connection::Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;

Connection::~Connection() {
  if (!state_) return;
  // Off the list before closing, because the freed address may come back as the display of another
  // library.
  forget(state_->display);
  XCloseDisplay(state_->display);
}

Display* Connection::display() const {
  return state_->display;
}

std::uint32_t Connection::root() const {
  return static_cast<std::uint32_t>(DefaultRootWindow(state_->display));
}

bool Connection::broken() const {
  return state_->broken;
}

vx::Result<void> Connection::usable() const {
  if (state_->broken) return vx::fail("the X server connection was lost");
  return {};
}

std::uint32_t Connection::atom(const char* name, bool only_if_exists) const {
  if (state_->broken) return 0;
  return static_cast<std::uint32_t>(XInternAtom(state_->display, name, only_if_exists));
}

ErrorTrap::ErrorTrap(const Connection& connection)
    : connection_(connection),
      first_serial_(NextRequest(connection.display())),
      outer_(innermost_trap) {
  innermost_trap = this;
}

ErrorTrap::~ErrorTrap() {
  innermost_trap = outer_;
}

vx::Result<void> ErrorTrap::sync() {
  VX_TRY_VOID(connection_.usable());
  XSync(connection_.display(), False);
  // XSync may itself discover that the connection is gone, so check() tests for that once more.
  return check();
}

vx::Result<void> ErrorTrap::check() const {
  VX_TRY_VOID(connection_.usable());
  if (error_) return vx::fail(*error_);
  return {};
}

vx::Result<std::optional<Property>> read_property(const Connection& c, std::uint32_t window,
                                                  std::uint32_t property, std::uint32_t type,
                                                  std::size_t max_bytes) {
  VX_TRY_VOID(c.usable());
  ErrorTrap trap(c);
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts units of four bytes: the default limit of 4194304 bytes is passed as
  // 1048576. A longer property comes back cut, and the caller is not told.
  int status = XGetWindowProperty(
      c.display(), window, property, 0, static_cast<long>(max_bytes / 4), False,
      type == 0 ? AnyPropertyType : type, &actual_type, &format, &count, &after, &data);
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  VX_TRY_VOID(trap.check());
  if (status != Success) return vx::fail("cannot read window property {}", property);
  // Xlib allocates data even for a property of zero length, so an empty property gives a Property
  // without content, not none.
  if (actual_type == None || (type != 0 && actual_type != type) || data == nullptr)
    return std::optional<Property>();
  Property p;
  p.type = static_cast<std::uint32_t>(actual_type);
  p.format = format;
  if (format == 8) {
    p.bytes.assign(data, data + count);
  } else if (format == 16) {
    const auto* v = reinterpret_cast<const short*>(data);
    // The cast to 16 bits comes first to stop sign extension: 0xFFFF is read as -1 and must be
    // stored as 65535, not 4294967295.
    for (unsigned long i = 0; i < count; ++i) p.items.push_back(static_cast<std::uint16_t>(v[i]));
  } else if (format == 32) {
    // Xlib hands 32-bit items out as longs, whatever the size of a long.
    const auto* v = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) p.items.push_back(static_cast<std::uint32_t>(v[i]));
  }
  return std::optional<Property>(std::move(p));
}

}  // namespace vx_platform::x11
