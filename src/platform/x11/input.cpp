/*
 * Sends fake XTest events inside an error trap and syncs before returning: these requests have no
 * reply, so an X error would otherwise surface in some later call. The three senders first pass
 * through need_xtest, which refuses an unusable connection or a server without the extension.
 */
#include "platform/x11/input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace vx_platform::x11 {
namespace {

vx::Result<void> need_xtest(const Connection& c) {
  VX_TRY_VOID(c.usable());
  if (!has_xtest(c)) return vx::fail("the X server has no XTEST");
  return {};
}

// A notch is a press and a release: a count of -3 with buttons 4 and 5 clicks button 4 three
// times, and zero sends nothing. The 64-bit llabs keeps the most negative 32-bit count from
// overflowing.
void notches(const Connection& c, std::int32_t count, unsigned negative, unsigned positive) {
  unsigned button = count < 0 ? negative : positive;
  for (std::int64_t i = 0; i < std::llabs(count); ++i) {
    XTestFakeButtonEvent(c.display(), button, True, CurrentTime);
    XTestFakeButtonEvent(c.display(), button, False, CurrentTime);
  }
}

}  // namespace

bool has_xtest(const Connection& c) {
  if (c.broken()) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XTestQueryExtension(c.display(), &event_base, &error_base, &major, &minor);
}

vx::Result<void> move_pointer(const Connection& c, std::int32_t x, std::int32_t y) {
  VX_TRY_VOID(need_xtest(c));
  ErrorTrap trap(c);
  XTestFakeMotionEvent(c.display(), DefaultScreen(c.display()), x, y, CurrentTime);
  return trap.sync();
}

vx::Result<void> press_button(const Connection& c, unsigned button, bool down) {
  VX_TRY_VOID(need_xtest(c));
  if (button == 0 || button > 255) return vx::fail("there is no pointer button {}", button);
  ErrorTrap trap(c);
  XTestFakeButtonEvent(c.display(), button, down ? True : False, CurrentTime);
  return trap.sync();
}

vx::Result<void> wheel(const Connection& c, std::int32_t vertical, std::int32_t horizontal) {
  VX_TRY_VOID(need_xtest(c));
  ErrorTrap trap(c);
  notches(c, vertical, 4, 5);
  notches(c, horizontal, 6, 7);
  return trap.sync();
}

}  // namespace vx_platform::x11
