// Noise reduction on synthetic tracks: the high-pass cuts hum and passes the speech band, the
// gate zeroes quiet stretches and opens with look-ahead, hold, attack and release around loud
// ones; and the WAV round trip that rewrites a track.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "capture/video/denoise.hpp"
#include "capture/video/wav.hpp"
#include "support/tools.hpp"

namespace vx_capture::video::denoise {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 480;

std::vector<std::int16_t> tone(std::size_t frames, double hz, double amplitude) {
  std::vector<std::int16_t> s(frames);
  for (std::size_t i = 0; i < frames; ++i)
    s[i] = std::int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate)));
  return s;
}

double rms(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end) {
  double sum = 0;
  for (std::size_t i = begin; i < end; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(end - begin));
}

TEST(Denoise, BlockLengthIsAHundredthOfASecondAtLeastOneFrame) {
  struct Case {
    std::uint32_t rate, frames;
  } cases[] = {{44100, 441}, {48000, 480}, {8000, 80}, {99, 1}, {1, 1}, {0, 1}};
  for (auto c : cases) EXPECT_EQ(block_frames(c.rate), c.frames) << c.rate;
}

// A tone burst over a faint noise floor: the gate opens for it, so what is left is the
// high-pass filter's response.
TEST(Denoise, HumIsCutAndSpeechBandTonesPass) {
  struct Case {
    double hz, lo, hi;
  } cases[] = {
      {20, 0.0, 0.08}, {50, 0.30, 0.42}, {300, 0.97, 1.01}, {1000, 0.98, 1.01}, {3000, 0.98, 1.01}};
  for (auto c : cases) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-40, 40);
    std::vector<std::int16_t> in(3 * kRate);
    auto burst = tone(kRate, c.hz, 8000);
    for (std::size_t i = 0; i < in.size(); ++i) {
      int v = noise(rng);
      if (i >= kRate && i < 2 * kRate) v += burst[i - kRate];
      in[i] = std::int16_t(v);
    }
    auto out = in;
    denoise_pcm(out, 1, kRate);
    // The second half of the burst, after the filter has settled.
    double ratio = rms(out, kRate * 3 / 2, 2 * kRate) / rms(in, kRate * 3 / 2, 2 * kRate);
    EXPECT_GE(ratio, c.lo) << c.hz << " Hz";
    EXPECT_LE(ratio, c.hi) << c.hz << " Hz";
  }
}

TEST(Denoise, QuietTracksUnderTheGateBecomeSilence) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> small(-5, 5);
  std::vector<std::int16_t> noise(2 * kRate), hum = tone(2 * kRate, 50, 5);
  for (auto& s : noise) s = std::int16_t(small(rng));
  std::vector<std::int16_t> silence(2 * kRate, 0);
  for (const std::vector<std::int16_t>* track : {&silence, &noise, &hum}) {
    for (std::uint16_t channels : {1, 2}) {
      auto out = *track;
      denoise_pcm(out, channels, kRate);
      for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    }
  }
}

// A steady 1 kHz tone with a 50 ms loud stretch at blocks 100..104: the per-block gain is
// closed before it, opening one block ahead, open through the nine blocks of hold and then
// released with the 80 ms time constant.
TEST(Denoise, GateOpensAheadHoldsAndReleases) {
  auto in = tone(3 * kRate, 1000, 200);
  auto loud = tone(3 * kRate, 1000, 10000);
  for (std::size_t i = 100 * kBlock; i < 105 * kBlock; ++i) in[i] = loud[i];
  auto out = in;
  denoise_pcm(out, 1, kRate);
  auto gain = [&](std::size_t block) {
    return rms(out, block * kBlock, (block + 1) * kBlock) /
           rms(in, block * kBlock, (block + 1) * kBlock);
  };
  struct Case {
    std::size_t block;
    double lo, hi;
  } cases[] = {
      {50, 0.060, 0.067}, {98, 0.060, 0.067}, {99, 0.45, 0.9},     {100, 0.95, 1.01},
      {104, 0.99, 1.01},  {110, 0.99, 1.01},  {113, 0.99, 1.01},   {114, 0.90, 0.97},
      {115, 0.78, 0.90},  {144, 0.065, 0.11}, {250, 0.060, 0.067},
  };
  for (auto c : cases) {
    EXPECT_GE(gain(c.block), c.lo) << "block " << c.block;
    EXPECT_LE(gain(c.block), c.hi) << "block " << c.block;
  }
}

