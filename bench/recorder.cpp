// Recording 10 s of a 1920x1080 and of a 3840x2160 screen at 30 and 60 fps: frames captured and
// encoded per second of wall time by the recorder, beside ffmpeg's x11grab with libx264
// (ultrafast) at the same frame rate on the same display, and the CPU seconds each spends per
// second recorded. ffmpeg that cannot keep up runs longer than 10 s to write its frames, so its
// frames count only over the time it really took. Each size gets its own Xvfb, with a painted
// window that a thread keeps moving so every frame differs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/fd.hpp"
#include "capture/video/mp4.hpp"
#include "capture/video/recorder.hpp"
#include "peer_tools.hpp"

// Last: Xlib defines macros (Status) that clash with names of ours.
#include "../tests/platform/x11_server.hpp"

namespace {

using namespace std::chrono_literals;
namespace recorder = vx_capture::video::recorder;

constexpr int kSeconds = 10;

struct Screen {
  vx_test::x11::PrivateServer server;
  std::atomic<bool> stop{false};
  std::thread mover;

  Screen(unsigned width, unsigned height) : server(width, height) {
    mover = std::thread([this, width, height] {
      vx_test::x11::Painter painter(server.name());
      Window win = painter.window(0, 0, width / 2, height / 2, 5, "bench");
      for (unsigned step = 0; !stop.load(); ++step) {
        XMoveWindow(painter.display(), win, int(step * 11 % (width / 2)),
                    int(step * 5 % (height / 2)));
        XSync(painter.display(), False);
        std::this_thread::sleep_for(8ms);
      }
    });
  }
  ~Screen() {
    stop.store(true);
    mover.join();
  }
};

// One Xvfb at a time, of the size asked for.
Screen& screen(unsigned width) {
  static std::unique_ptr<Screen> current;
  static unsigned current_width = 0;
  if (!current || current_width != width) {
    current.reset();
    current = std::make_unique<Screen>(width, width == 1920 ? 1080 : 2160);
    current_width = width;
  }
  return *current;
}

struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-bench-rec-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

std::map<std::string, double> g_fps;
std::map<std::string, double> g_cpu;            // CPU seconds per second recorded
std::map<std::string, double> g_dropped;        // frame indices of the 10 s that got no frame
std::map<std::string, double> g_dropped_start;  // of those, the ones in the first second

// Frame intervals of our file's first second that no sample starts in: a sample lasting n
// intervals stands for n - 1 frames that were not captured.
double dropped_in_first_second(const std::filesystem::path& file, int fps) {
  vx::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  auto parsed = vx_capture::video::mp4::parse(fd.get());
  if (!parsed || !parsed->video) return -1;
  const std::uint64_t timescale = parsed->video->timescale;
  const std::uint64_t tick = timescale / std::uint64_t(fps);
  double missing = 0;
  for (const auto& s : parsed->video->samples)
    if (s.decode_time < timescale && tick > 0 && s.duration > tick)
      missing += double(s.duration / tick - 1);
  return missing;
}

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string key(const char* who, unsigned width, int fps) {
  return std::to_string(width) + (width == 1920 ? "x1080" : "x2160") + " @" + std::to_string(fps) +
         " " + who;
}

void BM_Ours(benchmark::State& state) {
  const auto width = unsigned(state.range(0));
  const int fps = int(state.range(1));
  Screen& s = screen(width);
  auto facility = vx_capture::screen::open_x11(s.server.name());
  if (!facility) return state.SkipWithError(facility.error().display().c_str());
  for (auto _ : state) {
    Folder dir;
    recorder::RecordOptions options;
    options.output = dir.path / "bench.mp4";
    options.region = {0, 0, width, width == 1920 ? 1080u : 2160u};
    options.fps = std::uint32_t(fps);
    options.max_duration = std::chrono::seconds(kSeconds);
    options.record_cursor = true;
    // The painting thread and the benchmark's own wait are in this process too: a little of
    // the CPU counted is theirs.
    const double cpu0 = cpu_seconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    auto rec = recorder::Recorder::start(options, {*facility, nullptr, nullptr, nullptr});
    if (!rec) return state.SkipWithError(rec.error().display().c_str());
    while (!rec->ended()) std::this_thread::sleep_for(20ms);
    auto result = rec->stop();
    if (!result) return state.SkipWithError(result.error().display().c_str());
    const double wall = seconds_since(t0);
    g_fps[key("ours", width, fps)] = double(result->frames) / wall;
    g_cpu[key("ours", width, fps)] = (cpu_seconds(RUSAGE_SELF) - cpu0) / kSeconds;
    state.counters["fps"] = double(result->frames) / wall;
    state.counters["dropped"] = double(fps * kSeconds) - double(result->frames);
    g_dropped[key("ours", width, fps)] = double(fps * kSeconds) - double(result->frames);
    g_dropped_start[key("ours", width, fps)] = dropped_in_first_second(result->path, fps);
  }
}

void BM_Ffmpeg(benchmark::State& state) {
  const auto width = unsigned(state.range(0));
  const int fps = int(state.range(1));
  auto ffmpeg = vx_bench::find_program("ffmpeg");
  if (!ffmpeg) return state.SkipWithError("ffmpeg not found");
  Screen& s = screen(width);
  const std::string size = std::to_string(width) + "x" + (width == 1920 ? "1080" : "2160");
  for (auto _ : state) {
    Folder dir;
    const std::string out = (dir.path / "peer.mp4").string();
    const double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
    const auto t0 = std::chrono::steady_clock::now();
    if (!vx_bench::run_quietly(*ffmpeg, {"-nostdin", "-v", "error", "-f", "x11grab", "-framerate",
                                         std::to_string(fps), "-video_size", size, "-i",
                                         s.server.name() + "+0,0", "-t", std::to_string(kSeconds),
                                         "-c:v", "libx264", "-preset", "ultrafast", "-y", out}))
      return state.SkipWithError("ffmpeg failed");
    const double wall = seconds_since(t0);
    g_cpu[key("ffmpeg", width, fps)] = (cpu_seconds(RUSAGE_CHILDREN) - cpu0) / kSeconds;
    // The frames it wrote, counted by our own parser.
    vx::UniqueFd fd(::open(out.c_str(), O_RDONLY | O_CLOEXEC));
    auto parsed = vx_capture::video::mp4::parse(fd.get());
    if (!parsed || !parsed->video) return state.SkipWithError("cannot read ffmpeg's file");
    const double frames = double(parsed->video->samples.size());
    g_fps[key("ffmpeg", width, fps)] = frames / wall;
    g_dropped[key("ffmpeg", width, fps)] = double(fps * kSeconds) - frames;
    state.counters["fps"] = frames / wall;
    state.counters["wall_s"] = wall;
  }
}

BENCHMARK(BM_Ours)
    ->Args({1920, 30})
    ->Args({1920, 60})
    ->Args({3840, 30})
    ->Args({3840, 60})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Ffmpeg)
    ->Args({1920, 30})
    ->Args({1920, 60})
    ->Args({3840, 30})
    ->Args({3840, 60})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf(
      "frames captured and encoded per second of wall time, %d s recorded; CPU seconds "
      "per second recorded:\n",
      kSeconds);
  for (unsigned width : {1920u, 3840u})
    for (int fps : {30, 60}) {
      const double ours = g_fps[key("ours", width, fps)];
      const double peer = g_fps[key("ffmpeg", width, fps)];
      std::printf("  %-18s ours %6.1f  ffmpeg %6.1f", key("", width, fps).c_str(), ours, peer);
      if (peer > 0) std::printf("   ours / ffmpeg = %.2f", ours / peer);
      std::printf("   dropped ours %.0f (first second %.0f) ffmpeg %.0f",
                  g_dropped[key("ours", width, fps)], g_dropped_start[key("ours", width, fps)],
                  g_dropped[key("ffmpeg", width, fps)]);
      const double our_cpu = g_cpu[key("ours", width, fps)];
      const double peer_cpu = g_cpu[key("ffmpeg", width, fps)];
      std::printf("   CPU ours %.2f ffmpeg %.2f", our_cpu, peer_cpu);
      if (peer_cpu > 0) std::printf(" (ours / ffmpeg = %.2f)", our_cpu / peer_cpu);
      std::printf("\n");
    }
  return 0;
}
