#pragma once
// The step capture window of the capture helper: a small control window in the top-right corner
// of the primary monitor while every primary click outside it takes a screenshot of the monitor
// under the pointer. Finish writes one PNG per step into the request's folder and replies Steps.
// A step that cannot be written (a full disk) is not lost: the window keeps every unwritten
// step, shows the error and writes them again on the next Finish.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/capture/slot.hpp"
#include "base/error.hpp"
#include "capture/screen.hpp"
#include "capture/step_capture.hpp"
#include "core/image.hpp"

namespace vantelorix::capture::sessions {

inline constexpr int kStepWindowWidth = 330;
inline constexpr int kStepWindowHeight = 92;
// Tall enough for the error lines under the buttons.
inline constexpr int kStepWindowErrorHeight = 150;

// 354 left of the primary monitor's right edge and 48 below its top; (1566, 48) without one.
std::pair<int, int> step_window_position(
    const std::vector<vx_capture::screen::MonitorInfo>& monitors);

// The window with a margin of 4 left and right, 40 above and 8 below: presses there are no steps.
vx_capture::screen::Rect step_ignore_rect(int x, int y);

// Writes one image; the real one writes a PNG.
using StepImageWriter =
    std::function<vx::Status(const std::filesystem::path&, const vx_core::RgbaImage&)>;

// A step taken, with its place among all the steps of the session.
struct HeldStep {
  std::size_t index = 0;
  vx_capture::step_capture::CapturedStep step;
};

struct StepWindow {
  std::filesystem::path output_dir;
  std::shared_ptr<ResponseSlot> reply;
  std::optional<vx_capture::step_capture::StepCapture> capture;
  // After a Finish that could not write every step: those written, those still held, and why.
  std::vector<std::pair<std::size_t, settings::StepItem>> written;
  std::vector<HeldStep> unwritten;
  std::optional<std::string> error;
};

// The steps shown: those the running capture has taken, or those kept after a failed Finish.
std::size_t step_count(const StepWindow& w);

// Finish: stops the capture and writes every step not yet written as "step-<uuid>-<i>.png".
// Replies Steps (in click order) when all are written, Cancelled when there were none; when a
// write fails the window keeps the unwritten steps, sets `error` and does not reply.
void finish_steps(StepWindow& w, const StepImageWriter& write);

// Cancel: stops the capture, drops its steps and any files already written, replies Cancelled.
void cancel_steps(StepWindow& w);

// Starts the step capture and runs the window until it closes; the reply goes to the slot.
vx::Status step_window(const std::filesystem::path& output_dir,
                       const std::shared_ptr<ResponseSlot>& slot);

}  // namespace vantelorix::capture::sessions
