// The video view and the help window of the real executable on a private X server: a
// recording opened from the command line shows its frames, Right steps to a later one, play
// runs to the last; F1 opens the help at Getting Started and a search selects an article.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../app/video_fixture.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kWidth = 320, kHeight = 240;
constexpr int kFrames = 20;

// The fixture's frames with a magenta border, so the picture can be found on the screen.
vx_core::RgbaImage bordered(int i) {
  vx_core::RgbaImage image = vx_test::video_frame(kWidth, kHeight, i);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x)
      if (x < 8 || y < 8 || x >= kWidth - 8 || y >= kHeight - 8)
        image.set_pixel(x, y, {255, 0, 255, 255});
  return image;
}

bool magenta(const vx_core::Rgba8& p) {
  return p.r > 200 && p.g < 70 && p.b > 200;
}

struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

Box bounds(const vx_core::RgbaImage& shot, const std::function<bool(const vx_core::Rgba8&)>& in) {
  Box b{int(shot.width()), int(shot.height()), -1, -1};
  for (std::uint32_t y = 0; y < shot.height(); ++y)
    for (std::uint32_t x = 0; x < shot.width(); ++x)
      if (in(shot.pixel(x, y))) {
        b.x0 = std::min(b.x0, int(x));
        b.y0 = std::min(b.y0, int(y));
        b.x1 = std::max(b.x1, int(x));
        b.y1 = std::max(b.y1, int(y));
      }
  return b;
}

// The picture's box: the rows whose magenta run is as wide as the picture's border, so that the
// sidebar card's poster of frame 0, which is smaller and bordered alike, is not taken for it.
Box picture_box(const vx_core::RgbaImage& shot) {
  Box b{int(shot.width()), int(shot.height()), -1, -1};
  for (std::uint32_t y = 0; y < shot.height(); ++y) {
    std::uint32_t run = 0;
    for (std::uint32_t x = 0; x <= shot.width(); ++x) {
      if (x < shot.width() && magenta(shot.pixel(x, y))) {
        ++run;
        continue;
      }
      if (run >= kWidth - 16) {
        b.x0 = std::min(b.x0, int(x - run));
        b.x1 = std::max(b.x1, int(x) - 1);
        b.y0 = std::min(b.y0, int(y));
        b.y1 = std::max(b.y1, int(y));
      }
      run = 0;
    }
  }
  return b;
}

// Mean difference per channel between the picture on the screen and a frame, inside the border.
double difference(const vx_core::RgbaImage& shot, const Box& picture,
                  const vx_core::RgbaImage& frame) {
  double sum = 0;
  long n = 0;
  for (std::uint32_t y = 16; y < kHeight - 16; ++y) {
    for (std::uint32_t x = 16; x < kWidth - 16; ++x) {
      const vx_core::Rgba8 a = shot.pixel(picture.x0 + x, picture.y0 + y);
      const vx_core::Rgba8 b = frame.pixel(x, y);
      sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
      n += 3;
    }
  }
  return sum / double(n);
}

// Frame `index` as ffmpeg decodes it.
std::optional<vx_core::RgbaImage> ffmpeg_frame(const std::filesystem::path& ffmpeg,
                                               const std::filesystem::path& video, int index,
                                               const std::filesystem::path& dir) {
  const std::filesystem::path out = dir / ("ffmpeg-" + std::to_string(index) + ".png");
  const vx_test::RunResult r = vx_test::run_tool(
      ffmpeg, {"-v", "error", "-y", "-threads", "1", "-i", video.string(), "-vf",
               "select=eq(n\\," + std::to_string(index) + ")", "-frames:v", "1", out.string()});
  if (r.exit_code != 0) return std::nullopt;
  vx::Result<vx_core::RgbaImage> image = vx_core::png::read_file(out);
  if (!image) return std::nullopt;
  return std::move(*image);
}

