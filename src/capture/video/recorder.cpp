/*
 * Runs a screen recording as two threads linked by a frame channel: a capture thread grabs frames
 * and sends them, and an encoder thread codes them and hands its output back through a promise.
 * start_session makes the channel, the threads and the optional webcam and audio captures, then
 * sets one clock start for picture and sound before it clears the paused flag. The threads and the
 * session share a RecordingShared, whose stop, paused and ended flags carry control between them.
 * Stopping and discarding both take the session out of the Recorder and join the capture before
 * they touch the audio; a Recorder without a session reports itself as ended.
 */
#include "capture/video/recorder.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

#include "base/log.hpp"
#include "base/panic.hpp"

namespace vx_capture::video::recorder {

namespace {

// Logs what escaped a thread's body; the caller then ends the thread.
void log_escaped(const char* thread) {
  try {
    // Rethrows the exception being handled so that its type can be told here. This works only
    // while a catch block is active: with no exception in flight, a bare throw ends the program.
    throw;
  } catch (const std::exception& e) {
    vx::log::error(kLogTarget, "{} thread failed: {}", thread, e.what());
  } catch (...) {
    vx::log::error(kLogTarget, "{} thread failed with an unknown exception", thread);
  }
}

// The joinable check lets join() and the destructor both ask for the same thread, and covers a
// thread that was not started.
void join_thread(std::thread& thread) {
  if (thread.joinable()) thread.join();
}

// Stops the capture thread of a session that did not start and joins it.
void stop_capture(RecordingShared& shared, std::thread& thread) {
  // Set before the join: the capture loop leaves when it sees this flag or ends on its own, so
  // joining first could wait without end.
  shared.stop.store(true);
  join_thread(thread);
}

// Emptying the optional makes a second call do nothing, so callers need not know which captures
// were started.
void discard_audio(std::optional<audio::AudioCapture>& capture) {
  if (capture) capture->discard();
  capture.reset();
}

}  // namespace

// std::thread reports a failed start by throwing, which becomes a failed Result here. The new
// thread keeps only the pointer in `name`, so the string must outlive it; start_session passes
// literals.
vx::Result<std::thread> spawn_thread(const char* name, std::move_only_function<void()> body) {
  try {
    return std::thread([name, body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), name);
      vx::panic::prepare_thread();
      // An exception leaving the body would end the whole process, so the bodies start_session
      // passes catch everything themselves.
      body();
    });
  } catch (const std::system_error& e) {
    return vx::fail(e.what());
  }
}

// A moved-from session has a null `shared` and no joinable threads, so this does nothing for it.
// Otherwise the capture loop sees stop, sends its end message and drops its sender, which lets the
// encoder loop finish.
RecordingSession::~RecordingSession() {
  if (shared) shared->stop.store(true);
  join_thread(capture_thread);
  join_thread(encoder_thread);
}

vx::Result<EncoderOutput> RecordingSession::join() {
  shared->stop.store(true);
  join_thread(capture_thread);
  // get() below leaves the future without a state, so a second join stops here instead of asking
  // an invalid future.
  if (!encoder_result.valid()) return vx::fail("recording already finished");
  // The encoder thread frees what it coded with after handing over its result, while the file
  // is finished; the session joins it when it goes.
  try {
    return encoder_result.get();
  } catch (const std::future_error&) {
    // The promise was destroyed without a value, as happens when the encoder thread's body threw.
    return vx::fail("encoder thread panicked");
  }
}

