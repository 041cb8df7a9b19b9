// Finishing a recording: empty and failed tracks dropped, the AAC mux through the outside
// encoder, the ".mov" with PCM cut or padded to the video's length when the encoder is missing
// or fails, the mix of two tracks, the join error, and no temporary file left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/fd.hpp"
#include "base/fs.hpp"
#include "capture/video/mp4.hpp"
#include "capture/video/recorder/finish.hpp"
#include "capture/video/wav.hpp"
#include "recorder_support.hpp"
#include "support/tools.hpp"

namespace vx_capture::video::recorder {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  // Only the pointer is kept, and the destructor reads it again, so the name must outlive the
  // object; the tests pass string literals.
  const char* name_;
};

// A 440 Hz tone of `seconds` at the rate and channel count given.
audio::AudioResult write_tone(const std::filesystem::path& path, std::uint32_t rate,
                              std::uint16_t channels, double seconds) {
  auto writer = wav::Writer::create(path, channels, rate);
  EXPECT_TRUE(writer) << writer.error().display();
  auto frames = std::uint64_t(std::llround(seconds * rate));
  std::vector<std::int16_t> samples;
  for (std::uint64_t i = 0; i < frames; ++i) {
    auto v = std::int16_t(std::lround(8000 * std::sin(2 * M_PI * 440 * double(i) / rate)));
    // Channels are interleaved and carry the same value. A zero, as at i = 0 where the sine is 0,
    // is stored as 1, so that a test can take a zero in the finished file for added silence.
    for (std::uint16_t c = 0; c < channels; ++c) samples.push_back(v == 0 ? 1 : v);
  }
  EXPECT_TRUE(writer->write(samples));
  EXPECT_TRUE(writer->finalize());
  return {path, frames, rate, channels};
}

// The tests compare the whole set with the names they expect, so a leftover temporary file fails
// them just as a missing output does.
std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// One second of video at 30 fps.
FinishInput one_second(const std::filesystem::path& output) {
  std::vector<std::uint64_t> indices;
  for (std::uint64_t i = 0; i < 30; ++i) indices.push_back(i);
  // Filled by position, so the order of the fields matters. The empty braces leave both tracks and
  // the last error unset; a test sets what it needs.
  FinishInput input{testing::encode(output, indices, 30), {}, {}, {}, output, 30, false};
  EXPECT_TRUE(input.joined) << input.joined.error().display();
  return input;
}

// The output options drop section wrappers and keys, leaving bare values, one per line, such as
// "h264\naac\n" for two streams. A brand has four characters, so "qt" comes back padded with two
// spaces.
std::string probe(const std::filesystem::path& file, const std::string& entries) {
  auto r = vx_test::run_on_path("ffprobe", {"-v", "error", "-show_entries", entries, "-of",
                                            "default=nw=1:nk=1", file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// A failed parse is recorded and gives an empty Mp4File, so a caller must check for the audio
// track before using it.
Mp4File parse_file(const std::filesystem::path& path) {
  vx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd);
  auto parsed = mp4::parse(fd.get());
  EXPECT_TRUE(parsed) << parsed.error().display();
  return parsed ? std::move(*parsed) : Mp4File{};
}

// The PCM samples of the file's audio track, in order.
std::vector<std::int16_t> pcm_samples(const std::filesystem::path& path) {
  Mp4File file = parse_file(path);
  std::vector<std::int16_t> out;
  if (!file.audio || !file.audio->pcm) {
    ADD_FAILURE() << "no PCM track";
    return out;
  }
  auto bytes = vx_test::read_bytes(path);
  const PcmLayout& pcm = *file.audio->pcm;
  // Chunk offsets count from the start of the file. A chunk of 1000 stereo frames gives 2000
  // samples and covers 4000 bytes.
  for (const PcmChunk& chunk : pcm.chunks)
    for (std::uint64_t i = 0; i < std::uint64_t(chunk.frames) * pcm.channels; ++i) {
      const std::uint8_t* p = bytes.data() + chunk.offset + 2 * i;
      // Low byte first: 0x40, 0x1F gives 0x1F40, or 8000. The cast from uint16_t brings back the
      // sign, so 0xFF, 0xFF becomes -1.
      out.push_back(std::int16_t(std::uint16_t(p[0] | p[1] << 8)));
    }
  return out;
}

// The upper-case extension must select the QuickTime brand and still be kept as written in the
// path. Only the brand check depends on ffprobe.
TEST(RecorderFinish, VideoOnlyKeepsTheQuickTimeBrandOfACapitalMov) {
  vx_test::ScratchDir dir;
  FinishInput input = one_second(dir / "clip.MOV");
  auto result = finish_recording(std::move(input));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->path, dir / "clip.MOV");
  EXPECT_FALSE(result->has_audio);
  EXPECT_EQ(result->frames, 30u);
  EXPECT_EQ(result->duration, std::chrono::seconds(1));
  EXPECT_FLOAT_EQ(result->fps, 30.0f);
  EXPECT_EQ(result->width, 48u);
  EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"clip.MOV"}));
  if (vx_test::find_tool("ffprobe")) {
    EXPECT_EQ(probe(result->path, "format_tags=major_brand"), "qt  \n");
  }
}

