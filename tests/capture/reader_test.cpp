#include "capture/video/reader.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/video/h264.hpp"
#include "capture/video/mp4.hpp"
#include "mp4_boxes.hpp"
#include "platform/memory.hpp"
#include "video_fixtures.hpp"

namespace vx_capture::video {
namespace {

using fixtures::B;
using fixtures::Bytes;
using vx_core::RgbaImage;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kW = 160, kH = 120;

// Records `count` synthetic frames at 30 fps; samples listed in `garbage` are replaced by
// undecodable slices.
std::vector<RgbaImage> record(const stdfs::path& out, int count, std::vector<int> garbage = {},
                              std::uint32_t ticks = 3000) {
  std::vector<RgbaImage> sources;
  auto enc = H264Encoder::create(kW, kH, 30);
  auto w = Mp4Writer::create(out, kW, kH, 90000);
  EXPECT_TRUE(enc && w);
  for (int i = 0; i < count; ++i) {
    sources.push_back(fixtures::synthetic_frame(kW, kH, i * 3));
    auto s = enc->encode(sources.back(), static_cast<std::uint64_t>(i) * 33);
    EXPECT_TRUE(s && *s);
    if (!w->has_parameter_sets()) w->set_parameter_sets(enc->sps(), enc->pps());
    Bytes data = (*s)->data;
    if (std::find(garbage.begin(), garbage.end(), i) != garbage.end())
      data = B().u32(6).u8(0x41).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).b;
    EXPECT_TRUE(w->write_video_sample(data, ticks, (*s)->is_key));
  }
  EXPECT_TRUE(w->finish(out, false));
  return sources;
}

// The decoded frame is the source of its own position, not of a neighbour.
void expect_frame(const RgbaImage& got, const std::vector<RgbaImage>& sources, std::size_t i) {
  double own = fixtures::psnr(got, sources[i]);
  EXPECT_GT(own, 22.0) << "frame " << i;
  for (std::size_t j : {i - 1, i + 1}) {
    if (j < sources.size()) {
      EXPECT_GT(own, fixtures::psnr(got, sources[j]) + 1.0) << i << " vs " << j;
    }
  }
}

TEST(VideoReader, RandomAccessInPresentationOrder) {
  fixtures::ScratchDir dir;
  auto sources = record(dir / "v.mp4", 30);
  auto r = VideoReader::open(dir / "v.mp4");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->frame_count(), 30u);
  EXPECT_EQ(r->width(), kW);
  EXPECT_EQ(r->height(), kH);
  EXPECT_EQ(r->duration(), 1s);
  EXPECT_FLOAT_EQ(r->fps(), 30.0f);
  EXPECT_FALSE(r->has_audio());
  for (std::uint64_t i : {29u, 10u, 11u, 0u, 28u, 5u}) {
    auto f = r->frame_at(i);
    ASSERT_TRUE(f) << f.error().display();
    expect_frame(*f, sources, i);
  }
  auto last = r->frame_at(1000);
  ASSERT_TRUE(last);
  expect_frame(*last, sources, 29);
  EXPECT_EQ(*r->frame_at(29), *last);

  EXPECT_EQ(r->frame_index_at(-1s), 0u);
  EXPECT_EQ(r->frame_index_at(0ns), 0u);
  EXPECT_EQ(r->frame_index_at(500ms), 15u);
  EXPECT_EQ(r->frame_index_at(33'333'332ns), 0u);
  EXPECT_EQ(r->frame_index_at(33'333'334ns), 1u);
  EXPECT_EQ(r->frame_index_at(10s), 29u);
  EXPECT_DOUBLE_EQ(r->frame_time(3), 0.1);
  EXPECT_DOUBLE_EQ(r->frame_time(99), 29.0 / 30);
  EXPECT_DOUBLE_EQ(r->frame_duration(29), 1.0 / 30);
}

