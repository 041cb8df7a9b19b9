/*
 * Asks the X server for the pointer's state and picture. Both functions keep one order: refuse a
 * broken connection, set an ErrorTrap, make the request, and ask the trap before using the reply.
 */
#include "platform/x11/cursor.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <memory>

namespace vx_platform::x11 {

vx::Result<PointerState> query_pointer(const Connection& c) {
  VX_TRY_VOID(c.usable());
  ErrorTrap trap(c);
  Window root = None, child = None;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  Bool same_screen = XQueryPointer(c.display(), c.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
  VX_TRY_VOID(trap.check());
  if (!same_screen) return vx::fail("the pointer is on another screen");
  return PointerState{rx, ry, (mask & Button1Mask) != 0, (mask & Button3Mask) != 0};
}

vx::Result<CursorImage> cursor_image(const Connection& c) {
  VX_TRY_VOID(c.usable());
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(c.display(), &event_base, &error_base))
    return vx::fail("the X server has no XFIXES");
  ErrorTrap trap(c);
  // Owned from the start, so the early returns below free the image too.
  std::unique_ptr<XFixesCursorImage, int (*)(void*)> image(XFixesGetCursorImage(c.display()),
                                                           XFree);
  VX_TRY_VOID(trap.check());
  if (!image) return vx::fail("cannot read the cursor image");
  CursorImage out;
  out.width = image->width;
  out.height = image->height;
  out.hot_x = image->xhot;
  out.hot_y = image->yhot;
  out.x = image->x;
  out.y = image->y;
  std::size_t n = std::size_t{out.width} * out.height;
  out.rgba.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    // Premultiplied ARGB, one pixel in each long.
    auto p = static_cast<std::uint32_t>(image->pixels[i]);
    std::uint32_t a = p >> 24;
    std::uint8_t* dst = &out.rgba[i * 4];
    // Divides each colour by alpha, rounding to nearest: v = 64 with a = 128 gives (16320 + 64) /
    // 128 = 128. Zero alpha would divide by zero, so it yields black, and min() caps a colour
    // larger than its alpha.
    for (int k = 0; k < 3; ++k) {
      std::uint32_t v = (p >> (16 - 8 * k)) & 0xFF;
      dst[k] = a == 0
                   ? 0
                   : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
    }
    dst[3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

}  // namespace vx_platform::x11
