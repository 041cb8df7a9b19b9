// The real program under Xvfb with the properties panel shown beside an opened picture: an
// xdotool drag of the panel's inner edge makes the panel wider by the dragged distance, and a
// drag far to the right stops at its minimum width. The width comes back in the next run.

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/image.hpp"
#include "core/png.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;

constexpr vx_core::Rgba8 kSideFill{0x1C, 0x1C, 0x1E, 255};  // the dark theme's side panels

// The panel's columns, found by its fill, inside the window's 1-point frame.
struct Span {
  int left = 0, right = 0;  // columns, right exclusive
  int width() const { return right - left + 2; }
};

// The panel's columns: those holding at least 100 pixels of the side fill (nothing else in the
// dark theme has it, and the panel's content leaves much of each column plain).
std::optional<Span> panel_columns(const vx_core::RgbaImage& screen) {
  std::optional<Span> span;
  for (std::uint32_t x = 0; x < screen.width(); ++x) {
    int n = 0;
    for (std::uint32_t y = 0; y < screen.height(); ++y) {
      const vx_core::Rgba8 p = screen.pixel(x, y);
      n += p.r == kSideFill.r && p.g == kSideFill.g && p.b == kSideFill.b;
    }
    if (n < 100) continue;
    const int c = static_cast<int>(x);
    if (!span) span = Span{c, c + 1};
    span->right = c + 1;
  }
  return span;
}

std::optional<Span> wait_for_width(const vx_test::Program& p, int width) {
  std::optional<Span> span;
  vx_test::Program::wait_until(
      [&] {
        const std::optional<vx_core::RgbaImage> shot = p.screenshot();
        span = shot ? panel_columns(*shot) : std::nullopt;
        return span && std::abs(span->width() - width) <= 1;
      },
      15s);
  return span;
}

TEST(SidePanelsProgram, DraggingTheInnerEdgeResizesThePropertiesPanel) {
  vx_test::Program p;
  p.settings().show_tray = false;
  p.settings().show_properties = true;
  const std::filesystem::path png = p.dir() / "blue.png";
  ASSERT_TRUE(vx_core::png::write_file(png, vx_core::RgbaImage(300, 200, {20, 60, 200, 255})));
  ASSERT_TRUE(p.start({png.string()})) << p.log();

  const std::optional<Span> before = wait_for_width(p, 290);
  ASSERT_TRUE(before) << p.log();
  ASSERT_EQ(before->width(), 290) << "the default width";
  const int y = 500;
  ASSERT_TRUE(p.drag(before->left + 2, y, before->left + 2 - 100, y));
  const std::optional<Span> wider = wait_for_width(p, 390);
  ASSERT_TRUE(wider) << p.log();
  EXPECT_EQ(wider->width(), 390);
  EXPECT_EQ(wider->right, before->right) << "the outer edge stays at the window's edge";

  // The next run shows the panel as wide as it was left.
  ASSERT_EQ(p.quit(before->left - 200, y), 0);
  std::filesystem::remove(p.log_path());
  ASSERT_TRUE(p.start({png.string()})) << p.log();
  const std::optional<Span> again = wait_for_width(p, 390);
  ASSERT_TRUE(again) << p.log();
  EXPECT_EQ(again->width(), 390) << "the width of the last run";

  ASSERT_TRUE(p.drag(wider->left + 2, y, wider->right + 50, y));
  const std::optional<Span> narrow = wait_for_width(p, 96);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->width(), 96) << "never below the minimum";
  EXPECT_EQ(p.quit(before->left - 200, y), 0);
}

}  // namespace