// The two lengths lie on either side of the one-second video: 0.8 s must gain 9600 frames of
// silence and 1.2 s must lose 9600. The requested ".mp4" becomes ".mov" both times.
TEST(RecorderFinish, WithoutEncoderPcmIsCutOrPaddedToTheVideo) {
  ScopedEnv no_ffmpeg("VX_CAPTURE_NO_FFMPEG", "1");
  for (double seconds : {0.8, 1.2}) {
    vx_test::ScratchDir dir;
    FinishInput input = one_second(dir / "a.mp4");
    auto wav_path = temp_sibling_path(dir / "a.mp4", "wav");
    input.microphone = write_tone(wav_path, 48000, 2, seconds);
    auto result = finish_recording(std::move(input));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_TRUE(result->has_audio);
    EXPECT_EQ(result->path, dir / "a.mov");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"a.mov"})) << seconds;

    std::vector<std::int16_t> pcm = pcm_samples(result->path);
    ASSERT_EQ(pcm.size(), 48000u * 2) << seconds;
    // Counted in samples, not frames: 0.8 s gives 38400 * 2 = 76800 of 96000, while 1.2 s is
    // capped at 48000 * 2, so no silence is expected there.
    const std::size_t audible = std::min<std::size_t>(std::llround(seconds * 48000), 48000) * 2;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
      if (i < audible)
        ASSERT_NE(pcm[i], 0) << "sample " << i << " of " << seconds;
      else
        ASSERT_EQ(pcm[i], 0) << "sample " << i << " of " << seconds;
    }
    if (vx_test::find_tool("ffprobe")) {
      EXPECT_EQ(probe(result->path, "stream=codec_name"), "h264\npcm_s16le\n");
      EXPECT_EQ(probe(result->path, "format_tags=major_brand"), "qt  \n");
    }
  }
}

TEST(RecorderFinish, MuxesAacWithTheOutsideEncoder) {
  auto ffmpeg = vx_test::find_tool("ffmpeg");
  if (!ffmpeg || !vx_test::find_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  ScopedEnv use("VX_CAPTURE_FFMPEG", ffmpeg->string());
  vx_test::ScratchDir dir;
  FinishInput input = one_second(dir / "a.mp4");
  input.system_audio = write_tone(temp_sibling_path(dir / "a.mp4", "system.wav"), 44100, 1, 1.5);
  auto result = finish_recording(std::move(input));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_TRUE(result->has_audio);
  EXPECT_EQ(result->path, dir / "a.mp4");
  EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"a.mp4"}));
  EXPECT_EQ(probe(result->path, "stream=codec_name"), "h264\naac\n");
  // The audio is cut at the end of the video.
  std::string durations = probe(result->path, "stream=duration");
  // One duration per line, the video's first, in the order the codec check above expects.
  double video = std::stod(durations.substr(0, durations.find('\n')));
  double audio = std::stod(durations.substr(durations.find('\n') + 1));
  EXPECT_NEAR(video, 1.0, 0.01);
  // AAC comes in frames of 1024 samples, about 23 ms at 44100 Hz, so the ends need not match
  // exactly; the uncut 1.5 s would still fail.
  EXPECT_NEAR(audio, video, 0.1);
}

