// The real executable under a private X server: the toolbar band sits at the top of the main
// window in the fill of the dark and of the light theme with the red Capture button, a
// screenshot of it is kept for each theme (its path printed), and a click on the toolbar's
// Arrow button selects that tool.

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/image.hpp"
#include "core/png.hpp"
#include "settings/settings.hpp"
#include "support/background.hpp"
#include "support/tools.hpp"
// Last: its X11 headers define macros that clash with names above.
#include "platform/x11_server.hpp"

namespace {

using namespace std::chrono_literals;

const std::filesystem::path& program() {
  static const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
      "vantelorix";
  return exe;
}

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

class ToolbarProgram : public ::testing::TestWithParam<bool> {
 protected:
  ToolbarProgram() : server_(1920, 1080) {
    std::filesystem::create_directories(dir_ / "config");
    std::filesystem::create_directories(dir_ / "runtime");
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
  }

  void write_settings(bool dark) {
    const std::string path = (dir_ / "settings.json").string();
    ::setenv("VANTELORIX_SETTINGS", path.c_str(), 1);
    vantelorix::settings::Settings s = vantelorix::settings::Settings::defaults();
    s.library_root = dir_ / "library";
    s.show_capture_window_on_start = false;
    s.theme = dark ? vantelorix::settings::ThemePreference::Dark
                   : vantelorix::settings::ThemePreference::Light;
    vantelorix::settings::save(s);
    ::unsetenv("VANTELORIX_SETTINGS");
  }

  std::vector<std::string> env() const {
    return {"DISPLAY=" + server_.name(),
            "LIBGL_ALWAYS_SOFTWARE=1",
            "HOME=" + dir_.path().string(),
            "PATH=/usr/bin:/bin",
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
            "VANTELORIX_SETTINGS=" + (dir_ / "settings.json").string(),
            "VANTELORIX_LOG=debug"};
  }

  std::string log() const {
    return vx_test::read_text(dir_ / "config" / "vantelorix" / "vantelorix.log");
  }

  std::optional<vx_core::RgbaImage> grab(const std::filesystem::path& shot) {
    const vx_test::RunResult r = vx_test::run_tool(
        "/usr/bin/env", {"DISPLAY=" + server_.name(), "import", "-window", "root", shot.string()});
    if (r.exit_code != 0) return std::nullopt;
    vx::Result<vx_core::RgbaImage> image = vx_core::png::read_file(shot);
    if (!image) return std::nullopt;
    return std::move(*image);
  }

  vx_test::RunResult xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"DISPLAY=" + server_.name(), "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return vx_test::run_tool("/usr/bin/env", all);
  }

  vx_test::ScratchDir dir_;
  vx_test::x11::PrivateServer server_;
};

TEST_P(ToolbarProgram, ShowsTheToolbarAndSelectsATool) {
  const bool dark = GetParam();
  const vx_core::Rgba8 fill =
      dark ? vx_core::Rgba8{0x23, 0x23, 0x25, 255} : vx_core::Rgba8{0xEE, 0xEE, 0xF0, 255};
  const vx_core::Rgba8 red{0xFF, 0x3B, 0x30, 255};
  write_settings(dark);
  const std::filesystem::path png = dir_ / "blue.png";
  ASSERT_TRUE(vx_core::png::write_file(png, vx_core::RgbaImage(300, 200, {20, 60, 200, 255})));
  vx_test::Background app({program().string(), png.string()}, env());
  ASSERT_TRUE(app.started());

  std::optional<vx_core::RgbaImage> screen;
  std::optional<Band> band;
  for (int i = 0; i < 100 && !(band && band->bottom - band->top >= 8); ++i) {
    std::this_thread::sleep_for(200ms);
    screen = grab(dir_ / "screen.png");
    if (screen) band = toolbar_band(*screen, fill);
  }
  ASSERT_TRUE(band) << log();

  // The band's height is the toolbar's 56 less the rows the buttons fill across.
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
  EXPECT_EQ(red_top, band->top + 12);

  // The toolbar's strip as its own picture, kept beside the test for a look.
  vx_core::RgbaImage strip(right - left, 56, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 56; ++y) {
    for (std::uint32_t x = left; x < right; ++x)
      strip.set_pixel(x - left, y, screen->pixel(x, band->top + y));
  }
  const std::filesystem::path kept =
      std::filesystem::absolute(dark ? "toolbar-dark.png" : "toolbar-light.png");
  ASSERT_TRUE(vx_core::png::write_file(kept, strip));
  std::cout << "toolbar screenshot: " << kept.string() << "\n";

  // Capture | Select, Arrow: the Arrow button's centre.
  const std::uint32_t arrow_x = red_right + 1 + 12 + 34 + 2 + 17;
  const std::uint32_t arrow_y = band->top + 28;
  ASSERT_EQ(xdotool({"mousemove", std::to_string(arrow_x), std::to_string(arrow_y)}).exit_code, 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(xdotool({"click", "1"}).exit_code, 0);
  bool selected = false;
  for (int i = 0; i < 100 && !selected; ++i) {
    std::this_thread::sleep_for(100ms);
    selected = log().find("action SelectTool") != std::string::npos;
  }
  EXPECT_TRUE(selected) << log();
}

INSTANTIATE_TEST_SUITE_P(Themes, ToolbarProgram, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
