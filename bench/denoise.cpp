// Noise reduction of a whole microphone track: 48 kHz stereo speech-like bursts over a noise
// floor with mains hum, 6 minutes and one hour (10x). There is no peer doing the same filter
// and gate, so the figure beside ours is a plain pass that only copies the samples to float
// and back (the least any whole-track pass costs); compare the two rows' times. The memory the
// reduction holds at once is reported as a counter: the 16-bit track plus its float copy
// plus three floats per 10 ms block.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "base/num.hpp"
#include "capture/video/denoise.hpp"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kChannels = 2;

std::vector<std::int16_t> track(std::int64_t seconds) {
  std::vector<std::int16_t> s(std::size_t(seconds) * kRate * kChannels);
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> noise(-60, 60);
  for (std::size_t f = 0; f < s.size() / kChannels; ++f) {
    const double t = double(f) / kRate;
    // Half a second of a voiced tone in every 1.5 s, over hum and noise.
    const bool voiced = std::fmod(t, 1.5) < 0.5;
    const double v = 300 * std::sin(2 * std::numbers::pi * 50 * t) +
                     (voiced ? 6000 * std::sin(2 * std::numbers::pi * 220 * t) : 0);
    for (std::size_t c = 0; c < kChannels; ++c)
      s[f * kChannels + c] = std::int16_t(std::lround(v) + noise(rng));
  }
  return s;
}

void BM_Denoise(benchmark::State& state) {
  const auto input = track(state.range(0));
  std::vector<std::int16_t> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = input;
    state.ResumeTiming();
    vx_capture::video::denoise::denoise_pcm(work, kChannels, kRate);
    benchmark::DoNotOptimize(work.data());
  }
  const double samples = double(input.size());
  const double blocks = std::ceil(samples / kChannels / 480);
  state.counters["held_MB"] = (samples * 2 + samples * 4 + blocks * 12) / 1e6;
  state.SetItemsProcessed(state.iterations() * std::int64_t(input.size()));
}

void BM_CopyPass(benchmark::State& state) {
  const auto input = track(state.range(0));
  std::vector<std::int16_t> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = input;
    state.ResumeTiming();
    std::vector<float> x(work.begin(), work.end());
    for (std::size_t i = 0; i < x.size(); ++i) work[i] = vx::sat_round<std::int16_t>(x[i] * 0.5f);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(input.size()));
}

BENCHMARK(BM_Denoise)->Arg(360)->Arg(3600)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CopyPass)->Arg(360)->Arg(3600)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