vx::Result<RecordingSession> Recorder::start_session(const RecordOptions& options,
                                                     const SessionEnv& env) {
  // stop() applies the same clamp to the same option, so the rate it gives finish_recording is the
  // one the threads used.
  const std::uint32_t fps = clamp_fps(options.fps);
  // A bare name such as "clip.mp4" has an empty parent path and needs no directory.
  if (std::filesystem::path parent = options.output.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return vx::fail(vx::Error(ec.message()).add_context("creating " + parent.string()));
  }
  std::shared_ptr<screen::Facility> facility = env.facility;
  if (!facility) facility = VX_TRY(screen::open_x11());
  const SpawnFn& spawn = env.spawn ? env.spawn : SpawnFn(spawn_thread);

  RecordingSession session;
  session.shared = std::make_shared<RecordingShared>(env.clock ? env.clock : system_clock());
  RecordingShared& shared = *session.shared;
  // Must precede the capture thread: capture_loop reads this list at its start to choose between
  // converting the desktop's own pixels and grabbing RGBA images.
  shared.set_leave_out(options.leave_out);
  auto [frames_tx, frames_rx] = frame_channel(kFrameChannelCapacity);

  std::optional<WebcamCapture> webcam;
  if (options.webcam) {
    auto started = env.webcam_backend
                       ? WebcamCapture::start(options.webcam->camera, env.webcam_backend)
                       : WebcamCapture::start(options.webcam->camera);
    if (started)
      webcam.emplace(std::move(*started));
    else
      vx::log::warn(kLogTarget, "webcam unavailable: {}", started.error());
  }

  // The overlay settings are passed only when the camera really started. `webcam` is tested here
  // because it is moved into the capture thread's closure below.
  CaptureSettings settings{options.region,           fps,
                           options.max_duration,     options.record_cursor,
                           options.highlight_clicks, webcam ? options.webcam : std::nullopt};
  // The capture thread fulfils these three in order: the frame size, the test grab, then the word
  // that its spares are made. If it ends early, the promises left are destroyed unset and their
  // futures throw future_error, so the waits below cannot hang.
  std::promise<vx::Result<FrameSize>> start_promise;
  std::future<vx::Result<FrameSize>> start_result = start_promise.get_future();
  std::promise<TestGrab> test_grab_promise;
  std::future<TestGrab> test_grab = test_grab_promise.get_future();
  std::promise<void> stocked_promise;
  std::future<void> stocked = stocked_promise.get_future();
  auto capture_thread =
      spawn("vx-capture", [promise = std::move(start_promise), sender = std::move(frames_tx),
                           facility, settings, webcam = std::move(webcam), shared = session.shared,
                           test_grab = std::move(test_grab_promise),
                           stocked = std::move(stocked_promise)]() mutable {
        try {
          capture_loop(std::move(promise), std::move(sender), std::move(facility), settings,
                       std::move(webcam), *shared, std::move(test_grab), std::move(stocked));
        } catch (...) {
          log_escaped("capture");
          // The session driver finishes a recording that no longer takes frames.
          shared->ended.store(true);
        }
      });
  if (!capture_thread)
    return vx::fail(std::move(capture_thread).error().add_context("spawning capture thread"));
  session.capture_thread = std::move(*capture_thread);

  // The encoder starts while the capture thread makes its test grab and its grab images, on
  // the size the region's grabs have; it is made again when the test grab has another size.
  std::optional<PreparedEncoder> encoder;
  // A failure here only leaves `encoder` empty. The capture thread creates its own region capture
  // and reports the error through start_result.
  if (auto region = screen::RegionCapture::create(facility, options.region))
    encoder = prepare_encoder({region->region().width, region->region().height}, fps);

  // This error stays in place when the capture thread ended without setting its promise.
  vx::Result<FrameSize> started = vx::fail("capture thread failed to start");
  try {
    started = start_result.get();
  } catch (const std::future_error&) {
  }
  if (!started) {
    stop_capture(shared, session.capture_thread);
    return vx::fail(std::move(started).error());
  }

  // Only begins opening a device, so that microphone and system audio open side by side; `wait`
  // collects them later. The differing suffixes keep their temporary files apart, and both get the
  // paused flag the capture loop polls.
  auto begin = [&](audio::AudioSource source, const char* suffix) {
    return audio::AudioCapture::start(std::move(source), temp_sibling_path(options.output, suffix),
                                      shared.paused);
  };
  std::optional<vx::Result<audio::PendingAudio>> microphone_pending, system_pending;
  if (options.microphone) microphone_pending = begin(audio::Microphone{*options.microphone}, "wav");
  if (options.system_audio) system_pending = begin(audio::SystemAudio{}, "system.wav");
  // Compares coded sizes, not grab sizes. A 1365x767 region prepares a 1366x768 encoder, which a
  // test grab of 1365x767 keeps; a grab of 2730x1534 needs a new one.
  if (const EncodedSize size = encoded_size(started->width, started->height);
      !encoder || encoder->encoder.width() != size.width ||
      encoder->encoder.height() != size.height)
    encoder = prepare_encoder(*started, fps);
  auto wait = [](std::optional<vx::Result<audio::PendingAudio>>& pending,
                 std::optional<audio::AudioCapture>& capture, const char* context) -> vx::Status {
    if (!pending) return {};
    if (!*pending) return vx::fail(std::move(*pending).error().add_context(context));
    auto running = audio::AudioCapture::wait_started(std::move(**pending));
    if (!running) return vx::fail(std::move(running).error().add_context(context));
    capture.emplace(std::move(*running));
    return {};
  };
  // The test grab is coded ahead while the capture thread makes its grab images and the audio
  // devices open; frames the capture thread converts queue while the encoder thread codes it
  // ahead after the clock started instead, and it then is a spare for them. The capture thread
  // has its grab images once it says so, or it failed making them and has ended the recording:
  // the loop then stops at once.
  I420Picture ahead;
  try {
    // An already converted grab is kept for the encoder thread to code; an RGBA one is coded here.
    // If that fails the encoder is dropped, and encoder_loop makes a fresh one at its first frame.
    TestGrab grab = test_grab.get();
    if (grab.converted)
      ahead = std::move(grab.picture);
    else if (encoder && !code_screen_ahead(*encoder, grab.picture))
      encoder.reset();
    stocked.get();
  } catch (const std::future_error&) {
    vx::log::debug(kLogTarget, "the capture thread ended before making its grab images");
  }
  // Both captures are waited for before either status is checked, so that when one fails the
  // other, if it did start, sits in the session and is discarded. If both fail, the microphone's
  // error is returned.
  vx::Status microphone_status =
      wait(microphone_pending, session.microphone, "starting microphone");
  vx::Status system_status = wait(system_pending, session.system_audio, "starting system audio");
  if (!microphone_status || !system_status) {
    discard_audio(session.microphone);
    discard_audio(session.system_audio);
    stop_capture(shared, session.capture_thread);
    return vx::fail(std::move(!microphone_status ? microphone_status : system_status).error());
  }

  const std::uint32_t timescale = video_timescale(fps);
  std::promise<vx::Result<EncoderOutput>> encoder_promise;
  session.encoder_result = encoder_promise.get_future();
  auto encoder_thread =
      spawn("vx-encoder", [promise = std::move(encoder_promise), receiver = std::move(frames_rx),
                           output = options.output, fps, timescale, encoder = std::move(encoder),
                           ahead = std::move(ahead)]() mutable {
        try {
          // `ahead` is empty when the grab was coded earlier; code_screen_ahead then returns true
          // and the encoder is kept.
          if (encoder && !code_screen_ahead(*encoder, ahead)) encoder.reset();
          // Gives the test grab's buffer to the capture thread as a spare; an empty one is
          // ignored. It has to happen before the receiver is moved into the loop.
          receiver.recycle(std::move(ahead.bytes));
          // When the loop returns an error its receiver goes with it, so the capture thread's next
          // send fails and marks the recording as ended.
          auto result =
              encoder_loop(std::move(receiver), output, fps, timescale, std::move(encoder));
          // Freed once the result is handed over, while the file is finished.
          SpentEncoder spent = result ? std::move(result->spent) : SpentEncoder{};
          promise.set_value(std::move(result));
        } catch (...) {
          // The promise goes unset: the join reports the failed thread.
          log_escaped("encoder");
        }
      });
  if (!encoder_thread) {
    stop_capture(shared, session.capture_thread);
    // The tracks recorded nothing worth keeping: their files go with them.
    discard_audio(session.microphone);
    discard_audio(session.system_audio);
    return vx::fail("spawning encoder thread: {}", encoder_thread.error());
  }
  session.encoder_thread = std::move(*encoder_thread);

  {
    std::lock_guard lock(shared.clock_mutex);
    // A single clock reading is the zero point of the video and both audio tracks; separate
    // readings would shift them against each other.
    shared.clock.start = shared.time->now();
    for (auto* capture : {&session.microphone, &session.system_audio})
      if (*capture) (*capture)->set_started_at(shared.clock.start);
  }
  // Cleared last, so that a loop held back by the flag does not measure elapsed time before the
  // start is set.
  shared.paused->store(false);
  return session;
}

