/*
 * Quiets steady background noise in 16-bit audio by filtering out low rumble and then turning the
 * gain down wherever the signal stays near its local noise floor. denoise_wav loads a file, passes
 * its samples to denoise_pcm and writes them back. Inside denoise_pcm the passes depend on each
 * other in order: filtered samples give block levels, levels give floors, both give a target gain
 * per block, and the targets are smoothed into a gain per frame. Levels are measured after the
 * filter, so rumble cannot hold the gate open.
 */
#include "capture/video/denoise.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/fd.hpp"
#include "base/fs.hpp"
#include "base/num.hpp"
#include "capture/video/wav.hpp"

namespace vx_capture::video::denoise {
namespace {

constexpr float kAngularCorner = 502.65485f;  // 2 pi 80 Hz
constexpr float kTwoQ = 1.4142135f;           // 2 / sqrt(2)
// Keeps log10 away from zero: a digitally silent block comes out at about -120 dB.
constexpr float kLevelFloor = 0.001f;
// Equals 1 / 32768 squared, so block levels are in dB relative to full scale.
constexpr float kInvFullScalePower = 1.0f / 1073741824.0f;  // 2^-30
// Reach, segment and hold are counted in gate blocks of about 10 ms: 150 is about 1.5 s on each
// side.
constexpr std::size_t kFloorReach = 150;
constexpr float kFloorPercentile = 0.15f;
constexpr std::size_t kFloorSegment = 75;
constexpr float kOpenAboveFloorDb = 9.0f;
constexpr int kHoldBlocks = 10;
constexpr float kOpenGain = 1.0f;
constexpr float kAttackSeconds = 0.004f;
constexpr float kReleaseSeconds = 0.08f;
// Reading the whole track at once: the largest WAV file a 32-bit header can describe.
constexpr std::uint64_t kMaxWavBytes = (std::uint64_t(1) << 32) + 4096;

// Runs a second-order recursive filter over one channel at a time. The last two inputs and outputs
// are kept in locals, which is what allows each sample to be overwritten in place. The
// coefficients are already divided by a0.
void high_pass(std::vector<float>& x, std::size_t frames, std::size_t channels,
               std::uint32_t sample_rate) {
  const float w = kAngularCorner / float(sample_rate);
  const float cw = std::cos(w);
  const float alpha = std::sin(w) / kTwoQ;
  const float a0 = 1.0f + alpha;
  const float b0 = (1.0f + cw) / 2.0f / a0;
  const float b2 = b0;
  const float b1 = -(1.0f + cw) / a0;
  const float a1 = -2.0f * cw / a0;
  const float a2 = (1.0f - alpha) / a0;
  for (std::size_t c = 0; c < channels; ++c) {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t f = 0; f < frames; ++f) {
      float& s = x[f * channels + c];
      const float in = s;
      const float y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = in;
      y2 = y1;
      y1 = y;
      s = y;
    }
  }
}

}  // namespace

std::uint32_t block_frames(std::uint32_t sample_rate) {
  return std::max<std::uint32_t>(1, vx::sat_cast<std::uint32_t>(float(sample_rate) * 0.01f));
}

