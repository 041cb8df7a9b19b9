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

class AppProgram : public ::testing::Test {
 protected:
  AppProgram() : server_(1920, 1080) {
    std::filesystem::create_directories(dir_ / "config");
    std::filesystem::create_directories(dir_ / "runtime");
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
  }

  // Settings with the library in the scratch folder and one preset "E2E" on Ctrl+Alt+K.
  void write_settings() {
    const std::string path = (dir_ / "settings.json").string();
    ::setenv("VANTELORIX_SETTINGS", path.c_str(), 1);
    vantelorix::settings::Settings s = vantelorix::settings::Settings::defaults();
    s.library_root = dir_ / "library";
    s.show_capture_window_on_start = false;
    s.presets.front().name = "E2E";
    s.presets.front().hotkey = "ctrl+alt+K";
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

  bool wait_for_log(const std::string& text, std::chrono::seconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  vx_test::RunResult xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"DISPLAY=" + server_.name(), "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return vx_test::run_tool("/usr/bin/env", all);
  }

  // How many pixels of the screen have the colour, from an `import -window root` grab.
  long screen_pixels_of(vx_core::Rgba8 colour) {
    const std::filesystem::path shot = dir_ / "screen.png";
    vx_test::RunResult r = vx_test::run_tool(
        "/usr/bin/env", {"DISPLAY=" + server_.name(), "import", "-window", "root", shot.string()});
    if (r.exit_code != 0) return -1;
    vx::Result<vx_core::RgbaImage> image = vx_core::png::read_file(shot);
    if (!image) return -1;
    long count = 0;
    for (std::uint32_t y = 0; y < image->height(); ++y) {
      for (std::uint32_t x = 0; x < image->width(); ++x) {
        const vx_core::Rgba8 p = image->pixel(x, y);
        if (p.r == colour.r && p.g == colour.g && p.b == colour.b) ++count;
      }
    }
    return count;
  }

  vx_test::ScratchDir dir_;
  vx_test::x11::PrivateServer server_;
};

TEST_F(AppProgram, OpensAPngIdlesAndQuitsOnCtrlQ) {
  ASSERT_TRUE(std::filesystem::exists(program())) << program();
  write_settings();
  const vx_core::Rgba8 green{18, 211, 90, 255};
  const std::filesystem::path png = dir_ / "green.png";
  ASSERT_TRUE(vx_core::png::write_file(png, vx_core::RgbaImage(200, 150, green)));
  vx_test::Background app({program().string(), png.string()}, env());
  ASSERT_TRUE(app.started());

  long shown = 0;
  for (int i = 0; i < 100 && shown < 200 * 150; ++i) {
    std::this_thread::sleep_for(200ms);
    shown = screen_pixels_of(green);
  }
  EXPECT_GE(shown, 200 * 150) << log();
  EXPECT_NE(log().find("action OpenFile"), std::string::npos) << log();

  // Without input the program sleeps.
  std::this_thread::sleep_for(1s);
  const double before = cpu_seconds(app.pid());
  ASSERT_GT(before, 0.0);  // starting took some
  std::this_thread::sleep_for(10s);
  const double idle = cpu_seconds(app.pid()) - before;
  std::cout << "idle CPU over 10 s: " << idle << " s\n";
  EXPECT_LT(idle, 0.3);

  // The preset's global shortcut reaches the dispatcher as CapturePresetById.
  ASSERT_EQ(xdotool({"key", "ctrl+alt+k"}).exit_code, 0);
  EXPECT_TRUE(wait_for_log("action CapturePresetById")) << log();
  EXPECT_TRUE(wait_for_log("capture \"E2E\" is not available in this build")) << log();

  // No window manager: the key goes to the window under the pointer, after a click in it.
  ASSERT_EQ(xdotool({"mousemove", "960", "540", "click", "1"}).exit_code, 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(xdotool({"key", "ctrl+q"}).exit_code, 0);
  EXPECT_EQ(app.wait_exit(15s), 0) << log();
}

TEST_F(AppProgram, WithoutArgumentsShowsTheLibrary) {
  write_settings();
  vx_test::Background app({program().string()}, env());
  ASSERT_TRUE(app.started());
  EXPECT_TRUE(wait_for_log("started with 0 tabs, showing the library")) << log();
}

}  // namespace