TEST(VideoReader, TimesAtFrameStartsFindThatFrame) {
  // Frames of 810 ticks at 90 kHz: 9 ms each, where seconds times the time scale in floating
  // point falls just short of the tick count.
  fixtures::ScratchDir dir;
  record(dir / "v.mp4", 6, {}, 810);
  auto r = VideoReader::open(dir / "v.mp4");
  ASSERT_TRUE(r) << r.error().display();
  const std::pair<std::chrono::nanoseconds, std::uint64_t> cases[] = {
      {-9ms, 0}, {0ms, 0},  {8'999'999ns, 0}, {9ms, 1}, {18ms, 2},
      {36ms, 4}, {44ms, 4}, {45ms, 5},        {1h, 5},  {std::chrono::nanoseconds::max(), 5},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(r->frame_index_at(t), want) << t.count();
}

TEST(VideoReader, OpenFailures) {
  fixtures::ScratchDir dir;
  auto missing = VideoReader::open(dir / "none.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "opening " + (dir / "none.mp4").string() + ": " + vx::errno_text(ENOENT));

  auto write = [&](const char* name, const Bytes& bytes) {
    stdfs::path p = dir / name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return p;
  };
  stdfs::path junk = write("junk.mp4", Bytes(100, 0));
  EXPECT_EQ(VideoReader::open(junk).error().display(),
            "parsing " + junk.string() + ": not an MP4/MOV file (no moov box)");

  // Movie boxes built from our own writer's tables with the codec or the config changed.
  Mp4Tables t;
  t.width = kW;
  t.height = kH;
  t.timescale = 90000;
  t.sps = {0x67, 0x42};
  t.pps = {0x68};
  auto file_of = [&](const Mp4Tables& tables, const char* from, const char* to) {
    Bytes m = *mp4::build_moov_buffer(tables, false, 0, false);
    if (from) {
      auto it = std::search(m.begin(), m.end(), from, from + 4);
      std::copy(to, to + 4, it);
    }
    return B().raw(mp4::build_ftyp(false)).raw(m).b;
  };
  EXPECT_EQ(VideoReader::open(write("empty.mp4", file_of(t, nullptr, nullptr))).error().message(),
            "video track has no frames");
  t.video = {{0, 10, 3000, true}};
  EXPECT_EQ(VideoReader::open(write("hevc.mp4", file_of(t, "avc1", "hvc1"))).error().message(),
            "unsupported video codec 'hvc1' (only H.264 is supported)");
  EXPECT_EQ(VideoReader::open(write("noavcc.mp4", file_of(t, "avcC", "avcX"))).error().message(),
            "unsupported video codec 'avc1' (only H.264 is supported)");
  EXPECT_EQ(VideoReader::open(write("odd.mp4", file_of(t, "avc1",
                                                       "a\xFF"
                                                       "c1")))
                .error()
                .message(),
            "unsupported video codec 'a\xEF\xBF\xBD"
            "c1' (only H.264 is supported)");
  stdfs::path sound = write("sound.mp4", file_of(t, "vide", "soun"));
  EXPECT_EQ(VideoReader::open(sound).error().message(), sound.string() + " has no video track");

  // Nothing decodable at all.
  record(dir / "bad.mp4", 3, {0, 1, 2});
  EXPECT_EQ(VideoReader::open(dir / "bad.mp4").error().message(), "frame 0 could not be decoded");
}

TEST(VideoReader, UndecodableSamplesAreSkippedNeverAnsweredFromTheCache) {
  fixtures::ScratchDir dir;
  // Frames 4 ... 9 cannot be decoded (their references are gone as well).
  auto sources = record(dir / "v.mp4", 10, {4, 5, 6, 7, 8, 9});
  auto r = VideoReader::open(dir / "v.mp4");
  ASSERT_TRUE(r) << r.error().display();
  auto three = r->frame_at(3);
  ASSERT_TRUE(three);
  expect_frame(*three, sources, 3);
  auto lost = r->frame_at(6);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(), "frame 6 could not be decoded");
  // The reader stays usable.
  auto again = r->frame_at(2);
  ASSERT_TRUE(again);
  expect_frame(*again, sources, 2);
}

// Key frames at 0, 10 and 20; the NAL length of sample 5 runs past the sample, so decoding
// through it fails the request. Requests that start at the right key frame never touch it.
TEST(VideoReader, SeeksDecodeOnlyFromTheKeyFrameBeforeTheTarget) {
  fixtures::ScratchDir dir;
  const stdfs::path file = dir / "v.mp4";
  std::vector<RgbaImage> sources;
  {
    auto enc = H264Encoder::create(kW, kH, 30);
    auto w = Mp4Writer::create(file, kW, kH, 90000);
    ASSERT_TRUE(enc && w);
    for (int i = 0; i < 30; ++i) {
      sources.push_back(fixtures::synthetic_frame(kW, kH, i * 3));
      if (i == 10 || i == 20) enc->force_intra_frame();
      auto s = enc->encode(sources.back(), static_cast<std::uint64_t>(i) * 33);
      ASSERT_TRUE(s && *s);
      ASSERT_EQ((*s)->is_key, i % 10 == 0) << i;
      if (!w->has_parameter_sets()) w->set_parameter_sets(enc->sps(), enc->pps());
      const Bytes data = i == 5 ? B().u32(1000).u8(0x41).u8(0).b : (*s)->data;
      ASSERT_TRUE(w->write_video_sample(data, 3000, (*s)->is_key));
    }
    ASSERT_TRUE(w->finish(file, false));
  }
  auto r = VideoReader::open(file);
  ASSERT_TRUE(r) << r.error().display();
  const std::string corrupt = "corrupt H.264 sample (NAL length 1000 exceeds sample)";
  // (request, decodes without passing sample 5): forward jumps beyond the next key frame and
  // seeks backwards both restart at the last key frame at or before the target.
  const std::pair<std::uint64_t, bool> steps[] = {
      {25, true}, {12, true}, {3, true},  {4, true},  {9, false},
      {9, false}, {10, true}, {19, true}, {20, true}, {1, true},
  };
  for (const auto& [i, ok] : steps) {
    auto f = r->frame_at(i);
    ASSERT_EQ(bool(f), ok) << "frame " << i;
    if (ok)
      expect_frame(*f, sources, i);
    else
      EXPECT_EQ(f.error().message(), corrupt) << "frame " << i;
  }
}

TEST(VideoReader, TruncatedFiles) {
  fixtures::ScratchDir dir;
  const stdfs::path full = dir / "full.mp4", cut = dir / "cut.mp4";
  record(full, 10);  // finished by copy: the movie box comes first
  const Bytes bytes = fixtures::read_bytes(full);
  auto write_prefix = [&](std::size_t n) {
    std::FILE* f = std::fopen(cut.c_str(), "wb");
    std::fwrite(bytes.data(), 1, n, f);
    std::fclose(f);
  };
  // Cut inside the sample data: the first frames still come, the last fails with context.
  write_prefix(bytes.size() - 200);
  auto r = VideoReader::open(cut);
  ASSERT_TRUE(r) << r.error().display();
  auto last = r->frame_at(9);
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().display(), "reading sample data: file is truncated");
  // Cut inside the movie box.
  write_prefix(100);
  auto head = VideoReader::open(cut);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().display(), "parsing " + cut.string() + ": file is truncated");
}

