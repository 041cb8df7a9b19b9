// The real program as a user meets it, timed from the command to what the screen shows, on a
// private Xvfb whose root window holds a known picture, ours and a Debian peer turn about:
// - start-up with no file and with a 3840 × 2160 PNG on a 1920 × 1080 screen, to the first
//   changed pixel and, with the PNG, to the picture itself (its flat blocks in view), beside
//   ksnip doing the same;
// - `--capture` to the frozen selection overlay (nine tenths of the screen changed: the dimmed
//   picture) at 1920 × 1080 and 3840 × 2160, beside `flameshot gui`; and the same from the
//   shortcut of the program already running, beside `flameshot gui` sent to the running peer;
// - the CPU time of 30 idle seconds with a document and with the library shown, read from
//   /proc, beside ksnip idle with the same picture;
// - the resident memory with ten 4K captures open in tabs, beside the bytes of their pixels.
// The screen is polled through shared memory every millisecond or so; every wait has a deadline
// and a program that shows nothing in time fails its row. Each timed row runs five times, the
// runs of all rows interleaved at random; the ratio printed is ours over the peer's median.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/png.hpp"
#include "medians.hpp"
#include "peer_tools.hpp"
#include "platform/x11/display.hpp"
#include "platform/x11/screen.hpp"
#include "settings/settings.hpp"
#include "support/background.hpp"
#include "support/tools.hpp"
// Last: Xlib's macros would meet the names above.
#include "platform/dbus_session.hpp"
#include "platform/x11_server.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kShowLimit = 30s;
constexpr auto kIdle = 30s;
constexpr int kOpenCaptures = 10;
constexpr std::uint32_t kPictureW = 3840, kPictureH = 2160;
// The picture's flat blocks, in a colour nothing else on the screen has.
constexpr std::uint8_t kBlock[3] = {255, 0, 255};

// A capture-like 4K picture: gradients with a little noise, and a flat block at the corner of
// every 256-pixel cell, so that some are in view at any zoom and scroll.
vx_core::RgbaImage picture() {
  vx_core::RgbaImage img(kPictureW, kPictureH);
  std::mt19937 rng(5);
  for (std::uint32_t y = 0; y < kPictureH; ++y) {
    for (std::uint32_t x = 0; x < kPictureW; ++x) {
      const bool block = x % 256 < 128 && y % 256 < 128;
      const auto n = static_cast<std::uint8_t>(rng() & 15);
      img.set_pixel(x, y,
                    block ? vx_core::Rgba8{kBlock[0], kBlock[1], kBlock[2], 255}
                          : vx_core::Rgba8{static_cast<std::uint8_t>(x * 200 / kPictureW + n),
                                           static_cast<std::uint8_t>(y * 200 / kPictureH + n),
                                           static_cast<std::uint8_t>(n * 8), 255});
    }
  }
  return img;
}

// One screen of a given size with the pattern on its root window, scratch folders for the
// programs' settings and a private session bus; the pictures are written once.
class Desk {
 public:
  Desk(unsigned width, unsigned height) : width_(width), height_(height), server_(width, height) {
    for (const char* sub : {"config", "cache", "data", "runtime"})
      fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    vx_test::x11::Painter painter(server_.name());
    Display* d = painter.display();
    const Window root = DefaultRootWindow(d);
    const Pixmap pattern = painter.pixmap(width, height, 3);
    XSetWindowBackgroundPixmap(d, root, pattern);
    XFreePixmap(d, pattern);
    XClearWindow(d, root);
    XSync(d, False);
    auto settings = vantelorix::settings::Settings::defaults();
    settings.library_root = dir_ / "library";
    settings.show_capture_window_on_start = false;
    settings.presets.front().hotkey = "ctrl+alt+K";
    ::setenv("VANTELORIX_SETTINGS", (dir_ / "settings.json").c_str(), 1);
    vantelorix::settings::save(settings);
  }

  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  const std::string& display() const { return server_.name(); }

