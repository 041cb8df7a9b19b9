// The real executable on a private X server: a PNG named on the command line shows in the
// editor, the program stays idle without input, a preset's global shortcut reaches the
// dispatcher, Ctrl+Q quits with status 0, and without arguments it shows the library view.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/png.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;

// CPU seconds the process has used (user and system).
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which ends at the last ')'.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  if (fields.size() < 13) return -1;
  const long ticks = std::stol(fields[11]) + std::stol(fields[12]);  // utime, stime
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The program with one preset "E2E" on Ctrl+Alt+K.
class AppProgram : public ::testing::Test {
 protected:
  AppProgram() {
    program_.settings().presets.front().name = "E2E";
    program_.settings().presets.front().hotkey = "ctrl+alt+K";
  }
  vx_test::Program program_;
};

TEST_F(AppProgram, OpensAPngIdlesAndQuitsOnCtrlQ) {
  ASSERT_TRUE(std::filesystem::exists(vx_test::Program::executable()));
  const vx_core::Rgba8 green{18, 211, 90, 255};
  const std::filesystem::path png = program_.dir() / "green.png";
  ASSERT_TRUE(vx_core::png::write_file(png, vx_core::RgbaImage(200, 150, green)));
  ASSERT_TRUE(program_.start({png.string()})) << program_.log();

  long shown = 0;
  for (int i = 0; i < 100 && shown < 200 * 150; ++i) {
    std::this_thread::sleep_for(200ms);
    shown = program_.screen_pixels_of(green);
  }
  EXPECT_GE(shown, 200 * 150) << program_.log();
  EXPECT_NE(program_.log().find("action OpenFile"), std::string::npos) << program_.log();

  // Without input the program sleeps.
  std::this_thread::sleep_for(1s);
  const double before = cpu_seconds(program_.process().pid());
  ASSERT_GT(before, 0.0);  // starting took some
  std::this_thread::sleep_for(10s);
  const double idle = cpu_seconds(program_.process().pid()) - before;
  std::cout << "idle CPU over 10 s: " << idle << " s\n";
  EXPECT_LT(idle, 0.3);

  // The preset's global shortcut reaches the dispatcher as CapturePresetById.
  ASSERT_TRUE(program_.key("ctrl+alt+k"));
  EXPECT_TRUE(program_.wait_for_log("action CapturePresetById")) << program_.log();
  EXPECT_TRUE(program_.wait_for_log("capture \"E2E\" is not available in this build"))
      << program_.log();

  // No window manager: the key goes to the window under the pointer, after a click in it.
  EXPECT_EQ(program_.quit(), 0) << program_.log();
}

TEST_F(AppProgram, WithoutArgumentsShowsTheLibrary) {
  ASSERT_TRUE(program_.start()) << program_.log();
  EXPECT_TRUE(program_.wait_for_log("started with 0 tabs, showing the library")) << program_.log();
}

}  // namespace
