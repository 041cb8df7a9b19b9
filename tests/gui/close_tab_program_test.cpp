// The real program on a picture with an arrow drawn on it: Ctrl+W asks, and each answer does
// what it says (Save & Close writes the file, Close Without Saving closes, Cancel keeps the
// tab); the Ctrl+Q question is on the screen within a second with no further input; a library
// capture the library cannot write is told in a toast and its close asks.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/fs.hpp"
#include "core/image.hpp"
#include "core/library.hpp"
#include "core/png.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;
using vx_core::Rgba8;
using vx_core::RgbaImage;

constexpr Rgba8 kGround{20, 60, 200, 255};
constexpr std::uint32_t kWidth = 400, kHeight = 300;
// A button of the light theme, plain and under the pointer. The dialog's backdrop darkens
// everything else, so on the screen only the dialog's buttons have these colours.
constexpr Rgba8 kButton{0xDA, 0xDA, 0xDF, 255}, kButtonHovered{0xD1, 0xD1, 0xD6, 255};

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the picture's bounds on the screen
};
std::optional<Box> find_picture(const RgbaImage& screen) {
  Box b{static_cast<int>(screen.width()), static_cast<int>(screen.height()), 0, 0};
  for (std::uint32_t y = 0; y < screen.height(); ++y) {
    for (std::uint32_t x = 0; x < screen.width(); ++x) {
      if (screen.pixel(x, y) != kGround) continue;
      b = {std::min(b.x0, static_cast<int>(x)), std::min(b.y0, static_cast<int>(y)),
           std::max(b.x1, static_cast<int>(x) + 1), std::max(b.y1, static_cast<int>(y) + 1)};
    }
  }
  if (b.x1 - b.x0 < static_cast<int>(kWidth) / 2) return std::nullopt;
  return b;
}

// The centres of the dialog's buttons, left to right, read two rows below their top edge.
std::vector<std::pair<int, int>> dialog_buttons(const RgbaImage& screen) {
  const auto is_button = [&](std::uint32_t x, std::uint32_t y) {
    const Rgba8 p = screen.pixel(x, y);
    return p == kButton || p == kButtonHovered;
  };
  for (std::uint32_t y = 0; y + 2 < screen.height(); ++y) {
    std::uint32_t count = 0;
    for (std::uint32_t x = 0; x < screen.width(); ++x) count += is_button(x, y) ? 1 : 0;
    if (count < 60) continue;
    std::vector<std::pair<int, int>> centres;
    std::optional<std::uint32_t> start;
    for (std::uint32_t x = 0; x <= screen.width(); ++x) {
      const bool on = x < screen.width() && is_button(x, y + 2);
      if (on && !start) start = x;
      if (!on && start) {
        if (x - *start > 20) centres.emplace_back(static_cast<int>(*start + x) / 2, y + 8);
        start.reset();
      }
    }
    return centres;
  }
  return {};
}

// Starts the program on a new picture and draws an arrow across it; the picture's file.
std::filesystem::path start_with_arrow(vx_test::Program& p, std::optional<Box>& at) {
  p.settings().show_tray = false;  // only the canvas shows the picture
  p.settings().theme = vantelorix::settings::ThemePreference::Light;
  const std::filesystem::path file = p.dir() / "pic.png";
  EXPECT_TRUE(vx_core::png::write_file(file, RgbaImage(kWidth, kHeight, kGround)));
  EXPECT_TRUE(p.start({file.string()})) << p.log();
  vx_test::Program::wait_until(
      [&] {
        const std::optional<RgbaImage> shot = p.screenshot();
        at = shot ? find_picture(*shot) : std::nullopt;
        return at.has_value();
      },
      20s);
  if (!at) return file;
  EXPECT_TRUE(p.move(at->x0 + 10, at->y0 + 10));
  EXPECT_TRUE(p.key("alt+a") && p.wait_for_log("action SelectTool\n", 10s)) << p.log();
  EXPECT_TRUE(p.drag(at->x0 + 40, at->y0 + 40, at->x1 - 60, at->y1 - 60));
  return file;
}

// The dialog's buttons once the question is fully up: its buttons drawn and the backdrop at its
// full darkness over the picture's corner at `corner`.
std::vector<std::pair<int, int>> wait_for_question(const vx_test::Program& p,
                                                   std::pair<int, int> corner,
                                                   std::chrono::milliseconds limit) {
  const auto dimmed = [](std::uint8_t c) { return std::lround(c * (155.0 / 255.0)); };
  std::vector<std::pair<int, int>> buttons;
  vx_test::Program::wait_until(
      [&] {
        const std::optional<RgbaImage> shot = p.screenshot();
        if (!shot) return false;
        const Rgba8 under = shot->pixel(corner.first, corner.second);
        buttons = dialog_buttons(*shot);
        return buttons.size() == 3 && std::abs(under.r - dimmed(kGround.r)) <= 2 &&
               std::abs(under.g - dimmed(kGround.g)) <= 2 &&
               std::abs(under.b - dimmed(kGround.b)) <= 2;
      },
      limit);
  return buttons;
}

