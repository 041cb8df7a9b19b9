// The audio capture's buffer handling without a sound server: conversions, channel layout,
// paused buffers, lead-in silence, and the track writer's WAV files checked with ffprobe.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/video/audio_samples.hpp"
#include "capture/video/audio_track.hpp"
#include "capture/video/wav.hpp"
#include "support/tools.hpp"

namespace vx_capture::video::audio {
namespace {

// Floating-point input is scaled by 32768, cut toward zero and clamped, with NaN becoming 0:
// -0.99999 gives -32767.67 and so -32767, while 1.0 would give 32768 and is held at 32767.
// Unsigned input is first shifted down by its midpoint, so the 8-bit 255 becomes 127 * 256 =
// 32512. Wide integers keep their top 16 bits, which rounds down: -1 stays -1, but 65535 becomes
// 0.
TEST(AudioSamples, ConversionsToSigned16Bit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::int16_t got, want;
  } cases[] = {
      {to_i16(1.0f), 32767},
      {to_i16(-1.0f), -32768},
      {to_i16(0.5f), 16384},
      {to_i16(2.0f), 32767},
      {to_i16(-3.0f), -32768},
      {to_i16(nan), 0},
      {to_i16(-0.99999f), -32767},
      {to_i16(0.9999f), 32764},
      {to_i16(1.0), 32767},
      {to_i16(-1.0), -32768},
      {to_i16(0.25), 8192},
      {to_i16(double(nan)), 0},
      {to_i16(std::uint8_t(0)), -32768},
      {to_i16(std::uint8_t(128)), 0},
      {to_i16(std::uint8_t(255)), 32512},
      {to_i16(std::uint16_t(0)), -32768},
      {to_i16(std::uint16_t(65535)), 32767},
      {to_i16(std::int32_t(-1)), -1},
      {to_i16(std::int32_t(65535)), 0},
      {to_i16(std::int32_t(0x7fff0000)), 32767},
      {to_i16(std::uint32_t(2147483648u)), 0},
      {to_i16(std::uint32_t(0)), -32768},
      {to_i16(std::int8_t(-128)), -32768},
      {to_i16(std::int8_t(1)), 256},
      {to_i16(std::int16_t(-1234)), -1234},
  };
  // The conversions have already run while the table was built, so the index is the only way to
  // tell which row failed.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// The two lists together pin which formats pass: integers of 8, 16 and 32 bits and both float
// widths. A format that gains a conversion has to move from the second list to the first.
TEST(AudioSamples, FormatsWithoutConversionAreRefused) {
  for (auto f : {SampleFormat::I8, SampleFormat::I16, SampleFormat::I32, SampleFormat::U8,
                 SampleFormat::U16, SampleFormat::U32, SampleFormat::F32, SampleFormat::F64})
    EXPECT_TRUE(check_format(f)) << format_name(f);
  struct Case {
    SampleFormat format;
    const char* message;
  } cases[] = {{SampleFormat::I24, "unsupported audio sample format I24"},
               {SampleFormat::I64, "unsupported audio sample format I64"},
               {SampleFormat::U24, "unsupported audio sample format U24"},
               {SampleFormat::U64, "unsupported audio sample format U64"},
               {SampleFormat::DsdU8, "unsupported audio sample format DsdU8"},
               {SampleFormat::DsdU16, "unsupported audio sample format DsdU16"}};
  for (auto c : cases) {
    auto s = check_format(c.format);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().display(), c.message);
  }
}

// Samples are interleaved, so the device's channel count sets the step from frame to frame and the
// layout's output count sets how many samples are kept of each. With six channels and seven
// samples, the second frame holds only the 7, which fills both output channels.
TEST(AudioSamples, BuffersBecomeBlocksOfTheFileChannels) {
  struct Case {
    std::uint16_t device_channels;
    std::vector<std::int16_t> buffer, want;
  } cases[] = {
      // Six channels keep the first two.
      {6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 7, 8}},
      {1, {5, 6, 7}, {5, 6, 7}},
      {0, {5, 6, 7}, {5, 6, 7}},
      // A short last frame repeats its first sample for the channels it lacks.
      {2, {1, 2, 3}, {1, 2, 3, 3}},
      {6, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 7, 7}},
      {2, {}, {}},
  };
  for (auto& c : cases) {
    auto block = convert_buffer<std::int16_t>(c.buffer, channel_layout(c.device_channels), false);
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, c.want) << c.device_channels << " channels";
  }
  // A device that reports no channels is treated as mono, so the frame step is never zero.
  EXPECT_EQ(channel_layout(0).in_channels, 1);
  EXPECT_EQ(channel_layout(6).out_channels, 2);
  std::vector<float> f = {1.0f, -1.0f};
  EXPECT_EQ(*convert_buffer<float>(f, channel_layout(2), false),
            (std::vector<std::int16_t>{32767, -32768}));
  // The last argument is the paused flag: a paused buffer gives no block at all, which differs
  // from the empty block that an empty buffer gives.
  EXPECT_FALSE(convert_buffer<float>(f, channel_layout(2), true));
}

