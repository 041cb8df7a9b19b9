/*
 * Reads window properties and walks the window tree to list windows top-most first and to describe
 * a single one. The queries ask for what a window manager publishes in _NET properties and fall
 * back to older X11 data when that gives nothing. A window taken from the tree may be a frame, so
 * the listing and the active-window lookup pass it through client_of, which searches downwards for
 * WM_STATE. Functions returning vx::Result report a failure as an error, while those returning an
 * optional turn it into an empty value.
 */
#include "platform/x11/windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <span>

#include "base/fd.hpp"
#include "base/utf8.hpp"

namespace vx_platform::x11 {
namespace {

constexpr long kIconicState = 3;

// Valid UTF-8 kept, every invalid byte replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text) {
  std::string out;
  // Only a first guess: a replaced byte grows to three, so the result can be longer than the
  // input.
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t n = vx::utf8::sequence_length(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is dropped, so a valid sequence right after it survives: 41 FF 42 becomes
      // "A", U+FFFD, "B".
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      // Latin-1 codes equal the Unicode code points, so two bytes are enough: 0xE9 gives 0xC0 | 3
      // = 0xC3, then 0x80 | 0x29 = 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// The view points into the vector, which must outlive it.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Some clients count a terminating zero in the property.
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

vx::Result<bool> has_wm_state(const Connection& c, Window w) {
  std::uint32_t wm_state = c.atom("WM_STATE", true);
  // The atom is looked up without being created; 0 means that nobody has made it, so no window can
  // carry the property.
  if (wm_state == 0) return false;
  auto prop = VX_TRY(read_property(c, w, wm_state, wm_state, 64));
  return prop.has_value();
}

vx::Result<std::vector<Window>> children(const Connection& c, Window w) {
  ErrorTrap trap(c);
  Window root = None, parent = None;
  Window* kids = nullptr;
  unsigned count = 0;
  Status ok = XQueryTree(c.display(), w, &root, &parent, &kids, &count);
  // Takes the list before the checks below can return, so it is freed on every path. Xlib lists
  // children bottom-most first, which is why callers walk the result backwards.
  std::unique_ptr<Window, int (*)(void*)> owned(kids, XFree);
  VX_TRY_VOID(trap.check());
  if (!ok) return vx::fail("cannot list the children of window 0x{:x}", w);
  return std::vector<Window>(kids, kids + count);
}

// The window itself when it carries WM_STATE (a client) or when nothing below it does;
// otherwise the first client found among its children and grandchildren (a frame's client).
Window client_of(const Connection& c, Window w, int depth = 2) {
  auto own = has_wm_state(c, w);
  // A failed read also ends the search, so a window that has just vanished comes back unchanged
  // instead of as an error.
  if (!own || *own || depth == 0) return w;
  auto kids = children(c, w);
  if (!kids) return w;
  for (auto it = kids->rbegin(); it != kids->rend(); ++it) {
    auto state = has_wm_state(c, *it);
    if (state && *state) return *it;
    if (depth > 1) {
      Window inner = client_of(c, *it, depth - 1);
      // Getting the same window back means that nothing was found below it, so the search goes on
      // with the next sibling. With depth 2 the inner call gets 1, tests the grandchildren and
      // goes no deeper.
      if (inner != *it) return inner;
    }
  }
  return w;
}

}  // namespace

vx::Result<std::vector<std::uint32_t>> top_level_windows(const Connection& c) {
  VX_TRY_VOID(c.usable());
  Window root = c.root();
  if (std::uint32_t stacking = c.atom("_NET_CLIENT_LIST_STACKING", true)) {
    auto prop = VX_TRY(read_property(c, root, stacking, XA_WINDOW));
    if (prop && !prop->items.empty()) {
      // The property is ordered bottom to top, so {A, B, C} is returned as {C, B, A}. An empty
      // list counts as missing and leads to the tree walk.
      std::vector<std::uint32_t> list(prop->items.rbegin(), prop->items.rend());
      return list;
    }
  }
  auto kids = VX_TRY(children(c, root));
  std::vector<std::uint32_t> list;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    // One trap per window: an error skips this window and leaves the rest of the listing intact.
    ErrorTrap trap(c);
    XWindowAttributes attrs{};
    Status ok = XGetWindowAttributes(c.display(), *it, &attrs);
    if (!trap.check() || !ok) continue;  // gone since the listing
    // InputOnly windows show nothing, and a window that is not viewable is unmapped or has an
    // unmapped ancestor.
    if (attrs.c_class == InputOnly || attrs.map_state != IsViewable) continue;
    list.push_back(static_cast<std::uint32_t>(client_of(c, *it)));
  }
  return list;
}

vx::Result<bool> is_minimized(const Connection& c, std::uint32_t window) {
  VX_TRY_VOID(c.usable());
  // The atoms are interned even where no window manager made them, so that a vanished window
  // is always an error here.
  std::uint32_t wm_state = c.atom("WM_STATE");
  auto state = VX_TRY(read_property(c, window, wm_state, wm_state, 64));
  // WM_STATE is enough by itself; _NET_WM_STATE is read only when it does not say iconic.
  if (state && !state->items.empty() && state->items[0] == kIconicState) return true;
  std::uint32_t hidden = c.atom("_NET_WM_STATE_HIDDEN");
  auto net = VX_TRY(read_property(c, window, c.atom("_NET_WM_STATE"), XA_ATOM));
  return net && std::find(net->items.begin(), net->items.end(), hidden) != net->items.end();
}

vx::Result<Bounds> frame_bounds(const Connection& c, std::uint32_t window) {
  VX_TRY_VOID(c.usable());
  ErrorTrap trap(c);
  XWindowAttributes attrs{};
  Status ok = XGetWindowAttributes(c.display(), window, &attrs);
  VX_TRY_VOID(trap.check());
  if (!ok) return vx::fail("cannot read the attributes of window 0x{:x}", window);
  int rx = 0, ry = 0;
  Window child = None;
  // The position in the attributes is relative to the parent, which may be a frame, so the origin
  // is translated to the root window.
  ok = XTranslateCoordinates(c.display(), window, c.root(), 0, 0, &rx, &ry, &child);
  VX_TRY_VOID(trap.check());
  if (!ok) return vx::fail("window 0x{:x} is on another screen", window);
  // The translated origin lies inside the border and the reported size leaves the border out,
  // hence one border width off each position and two onto each size. The sums use 64 bits so that
  // they cannot wrap before the clamping.
  std::int64_t left = std::int64_t{rx} - attrs.border_width;
  std::int64_t top = std::int64_t{ry} - attrs.border_width;
  std::int64_t width = std::int64_t{attrs.width} + 2 * std::int64_t{attrs.border_width};
  std::int64_t height = std::int64_t{attrs.height} + 2 * std::int64_t{attrs.border_width};
  if (std::uint32_t extents = c.atom("_NET_FRAME_EXTENTS", true)) {
    auto prop = VX_TRY(read_property(c, window, extents, XA_CARDINAL));
    // Any other item count is ignored. With no border, an 800x600 window at (100, 200) and extents
    // {1, 1, 30, 1} give (99, 170) and 802x631.
    if (prop && prop->items.size() == 4) {
      // left, right, top, bottom
      left -= prop->items[0];
      top -= prop->items[2];
      width += std::int64_t{prop->items[0]} + prop->items[1];
      height += std::int64_t{prop->items[2]} + prop->items[3];
    }
  }
  auto clamp_i32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  };
  auto clamp_u32 = [](std::int64_t v) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
  };
  return Bounds{clamp_i32(left), clamp_i32(top), clamp_u32(width), clamp_u32(height)};
}

