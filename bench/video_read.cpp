// Reading a 10-second 1080p H.264 file: every frame in order and 100 random seeks through the
// video reader, beside ffmpeg decoding the same file (to nothing, and to RGBA like ours).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "peer_tools.hpp"

#include "capture/video/reader.hpp"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

// The 10-second 1080p30 file, made once with libx264 (a key frame every 2 s, no B-frames, as
// our recordings are).
const std::optional<stdfs::path>& clip() {
  static std::optional<stdfs::path> path = []() -> std::optional<stdfs::path> {
    auto ffmpeg = vx_bench::find_program("ffmpeg");
    if (!ffmpeg) return std::nullopt;
    stdfs::path p =
        stdfs::temp_directory_path() / ("vx-bench-read-" + std::to_string(::getpid()) + ".mp4");
    if (!vx_bench::run_quietly(*ffmpeg, {"-v",
                                         "error",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=size=1920x1080:rate=30",
                                         "-t",
                                         "10",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "veryfast",
                                         "-bf",
                                         "0",
                                         "-g",
                                         "60",
                                         "-pix_fmt",
                                         "yuv420p",
                                         p.string()}))
      return std::nullopt;
    return p;
  }();
  return path;
}

std::map<std::string, double> g_fps;

void BM_ReadAllFrames(benchmark::State& state) {
  if (!clip()) return state.SkipWithError("ffmpeg not found or failed");
  double seconds = 0;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto r = vx_capture::video::VideoReader::open(*clip());
    if (!r) return state.SkipWithError(r.error().display().c_str());
    for (std::uint64_t i = 0; i < r->frame_count(); ++i) {
      auto f = r->frame_at(i);
      if (!f) return state.SkipWithError(f.error().display().c_str());
      benchmark::DoNotOptimize(f->bytes().data());
    }
    frames += r->frame_count();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  g_fps["ours"] = double(frames) / seconds;
}

void BM_Seek100(benchmark::State& state) {
  if (!clip()) return state.SkipWithError("ffmpeg not found or failed");
  auto r = vx_capture::video::VideoReader::open(*clip());
  if (!r) return state.SkipWithError(r.error().display().c_str());
  std::mt19937 rng(1);
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) {
      auto f = r->frame_at(rng() % r->frame_count());
      if (!f) return state.SkipWithError(f.error().display().c_str());
      benchmark::DoNotOptimize(f->bytes().data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

void ffmpeg_decode(benchmark::State& state, const char* key, std::vector<std::string> output) {
  auto ffmpeg = vx_bench::find_program("ffmpeg");
  if (!clip() || !ffmpeg) return state.SkipWithError("ffmpeg not found or failed");
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-i", clip()->string()};
    args.insert(args.end(), output.begin(), output.end());
    if (!vx_bench::run_quietly(*ffmpeg, args)) return state.SkipWithError("ffmpeg failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * 300);
  g_fps[key] = double(state.iterations() * 300) / seconds;
}

void BM_FfmpegNull(benchmark::State& state) {
  ffmpeg_decode(state, "ffmpeg null", {"-f", "null", "-"});
}
void BM_FfmpegRgba(benchmark::State& state) {
  ffmpeg_decode(state, "ffmpeg rgba", {"-f", "rawvideo", "-pix_fmt", "rgba", "-y", "/dev/null"});
}

BENCHMARK(BM_ReadAllFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Seek100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FfmpegNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FfmpegRgba)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (clip()) std::filesystem::remove(*clip());
  double ours = g_fps["ours"];
  for (const char* key : {"ffmpeg null", "ffmpeg rgba"}) {
    double peer = g_fps[key];
    std::printf("1920x1080 decode: ours (to RGBA) %.1f fps, %s %.1f fps", ours, key, peer);
    if (peer > 0) std::printf(", ours / peer = %.2f", ours / peer);
    std::printf("\n");
  }
  return 0;
}
