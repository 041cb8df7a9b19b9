#pragma once
// Step capture: while a session runs, every press of the primary mouse button grabs the whole
// monitor under the pointer and notes where the click was and in which window and application.
// The session polls the pointer every 10 ms on its own thread, "vx-step-capture".

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/screen.hpp"
#include "core/image.hpp"

namespace vx_capture::step_capture {

struct CapturedStep {
  vx_core::RgbaImage image;  // the whole monitor under the click
  screen::Point click;       // in `image` pixels
  std::string title;         // of the window under the click, empty when none was found
  std::string app_name;
};

// What the session's owner and its thread share.
struct SharedState {
  std::shared_ptr<screen::Facility> facility;
  std::vector<screen::Rect> ignore_rects;  // clicks inside these are not steps
  std::mutex mutex;                        // guards `steps`
  std::vector<CapturedStep> steps;
  std::atomic<bool> stop{false};
};

// The thread body: polls until `stop` is set.
void capture_loop(SharedState& state);

class StepCapture {
 public:
  // Never fails: when the thread cannot be started the error is logged and the session has
  // no thread, so stop() gives no steps.
  static StepCapture start(std::shared_ptr<screen::Facility> facility,
                           std::vector<screen::Rect> ignore_rects);

  StepCapture(StepCapture&&) noexcept = default;
  StepCapture& operator=(StepCapture&&) noexcept;
  // Dropping a running session stops it and joins its thread.
  ~StepCapture();

  // The steps taken so far.
  std::size_t step_count() const;
  // Ends the session and hands over its steps in the order of the clicks.
  std::vector<CapturedStep> stop() &&;

 private:
  StepCapture() = default;
  void halt();

  std::shared_ptr<SharedState> state_;
  std::thread thread_;
};

}  // namespace vx_capture::step_capture
