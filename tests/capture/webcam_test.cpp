/*
 * Checks how raw camera frames become RGBA pictures, which offered format is chosen, and how the
 * capture thread starts, reads, fails and stops. The conversion tests compare with pixels worked
 * out by hand. The capture tests fill a Script, put it in a FakeBackend and start a capture on it;
 * the FakeCamera opened there plays the Script, while the test watches the counters in the same
 * Script. Settings go into the Script before the start, because the camera thread reads them
 * without a lock. quick() shortens the waits, and drop_within() keeps a stuck thread from hanging
 * the run.
 */
#include "capture/video/webcam.hpp"

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "core/export/jpeg.hpp"
#include "support/log_file.hpp"
#include "support/tools.hpp"

namespace vx_capture::video::webcam {
namespace {

using namespace std::chrono_literals;
using vx_core::Rgba8;
using vx_core::RgbaImage;

using vx_test::LogFile;

constexpr FrameRate k30{30, 1};

// The aggregate takes the rate before the pixel format; the parameters swap them so that the rate
// can default to 30/1.
CameraFormat fmt(std::uint32_t w, std::uint32_t h, PixelFormat p, FrameRate r = k30) {
  return {w, h, r, p};
}

// Row by row from the top left, the order in which the expected lists below are written.
std::vector<Rgba8> pixels(const RgbaImage& img) {
  std::vector<Rgba8> out;
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    for (std::uint32_t x = 0; x < img.width(); ++x) out.push_back(img.pixel(x, y));
  }
  return out;
}

TEST(WebcamConvert, Bt601LimitedRangeInIntegers) {
  struct Case {
    std::uint8_t y, u, v;
    Rgba8 rgb;
  };
  // The worked rows fit C = Y - 16, D = U - 128, E = V - 128 and R = (298C + 409E + 128) >> 8, G =
  // (298C - 100D - 208E + 128) >> 8, B = (298C + 516D + 128) >> 8, each clamped to 0..255.
  const Case cases[] = {
      {16, 128, 128, {0, 0, 0, 255}},         // black, no clamping
      {235, 128, 128, {255, 255, 255, 255}},  // white, no clamping
      {255, 128, 128, {255, 255, 255, 255}},  // 278 clamped
      {0, 128, 128, {0, 0, 0, 255}},          // -19 clamped
      {76, 85, 255, {255, 0, 0, 255}},        // (273, -17, -17)
      // C = 112, E = 12: R = 38412 >> 8 = 150, G = 31008 >> 8 = 121, B = 33504 >> 8 = 130
      // (the shift truncates; 130.875 is not rounded up).
      {128, 128, 140, {150, 121, 130, 255}},
      // C = 84, D = -78, E = 72: R = 54608 >> 8 = 213, G = 17984 >> 8 = 70, B < 0.
      {100, 50, 200, {213, 70, 0, 255}},
      // Points where every coefficient one higher or lower changes a channel:
      // C = 21, D = 56: (6386 >> 8, 786 >> 8, 35282 >> 8).
      {37, 184, 128, {24, 3, 137, 255}},
      // C = 30, D = 42, E = 21: (17657 >> 8, 500 >> 8, 30740 >> 8).
      {46, 170, 149, {68, 1, 120, 255}},
      // C = 5, D = 5, E = -2: (800 >> 8, 1534 >> 8, 4198 >> 8).
      {21, 133, 126, {3, 5, 16, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(yuv_to_rgba(c.y, c.u, c.v), c.rgb) << int(c.y) << " " << int(c.u) << " " << int(c.v);
  }
}

TEST(WebcamConvert, PackedAndPlanarFormatsGiveHandComputedPixels) {
  const Rgba8 black{0, 0, 0, 255}, white{255, 255, 255, 255}, red{255, 0, 0, 255};
  // Neutral chroma gives equal channels: Y = 128 leads to (298 × 112 + 128) >> 8 = 130, and Y = 76
  // to (298 × 60 + 128) >> 8 = 70. mid is the (128, 128, 140) row of the test above.
  const Rgba8 mid{150, 121, 130, 255}, grey{130, 130, 130, 255}, grey70{70, 70, 70, 255};
  struct Case {
    const char* name;
    CameraFormat format;
    std::vector<std::uint8_t> bytes;
    std::vector<Rgba8> expected;
  };
  // The 3 × 1 YUYV row holds two whole pairs, 8 bytes, and the Y of 16 in the last pair belongs to
  // no pixel. The RGB24 row has 7 bytes for 2 pixels, and the seventh is ignored.
  const Case cases[] = {
      // Y0 U Y1 V: both pixels of a pair share U and V; a row may end inside a pair.
      {"yuyv 2x2",
       fmt(2, 2, PixelFormat::yuyv),
       {16, 128, 235, 128, 128, 128, 128, 140},
       {black, white, mid, mid}},
      {"yuyv 3x1 with a trailing pair",
       fmt(3, 1, PixelFormat::yuyv),
       {16, 128, 235, 128, 76, 85, 16, 255},
       {black, white, red}},
      // One U, V pair for each 2 × 2 block.
      {"nv12 4x2",
       fmt(4, 2, PixelFormat::nv12),
       {16, 235, 76, 76, 128, 128, 76, 76, 128, 128, 85, 255},
       {black, white, red, red, grey, grey, red, red}},
      // The second U, V row serves rows 2 and 3.
      {"nv12 2x4",
       fmt(2, 4, PixelFormat::nv12),
       {76, 76, 76, 76, 76, 76, 76, 76, 128, 128, 85, 255},
       {grey70, grey70, grey70, grey70, red, red, red, red}},
      {"rgb24 with a partial pixel",
       fmt(2, 1, PixelFormat::rgb24),
       {1, 2, 3, 4, 5, 6, 7},
       {{1, 2, 3, 255}, {4, 5, 6, 255}}},
      {"bgr24",
       fmt(2, 1, PixelFormat::bgr24),
       {1, 2, 3, 4, 5, 6},
       {{3, 2, 1, 255}, {6, 5, 4, 255}}},
  };
  for (const Case& c : cases) {
    auto img = convert_frame(c.format, c.bytes);
    ASSERT_TRUE(img) << c.name << ": " << img.error().display();
    EXPECT_EQ(img->width(), c.format.width) << c.name;
    // Comparing the whole lists also checks the height, since a missing or extra row would change
    // the length.
    EXPECT_EQ(pixels(*img), c.expected) << c.name;
  }
}

TEST(WebcamConvert, FramesThatDoNotFitTheirFormatAreRefused) {
  struct Case {
    const char* name;
    CameraFormat format;
    std::size_t bytes;
  };
  // The NV12 rows with an odd side have just the size that width × height × 3 / 2 gives, 1923 and
  // 9 bytes, so only the odd side can be the reason for the refusal. A 4 × 2 NV12 frame needs
  // exactly 12 bytes: unlike RGB24, one byte too many is refused as well.
  const Case cases[] = {
      {"yuyv of 6 bytes", fmt(2, 1, PixelFormat::yuyv), 6},
      {"yuyv short of a row", fmt(2, 2, PixelFormat::yuyv), 4},
      {"nv12 641 wide", fmt(641, 2, PixelFormat::nv12), 641 * 2 * 3 / 2},
      {"nv12 odd height", fmt(2, 3, PixelFormat::nv12), 9},
      {"nv12 one byte short", fmt(4, 2, PixelFormat::nv12), 11},
      {"nv12 one byte long", fmt(4, 2, PixelFormat::nv12), 13},
      {"rgb24 one byte short", fmt(2, 1, PixelFormat::rgb24), 5},
      {"bgr24 empty", fmt(1, 1, PixelFormat::bgr24), 0},
      {"grey", fmt(1, 1, PixelFormat::other), 1},
      {"no pixels", fmt(0, 4, PixelFormat::rgb24), 12},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.bytes, 128);
    EXPECT_FALSE(convert_frame(c.format, bytes)) << c.name;
  }
}

std::vector<std::uint8_t> jpeg_of(std::uint32_t w, std::uint32_t h, Rgba8 c) {
  std::vector<std::uint8_t> rgb;
  // The encoder takes packed RGB, so the alpha of c is dropped.
  for (std::uint32_t i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {c.r, c.g, c.b});
  return vx_core::export_::jpeg::encode(rgb, vx_core::export_::jpeg::Packing::rgb, w, h, 95)
      .value();
}

TEST(WebcamConvert, MjpegDecodesAndBrokenFramesAreRefused) {
  const auto jpeg = jpeg_of(32, 16, {200, 40, 90, 255});
  auto img = convert_frame(fmt(32, 16, PixelFormat::mjpeg), jpeg);
  ASSERT_TRUE(img) << img.error().display();
  // The points lie on the edges and, with x = 17, past the first 16 columns, so a picture decoded
  // only in part would show. The tolerance of 3 allows for the loss of JPEG.
  for (std::uint32_t y : {0u, 15u}) {
    for (std::uint32_t x : {0u, 17u, 31u}) {
      const Rgba8 p = img->pixel(x, y);
      EXPECT_NEAR(p.r, 200, 3);
      EXPECT_NEAR(p.g, 40, 3);
      EXPECT_NEAR(p.b, 90, 3);
      EXPECT_EQ(p.a, 255);
    }
  }
  // Cut short, its entropy data scrambled, or a picture of another size than the stream's.
  const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  EXPECT_FALSE(convert_frame(fmt(32, 16, PixelFormat::mjpeg), cut));
  std::vector<std::uint8_t> scrambled = jpeg;
  // Overwrites the 38 bytes before the last two, so the end marker stays in place and the damage
  // is confined to what comes before it.
  for (std::size_t i = scrambled.size() - 40; i < scrambled.size() - 2; ++i) scrambled[i] = 0xFF;
  EXPECT_FALSE(convert_frame(fmt(32, 16, PixelFormat::mjpeg), scrambled));
  // The JPEG itself is intact here; only its 32 × 16 size disagrees with the 16 × 16 of the
  // stream.
  EXPECT_FALSE(convert_frame(fmt(16, 16, PixelFormat::mjpeg), jpeg));
  EXPECT_FALSE(convert_frame(fmt(32, 16, PixelFormat::mjpeg), std::vector<std::uint8_t>{}));
}

// The JPEG without its Huffman tables, as many cameras send their frames.
std::vector<std::uint8_t> without_huffman_tables(const std::vector<std::uint8_t>& jpeg) {
  // The start marker has no length field, so its two bytes are copied before the walk over the
  // segments begins.
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  std::size_t at = 2;
  // The walk must stop at the start of scan (0xDA): the compressed data behind it is not divided
  // into segments with lengths.
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    // The length is big-endian and counts its own two bytes but not the two of the marker. Bytes
    // 00 1F give 31, so the next segment starts 33 bytes on.
    const std::size_t len = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    // 0xC4 marks a segment of Huffman tables, the only kind left out.
    if (jpeg[at + 1] != 0xC4) out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + at + 2 + len);
    at += 2 + len;
  }
  // Copies the scan header, the compressed data and the end marker unchanged.
  out.insert(out.end(), jpeg.begin() + at, jpeg.end());
  return out;
}