// One entry of the sample-size table of a recording of a few kilobytes patched to almost 4 GB:
// the track is refused when the file is parsed, and opening it costs a few megabytes.
TEST(VideoReader, SampleSizeBeyondTheFile) {
  fixtures::ScratchDir dir;
  const stdfs::path full = dir / "full.mp4", patched = dir / "patched.mp4";
  record(full, 10);
  Bytes bytes = fixtures::read_bytes(full);
  const auto stsz = fixtures::find_box(bytes, {"moov", "trak", "mdia", "minf", "stbl", "stsz"});
  ASSERT_EQ(stsz.size(), 20u + 4 * 10);
  const auto first = static_cast<std::size_t>(stsz.data() - bytes.data()) + 20;
  std::copy_n(B().u32(0xF0000000).b.begin(), 4, bytes.begin() + std::ptrdiff_t(first));
  std::FILE* f = std::fopen(patched.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  ASSERT_TRUE(
      vx_test::within_memory(std::size_t{64} << 20, [&] { (void)VideoReader::open(patched); }));
  auto r = VideoReader::open(patched);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), patched.string() + " has no video track");
}

// The frames ffmpeg decodes from each file, as RGBA in presentation order, in one ffmpeg run
// that writes its raw output beside the files.
std::vector<std::vector<RgbaImage>> ffmpeg_frames(const stdfs::path& ffmpeg,
                                                  const std::vector<stdfs::path>& files) {
  std::vector<std::string> args = {"-nostdin", "-v", "error"};
  // One thread per input and output: ffmpeg's default thread pools cost far more than the
  // decoding of these small files.
  for (const stdfs::path& f : files) args.insert(args.end(), {"-threads", "1", "-i", f.string()});
  for (std::size_t k = 0; k < files.size(); ++k)
    args.insert(args.end(),
                {"-map", fmt::format("{}:v", k), "-fps_mode", "passthrough", "-threads", "1", "-f",
                 "rawvideo", "-pix_fmt", "rgba", files[k].string() + ".rgba"});
  auto run = fixtures::run_tool(ffmpeg, args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::size_t bytes = std::size_t{kW} * kH * 4;
  std::vector<std::vector<RgbaImage>> out;
  for (const stdfs::path& f : files) {
    const Bytes raw = fixtures::read_bytes(f.string() + ".rgba");
    EXPECT_EQ(raw.size() % bytes, 0u);
    auto& frames = out.emplace_back();
    for (std::size_t at = 0; at + bytes <= raw.size(); at += bytes)
      frames.push_back(RgbaImage::from_bytes(
          kW, kH,
          Bytes(raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + bytes))));
  }
  return out;
}

// The presentation times ffprobe gives the video frames, in seconds from the first frame.
std::vector<double> ffprobe_frame_times(const stdfs::path& ffprobe, const stdfs::path& file) {
  auto r = fixtures::run_tool(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=time_base:frame=best_effort_timestamp", "-of",
                                        "default=nw=1", file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  double num = 0, den = 1;
  std::vector<std::int64_t> pts;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "best_effort_timestamp") {
      pts.push_back(std::stoll(value));
    } else if (key == "time_base") {
      num = std::stod(value);
      den = std::stod(value.substr(value.find('/') + 1));
    }
  }
  std::vector<double> times;
  for (std::int64_t p : pts) times.push_back(double(p - pts.front()) * num / den);
  return times;
}

