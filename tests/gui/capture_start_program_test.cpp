// `vantelorix --capture` in the real program on a private X server without a window manager:
// the overlay freezes the screen as it was before the program started, even where nothing
// repaints what a window of ours would have covered; the main window comes once the capture
// ends; and killing the program while the overlay is up takes the overlay down with it.

#include <signal.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/png.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;
namespace kind = vantelorix::settings::selection_kind;

constexpr unsigned kWidth = 800, kHeight = 600;

// Four quarters of known colours.
vx_core::Rgba8 quarter(std::uint32_t x, std::uint32_t y) {
  static constexpr vx_core::Rgba8 kColours[4] = {
      {220, 40, 40, 255}, {40, 200, 60, 255}, {40, 70, 220, 255}, {230, 210, 40, 255}};
  return kColours[(x < kWidth / 2 ? 0 : 1) + (y < kHeight / 2 ? 0 : 2)];
}

class CaptureStartProgram : public ::testing::Test {
 protected:
  CaptureStartProgram() : program_(kWidth, kHeight) {}

  // The colours go straight onto the root window, which keeps no copy of them: once a window
  // has covered them, the server repaints black.
  void start() {
    vx_core::RgbaImage image(kWidth, kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) image.set_pixel(x, y, quarter(x, y));
    ASSERT_TRUE(vx_core::png::write_file(program_.dir() / "quarters.png", image));
    vx_test::run_tool("/usr/bin/env", {"DISPLAY=" + program_.display(), "display", "-window",
                                       "root", (program_.dir() / "quarters.png").string()});
    auto& preset = program_.settings().presets.front();
    preset.selection = kind::Region{};
    preset.mode = vantelorix::settings::CaptureMode::image;
    preset.delay.enabled = false;
    preset.delay.repeat_interval.reset();
    program_.move(5, 5);
    ASSERT_TRUE(program_.start({"--capture"})) << program_.log();
    ASSERT_TRUE(program_.wait_for_log("\"Vantelorix Capture\" shows its first frames", 30s))
        << program_.log();
  }

  bool overlay_up() const {
    return program_.xdotool({"search", "--name", "^Vantelorix Capture$"}).exit_code == 0;
  }

  vx_test::Program program_;
};

TEST_F(CaptureStartProgram, TheOverlayFreezesTheScreenAsItWas) {
  start();
  const std::optional<vx_core::RgbaImage> shot = program_.screenshot();
  ASSERT_TRUE(shot);
  // The overlay dims the frozen picture evenly: every probe, away from the pointer's corner and
  // the help in the middle, is its quarter's colour times one factor (all black fails).
  const vx_core::Rgba8 first = shot->pixel(200, 150);
  const double dim = first.r / 220.0;
  EXPECT_GT(dim, 0.5);
  EXPECT_LE(dim, 1.02);
  for (const auto& [x, y] : {std::pair{200u, 150u},
                             {600u, 150u},
                             {200u, 450u},
                             {600u, 450u},
                             {80u, 560u},
                             {720u, 40u}}) {
    const vx_core::Rgba8 want = quarter(x, y), got = shot->pixel(x, y);
    EXPECT_NEAR(got.r, want.r * dim, 12) << x << "," << y;
    EXPECT_NEAR(got.g, want.g * dim, 12) << x << "," << y;
    EXPECT_NEAR(got.b, want.b * dim, 12) << x << "," << y;
  }
  // Escape cancels, and the main window, kept back for the grab, comes.
  program_.key("Escape");
  EXPECT_TRUE(program_.wait_for_log("window \"Vantelorix\" shows its first frames", 20s))
      << program_.log();
}

TEST_F(CaptureStartProgram, KillingTheProgramTakesTheOverlayDown) {
  start();
  ASSERT_TRUE(overlay_up());
  ASSERT_EQ(::kill(program_.process().pid(), SIGKILL), 0);
  EXPECT_TRUE(vx_test::Program::wait_until([&] { return !overlay_up(); }, 10s))
      << "the overlay outlived the program";
}

}  // namespace