TEST(WebcamConvert, MjpegWithoutHuffmanTablesDecodes) {
  const auto jpeg = jpeg_of(16, 16, {30, 60, 220, 255});
  const auto bare = without_huffman_tables(jpeg);
  // Shows that tables were really removed; otherwise the decode below would only repeat the
  // ordinary case.
  ASSERT_LT(bare.size(), jpeg.size());
  auto img = convert_frame(fmt(16, 16, PixelFormat::mjpeg), bare);
  ASSERT_TRUE(img) << img.error().display();
  EXPECT_NEAR(img->pixel(8, 8).b, 220, 3);
  EXPECT_NEAR(img->pixel(8, 8).r, 30, 3);
}

TEST(WebcamFormat, HighestRateFirstThenLargestSizeThenLastListed) {
  using P = PixelFormat;
  struct Case {
    const char* name;
    std::vector<CameraFormat> offered;
    std::optional<std::size_t> pick;  // index into offered
  };
  // The two orders of YUYV and MJPEG both expect index 1, so a tie in rate and size goes to the
  // later entry and not to a preferred pixel format. Rates are compared as fractions: 30000/1001
  // is about 29.97 and 1000000/33333 about 30.0003, so both differ from 30/1.
  const Case cases[] = {
      {"width", {fmt(1280, 720, P::mjpeg), fmt(1920, 1080, P::mjpeg)}, 1},
      {"height among equal widths", {fmt(1280, 960, P::yuyv), fmt(1280, 720, P::yuyv)}, 0},
      {"yuyv then mjpeg", {fmt(1920, 1080, P::yuyv), fmt(1920, 1080, P::mjpeg)}, 1},
      {"mjpeg then yuyv", {fmt(1920, 1080, P::mjpeg), fmt(1920, 1080, P::yuyv)}, 1},
      {"rate before size",
       {fmt(1920, 1080, P::mjpeg, {30, 1}), fmt(640, 480, P::yuyv, {60, 1})},
       1},
      // The highest rate is offered only in grey: no fall-back to 30.
      {"highest rate unaccepted",
       {fmt(1920, 1080, P::mjpeg), fmt(320, 240, P::other, {60, 1})},
       {}},
      // 30000/1001 is below 30/1, and 1000000/33333 above it, however close.
      {"ntsc rate", {fmt(1920, 1080, P::mjpeg, {30000, 1001}), fmt(640, 480, P::nv12, {30, 1})}, 1},
      {"near rate",
       {fmt(640, 480, P::nv12, {30, 1}), fmt(320, 240, P::rgb24, {1000000, 33333})},
       1},
      // 60/2 is 30/1: the same rate, so size decides.
      {"equal fractions", {fmt(640, 480, P::bgr24, {60, 2}), fmt(800, 600, P::yuyv, {30, 1})}, 1},
      {"nothing offered", {}, {}},
  };
  for (const Case& c : cases) {
    const auto chosen = choose_format(c.offered);
    // Has to stop the test on a mismatch, because *c.pick is read below whenever a format was
    // chosen.
    ASSERT_EQ(chosen.has_value(), c.pick.has_value()) << c.name;
    if (!chosen) continue;
    const CameraFormat& want = c.offered[*c.pick];
    EXPECT_EQ(chosen->width, want.width) << c.name;
    EXPECT_EQ(chosen->height, want.height) << c.name;
    EXPECT_EQ(chosen->pixel_format, want.pixel_format) << c.name;
    // Compared by value and not by members, since 60/2 and 30/1 are the same rate.
    EXPECT_TRUE(same_rate(chosen->rate, want.rate)) << c.name;
  }
}

