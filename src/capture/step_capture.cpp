/*
 * Polls the mouse and turns new presses of the primary button into steps: a picture of the monitor
 * under the pointer, the click position inside it, and the title and application of a window. The
 * polling thread and the StepCapture object share one SharedState. The facility and the ignored
 * rectangles are set before the thread starts; the steps are guarded by the mutex.
 */
#include "capture/step_capture.hpp"

#include <pthread.h>

#include <system_error>

#include "base/log.hpp"
#include "base/num.hpp"
#include "base/panic.hpp"

namespace vx_capture::step_capture {
namespace {

constexpr std::string_view kLog = "vx_capture::step_capture";
constexpr auto kPoll = std::chrono::milliseconds(10);

vx::Result<CapturedStep> take_step(screen::Facility& f, screen::Point at, std::uint32_t own) {
  auto monitor = screen::monitor_at(f, at.x, at.y);
  if (!monitor) return vx::fail("no monitor under the pointer");
  CapturedStep step;
  step.image = VX_TRY(screen::capture_monitor(f, monitor->id));
  // Image pixels per monitor unit, taken from the widths and used on both axes. An image 3840 wide
  // of a monitor 1920 wide gives 2, so a click 100 from the left edge lands at 200.
  float s = static_cast<float>(step.image.width()) /
            (monitor->width == 0 ? 1.0f : static_cast<float>(monitor->width));
  step.click.x =
      vx::sat_round<std::int32_t>(static_cast<float>(std::int64_t{at.x} - monitor->x) * s);
  step.click.y =
      vx::sat_round<std::int32_t>(static_cast<float>(std::int64_t{at.y} - monitor->y) * s);
  auto window = screen::window_at(f, at.x, at.y, own);
  if (!window) window = screen::foreground_window(f);
  if (window) {
    step.title = std::move(window->title);
    step.app_name = std::move(window->app_name);
  }
  return step;
}

void on_press(SharedState& state, std::uint32_t own) {
  screen::Facility& f = *state.facility;
  auto at = screen::cursor_position(f);
  if (!at) return;
  for (const screen::Rect& r : state.ignore_rects)
    if (r.contains(at->x, at->y)) return;
  auto step = take_step(f, *at, own);
  if (!step) {
    vx::log::warn(kLog, "step capture failed: {}", step.error().display());
    return;
  }
  // Locked only for the append, so step_count() never waits for a grab.
  std::lock_guard lock(state.mutex);
  state.steps.push_back(std::move(*step));
}

}  // namespace

void capture_loop(SharedState& state) {
  screen::Facility& f = *state.facility;
  const std::uint32_t own = f.own_process_id();
  // A button already held at the start is not a press.
  bool was_down = screen::mouse_buttons_down(f).first;
  while (!state.stop.load()) {
    bool down = screen::mouse_buttons_down(f).first;
    if (down && !was_down) on_press(state, own);
    // Remembering the last state makes a held button count as one press.
    was_down = down;
    std::this_thread::sleep_for(kPoll);
  }
}

StepCapture StepCapture::start(std::shared_ptr<screen::Facility> facility,
                               std::vector<screen::Rect> ignore_rects) {
  StepCapture session;
  session.state_ = std::make_shared<SharedState>();
  session.state_->facility = std::move(facility);
  session.state_->ignore_rects = std::move(ignore_rects);
  try {
    session.thread_ = std::thread([state = session.state_] {
      pthread_setname_np(pthread_self(), "vx-step-capture");
      vx::panic::prepare_thread();
      capture_loop(*state);
    });
  } catch (const std::system_error& e) {
    // The session is still returned; without a thread it simply holds no steps.
    vx::log::error(kLog, "cannot start step capture: {}", e.what());
  }
  return session;
}

StepCapture& StepCapture::operator=(StepCapture&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread would terminate the program.
    halt();
    state_ = std::move(other.state_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

StepCapture::~StepCapture() {
  halt();
}

void StepCapture::halt() {
  // Null after a move, hence the test.
  if (state_) state_->stop.store(true);
  if (thread_.joinable()) thread_.join();
}

std::size_t StepCapture::step_count() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->steps.size();
}

std::vector<CapturedStep> StepCapture::stop() && {
  // Joining first lets a step in progress be added before the list is taken.
  halt();
  if (!state_) return {};
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->steps, {});
}

}  // namespace vx_capture::step_capture
