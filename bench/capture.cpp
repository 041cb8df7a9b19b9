// The capture helper on the X server of $DISPLAY (run it on a 3840 × 2160 Xvfb for the 4K
// figures): the time from starting the helper, as a capture shortcut does, until its overlay
// window is mapped; and the grab of the whole screen with the hand-over PNG beside
// `import -window root`, which grabs and writes a PNG too. `ratio` is ours over the peer's.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/capture/protocol.hpp"
#include "app/capture/save.hpp"
#include "capture/screen.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace capture = vantelorix::capture;

fs::path scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vx-bench-capture-" + std::to_string(::getpid()));
    fs::create_directories(d);
    fs::permissions(d, fs::perms::owner_all);
    return d;
  }();
  return dir;
}

fs::path program() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "vantelorix";
}

bool overlay_mapped() {
  auto r = vx_platform::process::run(
      {"/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "Vantelorix Capture"}});
  return r && r->success();
}

void BM_HelperStartToOverlay(benchmark::State& state) {
  capture::SelectRequest select;
  select.mode = vantelorix::settings::CaptureMode::image;
  select.selection = vantelorix::settings::selection_kind::Region{};
  select.output_dir = scratch();
  const fs::path request = scratch() / "request.json";
  std::ofstream(request)
      << capture::HelperRequest{capture::request::Select{select}}.serialize().value();
  if (!fs::exists(program())) return state.SkipWithError("build the vantelorix target first");
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::thread helper([&] {
      (void)vx_platform::process::run({program(), {"--capture-helper", request.string()}});
    });
    // A helper that never shows its overlay (no display, a failed start) ends the run.
    bool mapped = false;
    while (!(mapped = overlay_mapped()) && Clock::now() - start < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!mapped) {
      (void)vx_platform::process::run({"/usr/bin/xdotool", {"key", "Escape"}});
      helper.join();
      return state.SkipWithError("the capture overlay did not appear within 10 s");
    }
    (void)vx_platform::process::run({"/usr/bin/xdotool", {"key", "Escape"}});
    helper.join();
  }
}
BENCHMARK(BM_HelperStartToOverlay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

double g_import_seconds = 0;

void BM_ImportRoot(benchmark::State& state) {
  const std::string out = (scratch() / "import.png").string();
  double total = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    auto r = vx_platform::process::run({"/usr/bin/import", {"-window", "root", out}});
    if (!r || !r->success()) state.SkipWithError("import failed");
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  g_import_seconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ImportRoot)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GrabAndHandOver(benchmark::State& state) {
  auto facility = vx_capture::screen::open_x11();
  if (!facility) {
    state.SkipWithError("no X display");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    auto shots = vx_capture::screen::capture_all_monitors(**facility);
    if (!shots || shots->empty()) {
      state.SkipWithError("grab failed");
      break;
    }
    auto path = capture::write_handover_png(scratch(), shots->front().second);
    if (!path) state.SkipWithError("writing failed");
    total += std::chrono::duration<double>(Clock::now() - start).count();
    if (path) fs::remove(*path);
  }
  const double ours = total / static_cast<double>(state.iterations());
  if (g_import_seconds > 0) state.counters["ratio"] = ours / g_import_seconds;
}
BENCHMARK(BM_GrabAndHandOver)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
