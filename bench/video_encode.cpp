// H.264 encoding of 1080p and 2160p frames: the RGBA to I420 conversion alone, our whole
// encode (conversion plus OpenH264), and ffmpeg's libx264 at preset ultrafast on the same
// frames piped in as raw RGBA. Ends with the frame rates side by side and their ratio.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "peer_tools.hpp"

#include "base/fd.hpp"
#include "capture/video/h264.hpp"

// Times three benchmarks over the same cached synthetic frames and gathers their rates in one map
// keyed by benchmark and size. Each benchmark writes its rate only after its loop finishes, so a
// run that fails leaves no entry. Both encoders process equal batches and count their own start-up
// in the time: ours creates an encoder per batch, the peer spawns a process and feeds it through a
// pipe. main joins the rates by size once all benchmarks have run.
extern char** environ;

namespace {

using vx_core::RgbaImage;

// Encoders cycle through these, so a batch of 30 passes over the six frames five times, with a
// jump back from the sixth to the first.
constexpr int kDistinctFrames = 6;
constexpr int kFramesPerRun = 30;

// A moving gradient under rows of dark bars, as screen text scrolls across a backdrop.
RgbaImage frame(std::uint32_t w, std::uint32_t h, int n) {
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = img.row(y).data();
    for (std::uint32_t x = 0; x < w; ++x) {
      // The cast wraps past 255: at x = 1919 of 1920 and n = 5 the sum is 254 + 10 = 264, stored
      // as 8.
      row[4 * x] = static_cast<std::uint8_t>(x * 255 / w + static_cast<unsigned>(n) * 2);
      row[4 * x + 1] = static_cast<std::uint8_t>(y * 255 / h);
      row[4 * x + 2] = static_cast<std::uint8_t>((x + y) / 2 + static_cast<unsigned>(n));
      row[4 * x + 3] = 255;
      // Bars fill rows 11 to 23 of each 24-row band and are 5 to 9 pixels wide in every 12, the
      // width changing from band to band. Each frame moves them 3 pixels left, so their pattern
      // repeats after four frames while the gradient still differs.
      bool bar = (y % 24) > 10 && ((x + static_cast<unsigned>(n) * 3) % 12) < 5 + (y / 24) % 5;
      if (bar) row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 24;
    }
  }
  return img;
}

const std::vector<RgbaImage>& frames(std::uint32_t w, std::uint32_t h) {
  // Kept for the life of the process: six 3840x2160 frames take about 199 MB. Map references stay
  // valid when another size is added. Callers fetch their frames before starting the clock.
  static std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<RgbaImage>> cache;
  auto& v = cache[{w, h}];
  if (v.empty())
    for (int i = 0; i < kDistinctFrames; ++i) v.push_back(frame(w, h, i));
  return v;
}

// Frames per second of each benchmark and size, for the comparison printed at the end.
std::map<std::string, std::map<std::string, double>> g_fps;

// The three benchmarks must build identical keys, since main looks the rates up by this string.
std::string size_name(const benchmark::State& state) {
  return std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
}

void BM_ConvertI420(benchmark::State& state) {
  auto w = static_cast<std::uint32_t>(state.range(0)),
       h = static_cast<std::uint32_t>(state.range(1));
  const auto& f = frames(w, h);
  // One full-size luma plane and two quarter-size chroma planes: 3,110,400 bytes at 1920x1080.
  // Reused, so the loop allocates no output buffer.
  std::vector<std::uint8_t> yuv(std::size_t{w} * h * 3 / 2);
  std::size_t n = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    vx_capture::video::h264::rgba_to_i420(f[n++ % f.size()], yuv);
    benchmark::DoNotOptimize(yuv.data());
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  state.SetItemsProcessed(state.iterations());
  // The library may call this function several times while it settles on an iteration count; the
  // last call's rate stays.
  g_fps["convert"][size_name(state)] = double(state.iterations()) / took.count();
}

