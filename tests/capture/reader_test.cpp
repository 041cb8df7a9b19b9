#include "capture/video/reader.hpp"

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "capture/video/h264.hpp"
#include "capture/video/mp4.hpp"
#include "mp4_boxes.hpp"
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
std::vector<RgbaImage> record(const stdfs::path& out, int count, std::vector<int> garbage = {}) {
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
    EXPECT_TRUE(w->write_video_sample(data, 3000, (*s)->is_key));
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

TEST(VideoReader, BFramesAndSeeksMatchFfmpeg) {
  auto ffmpeg = fixtures::find_tool("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg not installed (Debian package ffmpeg)";
  fixtures::ScratchDir dir;
  stdfs::path file = dir / "b.mp4";
  auto made =
      fixtures::run_tool(*ffmpeg, {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                   "testsrc=size=160x120:rate=25", "-t", "2", "-c:v", "libx264",
                                   "-bf", "3", "-g", "10", "-pix_fmt", "yuv420p", file.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto raw = fixtures::run_tool(*ffmpeg, {"-nostdin", "-v", "error", "-i", file.string(), "-f",
                                          "rawvideo", "-pix_fmt", "rgba", "-"});
  ASSERT_EQ(raw.exit_code, 0) << raw.err;
  const std::size_t bytes = std::size_t{kW} * kH * 4;
  ASSERT_EQ(raw.out.size(), bytes * 50);
  std::vector<RgbaImage> reference;
  for (std::size_t i = 0; i < 50; ++i)
    reference.push_back(RgbaImage::from_bytes(
        kW, kH,
        std::vector<std::uint8_t>(raw.out.begin() + i * bytes, raw.out.begin() + (i + 1) * bytes)));

  auto r = VideoReader::open(file);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->frame_count(), 50u);
  EXPECT_EQ(r->duration(), 2s);
  for (std::uint64_t i = 0; i < 50; ++i) {
    auto f = r->frame_at(i);
    ASSERT_TRUE(f) << f.error().display();
    EXPECT_GT(fixtures::psnr(*f, reference[i]), 35.0) << "frame " << i;
    EXPECT_DOUBLE_EQ(r->frame_time(i), i / 25.0);
  }
  std::mt19937 rng(7);
  for (int k = 0; k < 20; ++k) {
    auto t = std::chrono::milliseconds(rng() % 2000);
    std::uint64_t i = r->frame_index_at(t);
    EXPECT_EQ(i, static_cast<std::uint64_t>(t.count() / 40)) << t.count();
    auto f = r->frame_at(i);
    ASSERT_TRUE(f);
    EXPECT_GT(fixtures::psnr(*f, reference[i]), 35.0) << "seek to " << t.count() << " ms";
  }
  // One seek checked against ffmpeg's own -ss.
  auto at =
      fixtures::run_tool(*ffmpeg, {"-nostdin", "-v", "error", "-ss", "1.23", "-i", file.string(),
                                   "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  ASSERT_EQ(at.out.size(), bytes);
  auto seeked = r->frame_at(r->frame_index_at(1230ms));
  ASSERT_TRUE(seeked);
  EXPECT_GT(
      fixtures::psnr(*seeked, RgbaImage::from_bytes(
                                  kW, kH, std::vector<std::uint8_t>(at.out.begin(), at.out.end()))),
      35.0);
}

}  // namespace
}  // namespace vx_capture::video