TEST(RecorderFinish, FailingEncoderFallsBackToPcmAndRemovesItsOutput) {
  vx_test::ScratchDir dir;
  // The script lies beside "out", not in it, so the listing of "out" shows only what finishing
  // left there.
  std::filesystem::path fake = dir / "bin-ffmpeg";
  {
    // Leaves a partial output behind and fails.
    std::string script = "#!/bin/sh\nfor a; do last=$a; done\necho partial > \"$last\"\nexit 3\n";
    // The shell loop ends with the last argument in its variable, so the script counts on the
    // encoder being given the output path last. Exit status 3 makes the run a failure.
    ASSERT_TRUE(vx::fs::write_atomic(fake, script, 0700));
    ::chmod(fake.c_str(), 0700);
  }
  ScopedEnv use("VX_CAPTURE_FFMPEG", fake.string());
  std::filesystem::create_directory(dir / "out");
  FinishInput input = one_second(dir / "out" / "a.mp4");
  input.microphone = write_tone(temp_sibling_path(dir / "out" / "a.mp4", "wav"), 48000, 1, 1.0);
  auto result = finish_recording(std::move(input));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_TRUE(result->has_audio);
  EXPECT_EQ(result->path, dir / "out" / "a.mov");
  EXPECT_EQ(files_in(dir / "out"), (std::set<std::string>{"a.mov"}));
  // One second of mono at 48000 Hz matches the video exactly, so the failed run must leave the
  // whole track for the fallback to read.
  EXPECT_EQ(pcm_samples(result->path).size(), 48000u);
}

TEST(RecorderFinish, TwoTracksAreMixedAndEmptyOrFailedTracksDropped) {
  ScopedEnv no_ffmpeg("VX_CAPTURE_NO_FFMPEG", "1");
  {
    vx_test::ScratchDir dir;
    FinishInput input = one_second(dir / "a.mp4");
    input.microphone = write_tone(temp_sibling_path(dir / "a.mp4", "wav"), 48000, 2, 1.0);
    input.reduce_noise = true;
    input.system_audio = write_tone(temp_sibling_path(dir / "a.mp4", "system.wav"), 44100, 1, 1.0);
    auto result = finish_recording(std::move(input));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->path, dir / "a.mov");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"a.mov"}));
    Mp4File file = parse_file(result->path);
    ASSERT_TRUE(file.audio && file.audio->pcm);
    EXPECT_EQ(file.audio->pcm->sample_rate, 48000u);
    EXPECT_EQ(file.audio->pcm->channels, 2);
  }
  {
    vx_test::ScratchDir dir;
    FinishInput input = one_second(dir / "a.mp4");
    // An empty microphone track, and system audio that failed.
    input.microphone = write_tone(temp_sibling_path(dir / "a.mp4", "wav"), 48000, 2, 0.0);
    input.system_audio = vx::Result<audio::AudioResult>(vx::fail("device vanished"));
    auto result = finish_recording(std::move(input));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_FALSE(result->has_audio);
    // With no track left there is nothing to mux, so the ".mp4" name stays even though the encoder
    // is disabled. The empty WAV file has to be gone as well.
    EXPECT_EQ(result->path, dir / "a.mp4");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"a.mp4"}));
  }
}

TEST(RecorderFinish, JoinErrorCarriesTheCaptureTextAndRemovesTheTracks) {
  vx_test::ScratchDir dir;
  auto output = dir / "a.mp4";
  // The join result is a failure from the outset and no video is written here, so the two tracks
  // are the only files to clean up.
  FinishInput input{vx::fail("encoder broke"), {}, {}, {}, output, 30, false};
  input.microphone = write_tone(temp_sibling_path(output, "wav"), 48000, 2, 0.5);
  input.system_audio = write_tone(temp_sibling_path(output, "system.wav"), 48000, 2, 0.5);
  input.last_error = "screen capture failed: grab lost";
  auto result = finish_recording(std::move(input));
  ASSERT_FALSE(result);
  // display() puts the last capture error in front, separated by a colon, while message() still
  // gives the join error alone.
  EXPECT_EQ(result.error().display(), "screen capture failed: grab lost: encoder broke");
  EXPECT_EQ(result.error().message(), "encoder broke");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace vx_capture::video::recorder
