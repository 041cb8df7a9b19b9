/*
 * Draws the frame as four plain X windows, one for each side of the region. show() creates a
 * strip's window when its stored id is 0 and otherwise moves and recolours the existing one.
 * destroy() removes the windows and sets the ids back to 0, so a show() after hide() builds them
 * again on the same connection. The ids belong to the connection they were made on, so the two
 * move together.
 */
#include "app/capture/region_border.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantelorix::capture::sessions {
namespace {

// X geometry from a strip's floats: sides of at least one pixel.
int coord(float v) {
  return static_cast<int>(std::lround(v));
}
unsigned side(float v) {
  // X refuses a window with a zero width or height, so a side that rounds to 0 becomes 1.
  return static_cast<unsigned>(std::max(1L, std::lround(v)));
}

}  // namespace

// The top and bottom strips also cover the corners, so the side strips are only as tall as the
// region. For x 100, y 50, 200 × 100 and a thickness of 3, the top is (97, 47, 206, 3), the bottom
// (97, 150, 206, 3), the left (97, 50, 3, 100) and the right (300, 50, 3, 100).
std::array<Strip, 4> border_strips(GRect r) {
  const float x = static_cast<float>(r.x), y = static_cast<float>(r.y);
  const float w = static_cast<float>(r.w), h = static_cast<float>(r.h);
  constexpr float t = kBorderThickness;
  return {Strip{x - t, y - t, w + 2 * t, t}, Strip{x - t, y + h, w + 2 * t, t},
          Strip{x - t, y, t, h}, Strip{x + w, y, t, h}};
}

vx::Result<RegionBorder> RegionBorder::open(std::string_view display) {
  return RegionBorder(VX_TRY(vx_platform::x11::Connection::open(display)));
}

// Leaves the source without a connection and with zero ids, so its destructor has nothing to
// destroy.
RegionBorder::RegionBorder(RegionBorder&& other) noexcept
    : connection_(std::exchange(other.connection_, std::nullopt)),
      windows_(std::exchange(other.windows_, {})) {}

RegionBorder& RegionBorder::operator=(RegionBorder&& other) noexcept {
  if (this != &other) {
    // Our own windows go first, while the connection that made them is still here.
    destroy();
    connection_ = std::exchange(other.connection_, std::nullopt);
    windows_ = std::exchange(other.windows_, {});
  }
  return *this;
}

RegionBorder::~RegionBorder() {
  destroy();
}

void RegionBorder::destroy() {
  if (!connection_ || connection_->broken()) return;
  Display* d = connection_->display();
  for (std::uint32_t& w : windows_) {
    if (w != 0) XDestroyWindow(d, w);
    w = 0;
  }
  // Xlib buffers requests, so without the flush the strips could stay on screen after this
  // returns.
  XFlush(d);
}

vx::Result<void> RegionBorder::show(GRect region, BorderColor color) {
  VX_TRY_VOID(connection_->usable());
  Display* d = connection_->display();
  // Set before the first request, as X reports errors later; sync() at the end gives the result
  // for the whole call.
  vx_platform::x11::ErrorTrap trap(*connection_);
  // Packed as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000.
  const unsigned long pixel = (static_cast<unsigned long>(color.r) << 16) |
                              (static_cast<unsigned long>(color.g) << 8) | color.b;
  const auto strips = border_strips(region);
  for (std::size_t i = 0; i < 4; ++i) {
    const Strip& s = strips[i];
    if (windows_[i] == 0) {
      XSetWindowAttributes attributes{};
      attributes.override_redirect = True;
      attributes.background_pixel = pixel;
      attributes.border_pixel = 0;
      const Window w = XCreateWindow(d, connection_->root(), coord(s.x), coord(s.y), side(s.w),
                                     side(s.h), 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel | CWBorderPixel, &attributes);
      XStoreName(d, w, "Vantelorix Border");
      // An empty input shape: the pointer goes through to whatever lies below.
      XserverRegion empty = XFixesCreateRegion(d, nullptr, 0);
      XFixesSetWindowShapeRegion(d, w, ShapeInput, 0, 0, empty);
      XFixesDestroyRegion(d, empty);
      // Mapped only once the input shape is empty, so the strip does not catch the pointer even
      // briefly.
      XMapRaised(d, w);
      windows_[i] = static_cast<std::uint32_t>(w);
    } else {
      XSetWindowBackground(d, windows_[i], pixel);
      XMoveResizeWindow(d, windows_[i], coord(s.x), coord(s.y), side(s.w), side(s.h));
      // A new background is not painted by itself; clearing the window fills it with the new
      // colour.
      XClearWindow(d, windows_[i]);
      XRaiseWindow(d, windows_[i]);
    }
  }
  return trap.sync();
}

void RegionBorder::hide() {
  destroy();
}

}  // namespace vantelorix::capture::sessions