TEST(Denoise, DegenerateInputIsLeftAsItIs) {
  auto t = tone(1000, 1000, 3000);
  struct Case {
    std::vector<std::int16_t> samples;
    std::uint16_t channels;
    std::uint32_t rate;
  } cases[] = {{t, 1, 0}, {{}, 1, kRate}, {{1200}, 2, kRate}, {{5, 6, 7}, 4, kRate}};
  for (auto& c : cases) {
    auto out = c.samples;
    denoise_pcm(out, c.channels, c.rate);
    EXPECT_EQ(out, c.samples);
  }
  auto mono = t, zero_channels = t;
  denoise_pcm(mono, 1, kRate);
  denoise_pcm(zero_channels, 0, kRate);
  EXPECT_EQ(zero_channels, mono);
  EXPECT_NE(mono, t);
}

TEST(Denoise, LoneSampleAfterTheLastWholeFrameIsKept) {
  auto in = tone(2 * 4801 + 1, 1000, 3000);
  in.back() = 12345;
  auto out = in;
  denoise_pcm(out, 2, kRate);
  EXPECT_EQ(out.back(), 12345);
  EXPECT_NE(out[out.size() - 2], in[out.size() - 2]);
}

// A full-scale square wave: the filter overshoots at every edge and the result is clamped,
// never wrapped round.
TEST(Denoise, OvershootIsClampedToTheSampleRange) {
  std::vector<std::int16_t> in(kRate);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = (i / 960) % 2 ? std::int16_t(-32768) : std::int16_t(32767);
  auto out = in;
  denoise_pcm(out, 1, kRate);
  for (std::size_t edge = 960 * 10; edge < in.size(); edge += 960) {
    EXPECT_EQ(out[edge + 1], in[edge + 1] > 0 ? 32767 : -32768) << edge;
  }
}

TEST(Denoise, DcOffsetIsRemovedInOpenStretches) {
  auto in = tone(3 * kRate, 1000, 3000);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = std::int16_t((i >= kRate && i < 2 * kRate ? in[i] : 0) + 6000);
  auto out = in;
  denoise_pcm(out, 1, kRate);
  double mean = 0;
  for (std::size_t i = kRate * 3 / 2; i < 2 * kRate; ++i) mean += out[i];
  mean /= kRate / 2;
  EXPECT_LT(std::abs(mean), 20.0);
  EXPECT_GT(rms(out, kRate * 3 / 2, 2 * kRate), 2000.0);
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A header with the given format tag and bits, then `data` bytes of a ramp.
std::vector<std::uint8_t> wav_bytes(std::uint16_t tag, std::uint16_t bits, std::uint32_t data) {
  auto h = wav::pcm16_header(1, kRate, data);
  h[20] = std::uint8_t(tag);
  h[34] = std::uint8_t(bits);
  for (std::uint32_t i = 0; i < data; ++i) h.push_back(std::uint8_t(i * 37));
  return h;
}

TEST(DenoiseWav, FilesThatAreNot16BitIntegersStayByteForByte) {
  vx_test::ScratchDir dir;
  struct Case {
    std::uint16_t tag, bits;
  } cases[] = {{3, 32}, {1, 24}, {1, 8}, {1, 32}};
  for (auto c : cases) {
    auto path = dir / "track.wav";
    auto bytes = wav_bytes(c.tag, c.bits, 4800 * 4);
    write_file(path, bytes);
    ASSERT_TRUE(denoise_wav(path)) << c.tag << "/" << c.bits;
    EXPECT_EQ(vx_test::read_bytes(path), bytes) << c.tag << "/" << c.bits;
  }
}

TEST(DenoiseWav, RewritesTheSamplesAsDenoisePcmGivesThem) {
  vx_test::ScratchDir dir;
  auto path = dir / "mic.wav";
  auto samples = tone(2 * kRate, 50, 6000);
  {
    auto w = wav::Writer::create(path, 2, kRate);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write(samples));
    ASSERT_TRUE(w->finalize());
  }
  ASSERT_TRUE(denoise_wav(path));
  auto expected = samples;
  denoise_pcm(expected, 2, kRate);
  auto bytes = vx_test::read_bytes(path);
  auto info = wav::parse(bytes);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->channels, 2);
  EXPECT_EQ(info->sample_rate, kRate);
  EXPECT_EQ(wav::pcm16_samples(bytes, *info), expected);
  EXPECT_EQ(bytes.size(), wav::kHeaderBytes + samples.size() * 2);
}

TEST(DenoiseWav, UnreadableFilesAreErrorsAndStayAsTheyWere) {
  vx_test::ScratchDir dir;
  EXPECT_FALSE(denoise_wav(dir / "missing.wav"));
  auto path = dir / "text.wav";
  std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  write_file(path, text);
  EXPECT_FALSE(denoise_wav(path));
  EXPECT_EQ(vx_test::read_bytes(path), text);
}

}  // namespace
}  // namespace vx_capture::video::denoise