vx::Result<std::string> window_title(const Connection& c, std::uint32_t window) {
  VX_TRY_VOID(c.usable());
  std::uint32_t utf8 = c.atom("UTF8_STRING");
  if (std::uint32_t net_name = c.atom("_NET_WM_NAME", true)) {
    auto prop = VX_TRY(read_property(c, window, net_name, utf8));
    // An empty _NET_WM_NAME is still an answer: WM_NAME is not consulted then.
    if (prop && prop->format == 8) return sanitize_utf8(as_text(prop->bytes));
  }
  // No type is asked for here, because the type found selects the decoding below.
  auto prop = VX_TRY(read_property(c, window, XA_WM_NAME));
  if (!prop || prop->format != 8) return std::string();
  if (prop->type == XA_STRING) {
    std::string_view text = as_text(prop->bytes);
    return latin1_to_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  if (prop->type == utf8) return sanitize_utf8(as_text(prop->bytes));
  // Compound text and other encodings: Xlib's converter.
  XTextProperty text{};
  // Borrows the bytes of prop, which has to stay alive until the conversion is done.
  text.value = prop->bytes.data();
  text.encoding = prop->type;
  text.format = 8;
  text.nitems = prop->bytes.size();
  char** list = nullptr;
  int count = 0;
  std::string title;
  // A positive result counts characters that could not be converted and still comes with a list;
  // negative values are errors and leave the title empty.
  if (Xutf8TextPropertyToTextList(c.display(), &text, &list, &count) >= Success && list) {
    for (int i = 0; i < count; ++i) title += list[i];
    XFreeStringList(list);
  }
  return sanitize_utf8(title);
}

std::optional<std::uint32_t> window_pid(const Connection& c, std::uint32_t window) {
  if (c.broken()) return std::nullopt;
  Display* d = c.display();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // Client id queries came with version 1.2 of the extension, so 1.1 goes straight to _NET_WM_PID.
  if (XResQueryExtension(d, &event_base, &error_base) && XResQueryVersion(d, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 2))) {
    ErrorTrap trap(c);
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    Status status = XResQueryClientIds(d, 1, &spec, &count, &ids);
    std::optional<std::uint32_t> pid;
    // Success is 0 here, the reverse of the Status values from XQueryTree and
    // XGetWindowAttributes, where 0 means failure.
    if (status == Success && trap.check()) {
      // Stops at the first positive id; an entry without a process id gives -1.
      for (long i = 0; i < count && !pid; ++i) {
        pid_t p = XResGetClientPid(&ids[i]);
        if (p > 0) pid = static_cast<std::uint32_t>(p);
      }
    }
    if (ids != nullptr) XResClientIdsDestroy(count, ids);
    if (pid) return pid;
  }
  if (std::uint32_t net_pid = c.atom("_NET_WM_PID", true)) {
    auto prop = read_property(c, window, net_pid, XA_CARDINAL, 64);
    // The first test is for a failed read, the second for a missing property. A stored 0 counts as
    // unknown.
    if (prop && *prop && !(*prop)->items.empty() && (*prop)->items[0] != 0)
      return (*prop)->items[0];
  }
  return std::nullopt;
}