// ---- A scripted camera ----

// What a fake camera does; shared with the test, which watches it from outside.
struct Script {
  // Fits yuyv_frame(), whose 16 bytes are one 4 × 2 picture.
  std::vector<CameraFormat> formats = {fmt(4, 2, PixelFormat::yuyv)};
  std::chrono::milliseconds stream_delay{0};
  // How long closing the camera takes.
  std::chrono::milliseconds close_delay{0};
  bool stream_fails = false;
  // Frames handed out one a read, each after `frame_interval`; with none left a read waits
  // its whole timeout and gives nothing, unless `repeat` is set.
  std::deque<std::vector<std::uint8_t>> frames;
  std::chrono::milliseconds frame_interval{5};
  bool repeat = false;
  // Reads fail after this many frames, like a camera that was unplugged.
  std::optional<std::size_t> vanish_after;

  // The counters and flags below are atomics, so a test can poll them while the camera thread runs
  // without taking this lock.
  std::mutex mutex;  // guards frames and set
  std::optional<CameraFormat> set;
  std::atomic<int> opened = 0;
  std::atomic<int> closed = 0;
  std::atomic<bool> streaming = false;
  std::atomic<std::size_t> delivered = 0;
};

class FakeCamera final : public Camera {
 public:
  explicit FakeCamera(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  // The count goes up after the delay, so closed == 1 means that closing has finished, not just
  // begun.
  ~FakeCamera() override {
    std::this_thread::sleep_for(s_->close_delay);
    ++s_->closed;
  }
  vx::Result<std::vector<CameraFormat>> formats() override { return s_->formats; }
  // Grants the request unchanged and notes it, so that a test can see which format was chosen.
  vx::Result<CameraFormat> set_format(const CameraFormat& f) override {
    std::lock_guard lock(s_->mutex);
    s_->set = f;
    return f;
  }
  // The delay comes before either outcome, and streaming turns true only on success.
  vx::Status start_stream() override {
    std::this_thread::sleep_for(s_->stream_delay);
    if (s_->stream_fails) return vx::fail("device busy");
    s_->streaming = true;
    return {};
  }
  // Ends in one of three ways: an error once the camera has vanished, false after a timeout
  // without a frame, or true after `use` has seen a frame. The frame is taken under the lock, but
  // the sleeping and the callback happen outside it.
  vx::Result<bool> read_frame(
      std::chrono::milliseconds timeout,
      const std::function<void(std::span<const std::uint8_t>)>& use) override {
    std::vector<std::uint8_t> frame;
    {
      std::lock_guard lock(s_->mutex);
      // Tested before the queue: with vanish_after = 3, three frames are delivered and the fourth
      // read fails, even if frames are left.
      if (s_->vanish_after && s_->delivered >= *s_->vanish_after) return vx::fail("No such device");
      if (!s_->frames.empty()) {
        frame = s_->frames.front();
        // With `repeat`, the last frame stays in the queue and is handed out again on later reads.
        if (!s_->repeat || s_->frames.size() > 1) s_->frames.pop_front();
      }
    }
    // An empty vector in the script has the same effect as an empty queue: the read waits and
    // gives nothing.
    if (frame.empty()) {
      std::this_thread::sleep_for(timeout);
      return false;
    }
    std::this_thread::sleep_for(s_->frame_interval);
    use(frame);
    // Counted after the callback has returned, so a test that sees delivered == 2 knows that the
    // second frame has been through it.
    ++s_->delivered;
    return true;
  }
  vx::Status stop_stream() override {
    s_->streaming = false;
    return {};
  }

 private:
  std::shared_ptr<Script> s_;
};

class FakeBackend final : public Backend {
 public:
  // The position in this list is the camera's index, and the capture's camera shares the Script
  // with the test.
  std::vector<std::shared_ptr<Script>> cameras;
  std::atomic<int> opens = 0;

