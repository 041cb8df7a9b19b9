// The real executable with the built-in presets, whose Grab Text hotkey Ctrl+Shift+T is also
// the window's Flatten: pressed while the window has the focus it flattens, pressed while the
// focus is elsewhere it starts the preset's capture.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/png.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(HotkeyClashProgram, TheWindowKeepsItsShortcutWhileFocused) {
  vx_test::Program program;
  const std::filesystem::path png = program.dir() / "blue.png";
  ASSERT_TRUE(vx_core::png::write_file(png, vx_core::RgbaImage(120, 90, {30, 60, 220, 255})));
  // Flatten leaves an undo step: quitting asks nothing about it.
  program.settings().check_unsaved_on_quit = false;
  ASSERT_TRUE(program.start({png.string()})) << program.log();
  ASSERT_TRUE(program.wait_for_log("action OpenFile")) << program.log();
  std::this_thread::sleep_for(1s);

  ASSERT_TRUE(program.click(960, 800));
  ASSERT_TRUE(program.key("ctrl+shift+t"));
  EXPECT_TRUE(program.wait_for_log("action Flatten", 5s)) << program.log();
  EXPECT_EQ(count(program.log(), "action CapturePresetById"), 0u) << program.log();

  // The focus on the screen's root window: the same press is the global hotkey.
  const vx_test::RunResult root = vx_test::run_tool(
      "/usr/bin/env", {"DISPLAY=" + program.display(), "xwininfo", "-root", "-int"});
  const std::size_t id_at = root.out.find("Window id: ");
  ASSERT_NE(id_at, std::string::npos) << root.all();
  const std::string id = std::to_string(std::stoul(root.out.substr(id_at + 11)));
  ASSERT_EQ(program.xdotool({"windowfocus", id}).exit_code, 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(program.key("ctrl+shift+t"));
  EXPECT_TRUE(program.wait_for_log("action CapturePresetById", 5s)) << program.log();
  EXPECT_EQ(count(program.log(), "action Flatten"), 1u) << program.log();

  // The capture's overlay comes up; Escape cancels it.
  EXPECT_TRUE(vx_test::Program::wait_until(
      [&] {
        return program.xdotool({"search", "--name", "Vantelorix Capture"}).exit_code == 0;
      },
      20s))
      << program.log();
  std::this_thread::sleep_for(1500ms);
  program.xdotool({"key", "Escape"});
  EXPECT_TRUE(program.wait_for_log("capture reply \"Cancelled\"")) << program.log();
  // The focus back on the window, which the root still holds.
  ASSERT_EQ(program.xdotool({"search", "--onlyvisible", "--name", "^Vantelorix$", "windowfocus"})
                .exit_code,
            0);
  EXPECT_EQ(program.quit(), 0) << program.log();
}

}  // namespace
