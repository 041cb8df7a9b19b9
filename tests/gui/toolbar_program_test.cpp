// The real executable under a private X server: the toolbar band sits at the top of the main
// window in the fill of the dark and of the light theme with the red Capture button, a
// screenshot of it is kept for each theme (its path printed), and a click on the toolbar's
// Arrow button selects that tool.

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image.hpp"
#include "core/png.hpp"
#include "settings/settings.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;

bool same_rgb(vx_core::Rgba8 a, vx_core::Rgba8 b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The rows and columns of the toolbar: the first band of rows mostly in the toolbar's fill.
struct Band {
  std::uint32_t top = 0, bottom = 0;
};
std::optional<Band> toolbar_band(const vx_core::RgbaImage& image, vx_core::Rgba8 fill) {
  std::optional<Band> band;
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    std::uint32_t n = 0;
    for (std::uint32_t x = 0; x < image.width(); ++x) n += same_rgb(image.pixel(x, y), fill);
    const bool row = n * 2 > image.width();
    if (row && !band) band = Band{y, y + 1};
    if (row && band && band->bottom == y) band->bottom = y + 1;
    if (!row && band && band->bottom < y) break;
  }
  return band;
}

class ToolbarProgram : public ::testing::TestWithParam<bool> {};

TEST_P(ToolbarProgram, ShowsTheToolbarAndSelectsATool) {
  const bool dark = GetParam();
  const vx_core::Rgba8 fill =
      dark ? vx_core::Rgba8{0x23, 0x23, 0x25, 255} : vx_core::Rgba8{0xEE, 0xEE, 0xF0, 255};
  const vx_core::Rgba8 red{0xFF, 0x3B, 0x30, 255};
  vx_test::Program program;
  program.settings().theme = dark ? vantelorix::settings::ThemePreference::Dark
                                  : vantelorix::settings::ThemePreference::Light;
  const std::filesystem::path png = program.dir() / "blue.png";
  ASSERT_TRUE(vx_core::png::write_file(png, vx_core::RgbaImage(300, 200, {20, 60, 200, 255})));
  ASSERT_TRUE(program.start({png.string()})) << program.log();

  std::optional<vx_core::RgbaImage> screen;
  std::optional<Band> band;
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] {
        screen = program.screenshot();
        if (screen) band = toolbar_band(*screen, fill);
        return band && band->bottom - band->top >= 8;
      },
      std::chrono::seconds(20)))
      << program.log();

  std::uint32_t red_left = screen->width(), red_right = 0, red_top = screen->height();
  for (std::uint32_t y = band->top; y < band->top + 56 && y < screen->height(); ++y) {
    for (std::uint32_t x = 0; x < screen->width() / 2; ++x) {
      if (!same_rgb(screen->pixel(x, y), red)) continue;
      red_left = std::min(red_left, x);
      red_right = std::max(red_right, x);
      red_top = std::min(red_top, y);
    }
  }
  ASSERT_LT(red_left, red_right) << "no Capture button";
  // The window's edges: the fill's first and last columns in the toolbar's top row.
  std::uint32_t left = 0, right = screen->width();
  while (left < right && !same_rgb(screen->pixel(left, band->top), fill)) ++left;
  while (right > left && !same_rgb(screen->pixel(right - 1, band->top), fill)) --right;
  EXPECT_EQ(red_left, left + 12);
  // The pill sits 12 below the toolbar's top edge, in the toolbar's fill.
  ASSERT_GE(red_top, 12u);
  const std::uint32_t top = red_top - 12;
  EXPECT_TRUE(same_rgb(screen->pixel(red_left, top), fill));

  // The toolbar's strip as its own picture, kept beside the test for a look.
  vx_core::RgbaImage strip(right - left, 56, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 56; ++y) {
    for (std::uint32_t x = left; x < right; ++x)
      strip.set_pixel(x - left, y, screen->pixel(x, std::min(top + y, screen->height() - 1)));
  }
  const std::filesystem::path kept =
      std::filesystem::absolute(dark ? "toolbar-dark.png" : "toolbar-light.png");
  ASSERT_TRUE(vx_core::png::write_file(kept, strip));
  std::cout << "toolbar screenshot: " << kept.string() << "\n";

  // Capture | Select, Arrow: the Arrow button's centre.
  const int arrow_x = static_cast<int>(red_right) + 1 + 12 + 34 + 2 + 17;
  const int arrow_y = static_cast<int>(top) + 28;
  ASSERT_TRUE(program.click(arrow_x, arrow_y));
  EXPECT_TRUE(program.wait_for_log("action SelectTool")) << program.log();
}

INSTANTIATE_TEST_SUITE_P(Themes, ToolbarProgram, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