  vx::Result<std::vector<std::string>> list() override {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < cameras.size(); ++i) names.push_back("Camera " + std::to_string(i));
    return names;
  }
  vx::Result<std::unique_ptr<Camera>> open(std::uint32_t index) override {
    // Counts attempts, including those with a bad index, while a Script's `opened` counts only
    // successful ones.
    ++opens;
    if (index >= cameras.size()) return vx::fail("no such camera");
    ++cameras[index]->opened;
    return std::unique_ptr<Camera>(std::make_unique<FakeCamera>(cameras[index]));
  }
};

// A 4 × 2 YUYV frame of grey level y.
std::vector<std::uint8_t> yuyv_frame(std::uint8_t y) {
  std::vector<std::uint8_t> f;
  // Four pairs of 4 bytes make the 8 pixels; U = V = 128 keeps them grey.
  for (int i = 0; i < 4; ++i) f.insert(f.end(), {y, 128, y, 128});
  return f;
}

// Short waits, so that time-outs take a fraction of a second.
Timing quick() {
  Timing t;
  // Must stay below the 500 ms stream delay of the slow-stream test, which expects the start to
  // give up in between.
  t.start_wait = 300ms;
  t.read_wait = 20ms;
  t.retry = 5ms;
  t.picture_wait = 400ms;
  t.settle = 100ms;
  return t;
}

