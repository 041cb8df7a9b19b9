// Mixing recorded audio tracks: the soft clip of the summed samples, the linear resample of a
// 44.1 kHz track against a 48 kHz one, mono tracks feeding both channels, and the streaming
// WAV reader on files cut short.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/fs.hpp"
#include "capture/video/recorder/mix.hpp"
#include "capture/video/wav.hpp"
#include "support/tools.hpp"

namespace vx_capture::video::recorder {
namespace {

void write_wav(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t rate,
               const std::vector<std::int16_t>& samples) {
  auto writer = wav::Writer::create(path, channels, rate);
  ASSERT_TRUE(writer) << writer.error().display();
  ASSERT_TRUE(writer->write(samples));
  ASSERT_TRUE(writer->finalize());
}

struct Decoded {
  wav::Info info;
  std::vector<std::int16_t> samples;
};

Decoded read_wav(const std::filesystem::path& path) {
  auto bytes = vx_test::read_bytes(path);
  auto info = wav::parse(bytes);
  EXPECT_TRUE(info) << info.error().display();
  if (!info) return {};
  return {*info, wav::pcm16_samples(bytes, *info)};
}

TEST(RecorderMix, SoftClipTable) {
  struct Case {
    float sum;
    std::int16_t out;
  };
  // Below 0.8 of full scale the sum passes through; above it tanh bends it under full scale.
  const Case cases[] = {
      {0, 0},         {1, 1},           {-1, -1},       {16384, 16384},   {26000, 25999},
      {27000, 26995}, {30000, 29628},   {32767, 31204}, {-32768, -31205}, {40000, 32575},
      {65534, 32767}, {-65534, -32767}, {1e9f, 32767},  {-1e9f, -32767},
  };
  for (const Case& c : cases) EXPECT_EQ(soft_clip(c.sum), c.out) << "sum " << c.sum;
}

TEST(RecorderMix, ResamplesMonoTrackAgainstStereoAtHighestRate) {
  vx_test::ScratchDir dir;
  // 480 frames of 48 kHz stereo, constant +1000 left and -1000 right.
  std::vector<std::int16_t> stereo;
  for (int i = 0; i < 480; ++i) stereo.insert(stereo.end(), {1000, -1000});
  write_wav(dir / "a.wav", 2, 48000, stereo);
  // 400 frames of a 44.1 kHz mono ramp: linear interpolation reproduces it exactly.
  std::vector<std::int16_t> ramp;
  for (int i = 0; i < 400; ++i) ramp.push_back(std::int16_t(i * 20));
  write_wav(dir / "b.wav", 1, 44100, ramp);

  const Track tracks[] = {{"microphone", dir / "a.wav", 480, 48000, 2},
                          {"system audio", dir / "b.wav", 400, 44100, 1}};
  auto mixed = mix_tracks(tracks, dir / "mix.wav");
  ASSERT_TRUE(mixed) << mixed.error().display();
  EXPECT_EQ(mixed->sample_rate, 48000u);
  EXPECT_EQ(mixed->channels, 2);

  Decoded out = read_wav(dir / "mix.wav");
  EXPECT_EQ(out.info.sample_rate, 48000u);
  EXPECT_EQ(out.info.channels, 2);
  // As long as the longer track; the ramp lasts ceil(400 / 0.91875) = 436 output frames.
  ASSERT_EQ(out.samples.size(), 480u * 2);
  const double step = 44100.0 / 48000.0;
  for (int k = 0; k < 480; ++k) {
    // Past its last frame the ramp holds that frame's value until it ends.
    double source = std::min(k * step, 399.0);
    double ramp_value = k < 436 ? 20.0 * source : 0.0;
    EXPECT_NEAR(out.samples[2 * k], 1000 + ramp_value, 1.0) << "frame " << k;
    EXPECT_NEAR(out.samples[2 * k + 1], -1000 + ramp_value, 1.0) << "frame " << k;
  }
}

TEST(RecorderMix, MonoTracksGiveMonoAndFullScaleSumsDoNotWrap) {
  vx_test::ScratchDir dir;
  std::vector<std::int16_t> loud(100, 32767);
  write_wav(dir / "a.wav", 1, 16000, loud);
  write_wav(dir / "b.wav", 1, 16000, std::vector<std::int16_t>(50, 32767));
  const Track tracks[] = {{"microphone", dir / "a.wav", 100, 16000, 1},
                          {"system audio", dir / "b.wav", 50, 16000, 1}};
  auto mixed = mix_tracks(tracks, dir / "mix.wav");
  ASSERT_TRUE(mixed) << mixed.error().display();
  Decoded out = read_wav(dir / "mix.wav");
  EXPECT_EQ(out.info.channels, 1);
  ASSERT_EQ(out.samples.size(), 100u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(out.samples[i], 32767) << i;
  for (int i = 50; i < 100; ++i) EXPECT_EQ(out.samples[i], 31204) << i;
}

TEST(RecorderMix, EmptyTrackContributesNothingAndMissingTrackFails) {
  vx_test::ScratchDir dir;
  write_wav(dir / "a.wav", 2, 48000, {});
  write_wav(dir / "b.wav", 1, 48000, {100, 200, 300});
  const Track tracks[] = {{"microphone", dir / "a.wav", 0, 48000, 2},
                          {"system audio", dir / "b.wav", 3, 48000, 1}};
  ASSERT_TRUE(mix_tracks(tracks, dir / "mix.wav"));
  Decoded out = read_wav(dir / "mix.wav");
  EXPECT_EQ(out.samples, (std::vector<std::int16_t>{100, 100, 200, 200, 300, 300}));

  const Track missing[] = {{"microphone", dir / "none.wav", 10, 48000, 2},
                           {"system audio", dir / "b.wav", 3, 48000, 1}};
  auto failed = mix_tracks(missing, dir / "mix2.wav");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().display().find("opening " + (dir / "none.wav").string()),
            std::string::npos)
      << failed.error().display();
}

TEST(RecorderMix, WavSourceStopsWhereTheFileIsCutAndRefusesFloat) {
  vx_test::ScratchDir dir;
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 300000; ++i) samples.push_back(std::int16_t(i % 30000 - 15000));
  write_wav(dir / "long.wav", 2, 48000, samples);
  // Cut the file in the middle of a sample: the header still declares all of it.
  std::filesystem::resize_file(dir / "long.wav", wav::kHeaderBytes + 2 * 200001 + 1);
  auto source = WavSource::open(dir / "long.wav");
  ASSERT_TRUE(source) << source.error().display();
  EXPECT_EQ(source->channels(), 2);
  EXPECT_EQ(source->sample_rate(), 48000u);
  std::vector<std::int16_t> all;
  std::vector<std::int16_t> buffer(7777);
  while (true) {
    auto got = source->read(buffer);
    ASSERT_TRUE(got);
    if (*got == 0) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(*got));
  }
  ASSERT_EQ(all.size(), 200001u);
  EXPECT_TRUE(std::equal(all.begin(), all.end(), samples.begin()));

  auto header = wav::pcm16_header(1, 8000, 0);
  header[20] = 3;  // IEEE float
  header[34] = 32;
  ASSERT_TRUE(vx::fs::write_atomic(dir / "float.wav", header, vx::fs::kPrivateFileMode));
  EXPECT_FALSE(WavSource::open(dir / "float.wav"));
}

}  // namespace
}  // namespace vx_capture::video::recorder
