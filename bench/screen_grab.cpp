// Grabbing a 3840x2160 screen: 100 grabs through MIT-SHM and 100 through XGetImage, beside
// ffmpeg's x11grab (100 frames in one run) and ImageMagick's import (one grab a run, 10 runs),
// and one frame of each compared byte for byte. Also the server's copy alone, left in the
// screen's B,G,R,X bytes (so not compared): the floor of any grab through the server.
// The benchmark starts its own Xvfb of that size, with a painted window over the whole screen.
// And on a second screen with a compositor (xcompmgr) running: the plain grab, and the grab that
// leaves a window of ours out by painting the other windows itself, as a recording with screen
// drawing does. Each runs five times, the runs of all interleaved at random, and the medians are
// printed.

#include <benchmark/benchmark.h>

#include "capture/screen.hpp"
#include "platform/x11/composite.hpp"
#include "platform/x11/display.hpp"
#include "platform/x11/screen.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/platform/x11_server.hpp"
#include "medians.hpp"
#include "peer_tools.hpp"
#include "same_output.hpp"
#include "timing.hpp"

namespace {

constexpr unsigned kWidth = 3840, kHeight = 2160;
constexpr int kGrabs = 100;
constexpr int kImportRuns = 10;

struct Screen {
  vx_test::x11::PrivateServer server{kWidth, kHeight};
  vx_test::x11::Painter painter{server.name()};
  Screen() { painter.window(0, 0, kWidth, kHeight, 7, "bench"); }
};

Screen& screen() {
  static Screen s;
  return s;
}

std::map<std::string, std::vector<double>> g_ms;  // milliseconds per grab, one a repetition
constexpr const char* kCopyOnly = "server copy only, MIT-SHM";

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Times kGrabs calls of `grab` (into one buffer for every grab, as a recorder keeps it).
using GrabFn = std::function<vx::Result<void>(std::vector<std::uint8_t>&)>;
void time_grabs(benchmark::State& state, const GrabFn& grab, const char* key) {
  std::vector<std::uint8_t> pixels;
  double ms = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kGrabs; ++i) {
      auto grabbed = grab(pixels);
      if (!grabbed) return state.SkipWithError(grabbed.error().display().c_str());
      benchmark::DoNotOptimize(pixels.data());
    }
    ms += since(start);
  }
  state.SetItemsProcessed(state.iterations() * kGrabs);
  g_ms[key].push_back(ms / static_cast<double>(state.iterations() * kGrabs));
}

void ours(benchmark::State& state, vx_platform::x11::Grabber::Mode mode, const char* key) {
  auto c = vx_platform::x11::Connection::open(screen().server.name());
  if (!c) return state.SkipWithError(c.error().display().c_str());
  vx_platform::x11::Grabber grabber(*c, mode);
  time_grabs(
      state,
      [&](std::vector<std::uint8_t>& out) { return grabber.grab_into(out, 0, 0, kWidth, kHeight); },
      key);
}

void BM_OursSharedMemory(benchmark::State& state) {
  ours(state, vx_platform::x11::Grabber::Mode::shared_memory, "ours, MIT-SHM");
}
// The server's copy into our segment alone, left as B,G,R,X: the floor of every shared-memory
// grab (ffmpeg's x11grab pays the same copy before its conversion).
void BM_ServerCopyOnly(benchmark::State& state) {
  auto c = vx_platform::x11::Connection::open(screen().server.name());
  if (!c) return state.SkipWithError(c.error().display().c_str());
  vx_platform::x11::Grabber grabber(*c, vx_platform::x11::Grabber::Mode::shared_memory);
  time_grabs(
      state,
      [&](std::vector<std::uint8_t>&) -> vx::Result<void> {
        auto pixels = VX_TRY(grabber.grab_bgrx(0, 0, kWidth, kHeight));
        if (!pixels) return vx::fail("the screen's pixels are not B,G,R,X");
        return {};
      },
      kCopyOnly);
}
void BM_OursGetImage(benchmark::State& state) {
  ours(state, vx_platform::x11::Grabber::Mode::get_image, "ours, XGetImage");
}

// The whole monitor through the capture engine's facility, as the selection overlay grabs it.
void BM_OursMonitorCapture(benchmark::State& state) {
  auto f = vx_capture::screen::open_x11(screen().server.name());
  if (!f) return state.SkipWithError(f.error().display().c_str());
  auto list = vx_capture::screen::monitors(**f);
  if (!list) return state.SkipWithError(list.error().display().c_str());
  double ms = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kGrabs; ++i) {
      auto image = (*f)->capture_monitor(list->front().handle);
      if (!image) return state.SkipWithError(image.error().display().c_str());
      benchmark::DoNotOptimize(image->bytes().data());
    }
    ms += since(start);
  }
  state.SetItemsProcessed(state.iterations() * kGrabs);
  g_ms["ours, monitor capture"].push_back(ms / static_cast<double>(state.iterations() * kGrabs));
}

void BM_FfmpegX11grab(benchmark::State& state) {
  auto ffmpeg = vx_bench::find_program("ffmpeg");
  if (!ffmpeg) return state.SkipWithError("ffmpeg not found");
  std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  double ms = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!vx_bench::run_quietly(*ffmpeg, {"-nostdin",
                                         "-v",
                                         "error",
                                         "-f",
                                         "x11grab",
                                         "-draw_mouse",
                                         "0",
                                         "-framerate",
                                         "1000",
                                         "-video_size",
                                         size,
                                         "-i",
                                         screen().server.name() + "+0,0",
                                         "-frames:v",
                                         std::to_string(kGrabs),
                                         "-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         "rgba",
                                         "-y",
                                         "/dev/null"}))
      return state.SkipWithError("ffmpeg failed");
    ms += since(start);
  }
  g_ms["ffmpeg -f x11grab"].push_back(ms / static_cast<double>(state.iterations() * kGrabs));
}