TEST(VideoProgram, ARecordingPlaysAndStepsThroughItsFrames) {
  const std::optional<std::filesystem::path> ffmpeg = vx_test::find_tool("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg not installed";
  vx_test::Program program;
  const std::filesystem::path video = program.dir() / "clip.mp4";
  std::vector<std::pair<vx_core::RgbaImage, std::chrono::nanoseconds>> images;
  for (int i = 0; i < kFrames; ++i) images.emplace_back(bordered(i), 100ms);
  ASSERT_TRUE(vx_capture::video::edit::images_to_video(images, 10, video));
  program.settings().theme = vantelorix::settings::ThemePreference::Light;
  ASSERT_TRUE(program.start({video.string()})) << program.log();

  std::optional<vx_core::RgbaImage> shot;
  Box picture;
  const auto look = [&] {
    shot = program.screenshot("video.png");
    if (!shot) return false;
    picture = picture_box(*shot);
    return picture.width() == int(kWidth) && picture.height() == int(kHeight);
  };
  ASSERT_TRUE(vx_test::Program::wait_until(look, 30s))
      << picture.width() << "x" << picture.height();
  std::vector<vx_core::RgbaImage> frames;
  for (int i = 0; i < kFrames; ++i) {
    std::optional<vx_core::RgbaImage> frame = ffmpeg_frame(*ffmpeg, video, i, program.dir());
    ASSERT_TRUE(frame) << i;
    frames.push_back(std::move(*frame));
  }
  // The frame of ffmpeg's that the picture on the screen is closest to.
  const auto shown = [&]() -> int {
    if (!look()) return -1;
    int best = -1;
    double least = 1e9;
    for (int i = 0; i < kFrames; ++i) {
      const double d = difference(*shot, picture, frames[std::size_t(i)]);
      if (d < least) least = d, best = i;
    }
    return least < 12.0 ? best : -1;
  };
  EXPECT_TRUE(vx_test::Program::wait_until([&] { return shown() == 0; }, 10s)) << shown();
  const vx_core::RgbaImage at_start = *shot;

  // Keys go to the window under the pointer: beside the picture, not on it.
  program.click(picture.x0 - 8, picture.y0 + 20);
  // Seven steps of one frame each, however many of the presses a busy frame receives at once.
  for (int i = 0; i < 7; ++i) program.key("Right");
  EXPECT_TRUE(vx_test::Program::wait_until([&] { return shown() == 7; }, 10s)) << shown();
  EXPECT_GT(difference(*shot, picture, at_start), 4.0);  // the two screenshots differ

  // Space plays from there to the end, where the last frame stays.
  program.key("space");
  EXPECT_TRUE(vx_test::Program::wait_until([&] { return shown() == kFrames - 1; }, 20s)) << shown();
  EXPECT_TRUE(program.quit(picture.x0 - 8, picture.y0 + 20).has_value());
}

TEST(VideoProgram, F1OpensTheHelpAndASearchSelectsTheRecordingArticle) {
  vx_test::Program program;
  program.settings().theme = vantelorix::settings::ThemePreference::Light;
  ASSERT_TRUE(program.start()) << program.log();
  // The main window: what is not the server's black background.
  std::optional<vx_core::RgbaImage> shot;
  Box window;
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] {
        shot = program.screenshot("main.png");
        if (!shot) return false;
        window = bounds(*shot, [](const vx_core::Rgba8& p) { return p.r + p.g + p.b > 60; });
        return window.width() > 600;
      },
      30s));
  const int cx = window.x0 + window.width() / 2, cy = window.y0 + window.height() / 2;
  // Keys go to the window under the pointer: a quiet spot at its right edge.
  program.click(window.x1 - 30, cy);
  program.key("F1");
  ASSERT_TRUE(program.wait_for_log("help shows getting-started")) << program.log();
  // The search field is the first row of the help window, which opens centred.
  program.click(cx - 400 + 100, cy - 280 + 36);
  program.type("ffmpeg");
  EXPECT_TRUE(program.wait_for_log("help shows recording")) << program.log();
  EXPECT_TRUE(program.quit(window.x1 - 30, cy).has_value());
}

}  // namespace
