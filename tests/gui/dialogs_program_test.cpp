// A dialog of the real executable: Ctrl+Shift+R opens Resize Image on the open picture, Tab
// moves into the width field, the typed width is taken when Return confirms from inside the
// field, and the picture on the screen grows to the new size with its proportions kept.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "core/png.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;

// The longest run of `colour` along a row and along a column of the screen: the size of the
// largest picture of that colour shown, whatever smaller copies (the tab's card) show too.
std::pair<int, int> largest_shown(const vx_test::Program& program, vx_core::Rgba8 colour) {
  const std::optional<vx_core::RgbaImage> shot = program.screenshot();
  if (!shot) return {-1, -1};
  const auto is = [&](std::uint32_t x, std::uint32_t y) { return shot->pixel(x, y) == colour; };
  int widest = 0, tallest = 0;
  for (std::uint32_t y = 0; y < shot->height(); ++y) {
    int run = 0;
    for (std::uint32_t x = 0; x < shot->width(); ++x)
      widest = std::max(widest, run = is(x, y) ? run + 1 : 0);
  }
  for (std::uint32_t x = 0; x < shot->width(); ++x) {
    int run = 0;
    for (std::uint32_t y = 0; y < shot->height(); ++y)
      tallest = std::max(tallest, run = is(x, y) ? run + 1 : 0);
  }
  return {widest, tallest};
}

// Keys held down across a frame or more, so that a busy program still sees each press.
bool press(const vx_test::Program& program, const std::string& keys) {
  return program.xdotool({"keydown", keys}).exit_code == 0 &&
         program.xdotool({"keyup", keys}).exit_code == 0;
}

TEST(DialogsProgram, ResizeImageTakesTheTypedWidthOnReturn) {
  vx_test::Program program;
  const vx_core::Rgba8 green{18, 211, 90, 255};
  const std::filesystem::path png = program.dir() / "green.png";
  ASSERT_TRUE(vx_core::png::write_file(png, vx_core::RgbaImage(200, 150, green)));
  program.settings().check_unsaved_on_quit = false;
  ASSERT_TRUE(program.start({png.string()})) << program.log();
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] {
        return largest_shown(program, green) == std::pair{200, 150};
      },
      20s))
      << program.log();

  // Keys go to the window under the pointer: a click on the empty canvas below the picture.
  ASSERT_TRUE(program.click(960, 800));
  ASSERT_TRUE(press(program, "ctrl+shift+r"));
  ASSERT_TRUE(program.wait_for_log("action ResizeImage", 5s)) << program.log();
  // The scale field first, then the width, whose whole text the typing replaces.
  ASSERT_TRUE(press(program, "Tab"));
  ASSERT_TRUE(press(program, "Tab"));
  ASSERT_TRUE(press(program, "ctrl+a"));
  ASSERT_TRUE(program.type("400"));
  ASSERT_TRUE(press(program, "Return"));

  // 400 × 300 at 100 %.
  std::pair<int, int> shown;
  vx_test::Program::wait_until(
      [&] {
        shown = largest_shown(program, green);
        return shown == std::pair{400, 300};
      },
      10s);
  EXPECT_EQ(shown, (std::pair{400, 300})) << program.log();
  EXPECT_EQ(program.quit(), 0) << program.log();
}

}  // namespace
