// Noise reduction of a recorded microphone track as the recorder runs it, file to file: 48 kHz
// stereo speech-like bursts over hum and noise, 6 minutes and one hour (10x). The peer is
// ffmpeg's plain biquad high-pass at the same 80 Hz over the same WAV, which reads and writes
// as much and filters once without the gate. Each row reports the peak resident memory of the
// process that did the work (ours: this benchmark process while it ran); ours holds the whole
// track (16-bit samples and a float copy).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "medians.hpp"
#include "peer_tools.hpp"

#include "capture/video/denoise.hpp"
#include "capture/video/wav.hpp"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kChannels = 2;

// A private folder for the tracks, removed at exit.
struct Folder {
  stdfs::path path;
  Folder() {
    std::string pattern = (stdfs::temp_directory_path() / "vx-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    if (!path.empty()) stdfs::remove_all(path, ignored);
  }
};

const stdfs::path& folder() {
  static Folder f;
  return f.path;
}

// The track of `seconds`, written once in pieces so that making it holds little memory.
stdfs::path track(std::int64_t seconds) {
  const stdfs::path path = folder() / ("track-" + std::to_string(seconds) + ".wav");
  if (stdfs::exists(path)) return path;
  auto writer = vx_capture::video::wav::Writer::create(path, kChannels, kRate);
  if (!writer) return {};
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> noise(-60, 60);
  std::vector<std::int16_t> piece;
  for (std::int64_t s = 0; s < seconds; ++s) {
    piece.clear();
    for (std::uint32_t i = 0; i < kRate; ++i) {
      const double t = double(s) + double(i) / kRate;
      // Half a second of a voiced tone in every 1.5 s, over hum and noise.
      const bool voiced = std::fmod(t, 1.5) < 0.5;
      const double v = 300 * std::sin(2 * std::numbers::pi * 50 * t) +
                       (voiced ? 6000 * std::sin(2 * std::numbers::pi * 220 * t) : 0);
      for (std::uint16_t c = 0; c < kChannels; ++c)
        piece.push_back(std::int16_t(std::lround(v) + noise(rng)));
    }
    if (!writer->write(piece)) return {};
  }
  if (!writer->finalize()) return {};
  return path;
}

// The peak resident memory of this process since the last reset, in MB.
double peak_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) != 0) continue;
    const auto digits = line.find_first_of("0123456789");
    double kb = 0;
    if (digits != std::string::npos)
      std::from_chars(line.data() + digits, line.data() + line.size(), kb);
    return kb / 1024.0;
  }
  return 0;
}

// Starts the peak over from the memory in use now.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void prepare(benchmark::State& state, const stdfs::path& input, const stdfs::path& work) {
  state.PauseTiming();
  std::error_code ec;
  stdfs::remove(work, ec);
  stdfs::copy_file(input, work, ec);
  if (ec) state.SkipWithError("cannot copy the track");
  state.ResumeTiming();
}

void ours(benchmark::State& state, std::int64_t seconds) {
  const stdfs::path input = track(seconds);
  if (input.empty()) return state.SkipWithError("cannot write the track");
  const stdfs::path work = folder() / "ours.wav";
  double peak = 0;
  for (auto _ : state) {
    prepare(state, input, work);
    state.PauseTiming();
    reset_peak();
    state.ResumeTiming();
    if (!vx_capture::video::denoise::denoise_wav(work)) state.SkipWithError("denoise failed");
    peak = peak_mb();
  }
  state.counters["peak_MB"] = peak;
  state.counters["track_MB"] = double(stdfs::file_size(input)) / 1e6;
}

// Runs the program (no shell, output to /dev/null) and gives its peak resident memory in MB, or
// nothing when it fails. A spawned child starts out counting the memory its parent had at its
// peak, so that peak is reset first: the figure is then at most this process's present size
// above the child's own.
std::optional<double> run_measured(const std::string& program, std::vector<std::string> args) {
  reset_peak();
  const std::optional<rusage> usage = vx_bench::run_with_usage(program, std::move(args));
  if (!usage) return std::nullopt;
  return double(usage->ru_maxrss) / 1024.0;
}

void ffmpeg_highpass(benchmark::State& state, std::int64_t seconds) {
  const auto ffmpeg = vx_bench::find_program("ffmpeg");
  if (!ffmpeg) return state.SkipWithError("ffmpeg not installed");
  const stdfs::path input = track(seconds);
  if (input.empty()) return state.SkipWithError("cannot write the track");
  const stdfs::path out = folder() / "peer.wav";
  double peak = 0;
  for (auto _ : state) {
    std::error_code ec;
    stdfs::remove(out, ec);
    const auto measured =
        run_measured(*ffmpeg, {"-nostdin", "-v", "error", "-y", "-i", input.string(), "-af",
                               "highpass=f=80", out.string()});
    if (!measured) state.SkipWithError("ffmpeg failed");
    peak = measured.value_or(0);
  }
  state.counters["peak_MB"] = peak;
  state.counters["bench_MB"] = peak_mb();
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [label, seconds] : {std::pair{"6min", 360}, std::pair{"60min", 3600}}) {
    const std::int64_t s = seconds;
    benchmark::RegisterBenchmark((std::string("ours/") + label).c_str(),
                                 [s](benchmark::State& state) { ours(state, s); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark((std::string("ffmpeg_highpass/") + label).c_str(),
                                 [s](benchmark::State& state) { ffmpeg_highpass(state, s); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  vx_bench::RatioReporter reporter("ffmpeg_highpass/", "ffmpeg highpass");
  return vx_bench::run_with_medians(argc, argv, 1, reporter);
}
