#pragma once
// The capture helper process: `vantelorix --capture-helper REQUEST` reads the request file,
// runs it and prints exactly one reply line, always with exit code 0. A selection first grabs
// every monitor (before any window of ours maps, so none of them is in the frozen images), then
// answers at once (all screens, full screen, previous region) or shows the overlay. It ends
// with the program that started it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/capture/overlay.hpp"
#include "app/capture/protocol.hpp"
#include "app/shell.hpp"
#include "capture/screen.hpp"

namespace vantelorix::capture::helper {

// The whole helper process; gives the exit code (0). With `kRequestOnInput` for the path it is
// started ahead: it sets up the overlay's host, then waits for the path on its standard input
// (ending without a reply when the input ends first).
int main(const std::filesystem::path& request_path);

// What a selection sets up before it grabs the screen, none of which depends on the request or
// on the screen's contents: the overlay's host (its window unmapped) and the grab's connection.
struct SetUp {
  std::optional<shell::Host> host;
  std::shared_ptr<vx_capture::screen::Facility> screen;
};

// One request, through the real desktop; a selection grabs the screen once `settle` has passed,
// through what `set_up` holds and setting up the rest itself.
HelperResponse run_capture(HelperRequest request, std::chrono::milliseconds settle,
                           SetUp set_up = {});

// The windows a selection may pick, in listing order: without those of `exclude_pid` (of our
// own process when 0), minimised ones, ones under 8 px wide or high, and our own.
std::vector<vx_capture::screen::WindowInfo> pickable_windows(
    std::vector<vx_capture::screen::WindowInfo> windows, std::uint32_t exclude_pid,
    std::uint32_t own_pid);

// The monitor under the cursor, else the first primary one, else the first.
std::size_t start_monitor(const std::vector<overlay::MonitorShot>& monitors,
                          std::optional<vx_capture::screen::Point> cursor);

// A Select request over monitors already grabbed: the state the overlay starts from.
overlay::OverlayState overlay_state(const SelectRequest& request,
                                    std::vector<overlay::MonitorShot> monitors,
                                    std::vector<vx_capture::screen::WindowInfo> windows,
                                    std::optional<vx_capture::screen::Point> cursor);

// The reply a Select request gets without showing a window (all screens, full screen, a
// previous region that is present); none when the overlay must open.
std::optional<HelperResponse> immediate_reply(const overlay::OverlayState& state);

}  // namespace vantelorix::capture::helper