// One frame of ffmpeg's x11grab as RGBA beside one MIT-SHM grab of ours, swizzled to RGBA the
// way the recorder and the capture engine do: the screen does not change, so the bytes must be
// equal. ffmpeg's cursor drawing is off in both rows, as ours draws none.
void BM_SameOutput(benchmark::State& state) {
  auto ffmpeg = vx_bench::find_program("ffmpeg");
  if (!ffmpeg) return state.SkipWithError("ffmpeg not found");
  auto f = vx_capture::screen::open_x11(screen().server.name());
  if (!f) return state.SkipWithError(f.error().display().c_str());
  auto list = vx_capture::screen::monitors(**f);
  if (!list) return state.SkipWithError(list.error().display().c_str());
  std::vector<std::uint8_t> peer(std::size_t{kWidth} * kHeight * 4);
  for (auto _ : state) {
    auto ours = (*f)->capture_monitor(list->front().handle);
    if (!ours) return state.SkipWithError(ours.error().display().c_str());
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    auto child =
        vx_bench::start_piped({*ffmpeg, "-nostdin", "-v", "error", "-f", "x11grab", "-draw_mouse",
                               "0", "-video_size", size, "-i", screen().server.name() + "+0,0",
                               "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    if (!child) return state.SkipWithError("ffmpeg did not start");
    const bool read = vx_bench::read_exactly(*child, peer.data(), peer.size());
    vx_bench::finish_piped(*child);
    if (!read) return state.SkipWithError("ffmpeg gave no frame");
    vx_bench::check_same_output(state, "MIT-SHM grab against ffmpeg x11grab", ours->bytes(), peer,
                                {.levels = 0, .allowed_pct = 0.0});
  }
}

void BM_ImportWindowRoot(benchmark::State& state) {
  auto import = vx_bench::find_program("import");
  if (!import) return state.SkipWithError("import not found");
  char dir[] = "/tmp/vx-bench-grab-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return state.SkipWithError("mkdtemp failed");
  std::string out = std::string("RGBA:") + dir + "/shot.rgba";
  double ms = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kImportRuns; ++i)
      if (!vx_bench::run_quietly(
              *import, {"-display", screen().server.name(), "-window", "root", "-silent", out}))
        return state.SkipWithError("import failed");
    ms += since(start);
  }
  std::filesystem::remove_all(dir);
  g_ms["import -window root"].push_back(ms / static_cast<double>(state.iterations() * kImportRuns));
}

// A screen of its own, so that the other grabs, which run between these, never meet the
// compositor; it starts with the first of these and stays for the rest of the run.
void under_compositor(benchmark::State& state, bool leave_out, const char* key) {
  static Screen composited;
  static vx_test::x11::CompositingManager compositor(composited.server.name());
  if (!compositor.running()) return state.SkipWithError("xcompmgr not running");
  static const Window our_window = composited.painter.window(100, 100, 400, 300, 9, "ours");
  auto c = vx_platform::x11::Connection::open(composited.server.name());
  if (!c) return state.SkipWithError(c.error().display().c_str());
  vx_platform::x11::Grabber grabber(*c, vx_platform::x11::Grabber::Mode::shared_memory);
  const std::uint32_t left_out[] = {static_cast<std::uint32_t>(our_window)};
  time_grabs(
      state,
      [&](std::vector<std::uint8_t>& out) -> vx::Result<void> {
        if (!leave_out) return grabber.grab_into(out, 0, 0, kWidth, kHeight);
        out.resize(std::size_t{kWidth} * kHeight * 4);
        return vx_platform::x11::grab_leaving_out(*c, grabber, left_out, 0, 0, kWidth, kHeight,
                                                  out);
      },
      key);
}

void BM_CompositedOursSharedMemory(benchmark::State& state) {
  under_compositor(state, false, "composited, MIT-SHM");
}
void BM_CompositedOursLeavingOut(benchmark::State& state) {
  under_compositor(state, true, "composited, leaving out");
}

BENCHMARK(BM_OursSharedMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ServerCopyOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OursGetImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OursMonitorCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FfmpegX11grab)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SameOutput)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportWindowRoot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CompositedOursSharedMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_CompositedOursLeavingOut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!vx_bench::initialize_with_medians(argc, argv, 5)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::map<std::string, double> ms_per_grab;
  for (const auto& [key, runs] : g_ms) ms_per_grab[key] = vx_bench::median(runs);
  const auto ours = ms_per_grab.find("ours, MIT-SHM");
  const double best = ours == ms_per_grab.end() ? 0 : ours->second;
  std::printf("%ux%u grabs, ms per grab (medians of the repetitions):\n", kWidth, kHeight);
  for (const auto& [key, ms] : ms_per_grab) {
    std::printf("  %-24s %8.2f ms", key.c_str(), ms);
    // Times as ours over the other's, as the other side-by-side rows give them.
    if (best > 0 && ms > 0 && key != "ours, MIT-SHM" && key != kCopyOnly)
      std::printf("   ours (MIT-SHM) / this = %.2f", best / ms);
    std::printf("\n");
  }
  const auto copy = ms_per_grab.find(kCopyOnly), peer = ms_per_grab.find("ffmpeg -f x11grab");
  if (copy != ms_per_grab.end() && peer != ms_per_grab.end() && peer->second > 0)
    std::printf(
        "  the server's copy alone / ffmpeg = %.2f: no grab through the server goes below it\n",
        copy->second / peer->second);
  return 0;
}