Recorder::Recorder(RecordOptions options, SessionEnv env, RecordingSession session)
    : options_(std::move(options)),
      env_(std::move(env)),
      session_(std::make_unique<RecordingSession>(std::move(session))) {}

vx::Result<Recorder> Recorder::start(RecordOptions options, SessionEnv env) {
  // The session is started from the options before they are moved; the Recorder then keeps options
  // and environment for restart().
  RecordingSession session = VX_TRY(start_session(options, env));
  return Recorder(std::move(options), std::move(env), std::move(session));
}

Recorder::~Recorder() {
  discard();
}

void Recorder::pause() {
  if (session_) session_->shared->pause();
}

void Recorder::resume() {
  if (session_) session_->shared->resume();
}

void Recorder::discard() {
  // Taken out first, so a repeated discard, or the destructor after stop(), finds nothing to do.
  std::unique_ptr<RecordingSession> session = std::move(session_);
  if (!session) return;
  (void)session->join();
  // The capture thread is joined by now; the encoder's output, if there was one, was dropped with
  // the result of join().
  discard_audio(session->microphone);
  discard_audio(session->system_audio);
}

vx::Status Recorder::restart() {
  discard();
  // If the new session fails to start, session_ stays null: ended() is then true and stop()
  // reports that nothing is running.
  session_ = std::make_unique<RecordingSession>(VX_TRY(start_session(options_, env_)));
  return {};
}