  // The 4K pictures, made on first use: `count` copies of one PNG.
  std::vector<std::string> pictures(int count) {
    if (!fs::exists(dir_ / "picture-0.png")) {
      if (!vx_core::png::write_file(dir_ / "picture-0.png", picture())) return {};
    }
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
      const fs::path file = dir_ / fmt::format("picture-{}.png", i);
      if (!fs::exists(file)) fs::copy_file(dir_ / "picture-0.png", file);
      files.push_back(file.string());
    }
    return files;
  }

  std::vector<std::string> env() const {
    return {"DISPLAY=" + server_.name(),
            "LIBGL_ALWAYS_SOFTWARE=1",
            "HOME=" + dir_.path().string(),
            "PATH=/usr/bin:/bin",
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
            "XDG_DATA_HOME=" + (dir_ / "data").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + vx_test::dbus::private_session_bus(),
            "VANTELORIX_SETTINGS=" + (dir_ / "settings.json").string(),
            "QT_QPA_PLATFORM=xcb"};
  }

 private:
  unsigned width_, height_;
  vx_test::ScratchDir dir_;
  vx_test::PrivateServer server_;
};

Desk& desk(unsigned width, unsigned height) {
  static std::vector<std::unique_ptr<Desk>> desks;
  for (const auto& d : desks)
    if (d->width() == width && d->height() == height) return *d;
  return *desks.emplace_back(std::make_unique<Desk>(width, height));
}

// The whole screen, polled until each of the given tests has held once or the limit passed.
class Watch {
 public:
  explicit Watch(const Desk& desk)
      : connection_(vx_platform::x11::Connection::open(desk.display()).value()),
        grabber_(connection_, vx_platform::x11::Grabber::Mode::shared_memory),
        width_(desk.width()),
        height_(desk.height()) {
    if (!grab(before_)) throw std::runtime_error("cannot grab the screen");
  }

  // Share of the pixels that differ from the screen before the program started.
  double changed(const std::vector<std::uint8_t>& now) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < now.size(); i += 4)
      n += now[i] != before_[i] || now[i + 1] != before_[i + 1] || now[i + 2] != before_[i + 2];
    return static_cast<double>(n) / static_cast<double>(now.size() / 4);
  }
  static std::size_t block_pixels(const std::vector<std::uint8_t>& now) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < now.size(); i += 4)
      n += now[i] == kBlock[0] && now[i + 1] == kBlock[1] && now[i + 2] == kBlock[2];
    return n;
  }

  using Test = std::function<bool(const Watch&, const std::vector<std::uint8_t>&)>;
  // Milliseconds from `start` to the first screen that passes each test; none for a test that
  // never passed within the limit or before the program ended.
  std::vector<std::optional<double>> until(Clock::time_point start, const std::vector<Test>& tests,
                                           vx_test::Background& program) {
    std::vector<std::optional<double>> at(tests.size());
    std::vector<std::uint8_t> now;
    const auto end = start + kShowLimit;
    std::size_t left = tests.size();
    while (left > 0 && Clock::now() < end && program.running()) {
      const Clock::time_point shot = Clock::now();
      if (!grab(now)) break;
      for (std::size_t i = 0; i < tests.size(); ++i) {
        if (at[i] || !tests[i](*this, now)) continue;
        // The screen was grabbed at `shot` or a little later: count the start of the grab.
        at[i] = std::chrono::duration<double, std::milli>(shot - start).count();
        --left;
      }
      std::this_thread::sleep_for(1ms);
    }
    return at;
  }

 private:
  bool grab(std::vector<std::uint8_t>& out) {
    return static_cast<bool>(grabber_.grab_into(out, 0, 0, width_, height_));
  }

  vx_platform::x11::Connection connection_;
  vx_platform::x11::Grabber grabber_;
  unsigned width_, height_;
  std::vector<std::uint8_t> before_;
};

const Watch::Test kFirstPixels = [](const Watch& w, const std::vector<std::uint8_t>& now) {
  return w.changed(now) > 0;
};
// The 4K picture in view: its blocks fill a quarter of it at any zoom.
const Watch::Test kPicture = [](const Watch&, const std::vector<std::uint8_t>& now) {
  return Watch::block_pixels(now) >= 5'000;
};
const Watch::Test kOverlay = [](const Watch& w, const std::vector<std::uint8_t>& now) {
  return w.changed(now) >= 0.9;
};

// The build's program; VX_BENCH_PROGRAM names another (an older build, to compare with).
const std::string& ours_program() {
  static const std::string path = [] {
    const char* other = std::getenv("VX_BENCH_PROGRAM");
    return other != nullptr && *other != '\0' ? std::string(other)
                                              : std::string(VX_BINARY_DIR) + "/src/vantelorix";
  }();
  return path;
}

struct Show {
  Watch::Test test;
  const char* name;
};

