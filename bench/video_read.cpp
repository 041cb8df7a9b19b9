// Reading a 10-second 1080p H.264 file: every frame in order and 100 random seeks through the
// video reader, beside ffmpeg decoding the same file (to RGBA like ours, measured alternately
// with ours, and to nothing).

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
#include "timing.hpp"

#include "capture/video/h264.hpp"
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

// Seconds to read every frame of the clip through the video reader, none on failure.
std::optional<double> read_all_frames() {
  const auto start = std::chrono::steady_clock::now();
  auto r = vx_capture::video::VideoReader::open(*clip());
  if (!r) return std::nullopt;
  for (std::uint64_t i = 0; i < r->frame_count(); ++i) {
    auto f = r->frame_at(i);
    if (!f) return std::nullopt;
    benchmark::DoNotOptimize(f->bytes().data());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<double> ffmpeg_decode(const std::vector<std::string>& output) {
  auto ffmpeg = vx_bench::find_program("ffmpeg");
  if (!ffmpeg) return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-i", clip()->string()};
  args.insert(args.end(), output.begin(), output.end());
  if (!vx_bench::run_quietly(*ffmpeg, args)) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::vector<std::string> kToRgba = {"-f", "rawvideo", "-pix_fmt", "rgba", "-y", "/dev/null"};

// Every frame to RGBA, ours and ffmpeg's alternately, one of each per iteration; the medians
// give the frame rates and the ratio of the times.
void BM_ReadAllFrames(benchmark::State& state) {
  if (!clip()) return state.SkipWithError("ffmpeg not found or failed");
  std::vector<double> ours, peer;
  for (auto _ : state) {
    const std::optional<double> a = read_all_frames();
    if (!a) return state.SkipWithError("the video reader failed");
    const std::optional<double> b = ffmpeg_decode(kToRgba);
    if (!b) return state.SkipWithError("ffmpeg failed");
    ours.push_back(*a);
    peer.push_back(*b);
    state.SetIterationTime(*a);
  }
  const double frames = 300;
  g_fps["ours"] = frames / vx_bench::median(ours);
  g_fps["ffmpeg rgba"] = frames / vx_bench::median(peer);
  state.counters["ratio"] = vx_bench::median(ours) / vx_bench::median(peer);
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

void BM_FfmpegNull(benchmark::State& state) {
  if (!clip()) return state.SkipWithError("ffmpeg not found or failed");
  std::vector<double> times;
  for (auto _ : state) {
    const std::optional<double> t = ffmpeg_decode({"-f", "null", "-"});
    if (!t) return state.SkipWithError("ffmpeg failed");
    times.push_back(*t);
    state.SetIterationTime(*t);
  }
  g_fps["ffmpeg null"] = 300 / vx_bench::median(times);
}

// The YUV to RGBA conversion alone, on one 1080p picture of random planes: the part of a
// decoded frame's cost that is ours rather than the decoder's.
void BM_PictureToRgba(benchmark::State& state) {
  constexpr std::uint32_t w = 1920, h = 1080;
  std::vector<std::uint8_t> y(std::size_t{w} * h), u(std::size_t{w / 2} * (h / 2)), v(u.size());
  std::mt19937 rng(7);
  for (auto* plane : {&y, &u, &v})
    for (auto& b : *plane) b = static_cast<std::uint8_t>(rng());
  const vx_capture::video::DecodedPicture pic{y.data(), u.data(), v.data(), w, w / 2, w, h};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto rgba = vx_capture::video::h264::picture_to_rgba(pic);
    if (!rgba) return state.SkipWithError(rgba.error().display().c_str());
    benchmark::DoNotOptimize(rgba->bytes().data());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_fps["conversion"] = double(state.iterations()) / seconds;
}

BENCHMARK(BM_ReadAllFrames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PictureToRgba)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Seek100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FfmpegNull)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (clip()) std::filesystem::remove(*clip());
  double ours = g_fps["ours"];
  // The ratio of the times, ours over the peer's, as the other rows give it.
  for (const char* key : {"ffmpeg rgba", "ffmpeg null"}) {
    double peer = g_fps[key];
    std::printf("1920x1080 decode: ours (to RGBA) %.1f fps, %s %.1f fps", ours, key, peer);
    if (peer > 0 && ours > 0) std::printf(", time ours / peer = %.2f", peer / ours);
    std::printf("\n");
  }
  if (g_fps["conversion"] > 0)
    std::printf("1920x1080 YUV to RGBA alone: %.2f ms a frame (%.1f%% of ours decoding a frame)\n",
                1000 / g_fps["conversion"], ours > 0 ? 100 * ours / g_fps["conversion"] : 0.0);
  return 0;
}