void denoise_pcm(std::span<std::int16_t> samples, std::uint16_t channel_count,
                 std::uint32_t sample_rate) {
  const std::size_t channels = std::max<std::size_t>(channel_count, 1);
  if (sample_rate == 0 || samples.size() < channels) return;
  const std::size_t frames = samples.size() / channels;
  const std::size_t used = frames * channels;

  std::vector<float> x(used);
  for (std::size_t i = 0; i < used; ++i) x[i] = float(samples[i]);
  high_pass(x, frames, channels, sample_rate);

  const std::size_t bf = block_frames(sample_rate);
  // Rounds up so a short last block is gated too: 1000 frames at 48000 Hz make 3 blocks, the last
  // of 40 frames. No block is empty, so the mean below never divides by zero.
  const std::size_t blocks = (frames + bf - 1) / bf;
  std::vector<float> level(blocks);
  for (std::size_t m = 0; m < blocks; ++m) {
    const std::size_t begin = m * bf * channels;
    const std::size_t end = std::min(frames, (m + 1) * bf) * channels;
    float sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += x[i] * x[i];
    const float mean = sum / float(end - begin);
    level[m] = 10.0f * std::log10(std::max(mean, kLevelFloor) * kInvFullScalePower);
  }

  std::vector<float> floor(blocks);
  std::vector<float> window;
  window.reserve(2 * kFloorReach);
  // Each run of 75 blocks shares one floor, taken from the levels around the run's first block.
  // For s = 300 in a long track the window is blocks 150 to 449; near either end of the track it
  // is shorter, but it always contains block s.
  for (std::size_t s = 0; s < blocks; s += kFloorSegment) {
    const std::size_t lo = s > kFloorReach ? s - kFloorReach : 0;
    const std::size_t hi = std::min(blocks, s + kFloorReach);
    window.assign(level.begin() + std::ptrdiff_t(lo), level.begin() + std::ptrdiff_t(hi));
    // strong_order is a total order even for NaN, where a plain less-than would break what sort
    // requires.
    std::ranges::sort(window, [](float a, float b) {
      return std::strong_order(a, b) == std::strong_ordering::less;
    });
    // A full window of 300 levels gives index 45, a value low enough to reflect the pauses between
    // sounds.
    const auto index = vx::sat_cast<std::size_t>(float(window.size()) * kFloorPercentile);
    const float value = window[std::min(index, window.size() - 1)];
    std::fill(floor.begin() + std::ptrdiff_t(s),
              floor.begin() + std::ptrdiff_t(std::min(blocks, s + kFloorSegment)), value);
  }

  std::vector<float> target(blocks, kClosedGain);
  int hold = 0;
  for (std::size_t m = 0; m < blocks; ++m) {
    // The hold includes the block that triggers it, so one loud block opens itself and the next
    // nine; another loud block restarts the count.
    if (level[m] > floor[m] + kOpenAboveFloorDb) hold = kHoldBlocks;
    if (hold != 0) {
      target[m] = kOpenGain;
      --hold;
    }
  }
  // Opens the block before each open one, so the gain starts rising ahead of the sound. The loop
  // must go upwards: going down, each newly opened block would open its predecessor and spread
  // back to the start.
  for (std::size_t m = 1; m < blocks; ++m)
    if (target[m] == kOpenGain) target[m - 1] = kOpenGain;

  // Smoothing factors per frame: after 4 ms of attack or 80 ms of release, about 37% of the gap to
  // the target remains.
  const float attack = std::exp(-1.0f / (float(sample_rate) * kAttackSeconds));
  const float release = std::exp(-1.0f / (float(sample_rate) * kReleaseSeconds));
  float g = kClosedGain;
  for (std::size_t f = 0; f < frames; ++f) {
    const float t = target[f / bf];
    const float c = t > g ? attack : release;
    // The gain advances once per frame and is shared by its channels, which keeps the stereo
    // balance unchanged.
    g = g + (1.0f - c) * (t - g);
    for (std::size_t ch = 0; ch < channels; ++ch) {
      const std::size_t i = f * channels + ch;
      samples[i] = vx::sat_round<std::int16_t>(x[i] * g);
    }
  }
}

vx::Status denoise_wav(const std::filesystem::path& path) {
  std::vector<std::int16_t> samples;
  wav::Info info;
  {
    // The raw file bytes live only in this scope, so they are freed before denoise_pcm allocates
    // its float copy.
    auto bytes = VX_TRY(vx::fs::read_file(path, kMaxWavBytes));
    info = VX_TRY(wav::parse(bytes));
    if (info.kind != wav::SampleKind::integer || info.bits_per_sample != 16) return {};
    samples = wav::pcm16_samples(bytes, info);
  }
  denoise_pcm(samples, info.channels, info.sample_rate);
  return vx::fs::write_atomic(
      path,
      [&](int fd) -> vx::Status {
        auto header = wav::pcm16_header(info.channels, info.sample_rate, samples.size() * 2);
        if (int err = vx::write_all(fd, header.data(), header.size()))
          return vx::fail(vx::errno_text(err));
        std::vector<std::uint8_t> chunk;
        constexpr std::size_t kChunkSamples = 1 << 15;
        for (std::size_t i = 0; i < samples.size(); i += kChunkSamples) {
          const std::size_t n = std::min(kChunkSamples, samples.size() - i);
          chunk.resize(n * 2);
          // Bytes are split by hand, low byte first, because WAV data is little-endian whatever
          // the host is.
          for (std::size_t k = 0; k < n; ++k) {
            auto u = std::uint16_t(samples[i + k]);
            chunk[2 * k] = std::uint8_t(u);
            chunk[2 * k + 1] = std::uint8_t(u >> 8);
          }
          if (int err = vx::write_all(fd, chunk.data(), chunk.size()))
            return vx::fail(vx::errno_text(err));
        }
        return {};
      },
      vx::fs::kPrivateFileMode);
}

}  // namespace vx_capture::video::denoise