// The program started with `args` and the screen watched until each show passed, every
// iteration: the last show's time is the iteration's, each a counter. The program is ended
// before the next iteration.
void time_to_screen(benchmark::State& state, Desk& d, std::vector<std::string> args,
                    const std::vector<Show>& shows) {
  std::vector<Watch::Test> tests;
  for (const Show& s : shows) tests.push_back(s.test);
  for (auto _ : state) {
    Watch watch(d);
    const Clock::time_point start = Clock::now();
    vx_test::Background program(args, d.env());
    if (!program.started()) return state.SkipWithError(("cannot start " + args[0]).c_str());
    const auto at = watch.until(start, tests, program);
    for (std::size_t i = 0; i < at.size(); ++i) {
      if (!at[i])
        return state.SkipWithError(
            fmt::format("{}: no {} in time", args[0], shows[i].name).c_str());
      state.counters[fmt::format("{}_ms", shows[i].name)] = *at[i];
    }
    state.SetIterationTime(*at.back() / 1000.0);
  }
}

// CPU time (user and system, all threads) the process has used, in milliseconds.
std::optional<double> cpu_ms(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(all.substr(close + 2));
  std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
  if (f.size() < 13) return std::nullopt;
  // Fields 14 and 15 of the line: utime and stime, in clock ticks.
  const double ticks = std::stod(f[11]) + std::stod(f[12]);
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status in megabytes ("VmRSS", "VmHWM").
std::optional<double> status_mb(pid_t pid, const std::string& key) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(key + ":")) continue;
    return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return std::nullopt;
}

// Starts the program, waits for `shown` and until its memory has settled (no change of a
// megabyte over two seconds, at most the show limit); the program runs on while `then` looks.
void settled(benchmark::State& state, std::vector<std::string> args, const Watch::Test& shown,
             const std::function<void(pid_t)>& then) {
  Desk& d = desk(1920, 1080);
  for (auto _ : state) {
    Watch watch(d);
    const Clock::time_point start = Clock::now();
    vx_test::Background program(args, d.env());
    if (!program.started()) return state.SkipWithError(("cannot start " + args[0]).c_str());
    if (!watch.until(start, {shown}, program).front())
      return state.SkipWithError((args[0] + ": nothing shown in time").c_str());
    double last = -1;
    for (const auto end = Clock::now() + kShowLimit; Clock::now() < end;) {
      const double rss = status_mb(program.pid(), "VmRSS").value_or(0);
      if (std::abs(rss - last) < 1.0) break;
      last = rss;
      std::this_thread::sleep_for(2s);
    }
    if (!program.running()) return state.SkipWithError((args[0] + " ended").c_str());
    then(program.pid());
  }
}

// CPU used over the idle time once the program has settled.
void idle(benchmark::State& state, std::vector<std::string> args, const Watch::Test& shown) {
  settled(state, std::move(args), shown, [&](pid_t pid) {
    const std::optional<double> before = cpu_ms(pid);
    std::this_thread::sleep_for(kIdle);
    const std::optional<double> after = cpu_ms(pid);
    if (!before || !after) return state.SkipWithError("no CPU time in /proc");
    state.counters["cpu_ms_in_30s"] = *after - *before;
    state.counters["cpu_pct"] = (*after - *before) / 300.0;
  });
}

void ours_idle_document(benchmark::State& state) {
  idle(state, {ours_program(), desk(1920, 1080).pictures(1)[0]}, kPicture);
}
void ours_idle_library(benchmark::State& state) {
  idle(state, {ours_program()}, kFirstPixels);
}
void ksnip_idle_document(benchmark::State& state) {
  const auto ksnip = vx_bench::find_program("ksnip");
  if (!ksnip) return state.SkipWithError("ksnip not found");
  idle(state, {*ksnip, desk(1920, 1080).pictures(1)[0]}, kPicture);
}

void ours_ten_captures(benchmark::State& state) {
  std::vector<std::string> args = desk(1920, 1080).pictures(kOpenCaptures);
  args.insert(args.begin(), ours_program());
  settled(state, args, kPicture, [&](pid_t pid) {
    const double pixels = kOpenCaptures * kPictureW * kPictureH * 4.0 / (1024 * 1024);
    const double rss = status_mb(pid, "VmRSS").value_or(0);
    state.counters["resident_MB"] = rss;
    state.counters["peak_MB"] = status_mb(pid, "VmHWM").value_or(0);
    state.counters["pixels_MB"] = pixels;
    state.counters["resident_per_pixels"] = rss / pixels;
  });
}

