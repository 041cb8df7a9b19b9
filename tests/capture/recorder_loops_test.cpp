// The recording threads: frame-index pacing on an injected clock and desktop (slow grabs,
// pauses, stops, the maximum duration, capture failures), and the encoder loop's sample
// durations, picture size and time scale.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "base/fd.hpp"
#include "capture/video/h264.hpp"
#include "capture/video/mp4.hpp"
#include "capture/video/reader.hpp"
#include "capture/video/recorder/loops.hpp"
#include "recorder_support.hpp"
#include "support/tools.hpp"
#include "video_fixtures.hpp"

namespace vx_capture::video::recorder {
namespace {

using namespace std::chrono_literals;
using testing::encode;
using testing::FakeClock;
using testing::TimedDesktop;

constexpr screen::Rect kScreen{0, 0, 320, 240};
constexpr screen::Rect kRegion{10, 20, 64, 48};

struct Rig {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<TimedDesktop> desktop = std::make_shared<TimedDesktop>(clock, kScreen);
  RecordingShared shared{clock};
  CaptureSettings settings{kRegion, 30, std::nullopt, false, false, std::nullopt};

  Rig() { shared.paused->store(false); }

  // The capture loop on a thread of its own, sending into `sender`.
  template <typename Sender>
  std::thread capture(Sender sender, std::promise<vx::Result<FrameSize>> started) {
    return std::thread([this, sender = std::move(sender), started = std::move(started)]() mutable {
      capture_loop(std::move(started), std::move(sender), desktop, settings, std::nullopt, shared);
    });
  }
};

// The picture in I420 at its own (even) size.
I420Picture i420_of(const vx_core::RgbaImage& image) {
  I420Picture picture{
      std::vector<std::uint8_t>(std::size_t{image.width()} * image.height() * 3 / 2), image.width(),
      image.height()};
  h264::rgba_to_i420(image, picture.bytes);
  return picture;
}

struct Captured {
  vx::Result<FrameSize> start = FrameSize{};
  std::vector<std::uint64_t> indices;
  std::vector<vx_core::RgbaImage> images;
  std::optional<std::uint64_t> end;
};

Captured run_capture(Rig& rig) {
  auto channel = frame_channel(kFrameChannelCapacity);
  std::promise<vx::Result<FrameSize>> started;
  auto start = started.get_future();
  std::thread thread = rig.capture(std::move(channel.first), std::move(started));
  Captured out;
  out.start = start.get();
  while (auto message = channel.second.recv()) {
    if (message->kind == FrameMessage::Kind::end) {
      EXPECT_FALSE(out.end) << "a second End";
      out.end = message->index;
    } else {
      EXPECT_FALSE(out.end) << "a frame after End";
      EXPECT_EQ(message->image.width(), kRegion.width);
      out.indices.push_back(message->index);
      out.images.push_back(std::move(message->image));
    }
  }
  thread.join();
  return out;
}

// The test grab is the region's picture in I420, handed over for the encoder to code ahead; the
// spares are made after it and said to be ready before the first frame.
TEST(RecorderCapture, TestGrabIsHandedOverAndSparesAreReported) {
  Rig rig;
  rig.shared.stop.store(true);
  auto channel = frame_channel(kFrameChannelCapacity);
  std::promise<vx::Result<FrameSize>> started;
  std::promise<TestGrab> test_grab;
  std::promise<void> stocked;
  auto start = started.get_future();
  auto picture = test_grab.get_future();
  auto ready = stocked.get_future();
  std::thread thread([&, sender = std::move(channel.first)]() mutable {
    capture_loop(std::move(started), std::move(sender), rig.desktop, rig.settings, std::nullopt,
                 rig.shared, std::move(test_grab), std::move(stocked));
  });
  auto size = start.get();
  ASSERT_TRUE(size) << size.error().display();
  EXPECT_EQ(size->width, kRegion.width);
  const TestGrab test = picture.get();
  const I420Picture& grabbed = test.picture;
  EXPECT_FALSE(test.converted);
  ready.get();
  thread.join();
  auto region = screen::RegionCapture::create(rig.desktop, kRegion);
  ASSERT_TRUE(region);
  auto expected = region->capture();
  ASSERT_TRUE(expected);
  EXPECT_EQ(grabbed.width, kRegion.width);
  EXPECT_EQ(grabbed.height, kRegion.height);
  EXPECT_EQ(grabbed.bytes, i420_of(*expected).bytes);
}

// Where the desktop hands out its own B,G,R,X pixels, the capture thread draws the marks, the
// click, the cursor and the webcam on them and converts them itself, and each frame's I420
// bytes are those of the RGBA frame the encoder would convert. A window left out goes back to
// RGBA frames.
TEST(RecorderCapture, FramesInTheDesktopsPixelsGiveTheBytesOfRgbaFrames) {
  struct Frames {
    std::vector<std::uint64_t> indices;
    std::vector<std::vector<std::uint8_t>> pictures;
    int converted = 0;
  };
  auto record = [](bool bgrx, bool leave_out) {
    Rig rig;
    rig.desktop->bgrx = bgrx;
    rig.desktop->desktop.set_pointer({kRegion.x + 30, kRegion.y + 20}, true, false);
    rig.settings.record_cursor = true;
    rig.settings.highlight_clicks = true;
    rig.settings.max_duration = 1s;
    ScreenDrawStroke pen;
    pen.points = {{12.0f, 22.0f}, {60.0f, 60.0f}};
    pen.color = vx_core::Color::rgba(250, 40, 10, 200);
    pen.width = 5.0f;
    rig.shared.set_screen_draw(std::vector<ScreenDrawStroke>{pen});
    if (leave_out) rig.shared.set_leave_out(std::vector<std::uint32_t>{5});
    auto channel = frame_channel(kFrameChannelCapacity);
    std::promise<vx::Result<FrameSize>> started;
    std::thread thread = rig.capture(std::move(channel.first), std::move(started));
    Frames out;
    while (auto message = channel.second.recv()) {
      if (message->kind == FrameMessage::Kind::end) continue;
      out.indices.push_back(message->index);
      if (message->is_converted()) {
        ++out.converted;
        EXPECT_EQ(message->picture.width, kRegion.width);
        out.pictures.push_back(message->picture.bytes);
      } else {
        out.pictures.push_back(i420_of(message->image).bytes);
      }
    }
    thread.join();
    return out;
  };
  const Frames rgba = record(false, false);
  const Frames bgrx = record(true, false);
  const Frames left_out = record(true, true);
  ASSERT_GE(rgba.indices.size(), 10u);
  EXPECT_EQ(rgba.converted, 0);
  EXPECT_EQ(bgrx.converted, int(bgrx.indices.size()));
  EXPECT_EQ(left_out.converted, 0);
  EXPECT_EQ(bgrx.indices, rgba.indices);
  EXPECT_TRUE(bgrx.pictures == rgba.pictures);
  EXPECT_TRUE(left_out.pictures == rgba.pictures);
}

// Frames the capture thread converts queue for a quarter of a second while nothing takes them
// (the encoder coding the test grab ahead after the clock started), and the test grab says
// so; RGBA frames keep the short channel, also when a window left out later turns converted
// frames into RGBA ones, and a window left out from the start keeps the frames RGBA.
TEST(RecorderCapture, ConvertedFramesQueueForAQuarterSecond) {
  enum class Case { rgba, bgrx, bgrx_left_out };
  for (Case c : {Case::rgba, Case::bgrx, Case::bgrx_left_out}) {
    SCOPED_TRACE(static_cast<int>(c));
    Rig rig;
    rig.desktop->bgrx = c != Case::rgba;
    if (c == Case::bgrx_left_out) rig.shared.set_leave_out(std::vector<std::uint32_t>{7});
    rig.settings.fps = 60;
    // No end by time: the fake clock runs on while the loop polls its pause, and a resume can
    // count some of that as recorded time.
    rig.settings.max_duration = std::nullopt;
    auto channel = frame_channel(kFrameChannelCapacity);
    std::promise<vx::Result<FrameSize>> started;
    std::promise<TestGrab> test_grab;
    std::promise<void> stocked;
    auto grab = test_grab.get_future();
    std::thread thread([&, sender = std::move(channel.first)]() mutable {
      capture_loop(std::move(started), std::move(sender), rig.desktop, rig.settings, std::nullopt,
                   rig.shared, std::move(test_grab), std::move(stocked));
    });
    EXPECT_EQ(grab.get().converted, c == Case::bgrx);
    // The loop grabs until the channel is full, then waits to send the frame it grabbed next.
    // It is paused before the channel is emptied, so that it sends that frame and no other
    // while the frames are counted (it would otherwise refill the channel as it empties).
    const auto queued_when_full = [&](int grabbed_before) {
      for (int i = 0; i < 500 && rig.desktop->grabs == grabbed_before; ++i)
        std::this_thread::sleep_for(5ms);
      int grabs = -1;
      for (int i = 0; i < 500 && grabs != rig.desktop->grabs; ++i) {
        grabs = rig.desktop->grabs;
        std::this_thread::sleep_for(20ms);
      }
      rig.shared.pause();
      std::size_t queued = 0;
      for (int round = 0; round < 2; ++round) {
        while (auto message = channel.second.try_recv())
          if (message->kind == FrameMessage::Kind::frame) ++queued;
        std::this_thread::sleep_for(50ms);
      }
      return queued;
    };
    EXPECT_EQ(queued_when_full(0),
              (c == Case::bgrx ? converted_channel_capacity(60) : kFrameChannelCapacity) + 1);
    EXPECT_EQ(converted_channel_capacity(60), 15u);
    if (c == Case::bgrx) {
      rig.shared.set_leave_out(std::vector<std::uint32_t>{7});
      const int grabbed = rig.desktop->grabs;
      rig.shared.resume();
      EXPECT_EQ(queued_when_full(grabbed), kFrameChannelCapacity + 1);
    }
    rig.shared.stop.store(true);
    while (channel.second.try_recv()) {
    }
    thread.join();
  }
}

TEST(RecorderCapture, SlowGrabsSkipIndicesAndLengthenSamples) {
  vx_test::ScratchDir dir;
  Rig rig;
  rig.desktop->grab_cost = 50ms;
  rig.settings.max_duration = 2s;
  auto channel = frame_channel(kFrameChannelCapacity);
  std::promise<vx::Result<FrameSize>> started;
  std::thread thread = rig.capture(std::move(channel.first), std::move(started));
  auto encoded = encoder_loop(std::move(channel.second), dir / "out.mp4", 30, 90000);
  thread.join();
  ASSERT_TRUE(encoded) << encoded.error().display();
  EXPECT_TRUE(rig.shared.ended.load());

  const auto& samples = encoded->writer.tables().video;
  ASSERT_GE(samples.size(), 2u);
  std::set<std::uint32_t> durations;
  std::uint64_t total = 0;
  for (const Mp4VideoSample& s : samples) {
    if (&s != &samples.front()) durations.insert(s.duration);
    total += s.duration;
  }
  // Grabs of 50 ms at 33.3 ms intervals: every index or every other one. The first frame comes
  // after the 50 ms start grab and is shown from the start, up to the second.
  EXPECT_EQ(durations, (std::set<std::uint32_t>{3000, 6000}));
  EXPECT_GE(samples.front().duration, 6000u);
  EXPECT_LE(samples.front().duration, 9000u);
  // The timeline follows the clock: two seconds, up to the ceiling of the last interval.
  EXPECT_GE(total, 2u * 90000);
  EXPECT_LE(total, 2u * 90000 + 2 * 3000);
  EXPECT_EQ(encoded->width, 64u);
  EXPECT_EQ(encoded->height, 48u);
}

TEST(RecorderCapture, PauseTakesNoFramesAndLeavesNoGap) {
  Rig rig;
  rig.settings.max_duration = 2s;
  bool paused = false, resumed = false;
  rig.clock->on_advance = [&](Instant t) {
    auto since = t.time_since_epoch();
    if (!paused && since >= 1s) {
      paused = true;
      rig.shared.pause();
    } else if (paused && !resumed && since >= 6s) {
      resumed = true;
      rig.shared.resume();
    }
  };
  Captured c = run_capture(rig);
  ASSERT_TRUE(c.start);
  ASSERT_EQ(c.indices.size(), 60u);
  for (std::size_t i = 0; i < c.indices.size(); ++i) EXPECT_EQ(c.indices[i], i);
  // The ceiling of the elapsed time at the first pass at or past two seconds.
  EXPECT_TRUE(c.end == 60u || c.end == 61u) << *c.end;
  EXPECT_TRUE(resumed);
  // Two seconds recorded around a five-second pause.
  EXPECT_GE(rig.clock->seconds(), 7.0);
  EXPECT_LT(rig.clock->seconds(), 7.1);
}

TEST(RecorderCapture, StopEndsAtTheCeilingOfElapsedTime) {
  Rig rig;
  rig.settings.fps = 10;
  rig.clock->on_advance = [&](Instant t) {
    if (t.time_since_epoch() >= 1010ms) rig.shared.stop.store(true);
  };
  Captured c = run_capture(rig);
  ASSERT_EQ(c.indices.size(), 11u);
  EXPECT_EQ(c.indices.back(), 10u);
  EXPECT_EQ(c.end, 11u);
  EXPECT_FALSE(rig.shared.ended.load());
}

// A recording whose encoder stopped taking frames (it failed) ends on its own.
TEST(RecorderCapture, EncoderGoneEndsTheRecording) {
  Rig rig;
  auto channel = frame_channel(kFrameChannelCapacity);
  std::promise<vx::Result<FrameSize>> started;
  std::thread thread = rig.capture(std::move(channel.first), std::move(started));
  {
    FrameReceiver frames = std::move(channel.second);
    EXPECT_TRUE(frames.recv());
  }
  thread.join();
  EXPECT_TRUE(rig.shared.ended.load());
  EXPECT_FALSE(rig.shared.stop.load());
}

TEST(RecorderCapture, FailuresAreRetriedFiftyTimesInARow) {
  for (int streak : {50, 51}) {
    Rig rig;
    rig.settings.max_duration = 3s;
    rig.desktop->whole_monitor_only = true;
    rig.desktop->fail_from = 3;  // the start grab and two frames succeed
    rig.desktop->fail_count = streak;
    Captured c = run_capture(rig);
    ASSERT_TRUE(c.start);
    auto error = rig.shared.copy_last_error();
    EXPECT_TRUE(rig.shared.ended.load());
    if (streak == 50) {
      EXPECT_FALSE(error) << *error;
      // 50 retries of 20 ms and then frames again until the maximum duration.
      EXPECT_GT(c.indices.size(), 30u);
      EXPECT_GE(rig.clock->seconds(), 3.0);
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->rfind("screen capture failed: ", 0), 0u) << *error;
      EXPECT_NE(error->find("grab lost"), std::string::npos) << *error;
      // The frames sent before the failures stay.
      EXPECT_EQ(c.indices.size(), 2u);
      EXPECT_EQ(c.end, std::uint64_t(std::ceil(rig.clock->seconds() * 30 - 1e-9)));
    }
  }
}

TEST(RecorderCapture, FailedTestGrabIsTheStartError) {
  Rig rig;
  rig.desktop->fail_from = 0;
  rig.desktop->fail_count = 1000;
  Captured c = run_capture(rig);
  ASSERT_FALSE(c.start);
  EXPECT_EQ(c.start.error().display().rfind(
                "screen capture failed (is screen recording permitted?): ", 0),
            0u)
      << c.start.error().display();
  EXPECT_TRUE(c.indices.empty());
  EXPECT_FALSE(c.end);
}

// The desktop's own pixels of the recorded region.
vx_core::RgbaImage region_pattern() {
  vx_core::RgbaImage image(kRegion.width, kRegion.height);
  for (std::uint32_t y = 0; y < image.height(); ++y)
    for (std::uint32_t x = 0; x < image.width(); ++x)
      image.set_pixel(x, y, screen::fake::pixel_at(kRegion.x + x, kRegion.y + y));
  return image;
}

// Whether `out` was blended from `under` toward `color`: every channel between the two, and
// not left as it was.
bool toward(vx_core::Rgba8 out, vx_core::Rgba8 under, vx_core::Rgba8 color) {
  auto between = [](int v, int a, int b) { return std::min(a, b) <= v && v <= std::max(a, b); };
  return out != under && between(out.r, under.r, color.r) && between(out.g, under.g, color.g) &&
         between(out.b, under.b, color.b);
}

TEST(RecorderCapture, ClickDiscWhileHeldThenFadingRing) {
  struct Case {
    bool left, right;
    vx_core::Rgba8 color;
  };
  // The primary button wins when both are down.
  for (Case c : {Case{true, true, {255, 214, 0, 255}}, Case{false, true, {0, 150, 255, 255}}}) {
    Rig rig;
    rig.settings.fps = 10;
    rig.settings.max_duration = 1s;
    rig.settings.highlight_clicks = true;
    const screen::Point at{kRegion.x + 32, kRegion.y + 24};
    rig.desktop->desktop.set_pointer(at, c.left, c.right);
    rig.clock->on_advance = [&](Instant t) {
      if (t.time_since_epoch() >= 250ms) rig.desktop->desktop.set_pointer(at, false, false);
    };
    Captured cap = run_capture(rig);
    ASSERT_EQ(cap.indices.size(), 10u);
    const vx_core::RgbaImage pattern = region_pattern();
    // Held: a filled disc of the button's colour.
    EXPECT_TRUE(toward(cap.images[0].pixel(32, 24), pattern.pixel(32, 24), c.color));
    EXPECT_TRUE(toward(cap.images[2].pixel(32 + 10, 24), pattern.pixel(32 + 10, 24), c.color));
    // The frame of the release already shows the ring, open in the middle.
    EXPECT_EQ(cap.images[3].pixel(32, 24), pattern.pixel(32, 24));
    EXPECT_TRUE(toward(cap.images[3].pixel(32 + 18, 24), pattern.pixel(32 + 18, 24), c.color));
    // 0.35 s after the release nothing is drawn any more.
    EXPECT_EQ(cap.images[7], pattern);
    EXPECT_EQ(cap.images[9], pattern);
  }
}

TEST(RecorderCapture, CursorDrawnOnlyInsideTheRegion) {
  for (bool inside : {true, false}) {
    Rig rig;
    rig.settings.fps = 10;
    rig.settings.max_duration = 1s;
    rig.settings.record_cursor = true;
    rig.desktop->desktop.set_pointer({inside ? kRegion.x + 20 : kRegion.x - 3, kRegion.y + 10},
                                     false, false);
    Captured cap = run_capture(rig);
    ASSERT_FALSE(cap.images.empty());
    const vx_core::RgbaImage pattern = region_pattern();
    if (inside) {
      EXPECT_NE(cap.images[0], pattern);
      // The arrow starts at the pointer and hangs down to the right of it.
      EXPECT_NE(cap.images[0].pixel(21, 14), pattern.pixel(21, 14));
      EXPECT_EQ(cap.images[0].pixel(15, 5), pattern.pixel(15, 5));
    } else {
      EXPECT_EQ(cap.images[0], pattern);
    }
  }
}

std::vector<std::uint32_t> durations(const EncoderOutput& out) {
  std::vector<std::uint32_t> d;
  for (const Mp4VideoSample& s : out.writer.tables().video) d.push_back(s.duration);
  return d;
}

TEST(RecorderEncoder, GapsLengthenThePreviousSample) {
  vx_test::ScratchDir dir;
  // Frames 0, 1, 3, 4, then End at 6.
  auto out = encode(dir / "a.mp4", {0, 1, 3, 4}, 6);
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(durations(*out), (std::vector<std::uint32_t>{3000, 6000, 3000, 6000}));
  EXPECT_TRUE(out->writer.has_parameter_sets());
  EXPECT_TRUE(out->writer.tables().video.front().key);
  // Without End the last sample lasts one interval.
  auto closed = encode(dir / "b.mp4", {0, 2}, std::nullopt);
  ASSERT_TRUE(closed) << closed.error().display();
  EXPECT_EQ(durations(*closed), (std::vector<std::uint32_t>{6000, 3000}));
  // 7 fps: 7000 ticks a second, 1000 a frame.
  auto seven = encode(dir / "c.mp4", {0, 3}, 4, 7);
  ASSERT_TRUE(seven) << seven.error().display();
  EXPECT_EQ(durations(*seven), (std::vector<std::uint32_t>{3000, 1000}));
  // A first frame later than index 0 is shown from the start, so that frame 3 is at 0.1 s.
  auto late = encode(dir / "d.mp4", {2, 3}, 5);
  ASSERT_TRUE(late) << late.error().display();
  EXPECT_EQ(durations(*late), (std::vector<std::uint32_t>{9000, 6000}));
}

// Sends the frames with indices 0, 2, 4, ... and then End, as fast as the channel takes them,
// so that the encoder mostly finds the next frame waiting.
// Frames at even indices; those `converted` picks go as I420 pictures, as the capture thread
// sends the desktop's own pixels.
vx::Result<EncoderOutput> encode_frames(const std::filesystem::path& output,
                                        const std::vector<vx_core::RgbaImage>& frames,
                                        std::function<bool(std::size_t)> converted = {}) {
  auto channel = frame_channel(kFrameChannelCapacity);
  std::thread producer([&, sender = std::move(channel.first)] {
    for (std::size_t n = 0; n < frames.size(); ++n)
      if (!sender.send(converted && converted(n)
                           ? FrameMessage::converted(i420_of(frames[n]), 2 * n)
                           : FrameMessage::frame(frames[n], 2 * n)))
        return;
    sender.send(FrameMessage::end(2 * frames.size()));
  });
  auto result = encoder_loop(std::move(channel.second), output, 30, 90000);
  producer.join();
  return result;
}

// The next frame is converted while one is encoded: the samples are byte for byte those of one
// encoder taking the frames in turn, fitted frames of other sizes included, and also when some
// frames come converted already (in runs, and alone between images).
TEST(RecorderEncoder, ConvertingAheadGivesTheSamplesOfEncodingFrameByFrame) {
  const std::function<bool(std::size_t)> picks[] = {
      {}, [](std::size_t n) { return n != 5 && n != 9 && n % 4 != 3; }};
  for (const auto& converted : picks) {
    SCOPED_TRACE(converted ? "some converted" : "images");
    vx_test::ScratchDir dir;
    std::vector<vx_core::RgbaImage> frames;
    for (int n = 0; n < 14; ++n) {
      const std::uint32_t w = n == 5 ? 40 : n == 9 ? 96 : 48;
      const std::uint32_t h = n == 5 ? 30 : n == 9 ? 64 : 32;
      frames.push_back(fixtures::synthetic_frame(w, h, n));
    }
    auto out = encode_frames(dir / "a.mp4", frames, converted);
    ASSERT_TRUE(out) << out.error().display();
    ASSERT_TRUE(out->writer.finish(dir / "a.mp4", false));

    auto reference = H264Encoder::create(48, 32, 30);
    ASSERT_TRUE(reference);
    std::vector<std::vector<std::uint8_t>> want;
    for (std::size_t n = 0; n < frames.size(); ++n) {
      auto sample = reference->encode(frames[n], frame_timestamp_ms(2 * n, 30));
      ASSERT_TRUE(sample) << sample.error().display();
      if (*sample) want.push_back((*sample)->data);
    }
    vx::UniqueFd fd(::open((dir / "a.mp4").c_str(), O_RDONLY | O_CLOEXEC));
    auto parsed = mp4::parse(fd.get());
    ASSERT_TRUE(parsed && parsed->video);
    const std::vector<std::uint8_t> file = vx_test::read_bytes(dir / "a.mp4");
    std::vector<std::vector<std::uint8_t>> got;
    for (const Mp4Sample& s : parsed->video->samples)
      got.emplace_back(file.begin() + std::ptrdiff_t(s.offset),
                       file.begin() + std::ptrdiff_t(s.offset + s.size));
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

// A converted picture of another size than the encoder's cannot be fitted: it is the error.
TEST(RecorderEncoder, AConvertedPictureOfAnotherSizeIsTheError) {
  vx_test::ScratchDir dir;
  std::vector<vx_core::RgbaImage> frames;
  for (int n = 0; n < 6; ++n) frames.push_back(fixtures::synthetic_frame(n == 3 ? 50 : 48, 32, n));
  auto out = encode_frames(dir / "a.mp4", frames, [](std::size_t) { return true; });
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().display().find("a 50x32 picture for a 48x32 encoder"), std::string::npos)
      << out.error().display();
}

// A frame that cannot be converted ends the thread with its error, also when it was converted
// ahead, and the unfinished file goes with the writer.
TEST(RecorderEncoder, AFrameThatCannotBeConvertedIsTheError) {
  vx_test::ScratchDir dir;
  std::vector<vx_core::RgbaImage> frames;
  for (int n = 0; n < 6; ++n) frames.push_back(fixtures::synthetic_frame(48, 32, n));
  frames[3] = vx_core::RgbaImage();
  auto out = encode_frames(dir / "a.mp4", frames);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().display().find("empty frame"), std::string::npos) << out.error().display();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A prepared encoder of the first frame's size, warmed up on a picture of the screen, takes the
// frames, its slices in place from the first; one of another size is left aside for a new
// encoder.
TEST(RecorderEncoder, PreparedEncoderIsUsedWhenItFits) {
  vx_test::ScratchDir dir;
  auto prepared = prepare_encoder({1280, 720}, 60);
  ASSERT_TRUE(prepared);
  const std::uint16_t slices =
      prepared->encoder.settings().multi_slice ? prepared->encoder.settings().slice_count : 1;
  if (slices == 1) GTEST_SKIP() << "one processor: a prepared encoder has no slices to show";
  for (auto [w, h] : {std::pair{1280u, 720u}, std::pair{48u, 32u}}) {
    SCOPED_TRACE(w);
    auto channel = frame_channel(kFrameChannelCapacity);
    std::thread producer([&, sender = std::move(channel.first)] {
      for (int n = 0; n < 2; ++n)
        sender.send(FrameMessage::frame(fixtures::synthetic_frame(w, h, n), n));
      sender.send(FrameMessage::end(2));
    });
    auto out = encoder_loop(
        std::move(channel.second), dir / "a.mp4", 60, 90000,
        prepare_encoder({1280, 720}, 60, i420_of(fixtures::synthetic_frame(1280, 720, 5))));
    producer.join();
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(out->width, w);
    ASSERT_TRUE(out->writer.finish(dir / "a.mp4", false));
    vx::UniqueFd fd(::open((dir / "a.mp4").c_str(), O_RDONLY | O_CLOEXEC));
    auto parsed = mp4::parse(fd.get());
    ASSERT_TRUE(parsed && parsed->video && !parsed->video->samples.empty());
    // The screen's picture coded ahead left nothing behind: two samples of one frame each, and
    // the file's own parameter sets decode both.
    ASSERT_EQ(parsed->video->samples.size(), 2u);
    for (const Mp4Sample& s : parsed->video->samples) EXPECT_EQ(s.duration, 1500u);
    auto reader = VideoReader::open(dir / "a.mp4");
    ASSERT_TRUE(reader) << reader.error().display();
    for (std::uint64_t f = 0; f < 2; ++f) {
      auto frame = reader->frame_at(f);
      ASSERT_TRUE(frame) << frame.error().display();
      EXPECT_EQ(frame->width(), w);
    }
    const Mp4Sample& first = parsed->video->samples.front();
    EXPECT_TRUE(first.sync);
    const std::vector<std::uint8_t> file = vx_test::read_bytes(dir / "a.mp4");
    std::size_t units = 0;
    for (std::size_t p = first.offset; p + 4 <= first.offset + first.size;) {
      const std::size_t len = std::size_t{file[p]} << 24 | std::size_t{file[p + 1]} << 16 |
                              std::size_t{file[p + 2]} << 8 | file[p + 3];
      const int type = file[p + 4] & 0x1f;
      units += type == 1 || type == 5;
      p += 4 + len;
    }
    EXPECT_EQ(units, w == 1280 ? slices : 1u);
    std::filesystem::remove(dir / "a.mp4");
  }
}

TEST(RecorderChannel, ImagesHandedBackAreTakenAgainUpToTheFramesInFlight) {
  auto [sender, receiver] = frame_channel(2);
  EXPECT_TRUE(sender.take_spare().empty());
  EXPECT_FALSE(receiver.try_recv());
  std::vector<const std::uint8_t*> storage;
  for (int n = 0; n < 5; ++n) {
    vx_core::RgbaImage image(8, 4);
    storage.push_back(image.bytes().data());
    receiver.recycle(std::move(image));
  }
  receiver.recycle(vx_core::RgbaImage());  // an empty image is not kept
  // Two in the channel, one being grabbed and one converted ahead: four are kept, the latest
  // first.
  std::vector<const std::uint8_t*> taken;
  for (vx_core::RgbaImage spare = sender.take_spare(); !spare.empty(); spare = sender.take_spare())
    taken.push_back(spare.bytes().data());
  EXPECT_EQ(taken,
            (std::vector<const std::uint8_t*>{storage[3], storage[2], storage[1], storage[0]}));
  ASSERT_TRUE(sender.send(FrameMessage::frame(vx_core::RgbaImage(2, 2), 7)));
  auto waiting = receiver.try_recv();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->index, 7u);
  EXPECT_FALSE(receiver.try_recv());
}

// The grab images of a recording are made before its first frame: new ones of the test grab's
// size for all but one of the frames that can be in flight, the test grab handed back after
// it is coded ahead the last, and no more are kept after.
TEST(RecorderChannel, SparesAreStockedForEveryFrameInFlight) {
  auto [sender, receiver] = frame_channel(3);
  sender.stock_spares(6, 4);
  vx_core::RgbaImage test(6, 4, {1, 2, 3, 255});
  const std::uint8_t* test_bytes = test.bytes().data();
  receiver.recycle(std::move(test));
  receiver.recycle(vx_core::RgbaImage(6, 4));
  std::vector<vx_core::RgbaImage> taken;
  for (vx_core::RgbaImage spare = sender.take_spare(); !spare.empty(); spare = sender.take_spare())
    taken.push_back(std::move(spare));
  ASSERT_EQ(taken.size(), spare_limit(3));
  EXPECT_EQ(taken.size(), 5u);
  for (const vx_core::RgbaImage& image : taken) {
    EXPECT_EQ(image.width(), 6u);
    EXPECT_EQ(image.height(), 4u);
  }
  EXPECT_EQ(taken.front().bytes().data(), test_bytes);
}

TEST(RecorderEncoder, EndBeforeAnyFrameFailsAndLeavesNoFile) {
  vx_test::ScratchDir dir;
  auto out = encode(dir / "a.mp4", {}, 0);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().display(), "no frames were captured");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RecorderEncoder, PictureSizeTimeScaleAndTimeStamps) {
  struct Size {
    std::uint32_t w, h, ew, eh;
  };
  for (Size s : {Size{5120, 2880, 3840, 2160}, Size{2880, 5120, 2160, 3840},
                 Size{1001, 501, 1002, 502}, Size{10, 10, 16, 16}, Size{1920, 1080, 1920, 1080},
                 Size{7680, 1080, 3840, 540}, Size{0, 0, 16, 16}})
    EXPECT_EQ(encoded_size(s.w, s.h), (EncodedSize{s.ew, s.eh})) << s.w << "x" << s.h;
  // The encoder's time stamp of frame 3 is in milliseconds of the rate's own frames.
  struct Rate {
    std::uint32_t fps, clamped, timescale, third_ms;
  };
  for (Rate r : {Rate{0, 1, 90000, 3000}, Rate{7, 7, 7000, 428}, Rate{25, 25, 90000, 120},
                 Rate{30, 30, 90000, 100}, Rate{60, 60, 90000, 50}, Rate{200, 60, 90000, 50},
                 Rate{7, 7, 7000, 428}, Rate{11, 11, 11000, 272}}) {
    EXPECT_EQ(clamp_fps(r.fps), r.clamped) << r.fps;
    EXPECT_EQ(video_timescale(clamp_fps(r.fps)), r.timescale) << r.fps;
    EXPECT_EQ(frame_timestamp_ms(3, clamp_fps(r.fps)), r.third_ms) << r.fps;
  }
}

