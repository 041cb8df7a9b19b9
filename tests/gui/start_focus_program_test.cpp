// The real executable under a private X server with no window manager, the capture window
// shown at start and the next capture's helper started ahead: the keyboard stays with the main
// window, so Ctrl+Shift+S is Save As there and not the Region Image preset's shortcut.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/png.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool visible(const vx_test::Program& p, const std::string& title) {
  return p.xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).exit_code == 0;
}

TEST(StartFocusProgram, MainWindowHasTheKeyboardBesideTheCaptureWindowAndTheSpareHelper) {
  vx_test::Program program(1600, 1000);
  program.settings().show_capture_window_on_start = true;
  const auto picture = program.dir() / "picture.png";
  ASSERT_TRUE(vx_core::png::write_file(picture, vx_core::RgbaImage(64, 48)));
  ASSERT_TRUE(program.start({picture.string()})) << program.log();
  ASSERT_TRUE(
      vx_test::Program::wait_until([&] { return visible(program, "Vantelorix Capture"); }, 15s))
      << "the capture window did not show";
  ASSERT_TRUE(program.wait_for_log("the capture helper started ahead is ready", 30s))
      << program.log();

  std::string focused;
  vx_test::Program::wait_until(
      [&] {
        focused = trimmed(program.xdotool({"getwindowfocus", "getwindowname"}).out);
        return focused == "Vantelorix";
      },
      5s);
  EXPECT_EQ(focused, "Vantelorix");

  // No click first: the key goes where the program left the focus.
  ASSERT_TRUE(program.move(2, 2));
  ASSERT_TRUE(program.key("ctrl+shift+s"));
  EXPECT_TRUE(vx_test::Program::wait_until([&] { return visible(program, "Save As"); }, 15s))
      << "Save As did not open; focus was on \"" << focused << "\"\n"
      << program.log();
  EXPECT_EQ(program.log().find("has its request"), std::string::npos)
      << "the key started a capture";
}

}  // namespace
