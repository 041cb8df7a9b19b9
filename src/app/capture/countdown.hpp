#pragma once
// The countdown before a delayed capture: a small borderless window in the bottom-right corner
// of the primary monitor showing the whole seconds left and a Cancel button. It replies Done
// when the time has run out and Cancelled when the user stops it.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/capture/slot.hpp"
#include "base/error.hpp"
#include "capture/screen.hpp"

namespace vantelorix::capture::sessions {

// The window's top-left corner: 204 left of and 136 above the primary monitor's bottom-right
// corner; (1716, 944) without a primary monitor.
std::pair<int, int> countdown_position(
    const std::vector<vx_capture::screen::MonitorInfo>& monitors);

// The whole seconds shown: `secs` minus the elapsed seconds, rounded up, at least 0.
std::uint32_t seconds_left(std::uint32_t secs, double elapsed);

// One frame of the window's panel, `elapsed` seconds after it opened: Done once the time has
// run out (the frame still drawn), Cancelled on a click of "Cancel"; the first reply wins.
void countdown_frame(std::uint32_t secs, double elapsed, ResponseSlot& slot);

vx::Status countdown_window(std::uint32_t secs, const std::shared_ptr<ResponseSlot>& slot);

}  // namespace vantelorix::capture::sessions
