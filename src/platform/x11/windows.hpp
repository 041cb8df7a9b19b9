#pragma once
// Top-level windows: stacking order, minimised state, frame bounds, titles, owner process and
// the active window. Every query runs under an error trap, so a window that vanishes between
// two calls gives an error, never a crash.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/x11/display.hpp"

namespace vx_platform::x11 {

// The managed windows top-most first, from the window manager's _NET_CLIENT_LIST_STACKING.
// Without one, the viewable children of the root window, top-most first, each replaced by the
// client window inside it when it is a window manager's frame.
vx::Result<std::vector<std::uint32_t>> top_level_windows(const Connection& c);

// Iconic (WM_STATE) or hidden (_NET_WM_STATE_HIDDEN).
vx::Result<bool> is_minimized(const Connection& c, std::uint32_t window);

struct Bounds {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};
// The window's outer rectangle in root coordinates: its border and the decorations the window
// manager reports in _NET_FRAME_EXTENTS included.
vx::Result<Bounds> frame_bounds(const Connection& c, std::uint32_t window);

// _NET_WM_NAME, else WM_NAME, as UTF-8 (invalid sequences replaced by U+FFFD).
vx::Result<std::string> window_title(const Connection& c, std::uint32_t window);

// The owning process: through the X-Resource extension, else _NET_WM_PID.
std::optional<std::uint32_t> window_pid(const Connection& c, std::uint32_t window);

// The process's command name from /proc/<pid>/comm.
vx::Result<std::string> process_name(std::uint32_t pid);

// _NET_ACTIVE_WINDOW, else the top-level window holding the input focus.
std::optional<std::uint32_t> active_window(const Connection& c);

}  // namespace vx_platform::x11
