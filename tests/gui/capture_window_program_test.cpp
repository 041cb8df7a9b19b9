// The real executable under a private X server with the capture window shown at start: its own
// native window beside the main one shows the red start button; the header's plus button saves
// a new preset from the current settings at once; a click on the start button starts a capture,
// during which the window is away, and it comes back when the capture is cancelled.

#include <stdlib.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "support/program.hpp"
#include "support/tools.hpp"

namespace {

using namespace std::chrono_literals;

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

std::optional<Geometry> window_geometry(const vx_test::Program& p, const std::string& title) {
  vx_test::RunResult found = p.xdotool(
      {"search", "--onlyvisible", "--name", "^" + title + "$", "getwindowgeometry", "--shell"});
  if (found.exit_code != 0) return std::nullopt;
  Geometry g;
  std::istringstream lines(found.out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::stoi(line.substr(eq + 1));
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.w = value;
    if (key == "HEIGHT") g.h = value;
  }
  if (g.w == 0) return std::nullopt;
  return g;
}

// Whether the capture window (640 × 430) is on screen: the overlay's windows, which share its
// title, do not count.
bool capture_window_shown(const vx_test::Program& p) {
  vx_test::RunResult found = p.xdotool({"search", "--onlyvisible", "--name", "^Vantelorix Capture$",
                                        "getwindowgeometry", "--shell", "%@"});
  if (found.exit_code != 0) return false;
  std::istringstream lines(found.out);
  int width = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
    if (line.starts_with("HEIGHT=") && width == 640 && std::stoi(line.substr(7)) == 430)
      return true;
  }
  return false;
}

// The centre of the start button's red fill inside the window, when it is on screen.
std::optional<std::pair<int, int>> start_button(const vx_test::Program& p, const Geometry& g) {
  const std::optional<vx_core::RgbaImage> shot = p.screenshot();
  if (!shot) return std::nullopt;
  long n = 0, sx = 0, sy = 0;
  for (int y = g.y; y < g.y + g.h && y < static_cast<int>(shot->height()); ++y) {
    for (int x = g.x; x < g.x + g.w && x < static_cast<int>(shot->width()); ++x) {
      const vx_core::Rgba8 c =
          shot->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      if (c.r == 0xFF && c.g == 0x3B && c.b == 0x30) {
        ++n;
        sx += x;
        sy += y;
      }
    }
  }
  if (n < 2000) return std::nullopt;  // the button is at least 160 × 40
  return std::pair<int, int>{static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

std::size_t saved_presets(const vx_test::Program& p) {
  ::setenv("VANTELORIX_SETTINGS", p.settings_path().c_str(), 1);
  const std::size_t n = vantelorix::settings::load().presets.size();
  ::unsetenv("VANTELORIX_SETTINGS");
  return n;
}

TEST(CaptureWindowProgram, PlusSavesAPresetAndTheStartButtonCaptures) {
  vx_test::Program p;
  p.settings().show_capture_window_on_start = true;
  ASSERT_TRUE(p.start());
  std::optional<Geometry> g;
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] { return (g = window_geometry(p, "Vantelorix Capture")).has_value(); }, 20s));
  EXPECT_EQ(g->w, 640);
  EXPECT_EQ(g->h, 430);
  std::optional<std::pair<int, int>> button;
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] { return (button = start_button(p, *g)).has_value(); }, 20s));

  const std::size_t before = p.settings().presets.size();
  // The plus button sits at the right end of the presets header (a 210-wide panel).
  ASSERT_TRUE(p.click(g->x + 210 - 8 - 11, g->y + 8 + 11));
  EXPECT_TRUE(vx_test::Program::wait_until([&] { return saved_presets(p) == before + 1; }, 10s))
      << "presets saved: " << saved_presets(p);

  ASSERT_TRUE(p.click(button->first, button->second));
  // While the capture runs the window is away; Escape cancels the overlay and it returns.
  EXPECT_TRUE(vx_test::Program::wait_until([&] { return !capture_window_shown(p); }, 10s));
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] {
        p.key("Escape");
        return capture_window_shown(p);
      },
      20s));
}

// Without a window manager a click into the capture window gives it the keyboard, and a click
// on the main window gives it back: its shortcuts work again.
TEST(CaptureWindowProgram, AClickGivesTheMainWindowTheKeyboardBack) {
  vx_test::Program p;
  p.settings().show_capture_window_on_start = true;
  ASSERT_TRUE(p.start());
  std::optional<Geometry> capture;
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] { return (capture = window_geometry(p, "Vantelorix Capture")).has_value(); }, 20s));
  ASSERT_TRUE(
      vx_test::Program::wait_until([&] { return start_button(p, *capture).has_value(); }, 20s));
  std::optional<Geometry> main;
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] { return (main = window_geometry(p, "Vantelorix")).has_value(); }, 20s));
  // Into an empty part of the capture window's options first, as a user editing a preset
  // would, then onto an empty spot low in the main window's left half.
  ASSERT_TRUE(p.click(capture->x + 420, capture->y + 250));
  ASSERT_TRUE(p.click(main->x + 40, main->y + main->h - 60));
  ASSERT_TRUE(p.key("ctrl+q"));
  EXPECT_TRUE(p.wait_exit(10s).has_value()) << p.log();
}

}  // namespace
