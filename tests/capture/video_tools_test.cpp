// Files of the encoder and writer checked by the real ffprobe and ffmpeg.

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "capture/video/h264.hpp"
#include "capture/video/mp4.hpp"
#include "video_fixtures.hpp"

namespace vx_capture::video {
namespace {

namespace stdfs = std::filesystem;
using vx_core::RgbaImage;

// Records 45 synthetic pictures through the encoder and the MP4 writer and lets the installed
// ffprobe and ffmpeg judge the result. The test case picks the way of finishing, the PCM track and
// a file name, whose extension also chooses between MP4 and MOV. record() returns its source
// pictures, so the test can compare them with what ffmpeg decodes; an empty list means that
// recording broke off.
constexpr std::uint32_t kW = 320, kH = 240, kFrames = 45;

// ffprobe's "key=value" lines of one section.
std::map<std::string, std::string> key_values(const std::string& text) {
  // The value is the text after the first "=", lines without one are skipped, and emplace keeps
  // the first value when a key comes twice.
  std::map<std::string, std::string> kv;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t end = text.find('\n', p);
    // A last line without a newline ends at the text's end; p then becomes size + 1, which ends
    // the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(p, end - p);
    if (std::size_t eq = line.find('='); eq != std::string::npos)
      kv.emplace(line.substr(0, eq), line.substr(eq + 1));
    p = end + 1;
  }
  return kv;
}

struct Tools {
  stdfs::path ffprobe, ffmpeg;
};

// One missing tool counts as both missing, so the caller needs a single check before it skips.
std::optional<Tools> tools() {
  auto probe = fixtures::find_tool("ffprobe");
  auto mpeg = fixtures::find_tool("ffmpeg");
  if (!probe || !mpeg) return std::nullopt;
  return Tools{*probe, *mpeg};
}

// Encodes the synthetic frames at 30 fps (90 kHz ticks) into `out`, by copy or in place,
// with a second of stereo PCM when asked.
std::vector<RgbaImage> record(const stdfs::path& out, bool in_place, bool pcm) {
  std::vector<RgbaImage> sources;
  auto enc = H264Encoder::create(kW, kH, 30);
  auto w = Mp4Writer::create(out, kW, kH, 90000);
  EXPECT_TRUE(enc && w);
  if (!enc || !w) return sources;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    sources.push_back(fixtures::synthetic_frame(kW, kH, static_cast<int>(i)));
    // The integer division gives 0, 33, 66, 100 for the first four frames. The writer gets exact
    // durations instead: 90000 / 30 = 3000 ticks a frame.
    auto s = enc->encode(sources.back(), i * 1000 / 30);
    EXPECT_TRUE(s && *s);
    if (!s || !*s) return {};
    // Asked after encoding and before the sample is written, so the writer has the parameter sets
    // first if the encoder can already supply them. The first test keeps them from being set
    // twice.
    if (!w->has_parameter_sets() && !enc->sps().empty() && !enc->pps().empty())
      w->set_parameter_sets(enc->sps(), enc->pps());
    EXPECT_TRUE(w->write_video_sample((*s)->data, 3000, (*s)->is_key));
  }
  if (pcm) {
    // One second is 48000 × 2 = 96000 single samples. The count sits behind a shared pointer so
    // that it carries over from call to call, even through copies of the lambda.
    auto left = std::make_shared<std::size_t>(96000);
    auto frames =
        w->add_pcm_audio(48000, 2, [left](std::span<std::int16_t> o) -> vx::Result<std::size_t> {
          // The last block is cut to what is left, and later calls return 0. The saw-tooth runs
          // from -8192 to 7936.
          std::size_t n = std::min(o.size(), *left);
          for (std::size_t i = 0; i < n; ++i)
            o[i] = static_cast<std::int16_t>((i % 64) * 256 - 8192);
          *left -= n;
          return n;
        });
    EXPECT_TRUE(frames && *frames == 48000u);
  }
  // Finishing in place needs the writer as an rvalue, so w must not be used after this line.
  vx::Status done = in_place ? std::move(*w).finish_in_place(out, mp4::is_mov_path(out))
                             : w->finish(out, mp4::is_mov_path(out));
  EXPECT_TRUE(done) << done.error().display();
  return sources;
}