// The lead is the elapsed time less the block's own duration, since a block arrives only after it
// was recorded. For 24000 stereo samples at 48000 Hz the block lasts 12000 / 48000 = 0.25 s, so
// 0.75 s elapsed leaves 0.5 s, or 24000 frames. A lead of 2 s or more is dropped rather than
// shortened: 1.99 s gives 95520 frames, 2 s gives none.
TEST(AudioSamples, LeadInSilenceBeforeTheFirstBlock) {
  struct Case {
    double elapsed;
    std::size_t samples;
    std::uint16_t channels;
    std::uint32_t rate;
    bool paused;
    std::uint64_t want;
  } cases[] = {
      {0.75, 12000, 1, 48000, false, 24000}, {0.75, 24000, 2, 48000, false, 24000},
      {0.75, 12000, 1, 48000, true, 0},      {0.25, 12000, 1, 48000, false, 0},  // lead exactly 0
      {0.10, 12000, 1, 48000, false, 0},                                         // negative lead
      {2.25, 12000, 1, 48000, false, 0},                                         // lead exactly 2 s
      {2.24, 12000, 1, 48000, false, 95520}, {0.5, 441, 1, 44100, false, 21609},
  };
  for (auto c : cases)
    EXPECT_EQ(lead_in_frames(c.elapsed, c.samples, c.channels, c.rate, c.paused), c.want)
        << c.elapsed << "/" << c.samples;
  auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
  EXPECT_EQ(elapsed_seconds(t0, t0 + std::chrono::milliseconds(1500)), 1.5);
  // A block stamped before the recording's start counts as zero elapsed time, not a negative one.
  EXPECT_EQ(elapsed_seconds(t0, t0 - std::chrono::seconds(1)), 0.0);
}

struct Probe {
  std::string codec, rate, channels, duration;
};

// Fields that ffprobe does not print stay empty, so a failed probe shows up as a mismatch in the
// caller's comparisons.
Probe ffprobe(const std::filesystem::path& path) {
  // Without the section wrappers the output is plain key=value lines, which is what the loop below
  // splits.
  auto r =
      vx_test::run_on_path("ffprobe", {"-v", "error", "-show_entries",
                                       "stream=codec_name,sample_rate,channels:format=duration",
                                       "-of", "default=noprint_wrappers=1", path.string()});
  Probe p;
  std::size_t pos = 0;
  while (pos < r.out.size()) {
    auto end = r.out.find('\n', pos);
    auto line = r.out.substr(pos, end - pos);
    // A last line without a newline must end the loop here: npos + 1 wraps to 0 and would start
    // over from the first line.
    pos = end == std::string::npos ? r.out.size() : end + 1;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") p.codec = value;
    if (key == "sample_rate") p.rate = value;
    if (key == "channels") p.channels = value;
    if (key == "duration") p.duration = value;
  }
  return p;
}

TEST(AudioTrack, WritesLeadInBlocksAndDrainedBlocks) {
  vx_test::ScratchDir dir;
  auto path = dir / "mic.wav";
  auto track = TrackWriter::create(path, 2, 48000);
  ASSERT_TRUE(track);
  // Counts the clock calls. Only the first received block may ask for the lead-in; a second
  // request would put silence in the middle of the track.
  int asked = 0;
  auto clock = [&] {
    ++asked;
    return LeadInClock{0.75, false};
  };
  // 24000 samples in two channels are 12000 frames, or 0.25 s, so the clock's 0.75 s leaves 0.5 s
  // of silence: 24000 frames, or 48000 samples.
  std::vector<std::int16_t> block(24000, 1000);
  ASSERT_TRUE(track->write_received(block, clock));
  ASSERT_TRUE(track->write_received(block, clock));
  // An odd count in a stereo track: all nine samples reach the file, but the frame count below
  // includes only the four whole frames.
  ASSERT_TRUE(track->write_drained(std::vector<std::int16_t>(9, 7)));
  EXPECT_EQ(asked, 1);
  auto result = std::move(*track).finish();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->frames, 24000u + 12000 + 12000 + 4);
  EXPECT_EQ(result->channels, 2);
  EXPECT_EQ(result->sample_rate, 48000u);

  auto bytes = vx_test::read_bytes(path);
  ASSERT_EQ(bytes.size(), wav::kHeaderBytes + (48000 + 48000 + 9) * 2);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 44),
            wav::pcm16_header(2, 48000, (48000 + 48000 + 9) * 2));
  // Silence, then the first block's samples.
  EXPECT_EQ(bytes[44 + 48000 * 2 - 1], 0);
  // Samples are stored little-endian, so the low byte of 1000 comes first.
  EXPECT_EQ(bytes[44 + 48000 * 2], 1000 & 0xff);

  if (!vx_test::find_tool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  auto p = ffprobe(path);
  EXPECT_EQ(p.codec, "pcm_s16le");
  EXPECT_EQ(p.rate, "48000");
  EXPECT_EQ(p.channels, "2");
  // Only the leading digits are compared because the four drained frames add about 0.08 ms to the
  // second.
  EXPECT_EQ(p.duration.substr(0, 5), "1.000");
}

