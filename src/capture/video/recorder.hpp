#pragma once
// The screen recorder: a rectangle of the screen into an MP4 file with H.264 video, optionally
// with the microphone, the system audio, a webcam picture, the cursor, click highlights and
// live screen-draw marks. A Recorder holds one running session: its capture and encoder
// threads, its audio captures and the state they share. Pausing, resuming, discarding and
// publishing screen-draw strokes act on that session; stopping finishes the file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "capture/screen.hpp"
#include "capture/video/audio.hpp"
#include "capture/video/marks.hpp"
#include "capture/video/overlay.hpp"
#include "capture/video/recorder/finish.hpp"
#include "capture/video/recorder/loops.hpp"
#include "capture/video/recorder/state.hpp"
#include "capture/video/webcam.hpp"

namespace vx_capture::video::recorder {

struct RecordOptions {
  std::filesystem::path output;
  // The microphone's device name ("default" for the default input); none records no microphone.
  std::optional<std::string> microphone;
  std::optional<std::chrono::seconds> max_duration;
  screen::Rect region;
  std::optional<WebcamOverlay> webcam;
  std::uint32_t fps = 30;
  bool record_cursor = false;
  bool highlight_clicks = false;
  bool system_audio = false;
  bool reduce_noise = false;
  // Our own top-level windows that every grab leaves out (see Recorder::set_leave_out).
  std::vector<std::uint32_t> leave_out;
};

// Starts a thread with that name running the body.
using SpawnFn =
    std::function<vx::Result<std::thread>(const char* name, std::move_only_function<void()> body)>;

// What a session runs on. Empty members mean the real desktop ($DISPLAY), the steady clock,
// the V4L2 cameras and plain named threads; tests give their own.
struct SessionEnv {
  std::shared_ptr<screen::Facility> facility;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<webcam::Backend> webcam_backend;
  SpawnFn spawn;
};

// A named thread with an alternate signal stack.
vx::Result<std::thread> spawn_thread(const char* name, std::move_only_function<void()> body);

class RecordingSession {
 public:
  RecordingSession() = default;
  RecordingSession(RecordingSession&&) noexcept = default;
  RecordingSession& operator=(RecordingSession&&) = delete;
  // Stops and joins the threads that still run.
  ~RecordingSession();

  // Stops both threads and joins them; the encoder's result.
  vx::Result<EncoderOutput> join();

  std::optional<audio::AudioCapture> microphone;
  std::optional<audio::AudioCapture> system_audio;
  std::shared_ptr<RecordingShared> shared;
  std::thread capture_thread;
  std::thread encoder_thread;
  std::future<vx::Result<EncoderOutput>> encoder_result;
};

class Recorder {
 public:
  // Starts a session; the recorder returned is recording.
  static vx::Result<Recorder> start(RecordOptions options, SessionEnv env = {});
  static vx::Result<RecordingSession> start_session(const RecordOptions& options,
                                                    const SessionEnv& env);

  Recorder(Recorder&&) noexcept = default;
  Recorder& operator=(Recorder&&) = delete;
  // Discards a session that is still there.
  ~Recorder();

  void pause();
  void resume();
  // Ends the session without producing a video; every file of it is deleted.
  void discard();
  // Discards the session and starts a new one with the same options.
  vx::Status restart();
  // Joins the session and writes the finished file.
  vx::Result<RecordingResult> stop();

  // The capture thread's fatal error; none without a session.
  std::optional<std::string> last_error() const;
  void set_screen_draw(std::span<const ScreenDrawStroke> strokes);
  // The windows that show the marks on screen blended over it: every grab leaves them out, as
  // the marks reach the frames through set_screen_draw alone. Kept across a restart.
  void set_leave_out(std::span<const std::uint32_t> windows);

  // What the session driver shows: recording time without pauses (0 without a session),
  // whether a pause is open, and whether the session ended on its own (or is gone).
  Duration elapsed() const;
  bool is_paused() const;
  bool ended() const;
  const RecordOptions& options() const { return options_; }

 private:
  Recorder(RecordOptions options, SessionEnv env, RecordingSession session);

  RecordOptions options_;
  SessionEnv env_;
  std::unique_ptr<RecordingSession> session_;
};

}  // namespace vx_capture::video::recorder