bool picture_shown(const vx_test::Program& p) {
  const std::optional<RgbaImage> shot = p.screenshot();
  return shot && find_picture(*shot);
}

TEST(CloseTabProgram, CtrlWAsksAndEachAnswerDoesWhatItSays) {
  enum Answer { save, discard, keep };
  for (const Answer answer : {save, discard, keep}) {
    SCOPED_TRACE(answer);
    vx_test::Program p;
    std::optional<Box> at;
    const std::filesystem::path file = start_with_arrow(p, at);
    ASSERT_TRUE(at) << p.log();
    const vx::Result<std::vector<std::uint8_t>> before = vx::fs::read_file(file, 1 << 24);
    ASSERT_TRUE(before);
    ASSERT_TRUE(p.key("ctrl+w"));
    const std::vector<std::pair<int, int>> buttons =
        wait_for_question(p, {at->x0 + 5, at->y0 + 5}, 5s);
    ASSERT_EQ(buttons.size(), 3u) << p.log();
    ASSERT_TRUE(p.click(buttons[answer].first, buttons[answer].second));
    if (answer == keep) {
      EXPECT_TRUE(vx_test::Program::wait_until([&] { return picture_shown(p); }, 5s));
      EXPECT_FALSE(vx_test::Program::wait_until([&] { return !picture_shown(p); }, 1s));
    } else {
      EXPECT_TRUE(vx_test::Program::wait_until([&] { return !picture_shown(p); }, 5s)) << p.log();
    }
    const vx::Result<std::vector<std::uint8_t>> after = vx::fs::read_file(file, 1 << 24);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after != *before, answer == save);
    if (answer == save) {
      const vx::Result<RgbaImage> written = vx_core::png::read_file(file);
      ASSERT_TRUE(written);
      EXPECT_NE(written->pixel(kWidth / 2, kHeight / 2), kGround) << "the arrow is in the file";
    }
  }
}

TEST(CloseTabProgram, TheQuitQuestionShowsWithoutFurtherInput) {
  vx_test::Program p;
  std::optional<Box> at;
  start_with_arrow(p, at);
  ASSERT_TRUE(at) << p.log();
  // Keys only: the pointer stays where the drag left it.
  ASSERT_TRUE(p.key("ctrl+q"));
  EXPECT_EQ(wait_for_question(p, {at->x0 + 5, at->y0 + 5}, 1s).size(), 3u) << p.log();
}

TEST(CloseTabProgram, ALibraryThatCannotBeWrittenIsToldAndTheCloseAsks) {
  vx_test::Program p;
  p.settings().show_tray = false;
  p.settings().theme = vantelorix::settings::ThemePreference::Light;
  std::filesystem::path project;
  {
    vx::Result<vx_core::library::Library> library =
        vx_core::library::Library::open(p.library_root());
    ASSERT_TRUE(library);
    vx::Result<std::string> id =
        library->add_capture(vx_core::Document::create(RgbaImage(kWidth, kHeight, kGround)));
    ASSERT_TRUE(id);
    ASSERT_TRUE(library->save_index());
    project = p.library_root() / library->find(*id)->file;
  }
  ASSERT_TRUE(p.start()) << p.log();
  std::optional<Box> at;
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] {
        const std::optional<RgbaImage> shot = p.screenshot();
        at = shot ? find_picture(*shot) : std::nullopt;
        return at.has_value();
      },
      20s))
      << p.log();
  // A folder in the project's place: no write can replace it (as a full disk or a read-only
  // folder refuses one, also to a process that may write anywhere).
  std::filesystem::remove(project);
  std::filesystem::create_directories(project / "in-the-way");
  ASSERT_TRUE(p.move(at->x0 + 10, at->y0 + 10));
  ASSERT_TRUE(p.key("alt+a") && p.wait_for_log("action SelectTool\n", 10s)) << p.log();
  ASSERT_TRUE(p.drag(at->x0 + 40, at->y0 + 40, at->x1 - 60, at->y1 - 60));
  EXPECT_TRUE(p.wait_for_log("toast: The Library could not save your changes: ", 15s)) << p.log();
  ASSERT_TRUE(p.key("ctrl+w"));
  const std::vector<std::pair<int, int>> buttons =
      wait_for_question(p, {at->x0 + 5, at->y0 + 5}, 5s);
  ASSERT_EQ(buttons.size(), 3u) << p.log();
  ASSERT_TRUE(p.click(buttons[2].first, buttons[2].second));  // Cancel
  EXPECT_TRUE(vx_test::Program::wait_until([&] { return picture_shown(p); }, 5s));
}

}  // namespace
