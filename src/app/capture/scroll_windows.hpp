#pragma once
// The two capture helper windows for content longer than the screen, each beside its region
// with a blue frame just outside it:
//
// - the panoramic window: the user picks a direction and presses Start, scrolls by hand while
//   the engine stitches, and "■ Stop" saves the stitched image;
// - the scrolling window: a detached worker scrolls the window under the region by itself and
//   stitches; the window shows the growing result until the worker replies.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "app/capture/protocol.hpp"
#include "app/capture/slot.hpp"
#include "base/error.hpp"
#include "capture/screen.hpp"
#include "capture/scrolling.hpp"

namespace vantelorix::capture::sessions {

// The edges of the monitor holding the region's top-left corner; left 0, top 0, right 1920
// without one.
struct MonitorEdges {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 1920;
};
MonitorEdges monitor_edges(const std::optional<vx_capture::screen::MonitorInfo>& monitor);

// 12 right of the region when the window and the gap fit on the monitor, else left of it,
// pushed back onto the monitor.
std::pair<int, int> panoramic_position(GRect region, const MonitorEdges& monitor);
std::pair<int, int> scrolling_position(GRect region, const MonitorEdges& monitor);

// The preview's scale in the space left: never enlarged; image sides under 1 count as 1.
float preview_scale(float avail_w, float avail_h, float image_w, float image_h);

// The engine worker's reply as the helper gives it.
HelperResponse helper_reply(const vx_capture::scrolling::HelperResponse& reply);

vx::Status panoramic_window(GRect region, const std::filesystem::path& output,
                            const std::shared_ptr<ResponseSlot>& slot);

vx::Status scrolling_window(GRect region, const std::filesystem::path& output, bool horizontal,
                            const std::shared_ptr<ResponseSlot>& slot);

}  // namespace vantelorix::capture::sessions