struct Case {
  const char* name;
  bool in_place, pcm;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name instead of the raw
// bytes of a Case.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class VideoTools : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Files, VideoTools,
                         ::testing::Values(Case{"copy.mp4", false, false},
                                           Case{"place.mp4", true, false},
                                           Case{"audio.mov", false, true},
                                           Case{"audio_place.mov", true, true}),
                         [](const auto& info) {
                           // Test names allow no dots, so they are built from the two flags, which
                           // differ for the four cases, e.g. "InPlaceMovPcm".
                           return std::string(info.param.in_place ? "InPlace" : "Copy") +
                                  (info.param.pcm ? "MovPcm" : "Mp4");
                         });

TEST_P(VideoTools, FfprobeAndFfmpegAcceptOurFiles) {
  auto t = tools();
  if (!t) GTEST_SKIP() << "ffprobe or ffmpeg not installed (Debian package ffmpeg)";
  fixtures::ScratchDir dir;
  const Case c = GetParam();
  {
    stdfs::path file = dir / c.name;
    auto sources = record(file, c.in_place, c.pcm);
    // Also guards the indexing of sources further down.
    ASSERT_EQ(sources.size(), kFrames);

    // nb_frames is what the container states, while -count_frames makes ffprobe decode the stream
    // to fill nb_read_frames.
    auto probe = fixtures::run_tool(
        t->ffprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                     "stream=codec_name,profile,width,height,pix_fmt,color_range,color_space,"
                     "color_transfer,color_primaries,nb_frames,nb_read_frames,duration,"
                     "avg_frame_rate",
                     "-of", "default=noprint_wrappers=1", file.string()});
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    // A key that ffprobe left out reads as an empty string below and so fails its comparison.
    auto kv = key_values(probe.out);
    EXPECT_EQ(kv["codec_name"], "h264");
    EXPECT_EQ(kv["profile"], "Constrained Baseline");
    EXPECT_EQ(kv["width"], "320");
    EXPECT_EQ(kv["height"], "240");
    EXPECT_EQ(kv["pix_fmt"], "yuv420p");
    EXPECT_EQ(kv["color_range"], "tv");
    EXPECT_EQ(kv["color_space"], "smpte170m");
    EXPECT_EQ(kv["color_transfer"], "smpte170m");
    EXPECT_EQ(kv["color_primaries"], "smpte170m");
    EXPECT_EQ(kv["nb_frames"], "45");
    EXPECT_EQ(kv["nb_read_frames"], "45");
    // 45 × 3000 ticks / 90000 = 1.5 seconds.
    EXPECT_EQ(kv["duration"], "1.500000");
    EXPECT_EQ(kv["avg_frame_rate"], "30/1");

    if (c.pcm) {
      auto audio =
          fixtures::run_tool(t->ffprobe, {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                          "stream=codec_name,sample_rate,channels,duration", "-of",
                                          "default=noprint_wrappers=1", file.string()});
      auto akv = key_values(audio.out);
      EXPECT_EQ(akv["codec_name"], "pcm_s16le");
      EXPECT_EQ(akv["sample_rate"], "48000");
      EXPECT_EQ(akv["channels"], "2");
      EXPECT_EQ(akv["duration"], "1.000000");
    }

    // The null output decodes the whole file and throws the result away; only errors reach stderr.
    auto decode = fixtures::run_tool(
        t->ffmpeg, {"-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
    EXPECT_EQ(decode.exit_code, 0);
    EXPECT_EQ(decode.err, "");

    // The pictures ffmpeg decodes are the sources within the codec's loss (checked for two
    // of the files: the samples are the same in all four).
    if (c.in_place != c.pcm) return;
    auto raw = fixtures::run_tool(t->ffmpeg, {"-nostdin", "-v", "error", "-i", file.string(), "-f",
                                              "rawvideo", "-pix_fmt", "rgba", "-"});
    ASSERT_EQ(raw.exit_code, 0) << raw.err;
    // 320 × 240 × 4 = 307200 bytes a frame.
    const std::size_t frame_bytes = std::size_t{kW} * kH * 4;
    ASSERT_EQ(raw.out.size(), frame_bytes * kFrames);
    // Compares frames 0, 11, 22, 33 and 44, which include the first and the last.
    for (std::uint32_t i = 0; i < kFrames; i += 11) {
      std::vector<std::uint8_t> px(raw.out.begin() + i * frame_bytes,
                                   raw.out.begin() + (i + 1) * frame_bytes);
      auto img = RgbaImage::from_bytes(kW, kH, std::move(px));
      EXPECT_GT(fixtures::psnr(img, sources[i]), 22.0) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace vx_capture::video
