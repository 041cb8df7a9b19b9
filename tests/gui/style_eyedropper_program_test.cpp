// The real program under Xvfb with a PNG opened from the command line: the style bar's
// "More colors…" dot opens the colour popup, "Pick from Image…" hands the choice to the
// canvas, and a click on a known pixel of the image becomes the arrow tool's colour, which the
// settings keep at exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "core/image.hpp"
#include "core/png.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;
using vx_core::Rgba8;
using vx_core::RgbaImage;

constexpr Rgba8 kLeft{12, 200, 90, 255};
constexpr Rgba8 kRight{90, 12, 200, 255};
// The second colour of the default palette: the second dot of the style bar.
constexpr Rgba8 kSecondDot{0xF5, 0x8B, 0x1F, 255};
// The fill of the toolkit's buttons in the dark look.
constexpr Rgba8 kButton{0x3A, 0x3A, 0x3C, 255};

struct Box {
  std::uint32_t x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int cx() const { return static_cast<int>((x0 + x1) / 2); }
  int cy() const { return static_cast<int>((y0 + y1) / 2); }
  void add(std::uint32_t x, std::uint32_t y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + 1);
    y1 = std::max(y1, y + 1);
  }
};

bool same(Rgba8 a, Rgba8 b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The box of the pixels of one colour inside `within` (the whole screen by default).
Box box_of(const RgbaImage& screen, Rgba8 colour, std::optional<Box> within = std::nullopt) {
  Box b;
  const Box area = within.value_or(Box{0, 0, screen.width(), screen.height()});
  for (std::uint32_t y = area.y0; y < area.y1; ++y) {
    for (std::uint32_t x = area.x0; x < area.x1; ++x) {
      if (same(screen.pixel(x, y), colour)) b.add(x, y);
    }
  }
  return b;
}

// The box of the pixels that took `colour` between two screenshots.
Box turned(const RgbaImage& before, const RgbaImage& after, Rgba8 colour) {
  Box box;
  for (std::uint32_t y = 0; y < after.height(); ++y) {
    for (std::uint32_t x = 0; x < after.width(); ++x) {
      if (same(after.pixel(x, y), colour) && !same(before.pixel(x, y), colour)) box.add(x, y);
    }
  }
  return box;
}

std::optional<Box> wait_for(const vx_test::Program& p, Rgba8 colour) {
  std::optional<Box> found;
  vx_test::Program::wait_until(
      [&] {
        const std::optional<RgbaImage> shot = p.screenshot();
        if (!shot) return false;
        const Box b = box_of(*shot, colour);
        if (!b.empty()) found = b;
        return found.has_value();
      },
      20s);
  return found;
}

TEST(StyleEyedropperProgram, PicksAPixelOfTheImageIntoTheColourPopup) {
  vx_test::Program p;
  // The sidebar's tab cards show the open picture too: hidden, only the canvas has its colours.
  p.settings().show_tray = false;
  const std::filesystem::path file = p.dir() / "halves.png";
  RgbaImage image(400, 300, kRight);
  for (std::uint32_t y = 0; y < 300; ++y) {
    for (std::uint32_t x = 0; x < 200; ++x) image.set_pixel(x, y, kLeft);
  }
  ASSERT_TRUE(vx_core::png::write_file(file, image));
  p.settings().theme = vantelorix::settings::ThemePreference::Dark;
  ASSERT_TRUE(p.start({file.string()})) << p.log();

  const std::optional<Box> left = wait_for(p, kLeft);
  ASSERT_TRUE(left) << p.log();
  const std::optional<Box> dot = wait_for(p, kSecondDot);
  ASSERT_TRUE(dot) << "the style bar shows the arrow's colour dots\n" << p.log();
  // Dots are 18 wide with 6 between them; "More colors…" follows the sixth.
  const int more_x = dot->cx() + 5 * 24, more_y = dot->cy();
  ASSERT_TRUE(p.move(more_x, more_y));
  const std::optional<RgbaImage> before = p.screenshot("before.png");
  ASSERT_TRUE(before);
  ASSERT_TRUE(p.click(more_x, more_y));
  std::optional<Box> button;
  vx_test::Program::wait_until(
      [&] {
        const std::optional<RgbaImage> after = p.screenshot("after.png");
        if (!after) return false;
        // The popup's only button is "Pick from Image…".
        const Box b = turned(*before, *after, kButton);
        if (!b.empty() && b.x1 - b.x0 > 60) button = b;
        return button.has_value();
      },
      10s);
  ASSERT_TRUE(button) << "the popup holds Pick from Image…\n" << p.log();
  ASSERT_TRUE(p.click(button->cx(), button->cy()));
  // Once the popup has closed the canvas picks: a click on the image's left half takes its
  // colour.
  const bool closed = vx_test::Program::wait_until(
      [&] {
        const std::optional<RgbaImage> shot = p.screenshot();
        return shot && box_of(*shot, kButton, *button).empty();
      },
      10s);
  ASSERT_TRUE(closed) << "Pick from Image… closes the popup\n" << p.log();
  ASSERT_TRUE(p.click(left->cx(), left->cy()));

  const bool shown = vx_test::Program::wait_until(
      [&] {
        const std::optional<RgbaImage> shot = p.screenshot();
        if (!shot) return false;
        // "More colors…" now shows the picked colour.
        const Box near{
            static_cast<std::uint32_t>(more_x - 9), static_cast<std::uint32_t>(more_y - 9),
            static_cast<std::uint32_t>(more_x + 9), static_cast<std::uint32_t>(more_y + 9)};
        return !box_of(*shot, kLeft, near).empty();
      },
      10s);
  EXPECT_TRUE(shown) << "More colors… shows the picked colour";
  const std::optional<int> code = p.quit(static_cast<int>(dot->x0) - 60, more_y);
  ASSERT_EQ(code, 0) << p.log();
  ::setenv("VANTELORIX_SETTINGS", p.settings_path().c_str(), 1);
  const vantelorix::settings::Settings saved = vantelorix::settings::load();
  ::unsetenv("VANTELORIX_SETTINGS");
  const std::optional<vx_core::Object> arrow = saved.current_style(vx_core::Tool::arrow);
  ASSERT_TRUE(arrow);
  EXPECT_EQ(vx_core::object_kind::primary_color(arrow->kind),
            vx_core::Color::rgba(kLeft.r, kLeft.g, kLeft.b, 255))
      << p.log();
}

}  // namespace
