// Recordings on a private X server with an animated window and a private sound server: H.264
// with AAC of one length, a pause left out of both tracks, and starts that fail with audio
// running leave no track file behind.

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <set>
#include <thread>

#include "capture/video/recorder.hpp"
#include "platform/x11_server.hpp"
#include "pulse_server.hpp"
#include "recorder_support.hpp"
#include "support/tools.hpp"

namespace vx_capture::video::recorder {
namespace {

using namespace std::chrono_literals;

// A macro rather than a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in and must leave the test itself.
#define REQUIRE_TOOLS(server)                                            \
  if (!vx_test::PulseServer::binary() || !vx_test::find_tool("ffprobe")) \
    GTEST_SKIP() << "pulseaudio or ffprobe is not installed";            \
  ASSERT_TRUE(server.ready()) << server.log()

// A painted window that a thread of its own keeps moving across the screen.
class MovingWindow {
 public:
  explicit MovingWindow(const std::string& display)
      : thread_([this, display] {
          // The connection is opened and used inside this thread, so no other thread makes Xlib
          // calls on it. The display name is captured by value, since the constructor's argument
          // may be gone before the thread reads it.
          vx_test::x11::Painter painter(display);
          Window win = painter.window(0, 40, 120, 90, 3, "moving");
          for (int step = 0; !stop_.load(); ++step) {
            // x wraps at 240 and y stays within 40 to 139: step 35 gives x = 245 % 240 = 5 and y =
            // 40 + 105 % 100 = 45.
            XMoveWindow(painter.display(), win, (step * 7) % 240, 40 + (step * 3) % 100);
            XSync(painter.display(), False);
            // At 30 fps a frame lasts about 33 ms, so roughly two moves fit between frames and the
            // picture keeps changing.
            std::this_thread::sleep_for(15ms);
          }
        }) {}
  ~MovingWindow() {
    // The flag has to be set first, or join() would wait forever for the loop to end.
    stop_.store(true);
    thread_.join();
  }

 private:
  // Declared before the thread, which may read it as soon as it starts; in the other order the
  // flag might not be initialised yet.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// Per stream, in file order: codec name and duration in seconds.
std::vector<std::pair<std::string, double>> streams(const std::filesystem::path& file) {
  auto r =
      vx_test::run_on_path("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,duration",
                                       "-of", "csv=p=0", file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::pair<std::string, double>> out;
  std::size_t pos = 0;
  while (pos < r.out.size()) {
    std::size_t end = r.out.find('\n', pos);
    std::string line = r.out.substr(pos, end - pos);
    pos = end == std::string::npos ? r.out.size() : end + 1;
    std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    double seconds = 0;
    // Text that is not a number, such as "N/A", leaves the 0 in place, so a stream without a
    // duration fails the callers' length checks.
    std::from_chars(line.data() + comma + 1, line.data() + line.size(), seconds);
    out.emplace_back(line.substr(0, comma), seconds);
  }
  return out;
}

// Members are destroyed in reverse order, so the environment lets go of its screen facility before
// the X server it was opened on goes away.
struct Live {
  vx_test::x11::PrivateServer x{640, 480};
  vx_test::PulseServer pulse;
  vx_test::ScratchDir dir;
  RecordOptions options;
  SessionEnv env;

  Live() {
    options.output = dir / "clip.mp4";
    options.region = {0, 0, 320, 240};
    options.fps = 30;
    options.record_cursor = true;
    options.highlight_clicks = true;
    auto facility = screen::open_x11(x.name());
    // ASSERT_TRUE cannot be used in a constructor, so a failure is only recorded and the facility
    // stays unset.
    EXPECT_TRUE(facility) << facility.error().display();
    if (facility) env.facility = *facility;
  }
};

TEST(RecorderLive, ThreeSecondsOfSineToneGiveH264AndAacOfOneLength) {
  Live live;
  REQUIRE_TOOLS(live.pulse);
  // Declared after the servers, so its thread is joined before the X server shuts down.
  MovingWindow moving(live.x.name());
  live.options.microphone = "sine source";
  auto recorder = Recorder::start(live.options, live.env);
  ASSERT_TRUE(recorder) << recorder.error().display();
  std::this_thread::sleep_for(3s);
  auto result = recorder->stop();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_TRUE(result->has_audio);
  EXPECT_EQ(result->path, live.options.output);
  EXPECT_EQ(files_in(live.dir.path()), (std::set<std::string>{"clip.mp4"}));
  EXPECT_NEAR(std::chrono::duration<double>(result->duration).count(), 3.0, 0.2);
  EXPECT_GT(result->frames, 30u);

  auto s = streams(result->path);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].first, "h264");
  EXPECT_EQ(s[1].first, "aac");
  EXPECT_NEAR(s[0].second, 3.0, 0.2);
  EXPECT_NEAR(s[1].second, s[0].second, 0.1);
}

// The middle one of three seconds is paused, so both tracks must last about two.
TEST(RecorderLive, PauseIsLeftOutOfVideoAndAudio) {
  Live live;
  REQUIRE_TOOLS(live.pulse);
  vx_test::ScopedEnv no_ffmpeg("VX_CAPTURE_NO_FFMPEG", "1");
  // A silent source that delivers in real time, so the track's length follows the clock.
  ASSERT_EQ(
      live.pulse
          .pactl({"load-module", "module-null-source", "source_name=steady", "description=Steady"})
          .exit_code,
      0);
  MovingWindow moving(live.x.name());
  live.options.microphone = "Steady";
  auto session = Recorder::start_session(live.options, live.env);
  ASSERT_TRUE(session) << session.error().display();
  std::this_thread::sleep_for(1s);
  session->shared->pause();
  std::this_thread::sleep_for(1s);
  session->shared->resume();
  std::this_thread::sleep_for(1s);

  // Braced initialisers are evaluated left to right, so the video is joined before the microphone
  // is stopped.
  FinishInput input{
      session->join(), session->microphone->stop(), {}, {}, live.options.output, 30, false};
  ASSERT_TRUE(input.joined) << input.joined.error().display();
  ASSERT_TRUE(input.microphone && *input.microphone) << input.microphone->error().display();
  const audio::AudioResult& track = **input.microphone;
  // Checked before finishing, which fits the audio to the video's length and would hide a pause
  // recorded into the track. The reference points into the input, so it must not be used after the
  // move below.
  EXPECT_NEAR(double(track.frames) / track.sample_rate, 2.0, 0.25);

  auto result = finish_recording(std::move(input));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->path, live.dir / "clip.mov");
  EXPECT_NEAR(std::chrono::duration<double>(result->duration).count(), 2.0, 0.15);
  EXPECT_EQ(files_in(live.dir.path()), (std::set<std::string>{"clip.mov"}));
  auto s = streams(result->path);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].first, "h264");
  EXPECT_EQ(s[1].first, "pcm_s16le");
  // PCM can be cut or padded to the sample, so a millisecond is enough here, where the AAC test
  // allows 100.
  EXPECT_NEAR(s[1].second, s[0].second, 0.001);
}