struct FfmpegFiles : ::testing::Test {
  void SetUp() override {
    ffmpeg = fixtures::find_tool("ffmpeg");
    ffprobe = fixtures::find_tool("ffprobe");
    if (!ffmpeg || !ffprobe)
      GTEST_SKIP() << "ffmpeg or ffprobe not installed (Debian package ffmpeg)";
  }
  // `seconds` of a moving test picture at `rate` fps with a tone, through ffmpeg: one file per
  // (name, codec arguments), all in one run.
  void make(const std::vector<std::pair<std::string, std::vector<std::string>>>& outputs,
            int rate = 25, int seconds = 2) {
    std::vector<std::string> args = {"-nostdin",
                                     "-v",
                                     "error",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     fmt::format("testsrc2=size={}x{}:rate={}", kW, kH, rate),
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=sample_rate=22050"};
    for (const auto& [name, codec_args] : outputs) {
      args.insert(args.end(),
                  {"-t", std::to_string(seconds), "-pix_fmt", "yuv420p", "-threads", "1"});
      args.insert(args.end(), codec_args.begin(), codec_args.end());
      args.push_back((dir / name).string());
    }
    auto r = fixtures::run_tool(*ffmpeg, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  fixtures::ScratchDir dir;
  std::optional<stdfs::path> ffmpeg, ffprobe;
};

// Frame count, order and time stamps as ffprobe and ffmpeg see them: B-frames with AAC, QuickTime
// with little- and big-endian PCM, an edit list that delays the whole track, and our own file.
TEST_F(FfmpegFiles, FramesInOrderWithFfprobeTimes) {
  make({{"b.mp4", {"-c:v", "libx264", "-bf", "3", "-g", "10", "-c:a", "aac"}},
        {"sowt.mov", {"-c:v", "libx264", "-bf", "2", "-c:a", "pcm_s16le"}},
        {"twos.mov", {"-c:v", "libx264", "-c:a", "pcm_s16be"}}});
  const stdfs::path bframes = dir / "b.mp4", sowt = dir / "sowt.mov", twos = dir / "twos.mov";
  const stdfs::path shifted = dir / "elst.mp4";
  auto made = fixtures::run_tool(*ffmpeg, {"-nostdin", "-v", "error", "-i", bframes.string(), "-c",
                                           "copy", "-output_ts_offset", "0.3", shifted.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const stdfs::path ours = dir / "ours.mp4";
  record(ours, 30);

  const std::vector<stdfs::path> files = {bframes, sowt, twos, shifted, ours};
  const auto decoded = ffmpeg_frames(*ffmpeg, files);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const stdfs::path& file = files[k];
    SCOPED_TRACE(file.filename().string());
    const std::vector<double> times = ffprobe_frame_times(*ffprobe, file);
    const std::vector<RgbaImage>& reference = decoded[k];
    ASSERT_EQ(reference.size(), times.size());
    auto r = VideoReader::open(file);
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->frame_count(), times.size());
    for (std::uint64_t i = 0; i < times.size(); ++i) {
      EXPECT_NEAR(r->frame_time(i), times[i], 1e-9) << "frame " << i;
      auto f = r->frame_at(i);
      ASSERT_TRUE(f) << f.error().display();
      // ffmpeg's own RGB conversion differs from ours by its processor's code: its frames came
      // out 34.8 dB or more from ours, a neighbouring frame at most about 20 dB.
      EXPECT_GT(fixtures::psnr(*f, reference[i]), 30.0) << "frame " << i;
    }
    EXPECT_EQ(r->mp4().video->samples[1].composition_offset !=
                  r->mp4().video->samples[0].composition_offset,
              file != ours)
        << "B-frames in the fixture";
  }
}

// Profiles beyond 8-bit 4:2:0, which the decoder cannot read, are refused by name on opening
// rather than failing on the first frame.
TEST_F(FfmpegFiles, ProfilesTheDecoderCannotReadAreNamed) {
  const struct {
    const char* profile;
    const char* pix_fmt;
    const char* name;
  } cases[] = {{"high10", "yuv420p10le", "High 10"},
               {"high444", "yuv444p", "High 4:4:4 Predictive"},
               {"high422", "yuv422p", "High 4:2:2"}};
  for (const auto& c : cases) {
    const stdfs::path file = dir / fmt::format("{}.mp4", c.profile);
    auto made = fixtures::run_tool(
        *ffmpeg,
        {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t",
         "0.2", "-c:v", "libx264", "-profile:v", c.profile, "-pix_fmt", c.pix_fmt, file.string()});
    if (made.exit_code != 0) GTEST_SKIP() << "this ffmpeg cannot encode " << c.profile;
    auto r = VideoReader::open(file);
    ASSERT_FALSE(r) << c.profile;
    EXPECT_EQ(
        r.error().message(),
        fmt::format("unsupported H.264 profile {} (only 8-bit 4:2:0 video is supported)", c.name));
  }
}

// Seeks in random order to 20 random frame start times give the frame ffmpeg's own -ss gives.
// (At a frame's start both name that frame; between starts ffmpeg begins with the next one
// while the reader answers with the frame being shown.)
TEST_F(FfmpegFiles, RandomSeeksMatchFfmpegSeeks) {
  make({{"b.mp4", {"-c:v", "libx264", "-bf", "3", "-g", "10", "-an"}}});
  const stdfs::path file = dir / "b.mp4";
  auto r = VideoReader::open(file);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->frame_count(), 50u);
  EXPECT_EQ(r->duration(), 2s);
  std::mt19937 rng(20261215);
  for (int k = 0; k < 20; ++k) {
    const auto t = std::chrono::milliseconds(rng() % 2000);
    EXPECT_EQ(r->frame_index_at(t), static_cast<std::uint64_t>(t.count() / 40)) << t.count();
  }
  // One ffmpeg run: input k seeks to the k-th time, output k is its first frame.
  std::vector<int> times_ms;
  std::vector<std::string> args = {"-nostdin", "-v", "error"};
  for (int k = 0; k < 20; ++k) {
    times_ms.push_back(static_cast<int>(rng() % 50) * 40);
    for (std::string a : {std::string("-threads"), std::string("1"), std::string("-ss"),
                          fmt::format("{}.{:03}", times_ms.back() / 1000, times_ms.back() % 1000),
                          std::string("-i"), file.string()})
      args.push_back(a);
  }
  for (int k = 0; k < 20; ++k) {
    for (std::string a : {std::string("-map"), fmt::format("{}:v", k), std::string("-frames:v"),
                          std::string("1"), std::string("-threads"), std::string("1"),
                          std::string("-f"), std::string("rawvideo"), std::string("-pix_fmt"),
                          std::string("rgba"), (dir / fmt::format("seek{}.raw", k)).string()})
      args.push_back(a);
  }
  auto seeks = fixtures::run_tool(*ffmpeg, args);
  ASSERT_EQ(seeks.exit_code, 0) << seeks.err;
  for (int k = 0; k < 20; ++k) {
    const int ms = times_ms[static_cast<std::size_t>(k)];
    const std::uint64_t i = r->frame_index_at(std::chrono::milliseconds(ms));
    EXPECT_EQ(i, static_cast<std::uint64_t>(ms / 40));
    auto got = r->frame_at(i);
    ASSERT_TRUE(got) << got.error().display();
    Bytes raw = fixtures::read_bytes(dir / fmt::format("seek{}.raw", k));
    ASSERT_EQ(raw.size(), std::size_t{kW} * kH * 4) << ms;
    const RgbaImage want = RgbaImage::from_bytes(kW, kH, std::move(raw));
    EXPECT_GT(fixtures::psnr(*got, want), 35.0) << "seek to " << ms << " ms";
    // The frames around it differ enough that a neighbour would fail.
    if (i + 1 < r->frame_count()) {
      auto next = r->frame_at(i + 1);
      ASSERT_TRUE(next);
      EXPECT_LT(fixtures::psnr(*next, want), fixtures::psnr(*got, want) - 1.0) << ms;
    }
  }
}

// Files that runs between key frames cannot spread over the processors go to the threaded
// decoder: B-frames with one key frame, and one run of six seconds in decode order. Read
// forward, their frames are ffmpeg's within its conversion's two levels (OpenH264 is off by up
// to a hundred on B-frames, so a file with them goes to that decoder without a budget too);
// stepped back and sought at random, every answer has the bytes of the reader with no budget
// and is still ffmpeg's frame.
// Our own recordings stay with the runs.
TEST_F(FfmpegFiles, ThreadedDecodingGivesTheFramesOfOneDecoder) {
  const struct {
    const char* name;
    int rate;
    std::vector<std::string> codec;
    unsigned threads_without_budget;
  } cases[] = {{"bframes.mp4", 25, {"-c:v", "libx264", "-an"}, 1},
               {"long.mp4", 10, {"-c:v", "libx264", "-bf", "0", "-an"}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path file = dir / c.name;
    make({{c.name, c.codec}}, c.rate, 6);
    const std::vector<RgbaImage> want = ffmpeg_frames(*ffmpeg, {file})[0];
    auto threaded = VideoReader::open(file);
    auto single = VideoReader::open(file, 0);
    ASSERT_TRUE(threaded && single);
    EXPECT_GT(threaded->decoder_threads(), 0u);
    EXPECT_EQ(single->decoder_threads(), c.threads_without_budget);
    const std::uint64_t n = threaded->frame_count();
    ASSERT_EQ(n, want.size());
    std::vector<std::uint64_t> wanted;
    for (std::uint64_t i = 0; i < n; ++i) wanted.push_back(i);
    for (std::uint64_t i = n; i-- > 0;)
      if (i % 7 == 0) wanted.push_back(i);
    std::mt19937 rng(72);
    for (int k = 0; k < 40; ++k) wanted.push_back(rng() % (n + 2));
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      const std::uint64_t i = wanted[k];
      auto a = threaded->frame_at(i);
      auto b = single->frame_at(i);
      ASSERT_TRUE(a && b) << "frame " << i;
      ASSERT_TRUE(std::ranges::equal(a->bytes(), b->bytes())) << "frame " << i;
      // Both readers may pick the same wrong frame after a seek: ffmpeg's tells.
      const std::span<const std::uint8_t> got = a->bytes(), ref = want[std::min(i, n - 1)].bytes();
      int most = 0;
      for (std::size_t j = 0; j < got.size(); ++j) most = std::max(most, std::abs(got[j] - ref[j]));
      ASSERT_LE(most, 2) << "frame " << i;
    }
  }
  const stdfs::path ours = dir / "ours.mp4";
  record(ours, 30);
  auto r = VideoReader::open(ours);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->decoder_threads(), 0u);
}

// A B-frame file with one sample's slice data overwritten: every request is answered, and the
// pictures of the samples before it, which cannot refer to it, are those of the intact file.
// The decoder tells of a sample in the middle as it is fed, of one near the end while it
// gives out the pictures it held back.
TEST_F(FfmpegFiles, ThreadedDecodingSkipsABrokenSample) {
  make({{"intact.mp4", {"-c:v", "libx264", "-an"}}});
  const stdfs::path intact = dir / "intact.mp4";
  auto clean = VideoReader::open(intact);
  ASSERT_TRUE(clean) << clean.error().display();
  const std::vector<Mp4Sample>& samples = clean->mp4().video->samples;
  ASSERT_GT(samples.size(), 30u);
  // Display positions in the order of presentation times, as the reader ranks them.
  std::vector<std::size_t> by_time(samples.size());
  std::iota(by_time.begin(), by_time.end(), std::size_t{0});
  std::stable_sort(by_time.begin(), by_time.end(), [&](std::size_t a, std::size_t b) {
    return std::int64_t(samples[a].decode_time) + samples[a].composition_offset <
           std::int64_t(samples[b].decode_time) + samples[b].composition_offset;
  });
  for (const std::size_t broken_sample : {std::size_t{20}, samples.size() - 3}) {
    SCOPED_TRACE(broken_sample);
    const stdfs::path broken = dir / fmt::format("broken{}.mp4", broken_sample);
    stdfs::copy_file(intact, broken);
    {
      std::fstream out(broken, std::ios::in | std::ios::out | std::ios::binary);
      // Past the NAL length and header: the slice's own bytes.
      out.seekp(static_cast<std::streamoff>(samples[broken_sample].offset + 8));
      const std::string garbage(samples[broken_sample].size - 8, '\xA5');
      out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
      ASSERT_TRUE(out.good());
    }
    auto r = VideoReader::open(broken);
    ASSERT_TRUE(r) << r.error().display();
    std::size_t before = 0;
    for (std::uint64_t i = 0; i < r->frame_count(); ++i) {
      auto got = r->frame_at(i);
      ASSERT_TRUE(got) << "frame " << i << ": " << got.error().display();
      if (by_time[i] >= broken_sample) continue;
      auto want = clean->frame_at(i);
      ASSERT_TRUE(want);
      EXPECT_TRUE(std::ranges::equal(got->bytes(), want->bytes())) << "frame " << i;
      ++before;
    }
    EXPECT_EQ(before, broken_sample);
  }
}

// Parameter sets come from the file: a picture past the largest H.264 level (8192 x 4352) is
// refused before the decoder allocates it, one of exactly that size still decodes.
TEST_F(FfmpegFiles, ThreadedDecoderRefusesPicturesBeyondTheLargestLevel) {
  for (const auto& [width, decodes] : {std::pair{8192, true}, std::pair{8208, false}}) {
    SCOPED_TRACE(width);
    const stdfs::path file = dir / fmt::format("flat{}.h264", width);
    auto made =
        fixtures::run_tool(*ffmpeg, {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                     fmt::format("color=c=gray:s={}x4352:r=1", width), "-frames:v",
                                     "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                                     "ultrafast", "-f", "h264", file.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto decoder = ThreadedH264Decoder::create({}, 1);
    ASSERT_TRUE(decoder) << decoder.error().display();
    // The refusal comes back from send or from receive, as the decoder's threads have it.
    const bool sent = bool(decoder->send(fixtures::read_bytes(file), 0));
    ASSERT_TRUE(decoder->finish());
    auto pic = decoder->receive();
    const bool got = sent && pic && *pic;
    EXPECT_EQ(got, decodes);
    if (got) {
      EXPECT_EQ((*pic)->picture.width, 8192u);
    }
  }
}

// Runs between key frames as our recordings have them: at 5 fps an IDR picture every 10
// frames. Samples in `garbage` become undecodable slices, those in `overrun` carry a NAL length
// past their end, and those in `sync` are marked as key frames although they are not IDR.
struct RunFile {
  stdfs::path path;
  std::vector<Bytes> samples;
  Bytes sets;  // parameter sets in start-code form
};

RunFile record_runs(const stdfs::path& out, int count, std::vector<int> garbage = {},
                    std::vector<int> overrun = {}, std::vector<int> sync = {}) {
  auto has = [](const std::vector<int>& list, int i) {
    return std::find(list.begin(), list.end(), i) != list.end();
  };
  RunFile file{out, {}, {}};
  auto enc = H264Encoder::create(kW, kH, 5);
  auto w = Mp4Writer::create(out, kW, kH, 90000);
  EXPECT_TRUE(enc && w);
  for (int i = 0; i < count; ++i) {
    auto s =
        enc->encode(fixtures::synthetic_frame(kW, kH, i * 3), static_cast<std::uint64_t>(i) * 200);
    EXPECT_TRUE(s && *s);
    EXPECT_EQ((*s)->is_key, i % 10 == 0) << i;
    if (!w->has_parameter_sets()) w->set_parameter_sets(enc->sps(), enc->pps());
    Bytes data = (*s)->data;
    if (has(garbage, i)) data = B().u32(6).u8(0x41).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).b;
    if (has(overrun, i)) data = B().u32(1000).u8(0x41).u8(0).b;
    EXPECT_TRUE(w->write_video_sample(data, 18000, (*s)->is_key || has(sync, i)));
    file.samples.push_back(std::move(data));
  }
  for (auto set : {enc->sps(), enc->pps()}) {
    file.sets.insert(file.sets.end(), {0, 0, 0, 1});
    file.sets.insert(file.sets.end(), set.begin(), set.end());
  }
  EXPECT_TRUE(w->finish(out, false));
  return file;
}

// Every sample through one decoder in decode order: the picture each gave, if any.
std::vector<std::optional<RgbaImage>> decode_in_one(const RunFile& file) {
  auto dec = H264Decoder::create();
  EXPECT_TRUE(dec && dec->decode(file.sets));
  std::vector<std::optional<RgbaImage>> out;
  Bytes annexb;
  for (const Bytes& s : file.samples) {
    annexb.clear();
    auto pic =
        h264::avcc_to_annexb(s, 4, annexb) ? dec->decode(annexb) : vx::fail("corrupt sample");
    out.push_back(pic && *pic ? std::optional(*h264::picture_to_rgba(**pic)) : std::nullopt);
  }
  return out;
}

// Requests that play forward (one by one, and every other frame) through several key frames,
// seek back, jump over key frames and run into the end of the stream.
std::vector<std::uint64_t> requests(std::uint64_t count) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 1; i < 25; ++i) out.push_back(i);
  for (std::uint64_t i : {7u,  8u,  9u,  10u, 12u, 14u, 16u, 18u, 20u, 22u, 23u,
                          24u, 37u, 38u, 39u, 40u, 41u, 2u,  3u,  4u,  5u,  6u})
    out.push_back(i);
  std::mt19937 rng(52);
  std::uint64_t at = 5;
  for (int k = 0; k < 60; ++k) {
    const unsigned step = rng() % 8;
    at = step < 5 ? at + 1 : step < 6 ? at + 2 : step < 7 ? rng() % count : at + 11;
    out.push_back(at);
  }
  for (std::uint64_t i = count - 4; i < count + 3; ++i) out.push_back(i);
  out.push_back(0);
  return out;
}

