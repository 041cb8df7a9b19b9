// Recording 10 s of a 1920x1080 and of a 3840x2160 screen at 30 and 60 fps, and of a 2560x1440
// one (on eleven slices, the last a little taller) at 60 fps: frames captured and encoded per
// second of wall time by the recorder, beside ffmpeg's x11grab with libx264 (ultrafast) at the
// same frame rate on the same display, and the CPU seconds each spends per second recorded. ffmpeg
// that cannot keep up runs longer than 10 s to write its frames, so its frames count only over the
// time it really took. Each size gets its own Xvfb, with a painted window that a thread keeps
// moving so every frame differs. The two sides alternate, ours then ffmpeg, VX_BENCH_ROUNDS times
// (3 by default), and the medians are printed with a check that both files hold the recorded size
// and duration. VX_BENCH_X264_ASM names the instruction sets ffmpeg's x264 may use.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The screen sizes by their width, and the rates each is recorded at.
constexpr std::pair<unsigned, int> kCases[] = {
    {1920, 30}, {1920, 60}, {2560, 60}, {3840, 30}, {3840, 60}};

unsigned height_of(unsigned width) {
  return width == 1920 ? 1080 : width == 2560 ? 1440 : 2160;
}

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
    current = std::make_unique<Screen>(width, height_of(width));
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

// One run of a recorder: what the printed line needs.
struct Run {
  double fps = 0;            // frames written per second of wall time
  double cpu = 0;            // CPU seconds per second recorded
  double dropped = 0;        // frame indices of the 10 s that got no frame
  double dropped_start = 0;  // of those, the ones in the first second (ours only)
  std::uint32_t width = 0, height = 0;
  double duration = 0;  // seconds of video
  double start = 0;     // seconds until the recording ran (ours only)
  double stop = 0;      // seconds from the end of the recording to the finished file (ours only)
};

// Runs of each side per case, in the order they alternated.
std::map<std::string, std::vector<Run>> g_runs;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <typename F>
double median_of(const std::vector<Run>& runs, F field) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(field(r));
  return median(v);
}

std::optional<vx_capture::video::Mp4Track> video_track(const std::filesystem::path& file) {
  vx::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  auto parsed = vx_capture::video::mp4::parse(fd.get());
  if (!parsed || !parsed->video) return std::nullopt;
  return std::move(parsed->video);
}

double video_seconds(const vx_capture::video::Mp4Track& track) {
  double ticks = 0;
  for (const auto& s : track.samples) ticks += s.duration;
  return ticks / track.timescale;
}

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
  return std::to_string(width) + "x" + std::to_string(height_of(width)) + " @" +
         std::to_string(fps) + " " + who;
}

std::optional<Run> run_ours(const std::shared_ptr<vx_capture::screen::Facility>& facility,
                            unsigned width, int fps, std::string& error) {
  Folder dir;
  recorder::RecordOptions options;
  options.output = dir.path / "bench.mp4";
  options.region = {0, 0, width, height_of(width)};
  options.fps = std::uint32_t(fps);
  options.max_duration = std::chrono::seconds(kSeconds);
  options.record_cursor = true;
  // The painting thread and the benchmark's own wait are in this process too: a little of the
  // CPU counted is theirs.
  const double cpu0 = cpu_seconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  auto rec = recorder::Recorder::start(options, {facility, nullptr, nullptr, nullptr});
  if (!rec) return error = rec.error().display(), std::nullopt;
  const double started = seconds_since(t0);
  // A short poll: the time between the end and our noticing it counts against us.
  while (!rec->ended()) std::this_thread::sleep_for(1ms);
  const auto ended = std::chrono::steady_clock::now();
  auto result = rec->stop();
  if (!result) return error = result.error().display(), std::nullopt;
  const double wall = seconds_since(t0);
  Run run;
  run.start = started;
  run.stop = seconds_since(ended);
  run.fps = double(result->frames) / wall;
  run.cpu = (cpu_seconds(RUSAGE_SELF) - cpu0) / kSeconds;
  run.dropped = double(fps * kSeconds) - double(result->frames);
  run.dropped_start = dropped_in_first_second(result->path, fps);
  auto track = video_track(result->path);
  if (!track) return error = "cannot read our file", std::nullopt;
  run.width = track->width;
  run.height = track->height;
  run.duration = video_seconds(*track);
  return run;
}