template <typename F>
bool eventually(F&& done, std::chrono::milliseconds limit = 2000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // Asks once more after the limit, so a condition that came true during the last sleep still
  // counts.
  return done();
}

// Drops the capture on a helper thread. A drop that has not ended within `limit` (a webcam
// thread that never looks at its stop flag) fails the test and ends the process instead of
// hanging it.
void drop_within(vx::Result<WebcamCapture>& capture, std::chrono::milliseconds limit) {
  ASSERT_TRUE(capture);
  // Shared with the helper thread, so neither side depends on the other's stack.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The inner block destroys the capture before the flag is set; the flag therefore means that the
  // destructor has returned.
  std::thread dropper([c = std::move(*capture), done]() mutable {
    { const WebcamCapture gone = std::move(c); }
    done->store(true);
  });
  // Leaves an error in the caller's result in place of the moved-from capture.
  capture = std::unexpected(vx::Error("dropped"));
  if (!eventually([&] { return done->load(); }, limit)) {
    ADD_FAILURE() << "dropping the capture did not end within " << limit.count() << " ms";
    // _Exit does not flush the C streams, so the failure message could be lost without this.
    std::fflush(stdout);
    std::_Exit(1);
  }
  dropper.join();
}

// The script becomes camera 0, and `extra` adds cameras with default scripts behind it.
std::shared_ptr<FakeBackend> backend_with(std::shared_ptr<Script> script, int extra = 0) {
  auto b = std::make_shared<FakeBackend>();
  b->cameras.push_back(std::move(script));
  for (int i = 0; i < extra; ++i) b->cameras.push_back(std::make_shared<Script>());
  return b;
}

