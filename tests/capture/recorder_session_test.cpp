// Recording sessions on an injected desktop and clock: start errors, the maximum duration,
// discarding, stopping twice, a microphone that cannot start, screen-draw publishing, and an
// encoder thread that cannot be spawned.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <thread>

#include "base/fs.hpp"
#include "capture/video/recorder.hpp"
#include "pulse_server.hpp"
#include "recorder_support.hpp"
#include "support/tools.hpp"

namespace vx_capture::video::recorder {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::TimedDesktop;

struct Rig {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<TimedDesktop> desktop =
      std::make_shared<TimedDesktop>(clock, screen::Rect{0, 0, 320, 240});
  vx_test::ScratchDir dir;
  RecordOptions options;

  Rig() {
    options.output = dir / "rec" / "clip.mp4";
    options.region = {10, 10, 96, 64};
    options.fps = 30;
  }
  SessionEnv env() const { return {desktop, clock, nullptr, nullptr}; }
};

std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

void wait_until_ended(const Recorder& recorder) {
  for (int i = 0; i < 5000 && !recorder.ended(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(recorder.ended());
}

// A recording of at most a second on the real clock, once it has ended: a fake clock would race
// ahead while the capture thread polls the start-up pause.
std::optional<Recorder> record_a_second(Rig& rig) {
  rig.options.max_duration = 1s;
  SessionEnv env = rig.env();
  env.clock = nullptr;
  auto recorder = Recorder::start(rig.options, env);
  if (!recorder) {
    ADD_FAILURE() << recorder.error().display();
    return std::nullopt;
  }
  wait_until_ended(*recorder);
  return std::move(*recorder);
}

TEST(RecorderSession, RecordsUntilTheMaximumDurationAndStopsOnce) {
  Rig rig;
  auto recorder = record_a_second(rig);
  ASSERT_TRUE(recorder);
  auto result = recorder->stop();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->path, rig.options.output);
  EXPECT_FALSE(result->has_audio);
  EXPECT_EQ(result->width, 96u);
  EXPECT_EQ(result->height, 64u);
  EXPECT_GE(result->frames, 10u);
  EXPECT_NEAR(std::chrono::duration<double>(result->duration).count(), 1.0, 0.1);
  EXPECT_EQ(files_in(rig.dir / "rec"), (std::set<std::string>{"clip.mp4"}));

  // Without a session: stop fails, the rest does nothing.
  auto again = recorder->stop();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "recording is not running");
  EXPECT_FALSE(recorder->last_error());
  EXPECT_TRUE(recorder->ended());
  EXPECT_EQ(recorder->elapsed(), Duration::zero());
  recorder->discard();
  recorder->pause();
  EXPECT_FALSE(recorder->is_paused());
}

// A second recorded on the real clock from two desktops: one handing out its own B,G,R,X pixels,
// which are converted as grabbed while the encoder thread codes the screen ahead once the clock
// has started; and one whose monitor's pictures are twice its size, so that its grabs come back
// larger than the region the encoder was made ahead for, and the recording has their size.
TEST(RecorderSession, DesktopsOfOwnPixelsOrLargerPicturesAreRecorded) {
  struct Case {
    const char* name;
    bool bgrx;
    std::uint32_t image_scale;
    std::uint32_t width, height;
  };
  for (const Case& c :
       {Case{"own pixels", true, 1, 96, 64}, Case{"larger pictures", false, 2, 192, 128}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.desktop->bgrx = c.bgrx;
    if (c.image_scale != 1) {
      rig.desktop->whole_monitor_only = true;
      rig.desktop->desktop.monitors[0].image_scale = c.image_scale;
    }
    auto recorder = record_a_second(rig);
    ASSERT_TRUE(recorder);
    auto result = recorder->stop();
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->width, c.width);
    EXPECT_EQ(result->height, c.height);
    EXPECT_GE(result->frames, 10u);
    EXPECT_NEAR(std::chrono::duration<double>(result->duration).count(), 1.0, 0.1);
  }
}

TEST(RecorderSession, DiscardAndRestartLeaveNoFile) {
  Rig rig;
  auto recorder = Recorder::start(rig.options, rig.env());
  ASSERT_TRUE(recorder) << recorder.error().display();
  // Let some frames reach the encoder, whose payload file then exists.
  while (rig.desktop->grabs < 20) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(recorder->restart());
  EXPECT_FALSE(recorder->ended());
  while (rig.desktop->grabs < 40) std::this_thread::sleep_for(1ms);
  recorder->discard();
  EXPECT_TRUE(recorder->ended());
  EXPECT_TRUE(std::filesystem::is_empty(rig.dir / "rec"));
}

TEST(RecorderSession, GrabsLeaveOutTheWindowsGivenAlsoAfterARestart) {
  Rig rig;
  rig.options.leave_out = {7};
  auto recorder = Recorder::start(rig.options, rig.env());
  ASSERT_TRUE(recorder) << recorder.error().display();
  using Lists = std::vector<std::vector<std::uint32_t>>;
  auto wait_for = [&](const std::vector<std::uint32_t>& last) {
    for (int i = 0; i < 5000; ++i) {
      const Lists seen = rig.desktop->left_out();
      if (!seen.empty() && seen.back() == last) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  EXPECT_TRUE(wait_for({7}));
  recorder->set_leave_out(std::vector<std::uint32_t>{9, 11});
  EXPECT_TRUE(wait_for({9, 11}));
  ASSERT_TRUE(recorder->restart());
  const std::size_t before = rig.desktop->left_out().size();
  // Counted from the restart: the first session may have grabbed any number of times.
  const int restarted_at = rig.desktop->grabs;
  while (rig.desktop->grabs < restarted_at + 10) std::this_thread::sleep_for(1ms);
  const Lists seen = rig.desktop->left_out();
  ASSERT_GT(seen.size(), before);
  for (std::size_t i = before; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], (std::vector<std::uint32_t>{9, 11}));
  // Nothing to leave out: plain grabs again.
  recorder->set_leave_out({});
  const int grabs = rig.desktop->grabs + 5;
  std::this_thread::sleep_for(5ms);
  const std::size_t settled = rig.desktop->left_out().size();
  while (rig.desktop->grabs < grabs) std::this_thread::sleep_for(1ms);
  EXPECT_LE(rig.desktop->left_out().size(), settled + 1);
  recorder->discard();
}

TEST(RecorderSession, StartErrorsLeaveNothingRunning) {
  {
    Rig rig;
    rig.options.region = {1000, 1000, 10, 10};  // on no monitor
    auto recorder = Recorder::start(rig.options, rig.env());
    ASSERT_FALSE(recorder);
    EXPECT_EQ(rig.desktop->grabs, 0);
  }
  {
    Rig rig;
    rig.desktop->fail_from = 0;
    rig.desktop->fail_count = 1000;
    auto recorder = Recorder::start(rig.options, rig.env());
    ASSERT_FALSE(recorder);
    EXPECT_EQ(recorder.error().display().rfind(
                  "screen capture failed (is screen recording permitted?): ", 0),
              0u)
        << recorder.error().display();
  }
  {
    // The output's folder cannot be created.
    Rig rig;
    ASSERT_TRUE(vx::fs::write_atomic(rig.dir / "file", std::string_view("x"), 0600));
    rig.options.output = rig.dir / "file" / "sub" / "a.mp4";
    auto recorder = Recorder::start(rig.options, rig.env());
    ASSERT_FALSE(recorder);
    EXPECT_EQ(
        recorder.error().display().rfind("creating " + (rig.dir / "file" / "sub").string(), 0), 0u)
        << recorder.error().display();
  }
}

TEST(RecorderSession, MicrophoneThatCannotStartFailsTheStart) {
  // No sound server answers here.
  Rig rig;
  std::string socket = "unix:" + (rig.dir / "no-such-server").string();
  ::setenv("PULSE_SERVER", socket.c_str(), 1);
  rig.options.microphone = "default";
  auto recorder = Recorder::start(rig.options, rig.env());
  ::unsetenv("PULSE_SERVER");
  ASSERT_FALSE(recorder);
  EXPECT_EQ(recorder.error().display().rfind("starting microphone: ", 0), 0u)
      << recorder.error().display();
  EXPECT_TRUE(std::filesystem::is_empty(rig.dir / "rec"));
}

TEST(RecorderSession, EncoderThatCannotBeSpawnedFailsTheStart) {
  Rig rig;
  SessionEnv env = rig.env();
  std::set<std::string> spawned;
  env.spawn = [&](const char* name, std::move_only_function<void()> body) {
    spawned.insert(name);
    if (std::string_view(name) == "vx-encoder") return vx::Result<std::thread>(vx::fail("no room"));
    return spawn_thread(name, std::move(body));
  };
  auto recorder = Recorder::start(rig.options, env);
  ASSERT_FALSE(recorder);
  EXPECT_EQ(recorder.error().display(), "spawning encoder thread: no room");
  EXPECT_EQ(spawned, (std::set<std::string>{"vx-capture", "vx-encoder"}));
  EXPECT_TRUE(std::filesystem::is_empty(rig.dir / "rec"));
}

TEST(RecorderSession, EncoderThreadThatEndsWithoutAResultIsReportedAtStop) {
  Rig rig;
  SessionEnv env = rig.env();
  // The encoder thread drops its body unrun, as a thread that died of a fault would.
  env.spawn = [](const char* name, std::move_only_function<void()> body) {
    if (std::string_view(name) == "vx-encoder")
      return spawn_thread(name, [dropped = std::move(body)] {});
    return spawn_thread(name, std::move(body));
  };
  auto recorder = Recorder::start(rig.options, env);
  ASSERT_TRUE(recorder) << recorder.error().display();
  auto result = recorder->stop();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "encoder thread panicked");
  EXPECT_TRUE(std::filesystem::is_empty(rig.dir / "rec"));
}

// Cameras that cannot be opened.
class NoCameras final : public webcam::Backend {
 public:
  vx::Result<std::vector<std::string>> list() override { return vx::fail("no cameras"); }
  vx::Result<std::unique_ptr<webcam::Camera>> open(std::uint32_t) override {
    return vx::fail("camera busy");
  }
};

TEST(RecorderSession, WebcamThatCannotStartLeavesARecordingWithoutIt) {
  Rig rig;
  rig.options.max_duration = 1s;
  rig.options.webcam = WebcamOverlay{};
  SessionEnv env = rig.env();
  env.webcam_backend = std::make_shared<NoCameras>();
  env.clock = nullptr;
  vx_test::LogCapture log(rig.dir / "log.txt");
  auto recorder = Recorder::start(rig.options, env);
  ASSERT_TRUE(recorder) << recorder.error().display();
  EXPECT_NE(log.text().find("webcam unavailable: "), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("camera busy"), std::string::npos) << log.text();
  wait_until_ended(*recorder);
  auto result = recorder->stop();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_GT(result->frames, 0u);
}

TEST(RecorderSession, ScreenDrawGenerationCountsRealChangesOnly) {
  auto clock = std::make_shared<FakeClock>();
  RecordingShared shared(clock);
  ScreenDrawStroke stroke;
  stroke.points = {{1, 2}, {30, 40}};
  stroke.color = vx_core::Color::rgb(255, 0, 0);
  stroke.width = 4;
  std::vector<ScreenDrawStroke> list{stroke};
  EXPECT_EQ(shared.copy_screen_draw().generation, 0u);
  shared.set_screen_draw(list);
  shared.set_screen_draw(list);
  EXPECT_EQ(shared.copy_screen_draw().generation, 1u);
  // Each field counts.
  auto changed = [&](auto edit) {
    std::vector<ScreenDrawStroke> other = list;
    edit(other[0]);
    std::uint64_t before = shared.copy_screen_draw().generation;
    shared.set_screen_draw(other);
    shared.set_screen_draw(list);
    return shared.copy_screen_draw().generation - before;
  };
  EXPECT_EQ(changed([](ScreenDrawStroke& s) { s.width = 5; }), 2u);
  EXPECT_EQ(changed([](ScreenDrawStroke& s) { s.opacity = 0.5f; }), 2u);
  EXPECT_EQ(changed([](ScreenDrawStroke& s) { s.kind = MarkKind::arrow; }), 2u);
  EXPECT_EQ(changed([](ScreenDrawStroke& s) { s.points[1].y = 41; }), 2u);
  EXPECT_EQ(changed([](ScreenDrawStroke& s) { s.points.pop_back(); }), 2u);
  EXPECT_EQ(changed([](ScreenDrawStroke& s) { s.color.a = 254; }), 2u);
  EXPECT_EQ(changed([](ScreenDrawStroke&) {}), 0u);
  // A NaN never equals itself: every call counts as a change.
  list[0].points[0].x = std::numeric_limits<float>::quiet_NaN();
  std::uint64_t before = shared.copy_screen_draw().generation;
  shared.set_screen_draw(list);
  shared.set_screen_draw(list);
  EXPECT_EQ(shared.copy_screen_draw().generation, before + 2);
  shared.set_screen_draw({});
  EXPECT_TRUE(shared.copy_screen_draw().strokes->empty());
}

}  // namespace
}  // namespace vx_capture::video::recorder