// Reading ahead answers every request with the bytes a single decoder gives, whatever the
// budget: one that holds no frame (the runs wait for the reader), a small one, the default and
// an export's.
TEST(VideoReaderAhead, FramesAreThoseOfOneDecoder) {
  fixtures::ScratchDir dir;
  const RunFile file = record_runs(dir / "v.mp4", 45);
  const auto reference = decode_in_one(file);
  for (std::size_t budget :
       {std::size_t{1}, std::size_t{kW} * kH * 3 / 2 * 12, VideoReader::kReadAheadBytes,
        VideoReader::export_read_ahead_bytes()}) {
    SCOPED_TRACE(budget);
    auto r = VideoReader::open(file.path, budget);
    ASSERT_TRUE(r) << r.error().display();
    for (std::uint64_t i : requests(45)) {
      auto f = r->frame_at(i);
      ASSERT_TRUE(f) << "frame " << i << ": " << f.error().display();
      const std::uint64_t want = std::min<std::uint64_t>(i, 44);
      ASSERT_TRUE(reference[want]);
      ASSERT_TRUE(*f == *reference[want]) << "frame " << i;
    }
    if (budget > 1) {
      EXPECT_GT(r->frames_read_ahead(), 0u) << "nothing came from decoding ahead";
    }
  }
}