TEST(WebcamCapture, StartsWithTheChosenFormatAndKeepsTheNewestPicture) {
  auto script = std::make_shared<Script>();
  // The YUYV entry is smaller than the RGB24 one but wins with 60 frames a second, and its 4 × 2
  // size fits the scripted frames.
  script->formats = {fmt(8, 8, PixelFormat::rgb24), fmt(4, 2, PixelFormat::yuyv, {60, 1}),
                     fmt(2, 2, PixelFormat::nv12)};
  script->frames = {yuyv_frame(16), yuyv_frame(235)};
  auto capture = WebcamCapture::start(0, backend_with(script), quick());
  ASSERT_TRUE(capture) << capture.error().display();
  ASSERT_TRUE(script->set);
  EXPECT_EQ(script->set->pixel_format, PixelFormat::yuyv);
  // Waits for both frames, so the picture read next must come from the second one.
  ASSERT_TRUE(eventually([&] { return script->delivered == 2; }));
  auto picture = capture->latest_frame();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 4u);
  EXPECT_EQ(picture->height(), 2u);
  // Luma 235 gives white; the first frame, with luma 16, would give black.
  EXPECT_EQ(picture->pixel(3, 1), (Rgba8{255, 255, 255, 255}));
  drop_within(capture, 2000ms);
  EXPECT_EQ(script->closed, 1);
  EXPECT_FALSE(script->streaming);
}

TEST(WebcamCapture, OpenAndStreamFailuresEndTheStartWithTheirMessages) {
  {
    auto b = backend_with(std::make_shared<Script>(), 1);
    auto capture = WebcamCapture::start(5, b, quick());
    ASSERT_FALSE(capture);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(capture.error().display().rfind("opening camera 5: ", 0), 0u)
        << capture.error().display();
  }
  {
    // The highest rate is offered only in a format that is not converted.
    auto script = std::make_shared<Script>();
    script->formats = {fmt(640, 480, PixelFormat::yuyv),
                       fmt(640, 480, PixelFormat::other, {60, 1})};
    auto capture = WebcamCapture::start(0, backend_with(script), quick());
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().display().rfind("opening camera 0: ", 0), 0u);
    // The camera had been opened before the choice of format failed, so it has to be closed again,
    // although the message speaks of opening.
    EXPECT_EQ(script->closed, 1);
  }
  {
    auto script = std::make_shared<Script>();
    script->stream_fails = true;
    // The start returns only once the thread has closed the camera and ended.
    script->close_delay = 50ms;
    auto capture = WebcamCapture::start(0, backend_with(script), quick());
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().display(), "starting camera: device busy");
    // Read without waiting: a start that returned before the 50 ms of closing were over would
    // still show 0 here.
    EXPECT_EQ(script->closed, 1);
  }
}

TEST(WebcamCapture, SlowStreamTimesOutAndTheThreadEndsOnItsOwn) {
  auto script = std::make_shared<Script>();
  script->stream_delay = 500ms;
  script->frames = {yuyv_frame(100)};
  const auto t0 = std::chrono::steady_clock::now();
  auto capture = WebcamCapture::start(0, backend_with(script), quick());
  const auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().display(), "camera did not start in time");
  // The start waits its full 300 ms but not the 500 ms that the stream needs.
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 500ms);
  // The detached thread opens the stream, sees the stop flag and closes the camera unread.
  ASSERT_TRUE(eventually([&] { return script->closed == 1; }));
  EXPECT_EQ(script->delivered, 0u);
  EXPECT_FALSE(script->streaming);
}