// A program already running (ours until it shows its window, the peer a second), then the
// shortcut's command timed to the overlay, every iteration.
void time_shortcut(benchmark::State& state, Desk& d, std::vector<std::string> running,
                   std::vector<std::string> shortcut, bool shows_window) {
  for (auto _ : state) {
    vx_test::Background program(running, d.env());
    if (!program.started()) return state.SkipWithError(("cannot start " + running[0]).c_str());
    if (shows_window) {
      Watch first(d);
      if (!first.until(Clock::now(), {kFirstPixels}, program).front())
        return state.SkipWithError((running[0] + ": no window in time").c_str());
    }
    std::this_thread::sleep_for(1s);
    Watch watch(d);
    const Clock::time_point start = Clock::now();
    vx_test::Background key(shortcut, d.env());
    const std::optional<double> at = watch.until(start, {kOverlay}, program).front();
    if (!at) return state.SkipWithError((running[0] + ": no overlay in time").c_str());
    state.counters["overlay_ms"] = *at;
    state.SetIterationTime(*at / 1000.0);
  }
}

// A timed row: ours and the peer with their arguments on a screen of the given size.
void add_row(const std::string& name, unsigned width, unsigned height,
             std::vector<std::string> ours_args, const std::string& peer,
             std::vector<std::string> peer_args, std::vector<Show> shows) {
  ours_args.insert(ours_args.begin(), ours_program());
  benchmark::RegisterBenchmark(("ours/" + name).c_str(),
                               [=](benchmark::State& state) {
                                 time_to_screen(state, desk(width, height), ours_args, shows);
                               })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark(("peer/" + name).c_str(),
                               [=](benchmark::State& state) {
                                 const auto program = vx_bench::find_program(peer);
                                 if (!program)
                                   return state.SkipWithError((peer + " not found").c_str());
                                 std::vector<std::string> args = peer_args;
                                 args.insert(args.begin(), *program);
                                 time_to_screen(state, desk(width, height), args, shows);
                               })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
  // The pictures are written before any timing.
  const std::string png = desk(1920, 1080).pictures(kOpenCaptures).front();
  add_row("start_no_file", 1920, 1080, {}, "ksnip", {}, {{kFirstPixels, "first_pixels"}});
  add_row("start_png_4k", 1920, 1080, {png}, "ksnip", {png},
          {{kFirstPixels, "first_pixels"}, {kPicture, "picture"}});
  add_row("overlay_1080p", 1920, 1080, {"--capture"}, "flameshot", {"gui"},
          {{kOverlay, "overlay"}});
  add_row("overlay_4k", 3840, 2160, {"--capture"}, "flameshot", {"gui"}, {{kOverlay, "overlay"}});
  // The shortcut: ours through its global hotkey, the peer's through its command to the peer
  // already running.
  for (const auto& [name, width, height] : {std::tuple{"shortcut_overlay_1080p", 1920u, 1080u},
                                            std::tuple{"shortcut_overlay_4k", 3840u, 2160u}}) {
    benchmark::RegisterBenchmark((std::string("ours/") + name).c_str(),
                                 [width, height](benchmark::State& state) {
                                   time_shortcut(state, desk(width, height), {ours_program()},
                                                 {"/usr/bin/xdotool", "key", "ctrl+alt+k"}, true);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(
        (std::string("peer/") + name).c_str(),
        [width, height](benchmark::State& state) {
          const auto flameshot = vx_bench::find_program("flameshot");
          if (!flameshot) return state.SkipWithError("flameshot not found");
          time_shortcut(state, desk(width, height), {*flameshot}, {*flameshot, "gui"}, false);
        })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  using Body = void (*)(benchmark::State&);
  const std::pair<const char*, Body> alone[] = {{"idle/document_ours", ours_idle_document},
                                                {"idle/document_ksnip", ksnip_idle_document},
                                                {"idle/library_ours", ours_idle_library},
                                                {"memory/ten_4k_captures_ours", ours_ten_captures}};
  for (const auto& [name, body] : alone) {
    benchmark::RegisterBenchmark(name, body)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(1);
  }
  vx_bench::RatioReporter reporter("peer/", "the peer (ksnip, flameshot gui)");
  return vx_bench::run_with_medians(argc, argv, 5, reporter);
}