// An export's budget grows with the machine's memory between the default and its cap.
TEST(VideoReaderAhead, ExportBudgetFollowsTheMachinesMemory) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const std::pair<std::uint64_t, std::size_t> cases[] = {
      {0, VideoReader::kReadAheadBytes},
      {4 * kGiB, VideoReader::kReadAheadBytes},
      {6 * kGiB, std::size_t{384} << 20},
      {8 * kGiB, std::size_t{512} << 20},
      {16 * kGiB, VideoReader::kExportReadAheadMaxBytes},
      {std::numeric_limits<std::uint64_t>::max(), VideoReader::kExportReadAheadMaxBytes}};
  for (const auto& [memory, budget] : cases)
    EXPECT_EQ(VideoReader::export_read_ahead_bytes(memory), budget) << memory;
  const std::optional<std::uint64_t> usable = vx_platform::memory::usable_bytes();
  ASSERT_TRUE(usable);
  EXPECT_EQ(VideoReader::export_read_ahead_bytes(), VideoReader::export_read_ahead_bytes(*usable));
}

// The memory a process may use follows its control groups' limit files and its address-space
// limit (in a child process: the limit would hold for the whole test program).
TEST(VideoReaderAhead, UsableMemoryFollowsTheProcesssLimits) {
  using Files = std::vector<std::string>;
  const std::pair<std::string_view, Files> cases[] = {
      {"0::/user.slice/session-2.scope\n",
       {"/sys/fs/cgroup/user.slice/session-2.scope/memory.max"}},
      {"0::/\n", {"/sys/fs/cgroup/memory.max"}},
      {"5:cpu,cpuacct:/a\n4:memory:/docker/c1\n3:blkio,memory:/b",
       {"/sys/fs/cgroup/memory/docker/c1/memory.limit_in_bytes",
        "/sys/fs/cgroup/memory/b/memory.limit_in_bytes"}},
      {"4:memoryx:/a\n0::relative\n0::/../../etc\nno colons\n:", {}},
  };
  for (const auto& [text, files] : cases)
    EXPECT_EQ(vx_platform::memory::cgroup_limit_files(text), files) << text;

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::uint64_t half = *vx_platform::memory::usable_bytes() / 2;
  const auto child = [half] {
    rlimit limit{};
    limit.rlim_cur = half;
    limit.rlim_max = RLIM_INFINITY;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    std::_Exit(vx_platform::memory::usable_bytes() == half ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A reader dropped or moved while its runs decode or wait for the budget stops them cleanly,
// and a moved reader reads on with the same frames, every one of them from the runs ahead.
TEST(VideoReaderAhead, MovedOrDroppedWhileDecodingAhead) {
  fixtures::ScratchDir dir;
  const RunFile file = record_runs(dir / "v.mp4", 45);
  const auto reference = decode_in_one(file);
  for (std::size_t budget : {std::size_t{1}, VideoReader::kReadAheadBytes}) {
    SCOPED_TRACE(budget);
    {
      auto dropped = VideoReader::open(file.path, budget);
      ASSERT_TRUE(dropped);
      for (std::uint64_t i = 0; i < 5; ++i) ASSERT_TRUE(dropped->frame_at(i));
    }
    auto r = VideoReader::open(file.path, budget);
    ASSERT_TRUE(r);
    for (std::uint64_t i = 0; i < 5; ++i) ASSERT_TRUE(r->frame_at(i));
    VideoReader moved = std::move(*r);
    for (std::uint64_t i = 5; i < 45; ++i) {
      auto f = moved.frame_at(i);
      ASSERT_TRUE(f) << "frame " << i << ": " << f.error().display();
      ASSERT_TRUE(*f == *reference[i]) << "frame " << i;
    }
    EXPECT_GE(moved.frames_read_ahead(), 40u) << "a frame read forward came from a seek";
  }
}

// With broken samples the answers, errors included, are those of the reader that decodes one
// frame at a time: a skipped sample inside the run the reader's decoder goes on with, one
// right after a key frame, a sample whose NAL length runs past its end, and a sample marked as
// a key frame that is no IDR picture.
TEST(VideoReaderAhead, BrokenSamplesAnswerAsWithoutReadingAhead) {
  fixtures::ScratchDir dir;
  const RunFile file = record_runs(dir / "v.mp4", 45, {5, 11}, {27}, {34});
  const auto reference = decode_in_one(file);
  auto plain = VideoReader::open(file.path, 0);
  auto ahead = VideoReader::open(file.path);
  ASSERT_TRUE(plain && ahead);
  std::vector<std::uint64_t> asked = requests(45);
  // A seek to the key frame after the skipped sample, and asking again after an error.
  for (std::uint64_t i :
       {10u, 11u, 12u, 13u, 14u, 10u, 26u, 27u, 27u, 28u, 30u, 31u, 32u, 33u, 34u, 35u, 36u})
    asked.push_back(i);
  int errors = 0;
  for (std::uint64_t i : asked) {
    auto want = plain->frame_at(i);
    auto got = ahead->frame_at(i);
    ASSERT_EQ(bool(got), bool(want)) << "frame " << i;
    if (!want) {
      ++errors;
      EXPECT_EQ(got.error().display(), want.error().display()) << "frame " << i;
      continue;
    }
    ASSERT_TRUE(*got == *want) << "frame " << i;
  }
  EXPECT_GT(errors, 0) << "the overrun sample is never reached";
  // A seek to a key frame starts a decoder there and gets that key frame's own picture.
  for (std::uint64_t k : {10u, 20u, 40u}) {
    ASSERT_TRUE(ahead->frame_at(k + 1));
    auto got = ahead->frame_at(k);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_TRUE(*got == *reference[k]) << "frame " << k;
  }
}

}  // namespace
}  // namespace vx_capture::video
