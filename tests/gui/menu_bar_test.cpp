// The menu bar of the real executable on a private X server: the screenshot shows the eight
// menus along the top, and File → Open Recent → its first entry opens that file.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/png.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;

// Whether the pixel stands out from `fill` as text does.
bool inked(const vx_core::Rgba8& p, const vx_core::Rgba8& fill) {
  return std::abs(p.r - fill.r) + std::abs(p.g - fill.g) + std::abs(p.b - fill.b) > 120;
}

// Runs of columns holding text between x0 and x1 in the rows [y0, y1), a gap wider than
// `gap` columns starting a new run: the words of a menu bar, or the rows' first words.
std::vector<std::pair<int, int>> ink_runs_x(const vx_core::RgbaImage& image, int x0, int x1, int y0,
                                            int y1, const vx_core::Rgba8& fill, int gap) {
  std::vector<std::pair<int, int>> runs;
  int last = -1000;
  for (int x = x0; x < x1; ++x) {
    bool ink = false;
    for (int y = y0; y < y1 && !ink; ++y) ink = inked(image.pixel(x, y), fill);
    if (!ink) continue;
    if (x - last > gap) {
      runs.push_back({x, x});
    } else {
      runs.back().second = x;
    }
    last = x;
  }
  return runs;
}

// The same down a column band: the text rows of a menu.
std::vector<std::pair<int, int>> ink_runs_y(const vx_core::RgbaImage& image, int x0, int x1, int y0,
                                            int y1, const vx_core::Rgba8& fill) {
  std::vector<std::pair<int, int>> runs;
  int last = -1000;
  for (int y = y0; y < y1; ++y) {
    bool ink = false;
    for (int x = x0; x < x1 && !ink; ++x) ink = inked(image.pixel(x, y), fill);
    if (!ink) continue;
    if (y - last > 1) {
      runs.push_back({y, y});
    } else {
      runs.back().second = y;
    }
    last = y;
  }
  return runs;
}

TEST(MenuBarProgram, ShowsEightMenusAndOpensARecentFile) {
  vx_test::Program program;
  const vx_core::Rgba8 red{236, 28, 36, 255};
  const std::filesystem::path png = program.dir() / "recent.png";
  ASSERT_TRUE(vx_core::png::write_file(png, vx_core::RgbaImage(120, 90, red)));
  program.settings().recent_files = {png, program.dir() / "second.png"};
  program.settings().theme = vantelorix::settings::ThemePreference::Dark;
  ASSERT_TRUE(program.start()) << program.log();

  // The bar: the strip in the dark mode's bar colour at the top of the window. A loaded
  // machine may take a while for the first frames.
  const vx_core::Rgba8 bar{43, 43, 45, 255};
  std::optional<vx_core::RgbaImage> shot;
  int mid_x = 0, top = 0, bottom = 0;
  const auto find_bar = [&] {
    shot = program.screenshot("menu-bar.png");
    if (!shot) return false;
    mid_x = static_cast<int>(shot->width() / 2);
    top = 0;
    while (top < static_cast<int>(shot->height()) / 2 && shot->pixel(mid_x, top) != bar) ++top;
    bottom = top;
    while (bottom < top + 60 && shot->pixel(mid_x, bottom) == bar) ++bottom;
    return bottom - top >= 16;
  };
  program.wait_until(find_bar, 15s);
  ASSERT_TRUE(shot);
  std::cout << "menu bar screenshot: " << (program.dir() / "menu-bar.png").string() << "\n";
  ASSERT_GE(bottom - top, 16) << "no menu bar";
  const int middle = (top + bottom) / 2;
  int left = 0;
  while (left < mid_x && shot->pixel(left, middle) != bar) ++left;
  const std::vector<std::pair<int, int>> words =
      ink_runs_x(*shot, left, left + 900, top, bottom, bar, 7);
  ASSERT_EQ(words.size(), 8u) << "menu titles in the bar";
  EXPECT_EQ(program.screen_pixels_of(red), 0);

  // File: its fourth row is "Open Recent", and pointing at it opens the list beside it, its
  // first entry level with it.
  const int file_x = (words[0].first + words[0].second) / 2;
  ASSERT_TRUE(program.click(file_x, middle));
  std::this_thread::sleep_for(300ms);
  shot = program.screenshot("file-menu.png");
  ASSERT_TRUE(shot);
  const vx_core::Rgba8 popup = shot->pixel(words[0].first, bottom + 8);
  const std::vector<std::pair<int, int>> rows =
      ink_runs_y(*shot, words[0].first, words[0].first + 60, bottom + 2, bottom + 400, popup);
  ASSERT_GE(rows.size(), 4u) << "rows of the File menu";
  const int recent_y = (rows[3].first + rows[3].second) / 2;
  ASSERT_TRUE(program.move(words[0].first + 30, recent_y));
  ASSERT_TRUE(program.move(words[0].first + 40, recent_y));
  std::this_thread::sleep_for(400ms);
  shot = program.screenshot("open-recent.png");
  ASSERT_TRUE(shot);
  const std::vector<std::pair<int, int>> along =
      ink_runs_x(*shot, words[0].first, words[0].first + 900, recent_y - 4, recent_y + 4, popup, 7);
  ASSERT_GE(along.size(), 3u) << "\"Open Recent\" and the first recent file";
  // The list's first entry is the first ink right of the File menu's own edge (anything
  // further along the row belongs to the window behind the menus).
  int menu_right = words[0].first;
  while (menu_right + 1 < static_cast<int>(shot->width()) &&
         shot->pixel(menu_right, bottom + 8) == popup)
    ++menu_right;
  const auto entry = std::find_if(along.begin(), along.end(), [&](const std::pair<int, int>& run) {
    return run.first > menu_right;
  });
  ASSERT_NE(entry, along.end()) << "the first recent file beside the File menu";
  const int first_recent_x = (entry->first + entry->second) / 2;
  // Along the row into the list, then a click on its first entry.
  for (int x = words[0].first + 60; x < first_recent_x; x += 40)
    ASSERT_TRUE(program.move(x, recent_y));
  ASSERT_TRUE(program.click(first_recent_x, recent_y));

  long shown = 0;
  for (int i = 0; i < 50 && shown < 120 * 90; ++i) {
    std::this_thread::sleep_for(200ms);
    shown = program.screen_pixels_of(red);
  }
  EXPECT_GE(shown, 120 * 90) << program.log();
  EXPECT_NE(program.log().find("action OpenFile"), std::string::npos) << program.log();
  EXPECT_EQ(program.quit(), 0) << program.log();
}

}  // namespace