vx::Result<RecordingResult> Recorder::stop() {
  std::unique_ptr<RecordingSession> session = std::move(session_);
  if (!session) return vx::fail("recording is not running");
  // Braced initialisers run from left to right, so the join, listed first, completes before the
  // other members are set and before the audio is stopped below.
  FinishInput input{session->join(),      {}, {}, {}, options_.output, clamp_fps(options_.fps),
                    options_.reduce_noise};
  if (session->microphone) input.microphone = session->microphone->stop();
  if (session->system_audio) input.system_audio = session->system_audio->stop();
  session->microphone.reset();
  session->system_audio.reset();
  // Read after the join, when the capture thread can no longer write it. A capture that failed
  // after some frames were coded still joins with a result, so its video is kept and this error is
  // not attached.
  if (!input.joined) input.last_error = session->shared->copy_last_error();
  return finish_recording(std::move(input));
}

std::optional<std::string> Recorder::last_error() const {
  if (!session_) return std::nullopt;
  return session_->shared->copy_last_error();
}

void Recorder::set_screen_draw(std::span<const ScreenDrawStroke> strokes) {
  if (session_) session_->shared->set_screen_draw(strokes);
}

void Recorder::set_leave_out(std::span<const std::uint32_t> windows) {
  // Stored even without a session, so that the next restart begins with these windows left out.
  options_.leave_out.assign(windows.begin(), windows.end());
  if (session_) session_->shared->set_leave_out(windows);
}

Duration Recorder::elapsed() const {
  return session_ ? session_->shared->elapsed() : Duration::zero();
}

bool Recorder::is_paused() const {
  return session_ && session_->shared->is_paused();
}

bool Recorder::ended() const {
  return !session_ || session_->shared->ended.load();
}

}  // namespace vx_capture::video::recorder