// Frames the encoder could not code are left out until they span a second of the frame rate,
// counted by index so that frames the grab skipped count too.
TEST(RecorderEncoder, FailedFramesEndTheRecordingAfterASecond) {
  struct Case {
    std::uint64_t first, last;
    std::uint32_t fps;
    bool ends;
  };
  for (Case c :
       {Case{0, 0, 30, false}, Case{5, 33, 30, false}, Case{5, 34, 30, true}, Case{5, 35, 30, true},
        Case{10, 68, 60, false}, Case{10, 69, 60, true}, Case{7, 7, 1, true}, Case{7, 7, 0, true},
        Case{0, 0, 2, false}, Case{9, 4, 30, false}})
    EXPECT_EQ(encoding_failed_too_long(c.first, c.last, c.fps), c.ends)
        << c.first << " to " << c.last << " at " << c.fps;
}

TEST(RecordingClock, PausesAreLeftOutAndElapsedNeverNegative) {
  auto clock = std::make_shared<FakeClock>();
  RecordingShared shared(clock);
  shared.paused->store(false);
  clock->advance(2s);
  shared.pause();
  clock->advance(1s);
  shared.pause();  // a pause during a pause changes nothing
  clock->advance(1s);
  EXPECT_EQ(shared.elapsed(), 2s);
  EXPECT_TRUE(shared.paused->load());
  shared.resume();
  EXPECT_FALSE(shared.paused->load());
  shared.resume();  // resume without a pause changes nothing
  clock->advance(500ms);
  EXPECT_EQ(shared.elapsed(), 2500ms);
  RecordingClock early{std::nullopt, clock->now() + 5s, Duration::zero()};
  EXPECT_EQ(early.elapsed(clock->now()), Duration::zero());
}

TEST(RecorderNames, TemporarySiblings) {
  std::string pid = std::to_string(::getpid());
  EXPECT_EQ(temp_sibling_path("/rec/a.b.mp4", "wav"), "/rec/.a.b." + pid + ".wav");
  EXPECT_EQ(temp_sibling_path("/v/demo.mp4", "system.wav"), "/v/.demo." + pid + ".system.wav");
  EXPECT_EQ(temp_sibling_path("/v/.hidden", "mix.wav"), "/v/..hidden." + pid + ".mix.wav");
  EXPECT_EQ(temp_sibling_path("/v/", "video.mp4"), "/v/.recording." + pid + ".video.mp4");
  EXPECT_EQ(temp_sibling_path("bare.mp4", "wav"), ".bare." + pid + ".wav");
  EXPECT_EQ(temp_sibling_path(std::string("/v/a\xff.mp4"), "wav"),
            "/v/.a\xEF\xBF\xBD." + pid + ".wav");
}

}  // namespace
}  // namespace vx_capture::video::recorder