void BM_EncodeOurs(benchmark::State& state) {
  auto w = static_cast<std::uint32_t>(state.range(0)),
       h = static_cast<std::uint32_t>(state.range(1));
  const auto& f = frames(w, h);
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto enc = vx_capture::video::H264Encoder::create(w, h, 30);
    if (!enc) {
      state.SkipWithError(enc.error().display().c_str());
      return;
    }
    for (int i = 0; i < kFramesPerRun; ++i) {
      // Timestamps step by 33, close to 1000 / 30.
      auto s = enc->encode(f[i % f.size()], static_cast<std::uint64_t>(i) * 33);
      if (!s) {
        state.SkipWithError(s.error().display().c_str());
        return;
      }
      // A successful encode can still hold no sample; that frame counts towards the rate all the
      // same.
      benchmark::DoNotOptimize(s->has_value());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerRun);
  g_fps["ours"][size_name(state)] = double(state.iterations() * kFramesPerRun) / seconds;
}

// One ffmpeg run over kFramesPerRun frames piped in on standard input; false on failure.
bool run_x264(const std::string& ffmpeg, std::uint32_t w, std::uint32_t h,
              const std::vector<RgbaImage>& f) {
  int pipe_fds[2];
  // Close-on-exec keeps the write end out of ffmpeg, which would otherwise hold its own input open
  // and never see its end. The dup2 below gives the child a standard input without that flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  vx::UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  std::string size = std::to_string(w) + "x" + std::to_string(h);
  std::vector<std::string> args = {ffmpeg,   "-v",   "error", "-f",      "rawvideo", "-pix_fmt",
                                   "rgba",   "-s",   size,    "-r",      "30",       "-i",
                                   "pipe:0", "-an",  "-c:v",  "libx264", "-preset",  "ultrafast",
                                   "-f",     "null", "-"};
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, read_end.get(), 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With our copy closed, ffmpeg holds the only read end, so if it exits early the next write
  // fails instead of blocking on a full pipe.
  read_end.reset();
  if (rc != 0) return false;
  bool ok = true;
  for (int i = 0; i < kFramesPerRun && ok; ++i) {
    auto bytes = f[i % f.size()].bytes();
    ok = vx::write_all(write_end.get(), bytes.data(), bytes.size()) == 0;
  }
  // Closing the pipe marks the end of the input; waiting first would deadlock, with ffmpeg still
  // expecting frames.
  write_end.reset();
  int status = 0;
  // Tries again when a signal interrupts the wait. The child is reaped even after a failed write.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_X264Ultrafast(benchmark::State& state) {
  auto w = static_cast<std::uint32_t>(state.range(0)),
       h = static_cast<std::uint32_t>(state.range(1));
  auto ffmpeg = vx_bench::find_program("ffmpeg");
  if (!ffmpeg) {
    state.SkipWithError("ffmpeg not found on PATH");
    return;
  }
  const auto& f = frames(w, h);
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!run_x264(*ffmpeg, w, h, f)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    // Includes process start and the pipe transfer, about 995 MB per run at 3840x2160.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerRun);
  g_fps["x264"][size_name(state)] = double(state.iterations() * kFramesPerRun) / seconds;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160});
}

BENCHMARK(BM_ConvertI420)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time, because CPU time of this process would miss work done in other threads or, below, in
// ffmpeg.
BENCHMARK(BM_EncodeOurs)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_X264Ultrafast)
    ->Apply(sizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

// SIGPIPE is ignored so that writing to an ffmpeg that has quit returns an error, which run_x264
// reports, rather than ending the process.
int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [size, ours] : g_fps["ours"]) {
    // A benchmark that was filtered out or failed reads as 0 here, which is why the ratio below is
    // guarded.
    double convert = g_fps["convert"][size];
    double x264 = g_fps["x264"][size];
    std::printf("%s: convert %.1f fps, ours (convert + OpenH264) %.1f fps, x264 ultrafast %.1f fps",
                size.c_str(), convert, ours, x264);
    if (x264 > 0) std::printf(", ours / x264 = %.2f", ours / x264);
    std::printf("\n");
  }
  return 0;
}
