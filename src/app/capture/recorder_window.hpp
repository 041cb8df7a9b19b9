#pragma once
// The recorder window of the capture helper: a small toolbar beside the region to record. It
// chooses what to record, starts the recorder on a thread of its own, shows the running time
// with pause, restart, delete and screen-draw controls, and finishes the file on another
// thread before it replies Video. The UI thread only polls the two threads' slots.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/capture/protocol.hpp"
#include "app/capture/screen_draw.hpp"
#include "app/capture/slot.hpp"
#include "base/error.hpp"
#include "capture/screen.hpp"
#include "capture/video/recorder.hpp"

namespace vantelorix::capture::sessions {

namespace rec = vx_capture::video::recorder;

// A value one thread stores once and the UI thread takes once.
template <class T>
class OnceSlot {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = std::move(value);
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

using StartResult = std::variant<std::unique_ptr<rec::Recorder>, std::string>;
using FinishResult = std::variant<rec::RecordingResult, std::string>;

namespace phase {
struct Idle {};
struct CountingDown {
  std::chrono::steady_clock::time_point started;
};
struct Starting {
  std::shared_ptr<OnceSlot<StartResult>> slot;
};
struct Recording {
  std::unique_ptr<rec::Recorder> recorder;
};
struct Finishing {
  std::shared_ptr<OnceSlot<FinishResult>> slot;
};
}  // namespace phase
using RecorderPhase = std::variant<phase::Idle, phase::CountingDown, phase::Starting,
                                   phase::Recording, phase::Finishing>;

struct WindowSize {
  float w = 470.0f, h = 58.0f;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The recorder's options from the request and the toolbar's edited recording options: the frame
// rate within 5..60, the microphone only when on ("default" when unnamed), the webcam only when
// on with its size within 0.08..0.5.
rec::RecordOptions record_options(const std::filesystem::path& output, GRect region,
                                  const settings::VideoOptions& video);

// Where a window of w × h goes: below the region, else above it, else inside the monitor's lower
// edge; centred on the region horizontally and kept on the monitor.
std::pair<float, float> toolbar_position(
    GRect region, const std::optional<vx_capture::screen::MonitorInfo>& monitor, float w, float h);

// 575 × 100 with the drawing toolbar or the webcam options, else 470 × 58; 22 more with an error.
WindowSize wanted_size(bool screen_draw, bool webcam_options_open, bool idle, bool error);

// "m:ss.s": 7.4 → "0:07.4", 723 → "12:03.0"; negative times read 0:00.0.
std::string clock_text(float seconds);

// The duration of a result in seconds.
float duration_secs(const rec::RecordingResult& result);

struct RecorderWindow {
  std::filesystem::path output;
  settings::VideoOptions video;  // edited by the toolbar; starts the recorder, goes in the reply
  GRect region;
  bool countdown = false;
  bool auto_start = false;
  std::vector<std::string> input_devices;
  std::optional<std::string> error;
  std::optional<screen_draw::ScreenDrawState> screen_draw;
  RecorderPhase phase;
  std::shared_ptr<ResponseSlot> response_slot;
  WindowSize window_size;
  bool webcam_options_open = false;
  // Whether the display can show the drawing window; without it the Screen Draw button is off.
  bool can_draw = false;
  // The cause of a failed restart, which the reply keeps instead of the stop's own error.
  std::optional<std::string> restart_error;
  // The user closed the window while the file was finishing: it closes once the file is there.
  bool close_pending = false;
};

// Starts the recorder on a thread of its own; the phase becomes Starting and the error clears.
void spawn_worker(RecorderWindow& w);
// Hands the recorder to a thread that finishes the file; the phase becomes Finishing.
void finish_recording(RecorderWindow& w, std::unique_ptr<rec::Recorder> recorder);

// The reply for the finish thread's result: Video with the edited options, or Error.
HelperResponse finish_reply(const RecorderWindow& w, FinishResult result);

// The window's answer to a close request: false keeps it open (the file is finishing).
bool close_requested(RecorderWindow& w);

// Opens the window for the request and runs it until it closes; the reply goes to the slot.
vx::Status recorder_window(const RecordRequest& request, const std::shared_ptr<ResponseSlot>& slot);

}  // namespace vantelorix::capture::sessions