vx::Result<std::string> process_name(std::uint32_t pid) {
  if (pid == 0) return vx::fail("no process");
  std::string path = fmt::format("/proc/{}/comm", pid);
  vx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return vx::fail("opening {}: {}", path, vx::errno_text(errno));
  // The kernel keeps these names far shorter than the buffer, so one read is enough.
  char buffer[256];
  ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n < 0) return vx::fail("reading {}: {}", path, vx::errno_text(errno));
  std::string_view name(buffer, static_cast<std::size_t>(n));
  while (!name.empty() && name.back() == '\n') name.remove_suffix(1);
  return sanitize_utf8(name);
}

std::optional<std::uint32_t> active_window(const Connection& c) {
  if (c.broken()) return std::nullopt;
  if (std::uint32_t active = c.atom("_NET_ACTIVE_WINDOW", true)) {
    auto prop = read_property(c, c.root(), active, XA_WINDOW, 64);
    // None means that the window manager reports no active window; the input focus is tried next.
    if (prop && *prop && !(*prop)->items.empty() && (*prop)->items[0] != None)
      return (*prop)->items[0];
  }
  ErrorTrap trap(c);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(c.display(), &focus, &revert);
  // PointerRoot is a focus mode, not a window that could be looked up.
  if (!trap.check() || focus == None || focus == PointerRoot) return std::nullopt;
  // Up to the child of the root window that holds the focused window.
  Window w = focus;
  // The tree can change between queries, so the climb is limited to 64 steps.
  for (int guard = 0; guard < 64; ++guard) {
    Window root = None, parent = None;
    Window* kids = nullptr;
    unsigned count = 0;
    Status ok = XQueryTree(c.display(), w, &root, &parent, &kids, &count);
    // Only the parent matters here, so the list is freed before any of the returns.
    if (kids != nullptr) XFree(kids);
    if (!trap.check() || !ok) return std::nullopt;
    if (w == root) return std::nullopt;
    // With focus in a text field inside a client inside a frame, the third step arrives at the
    // frame, and client_of leads back down to the client.
    if (parent == root) return static_cast<std::uint32_t>(client_of(c, w));
    w = parent;
  }
  return std::nullopt;
}

}  // namespace vx_platform::x11