TEST(RecorderLive, FailedStartsDiscardTheTracksThatRan) {
  vx_test::PulseServer pulse;
  if (!vx_test::PulseServer::binary()) GTEST_SKIP() << "pulseaudio is not installed";
  ASSERT_TRUE(pulse.ready()) << pulse.log();
  auto clock = std::make_shared<testing::FakeClock>();
  auto desktop = std::make_shared<testing::TimedDesktop>(clock, screen::Rect{0, 0, 320, 240});
  vx_test::ScratchDir dir;
  RecordOptions options;
  options.output = dir / "clip.mp4";
  options.region = {0, 0, 64, 64};
  options.microphone = "sine source";
  options.system_audio = true;
  {
    // The encoder thread cannot be spawned after both audio captures run.
    SessionEnv env{desktop, clock, nullptr, nullptr};
    // Only the encoder thread fails; other names go on to the real spawn_thread. The string_view
    // makes this a comparison of text, not of pointers.
    env.spawn = [](const char* name, std::move_only_function<void()> body) {
      if (std::string_view(name) == "vx-encoder")
        return vx::Result<std::thread>(vx::fail("no room"));
      return spawn_thread(name, std::move(body));
    };
    auto recorder = Recorder::start(options, env);
    ASSERT_FALSE(recorder);
    EXPECT_EQ(recorder.error().display(), "spawning encoder thread: no room");
    // The message is evaluated only when the check fails, and then the directory has an entry, so
    // begin() can be dereferenced.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << *files_in(dir.path()).begin();
  }
  {
    // No such microphone, while the system audio starts fine.
    options.microphone = "no such device here";
    auto recorder = Recorder::start(options, SessionEnv{desktop, clock, nullptr, nullptr});
    ASSERT_FALSE(recorder);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(recorder.error().display().rfind("starting microphone: ", 0), 0u)
        << recorder.error().display();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << *files_in(dir.path()).begin();
  }
}

}  // namespace
}  // namespace vx_capture::video::recorder
