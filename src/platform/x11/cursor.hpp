#pragma once
// The pointer: its position and buttons through XQueryPointer, its image through XFixes.

#include <cstdint>
#include <vector>

#include "base/error.hpp"
#include "platform/x11/display.hpp"

namespace vx_platform::x11 {

struct PointerState {
  std::int32_t x = 0, y = 0;  // root-window coordinates
  // Logical buttons: the server has applied the pointer mapping already, so `primary` is
  // button 1 whichever physical button produces it.
  bool primary = false;
  bool secondary = false;
};

// Fails when the pointer is on another screen of the display.
vx::Result<PointerState> query_pointer(const Connection& c);

struct CursorImage {
  std::uint32_t width = 0, height = 0;
  std::int32_t hot_x = 0, hot_y = 0;  // the hot spot inside the image
  std::int32_t x = 0, y = 0;          // the pointer position on the root window
  std::vector<std::uint8_t> rgba;     // straight RGBA rows
};

// The current cursor's image, un-premultiplied to straight alpha.
vx::Result<CursorImage> cursor_image(const Connection& c);

}  // namespace vx_platform::x11