std::optional<Run> run_ffmpeg(const std::filesystem::path& ffmpeg, const std::string& display,
                              unsigned width, int fps, std::string& error) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height_of(width));
  Folder dir;
  const std::string out = (dir.path / "peer.mp4").string();
  std::vector<std::string> args = {"-nostdin",
                                   "-v",
                                   "error",
                                   "-f",
                                   "x11grab",
                                   "-framerate",
                                   std::to_string(fps),
                                   "-video_size",
                                   size,
                                   "-i",
                                   display + "+0,0",
                                   "-t",
                                   std::to_string(kSeconds),
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "ultrafast"};
  // VX_BENCH_X264_ASM limits x264's instruction sets (e.g. AVX2: no AVX-512), to measure a
  // machine without them; our encoding library has no AVX-512 code.
  if (const char* cpu = std::getenv("VX_BENCH_X264_ASM"); cpu && *cpu)
    args.insert(args.end(), {"-x264-params", std::string("asm=") + cpu});
  args.insert(args.end(), {"-y", out});
  const double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  if (!vx_bench::run_quietly(ffmpeg, args)) return error = "ffmpeg failed", std::nullopt;
  const double wall = seconds_since(t0);
  // The frames it wrote, counted by our own parser.
  auto track = video_track(out);
  if (!track) return error = "cannot read ffmpeg's file", std::nullopt;
  Run run;
  run.cpu = (cpu_seconds(RUSAGE_CHILDREN) - cpu0) / kSeconds;
  const double frames = double(track->samples.size());
  run.fps = frames / wall;
  run.dropped = double(fps * kSeconds) - frames;
  run.width = track->width;
  run.height = track->height;
  run.duration = video_seconds(*track);
  return run;
}

// Each iteration records once with ours and once with ffmpeg, so the two sides alternate and
// share whatever load the machine has at the time.
void BM_Recording(benchmark::State& state) {
  const auto width = unsigned(state.range(0));
  const int fps = int(state.range(1));
  auto ffmpeg = vx_bench::find_program("ffmpeg");
  if (!ffmpeg) return state.SkipWithError("ffmpeg not found");
  Screen& s = screen(width);
  auto facility = vx_capture::screen::open_x11(s.server.name());
  if (!facility) return state.SkipWithError(facility.error().display().c_str());
  for (auto _ : state) {
    std::string error;
    auto ours = run_ours(*facility, width, fps, error);
    if (!ours) return state.SkipWithError(error.c_str());
    auto peer = run_ffmpeg(*ffmpeg, s.server.name(), width, fps, error);
    if (!peer) return state.SkipWithError(error.c_str());
    g_runs[key("ours", width, fps)].push_back(*ours);
    g_runs[key("ffmpeg", width, fps)].push_back(*peer);
    state.counters["fps_ours"] = ours->fps;
    state.counters["fps_ffmpeg"] = peer->fps;
  }
}

int rounds() {
  const char* v = std::getenv("VX_BENCH_ROUNDS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 3;
}

}  // namespace

int main(int argc, char** argv) {
  for (auto [width, fps] : kCases)
    benchmark::RegisterBenchmark("BM_Recording", BM_Recording)
        ->Args({width, fps})
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(rounds());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf(
      "medians of %d alternating runs, %d s recorded each: frames written per second of wall "
      "time, frames dropped, CPU seconds per second recorded:\n",
      rounds(), kSeconds);
  for (unsigned width : {1920u, 2560u, 3840u})
    for (int fps : {30, 60}) {
      const auto& ours = g_runs[key("ours", width, fps)];
      const auto& peer = g_runs[key("ffmpeg", width, fps)];
      if (ours.empty() || peer.empty()) continue;
      auto fps_of = [](const Run& r) { return r.fps; };
      auto cpu_of = [](const Run& r) { return r.cpu; };
      const double our_fps = median_of(ours, fps_of), peer_fps = median_of(peer, fps_of);
      const double our_cpu = median_of(ours, cpu_of), peer_cpu = median_of(peer, cpu_of);
      std::printf("  %-18s fps ours %5.1f ffmpeg %5.1f (ours / ffmpeg = %.2f)",
                  key("", width, fps).c_str(), our_fps, peer_fps,
                  peer_fps > 0 ? our_fps / peer_fps : 0.0);
      std::printf("   dropped ours %.0f (first second %.0f) ffmpeg %.0f",
                  median_of(ours, [](const Run& r) { return r.dropped; }),
                  median_of(ours, [](const Run& r) { return r.dropped_start; }),
                  median_of(peer, [](const Run& r) { return r.dropped; }));
      std::printf("   CPU ours %.2f ffmpeg %.2f (ours / ffmpeg = %.2f)", our_cpu, peer_cpu,
                  peer_cpu > 0 ? our_cpu / peer_cpu : 0.0);
      std::printf("   our start %.3f s, stop %.3f s\n",
                  median_of(ours, [](const Run& r) { return r.start; }),
                  median_of(ours, [](const Run& r) { return r.stop; }));
      // Same output: both files hold pictures of the recorded size and about 10 s of video.
      bool same = true;
      for (const auto* side : {&ours, &peer})
        for (const Run& r : *side)
          same = same && r.width == width && r.height == height_of(width) &&
                 std::abs(r.duration - kSeconds) < 0.5;
      std::printf(
          "  %-18s same output (%ux%u, %d s of video on both sides): %s (median seconds of video "
          "ours %.2f ffmpeg %.2f)\n",
          "", width, height_of(width), kSeconds, same ? "yes" : "NO",
          median_of(ours, [](const Run& r) { return r.duration; }),
          median_of(peer, [](const Run& r) { return r.duration; }));
    }
  return 0;
}