TEST(WebcamCapture, BadFramesAndAVanishedDeviceKeepThePreviousPicture) {
  LogFile log;
  auto script = std::make_shared<Script>();
  script->formats = {fmt(16, 8, PixelFormat::mjpeg)};
  auto good = jpeg_of(16, 8, {10, 200, 10, 255});
  // The first third keeps the start of the JPEG but loses its end, so this frame fails in
  // decoding, as do the seven bytes that follow it in the script.
  const std::vector<std::uint8_t> corrupt(good.begin(), good.begin() + good.size() / 3);
  script->frames = {good, corrupt, std::vector<std::uint8_t>(7, 1)};
  script->vanish_after = 3;
  auto capture = WebcamCapture::start(0, backend_with(script), quick());
  ASSERT_TRUE(capture) << capture.error().display();
  // The error comes with the fourth read, so by then the good frame and both bad ones have been
  // handled and the checks below cannot run too early.
  ASSERT_TRUE(
      eventually([&] { return log.text().find("camera frame error") != std::string::npos; }));
  auto picture = capture->latest_frame();
  ASSERT_TRUE(picture);
  EXPECT_NEAR(picture->pixel(5, 5).g, 200, 3);
  const std::string text = log.text();
  EXPECT_NE(text.find("camera frame error: No such device"), std::string::npos) << text;
  EXPECT_NE(text.find("skipping a camera frame: decoding an MJPEG frame"), std::string::npos)
      << text;
  // First and last occurrence differ, so the message was logged at least twice, as two bad frames
  // require.
  EXPECT_NE(text.find("skipping a camera frame: "), text.rfind("skipping a camera frame: "))
      << text;
  // Stopping does not wait for a frame that never comes.
  const auto t0 = std::chrono::steady_clock::now();
  drop_within(capture, 2000ms);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms);
  EXPECT_EQ(script->closed, 1);
}

TEST(WebcamCapture, DropRightAfterStartEndsCleanly) {
  auto script = std::make_shared<Script>();
  auto capture = WebcamCapture::start(0, backend_with(script), quick());
  ASSERT_TRUE(capture);
  // The script has no frames, so a running capture without a picture has to answer with nothing.
  EXPECT_FALSE(capture->latest_frame());
  drop_within(capture, 2000ms);
  EXPECT_EQ(script->opened, 1);
  EXPECT_EQ(script->closed, 1);
  EXPECT_FALSE(script->streaming);
}

TEST(WebcamPicture, TakesTheNewestPictureOnceSettled) {
  auto script = std::make_shared<Script>();
  // Luma rises by one a frame, so brightness tells which frame was taken. Luma 25, the sixth
  // frame, gives (298 × 9 + 128) >> 8 = 10, and the check below wants more than that.
  for (int i = 0; i < 100; ++i)
    script->frames.push_back(yuyv_frame(static_cast<std::uint8_t>(20 + i)));
  script->repeat = true;
  script->frame_interval = 10ms;
  auto b = backend_with(script);
  const auto t0 = std::chrono::steady_clock::now();
  auto picture = take_picture(0, b, quick());
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(picture) << picture.error().display();
  EXPECT_GE(took, 100ms);
  // Not the first picture: about ten more arrived during the settling time.
  EXPECT_GT(picture->pixel(0, 0).r, yuv_to_rgba(25, 128, 128).r);
  EXPECT_EQ(script->closed, 1);
}

TEST(WebcamPicture, NoCameraOrNoPictureFails) {
  auto none = std::make_shared<FakeBackend>();
  auto result = take_picture(0, none, quick());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "no camera found");
  // With an empty list no open is attempted, which is what sets this message apart from an open
  // that failed.
  EXPECT_EQ(none->opens, 0);

  auto silent = std::make_shared<Script>();
  const auto t0 = std::chrono::steady_clock::now();
  result = take_picture(0, backend_with(silent), quick());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "the camera delivered no picture");
  // Without a frame, the call has to use up the 400 ms of picture_wait before it gives up.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
  EXPECT_EQ(silent->closed, 1);

  // The index is not checked against the list: the open reports it.
  result = take_picture(5, backend_with(std::make_shared<Script>(), 1), quick());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display().rfind("opening camera 5: ", 0), 0u);
}

TEST(WebcamPicture, AFolderWithoutCaptureNodesListsNothing) {
  vx_test::ScratchDir dir;
  // Points the V4L2 backend at an empty scratch folder, so the outcome does not depend on the
  // cameras of the machine.
  auto backend = v4l2_backend(dir.path());
  EXPECT_TRUE(list_cameras(*backend).empty());
  auto result = take_picture(0, backend, quick());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "no camera found");
  // A direct start does not look at the list first, so the same empty folder ends in an error from
  // opening instead of "no camera found".
  auto capture = WebcamCapture::start(0, backend, quick());
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().display().rfind("opening camera 0: ", 0), 0u);
}

}  // namespace
}  // namespace vx_capture::video::webcam