TEST(AudioTrack, StopBeforeAnyBlockGivesAnEmptyValidFile) {
  vx_test::ScratchDir dir;
  auto path = dir / "sys.wav";
  {
    // The inner scope destroys the track before the file is read back and before the same path is
    // tried again.
    auto track = TrackWriter::create(path, 1, 44100);
    ASSERT_TRUE(track);
    auto result = std::move(*track).finish();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->frames, 0u);
  }
  EXPECT_EQ(vx_test::read_bytes(path), wav::pcm16_header(1, 44100, 0));
  // The file exists now: a second capture does not write over it.
  auto again = TrackWriter::create(path, 1, 44100);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().contexts().back(), "creating " + path.string());
}

TEST(Wav, HeaderFields) {
  auto h = wav::pcm16_header(2, 44100, 1000);
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(h[at]) | std::uint32_t(h[at + 1]) << 8 | std::uint32_t(h[at + 2]) << 16 |
           std::uint32_t(h[at + 3]) << 24;
  };
  auto u16 = [&](std::size_t at) { return std::uint32_t(h[at]) | std::uint32_t(h[at + 1]) << 8; };
  ASSERT_EQ(h.size(), 44u);
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
  // The derived fields follow from two channels of 16 bits: a frame is 4 bytes, a second is 44100
  // * 4 = 176400 bytes, and the RIFF size is the 1000 data bytes plus the 36 header bytes that
  // follow it.
  struct Case {
    std::uint32_t got, want;
  } cases[] = {{u32(4), 1036},    {u32(16), 16}, {u16(20), 1},  {u16(22), 2},   {u32(24), 44100},
               {u32(28), 176400}, {u16(32), 4},  {u16(34), 16}, {u32(40), 1000}};
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].got, cases[i].want) << "field " << i;
  // 2^33 bytes do not fit the 32-bit size fields, and plain truncation would store a data size of
  // 0. Both sizes are held at the maximum instead; the AND of four bytes is 0xff only if each of
  // them is.
  auto huge = wav::pcm16_header(1, 8000, std::uint64_t(1) << 33);
  EXPECT_EQ(huge[40] & huge[41] & huge[42] & huge[43], 0xff);
  EXPECT_EQ(huge[4] & huge[5] & huge[6] & huge[7], 0xff);
}

// Nothing but the writer's destruction lies between the write and the read, so the sizes in the
// header must be right by then without an explicit finalize.
TEST(Wav, WriterReleasedWithoutFinalizeLeavesAValidFile) {
  vx_test::ScratchDir dir;
  auto path = dir / "a.wav";
  {
    auto w = wav::Writer::create(path, 1, 8000);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write(std::vector<std::int16_t>(100000, -2)));
  }
  auto bytes = vx_test::read_bytes(path);
  auto info = wav::parse(bytes);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->data_bytes, 200000u);
  EXPECT_EQ(wav::pcm16_samples(bytes, *info), std::vector<std::int16_t>(100000, -2));
}

TEST(Wav, ParseFindsFormatAndData) {
  auto base = wav::pcm16_header(2, 22050, 8);
  // Each data byte holds its own index, so the check on the second byte below proves that the data
  // offset is right, also where the extra chunk has moved it.
  for (int i = 0; i < 8; ++i) base.push_back(std::uint8_t(i));
  // A LIST chunk of odd size (with its pad byte) before the format chunk.
  const std::uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  auto with_list = base;
  // Offset 12 is just past the RIFF header, where the first chunk begins. The RIFF size is left as
  // it was, so parsing must not depend on it.
  with_list.insert(with_list.begin() + 12, std::begin(list), std::end(list));
  auto truncated = base;
  // Five of the eight data bytes remain, and the size is cut to whole 4-byte frames, hence the 4
  // expected below.
  truncated.resize(truncated.size() - 3);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::size_t data_bytes;
  } cases[] = {{"plain", base, true, 8},
               {"list chunk", with_list, true, 8},
               {"truncated data", truncated, true, 4},
               {"empty", {}, false, 0},
               {"no data", std::vector<std::uint8_t>(base.begin(), base.begin() + 36), false, 0},
               {"not riff", std::vector<std::uint8_t>(60, 'x'), false, 0}};
  for (auto& c : cases) {
    auto info = wav::parse(c.bytes);
    ASSERT_EQ(bool(info), c.ok) << c.name;
    if (!info) continue;
    EXPECT_EQ(info->channels, 2) << c.name;
    EXPECT_EQ(info->sample_rate, 22050u) << c.name;
    EXPECT_EQ(info->data_bytes, c.data_bytes) << c.name;
    EXPECT_EQ(c.bytes[info->data_offset + 1], 1) << c.name;
  }
}

}  // namespace
}  // namespace vx_capture::video::audio
