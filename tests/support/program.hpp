#pragma once
// The real executable on a private X server, for end-to-end tests: scratch settings (library
// in the scratch folder, no capture window on start), private XDG folders and log, `xdotool`
// input with short pauses, and screen probes from `import -window root`. The program runs in
// a process group of its own and is ended with it when the object goes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/image.hpp"
#include "core/png.hpp"
#include "settings/settings.hpp"
#include "support/background.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"

namespace vx_test {

class Program {
 public:
  explicit Program(unsigned width = 1920, unsigned height = 1080) : server_(width, height) {
    std::filesystem::create_directories(dir_ / "config");
    std::filesystem::create_directories(dir_ / "cache");
    std::filesystem::create_directories(dir_ / "runtime");
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    settings_.library_root = dir_ / "library";
    settings_.show_capture_window_on_start = false;
  }

  // build/test/src/vantelorix beside the test binary's folder.
  static const std::filesystem::path& executable() {
    static const std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
        "vantelorix";
    return exe;
  }

  const std::filesystem::path& dir() const { return dir_.path(); }
  const std::string& display() const { return server_.name(); }
  // Edited before `start`, which writes them.
  vantelorix::settings::Settings& settings() { return settings_; }
  std::filesystem::path settings_path() const { return dir_ / "settings.json"; }
  std::filesystem::path library_root() const { return settings_.library_root; }
  std::filesystem::path log_path() const {
    return dir_ / "config" / "vantelorix" / "vantelorix.log";
  }

  // The environment the program runs in; `extra` entries ("NAME=value") come last and win.
  std::vector<std::string> env(const std::vector<std::string>& extra = {}) const {
    // No session bus unless a test gives one: GLib would otherwise autolaunch one that starts
    // the machine's services.
    std::vector<std::string> all = {"DISPLAY=" + server_.name(),
                                    "LIBGL_ALWAYS_SOFTWARE=1",
                                    "HOME=" + dir_.path().string(),
                                    "PATH=/usr/bin:/bin",
                                    "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                    "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
                                    "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                                    "VANTELORIX_SETTINGS=" + settings_path().string(),
                                    "VANTELORIX_LOG=debug",
                                    "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    // getenv finds the first of equal names, so an extra entry replaces the default one.
    for (const std::string& entry : extra) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      std::erase_if(all, [&](const std::string& e) { return e.starts_with(name); });
    }
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  // Writes the settings, starts the program with `args` and waits until it logs that start-up
  // is over. False when it did not start or logged nothing in time.
  bool start(const std::vector<std::string>& args = {},
             const std::vector<std::string>& extra_env = {},
             std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (!write_settings()) return false;
    std::vector<std::string> all = {executable().string()};
    all.insert(all.end(), args.begin(), args.end());
    process_.emplace(all, env(extra_env));
    if (!process_->started()) return false;
    if (!wait_for_log("started with", limit)) return false;
    // A window that is shown has drawn its first frames before a test looks at the screen; a
    // program started without a visible window only waits a while for it.
    wait_for_log("shows its first frames", std::chrono::seconds(10));
    return true;
  }

  Background& process() { return *process_; }
  bool running() { return process_ && process_->running(); }
  // Exit status once the program ended by itself within `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    return process_ ? process_->wait_exit(limit) : std::nullopt;
  }

  std::string log() const { return read_text(log_path()); }
  bool wait_for_log(const std::string& text,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return wait_until([&] { return log().find(text) != std::string::npos; }, limit);
  }
  static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }

  // xdotool on the program's display, followed by a short pause for the frame it causes.
  RunResult xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"DISPLAY=" + server_.name(), "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = run_tool("/usr/bin/env", all);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return r;
  }
  bool move(int x, int y) const {
    return xdotool({"mousemove", std::to_string(x), std::to_string(y)}).exit_code == 0;
  }
  bool click(int x, int y, int button = 1) const {
    return move(x, y) && xdotool({"click", std::to_string(button)}).exit_code == 0;
  }
  // Press at `from`, move in a few steps, release at `to`.
  bool drag(int x0, int y0, int x1, int y1, int steps = 8) const {
    if (!move(x0, y0) || xdotool({"mousedown", "1"}).exit_code != 0) return false;
    for (int i = 1; i <= steps; ++i) {
      if (!move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)) return false;
    }
    return xdotool({"mouseup", "1"}).exit_code == 0;
  }
  // Keys as xdotool names them ("ctrl+s", "Return"). Without a window manager keys go to the
  // window under the pointer: click into the program first.
  bool key(const std::string& keys) const { return xdotool({"key", keys}).exit_code == 0; }
  bool type(const std::string& text) const {
    return xdotool({"type", "--delay", "30", text}).exit_code == 0;
  }

  // The whole screen, from `import -window root`.
  std::optional<vx_core::RgbaImage> screenshot(const std::string& name = "screen.png") const {
    const std::filesystem::path shot = dir_ / name;
    const RunResult r = run_tool(
        "/usr/bin/env", {"DISPLAY=" + server_.name(), "import", "-window", "root", shot.string()});
    if (r.exit_code != 0) return std::nullopt;
    vx::Result<vx_core::RgbaImage> image = vx_core::png::read_file(shot);
    if (!image) return std::nullopt;
    return std::move(*image);
  }
  // How many screen pixels have the colour (alpha ignored); -1 when no screenshot was taken.
  long screen_pixels_of(vx_core::Rgba8 colour) const {
    const std::optional<vx_core::RgbaImage> image = screenshot();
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

  // Ctrl+Q after a click at (x, y) inside the program; the exit status when it ended in time.
  std::optional<int> quit(int x = 960, int y = 540) {
    click(x, y);
    key("ctrl+q");
    return wait_exit(std::chrono::seconds(15));
  }

 private:
  bool write_settings() {
    const std::string path = settings_path().string();
    const char* old = ::getenv("VANTELORIX_SETTINGS");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("VANTELORIX_SETTINGS", path.c_str(), 1);
    vantelorix::settings::save(settings_);
    if (saved) {
      ::setenv("VANTELORIX_SETTINGS", saved->c_str(), 1);
    } else {
      ::unsetenv("VANTELORIX_SETTINGS");
    }
    return std::filesystem::exists(path);
  }

  ScratchDir dir_;
  PrivateServer server_;
  vantelorix::settings::Settings settings_ = vantelorix::settings::Settings::defaults();
  std::optional<Background> process_;
};

}  // namespace vx_test
