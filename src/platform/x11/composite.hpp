#pragma once
// What the screen looks like under a compositing manager: whether one runs, the 32-bit visual
// whose windows it blends over the screen, and grabs of the screen as it would look without
// some of our own windows.
//
// With a compositor every top-level window draws into a pixmap of its own, and the compositor
// paints those pixmaps onto the root window. A grab of the root window therefore holds every
// window, ours included; a grab that leaves windows out paints the other windows' pixmaps
// itself, bottom to top, in the way the compositor does.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "platform/x11/display.hpp"
#include "platform/x11/screen.hpp"

namespace vx_platform::x11 {

// Whether the selection _NET_WM_CM_S<n> of the default screen has an owner.
bool compositor_running(const Connection& c);

// The id of a TrueColor visual of depth 32 whose pixels are A,R,G,B from the high byte down
// (premultiplied, as compositors read them); none when the server has no such visual.
std::optional<std::uint32_t> argb_visual(const Connection& c);

// The root-window rectangle as the compositor shows it without the windows in `leave_out`
// (top-level windows, children of the root): RGBA rows with alpha 255, width × height × 4
// bytes into `out`, read back through `grabber` (of the same connection). Windows that vanish
// while it runs are skipped.
vx::Result<void> grab_leaving_out(const Connection& c, Grabber& grabber,
                                  std::span<const std::uint32_t> leave_out, std::int32_t x,
                                  std::int32_t y, std::uint32_t width, std::uint32_t height,
                                  std::span<std::uint8_t> out);

}  // namespace vx_platform::x11
