/*
 * Exercises video editing from range arithmetic up to whole exported files. The file-based tests
 * work in a scratch directory: record() encodes a small synthetic input, the edit functions trim,
 * copy or build a video, and parse() reads the result back so that sample counts, durations and
 * key flags can be compared with hand-computed values. Most durations are in ticks of 90,000 per
 * second, so a 30 fps frame is 3000 ticks. Where ffprobe or ffmpeg is needed and not installed,
 * the test skips from that point on.
 */
#include "capture/video/edit.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <numeric>
#include <sstream>

#include <gtest/gtest.h>

#include "mp4_boxes.hpp"
#include "video_fixtures.hpp"

namespace vx_capture::video {
namespace {

using fixtures::Bytes;
using vx_core::Rgba8;
using vx_core::RgbaImage;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Takes seconds and gives nanoseconds. The cast truncates toward zero, so 1.5 becomes
// 1,500,000,000 and a fraction of a nanosecond is dropped.
KeptRange range(double a, double b) {
  return {std::chrono::nanoseconds(static_cast<std::int64_t>(a * 1e9)),
          std::chrono::nanoseconds(static_cast<std::int64_t>(b * 1e9))};
}

TEST(Edit, NormalizeRanges) {
  struct Case {
    std::vector<KeptRange> in;
    std::vector<KeptRange> out;
  };
  // With a 10 s video, overlapping and touching ranges merge, 9 to 15 is clipped to 9 to 10, and
  // 12 to 15 vanishes because it starts past the end. Unsorted input comes out sorted, with 1.5 to
  // 1.7 absorbed by 1 to 2. Empty and reversed ranges are dropped.
  const Case cases[] = {
      {{range(2, 4), range(3, 5)}, {range(2, 5)}},
      {{range(4, 6), range(6, 8)}, {range(4, 8)}},
      {{range(12, 15)}, {}},
      {{range(9, 15)}, {range(9, 10)}},
      {{range(7, 8), range(1, 2), range(1.5, 1.7)}, {range(1, 2), range(7, 8)}},
      {{range(3, 3), range(5, 4)}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(edit::normalize_ranges(c.in, 10s), c.out);
}

TEST(Edit, OutputSize) {
  struct Case {
    std::uint32_t w, h, ow, oh;
  };
  // The longer side is capped at 3840 with the aspect ratio kept, odd results go up to the next
  // even number, and 16 is the least for either side. For example 4096x2160 scales by 0.9375 to
  // 3840x2025 and then 2026, while 2160x4000 scales by 0.96 to 2073.6x3840, giving 2074.
  for (Case c : {Case{3840, 1600, 3840, 1600}, Case{5120, 2880, 3840, 2160}, Case{7, 5, 16, 16},
                 Case{1921, 1081, 1922, 1082}, Case{0, 0, 16, 16}, Case{1080, 1920, 1080, 1920},
                 Case{2160, 4000, 2074, 3840}, Case{4096, 2160, 3840, 2026}}) {
    EXPECT_EQ(edit::output_size(c.w, c.h), std::make_pair(c.ow, c.oh)) << c.w << "x" << c.h;
  }
}

TEST(Edit, SameFileByInode) {
  fixtures::ScratchDir dir;
  stdfs::path a = dir / "a.mp4", b = dir / "b.mp4", link = dir / "link.mp4";
  // The files have to exist, since the comparison is about what is on disk; both are empty, so
  // equal contents alone must not make a and b the same file.
  for (const auto& p : {a, b}) std::fclose(std::fopen(p.c_str(), "wb"));
  stdfs::create_hard_link(a, link);
  // The same file spelled with an extra "." component, so comparing path strings would not be
  // enough.
  EXPECT_TRUE(edit::same_file(a, dir / "." / "a.mp4"));
  EXPECT_TRUE(edit::same_file(a, link));
  EXPECT_FALSE(edit::same_file(a, b));
  EXPECT_FALSE(edit::same_file(a, dir / "missing.mp4"));
}

TEST(Edit, PcmCutTakesTheExactFramesFromTheChunks) {
  fixtures::ScratchDir dir;
  // Stereo 16-bit big-endian samples: frame k holds (k, -k) in chunks of 20,000 frames that
  // lie apart in the file.
  PcmLayout layout{{}, 48000, 2, true};
  Bytes file;
  for (std::uint32_t c = 0; c < 6; ++c) {
    // Filler ahead of each chunk keeps the chunks from being contiguous. A chunk holds 20,000
    // frames of 4 bytes, so the first starts at byte 100 and the second at 100 + 80,000 + 100 =
    // 80,200. The offset is taken after the filler is added and before the samples are.
    file.insert(file.end(), 100, 0xEE);
    layout.chunks.push_back({file.size(), 20000});
    for (std::uint32_t k = c * 20000; k < (c + 1) * 20000; ++k) {
      // The mask keeps the value within 0 to 32767, so that both it and its negative fit in 16
      // bits although k runs up to 119,999.
      for (int v : {int(k & 0x7FFF), -int(k & 0x7FFF)}) {
        file.push_back(static_cast<std::uint8_t>(v >> 8));
        file.push_back(static_cast<std::uint8_t>(v));
      }
    }
  }
  stdfs::path p = dir / "pcm";
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  // At 48,000 frames a second, 1.5 to 2.0 s is frames 72,000 up to but not including 96,000. Chunk
  // 3 covers 60,000 to 79,999, so the cut starts 12,000 frames into it and takes its last 8000;
  // the other 16,000 come from the start of chunk 4.
  PcmCut cut = edit::cut_pcm(vx::UniqueFd(::open(p.c_str(), O_RDONLY)), layout, {range(1.5, 2.0)});
  ASSERT_EQ(cut.pieces().size(), 2u);
  EXPECT_EQ(cut.pieces()[0],
            std::make_pair(layout.chunks[3].offset + 12000 * 4, std::uint64_t{8000 * 4}));
  EXPECT_EQ(cut.pieces()[1], std::make_pair(layout.chunks[4].offset, std::uint64_t{16000 * 4}));
  Bytes out;
  Bytes buf(4095);  // odd: reads stay whole samples
  while (true) {
    auto n = cut.read(buf);
    ASSERT_TRUE(n);
    // A read of zero bytes marks the end of the cut, not an error.
    if (*n == 0) break;
    EXPECT_EQ(*n % 2, 0u);
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  // 24,000 frames of 4 bytes.
  ASSERT_EQ(out.size(), 96000u);
  for (std::uint32_t k : {0u, 1u, 23999u}) {
    std::uint32_t frame = 72000 + k;
    // The low byte comes first here, although the file stores the high byte first: read() hands
    // out little-endian samples whatever the order in the source.
    auto left = static_cast<std::int16_t>(out[4 * k] | out[4 * k + 1] << 8);
    auto right = static_cast<std::int16_t>(out[4 * k + 2] | out[4 * k + 3] << 8);
    EXPECT_EQ(left, static_cast<std::int16_t>(frame & 0x7FFF)) << k;
    EXPECT_EQ(right, static_cast<std::int16_t>(-int(frame & 0x7FFF))) << k;
  }
}

// A 30 fps recording of `frames` frames with a second of stereo PCM per 30 frames.
void record(const stdfs::path& out, int frames, bool pcm) {
  // The caller's file is built in a fixed order: video samples first, then the optional audio,
  // then finish(), which puts the result at the output path.
  auto enc = H264Encoder::create(160, 120, 30);
  auto w = Mp4Writer::create(out, 160, 120, 90000);
  ASSERT_TRUE(enc && w);
  for (int i = 0; i < frames; ++i) {
    auto s = enc->encode(fixtures::synthetic_frame(160, 120, i * 3), std::uint64_t(i) * 33);
    ASSERT_TRUE(s && *s);
    // The parameter sets are taken from the encoder after its first encode() call and handed to
    // the writer before the first sample is written.
    if (!w->has_parameter_sets()) w->set_parameter_sets(enc->sps(), enc->pps());
    ASSERT_TRUE(w->write_video_sample((*s)->data, 3000, (*s)->is_key));
  }
  if (pcm) {
    // The position is shared through a pointer because the lambda captures by value and cannot
    // change a captured plain number; copies of the callback also advance the same position.
    auto next = std::make_shared<std::size_t>(0);
    // Counts single values, not stereo frames: 60 video frames give 60 * 48,000 / 30 * 2 = 192,000
    // values, which is 2 s.
    std::size_t total = std::size_t(frames) * 48000 / 30 * 2;
    ASSERT_TRUE(
        w->add_pcm_audio(48000, 2, [=](std::span<std::int16_t> o) -> vx::Result<std::size_t> {
          std::size_t n = std::min(o.size(), total - *next);
          // Halving the running index gives the left and right values of a frame the same number.
          // Once all values are handed out n is 0, which ends the track.
          for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::int16_t>((*next + i) / 2);
          *next += n;
          return n;
        }));
  }
  ASSERT_TRUE(w->finish(out, mp4::is_mov_path(out)));
}

// A parse failure is recorded and an empty file is returned, so callers must assert that the
// tracks they need are present before reading them.
Mp4File parse(const stdfs::path& p) {
  vx::UniqueFd fd(::open(p.c_str(), O_RDONLY));
  auto f = mp4::parse(fd.get());
  EXPECT_TRUE(f) << f.error().display();
  return f ? *f : Mp4File();
}

// The video packet durations ffprobe reads, in file order.
std::vector<std::uint64_t> packet_durations(const stdfs::path& ffprobe, const stdfs::path& file) {
  auto r = fixtures::run_tool(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "packet=duration", "-of", "csv=p=0", file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::uint64_t> out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) out.push_back(std::stoull(line));
  return out;
}

// Dropped frames must not shorten the video, so their ticks move to a neighbouring sample. The key
// sample gets 1000 + 3000 + 500 + 250 = 4750 ticks, the second keeps its 3000, and the last gets
// 3000 + 7 = 3007.
TEST(Edit, DroppedFramesLengthenTheSampleBeforeThem) {
  fixtures::ScratchDir dir;
  auto enc = H264Encoder::create(16, 16, 30);
  auto w = Mp4Writer::create(dir / "d.mp4", 16, 16, 90000);
  ASSERT_TRUE(enc && w);
  // Placeholder parameter sets: no picture is encoded here, and only the writer's sample tables
  // are inspected.
  w->set_parameter_sets(Bytes{0x67, 0x42, 0, 0x1F}, Bytes{0x68});
  EditEncoder st{std::move(*enc), std::move(*w), {}, 0, 0, 0};
  auto sample = [](std::uint8_t tag, bool key) {
    return std::optional<EncodedSample>(EncodedSample{Bytes{0, 0, 0, 1, tag}, key});
  };
  // (sample or a dropped frame, ticks): the drop before the first sample goes to that sample,
  // later drops to the sample before them.
  const std::pair<std::optional<EncodedSample>, std::uint64_t> steps[] = {
      {std::nullopt, 1000}, {sample(0x65, true), 3000},  {std::nullopt, 500},
      {std::nullopt, 250},  {sample(0x41, false), 3000}, {sample(0x41, false), 3000},
      {std::nullopt, 7},
  };
  for (const auto& [s, ticks] : steps) ASSERT_TRUE(edit::take_sample(st, s, ticks));
  // The last 7 ticks follow the final sample, so its duration is settled only when encoding is
  // finished.
  auto writer = edit::finish_encoding(std::move(st));
  ASSERT_TRUE(writer) << writer.error().display();
  std::vector<std::pair<std::uint32_t, bool>> got;
  for (const auto& v : writer->tables().video) got.emplace_back(v.duration, v.key);
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, bool>>{
                     {4750, true}, {3000, false}, {3007, false}}));
}

TEST(Edit, PlanCutsFramesToTheKeptTime) {
  fixtures::ScratchDir dir;
  record(dir / "in.mp4", 30, false);
  auto r = VideoReader::open(dir / "in.mp4");
  ASSERT_TRUE(r);
  // Frames last 1/30 s, so frame 1 shows from 0.0333 to 0.0667 s and only its last 1/60 s is kept.
  // Frames 2 and 3 are kept whole, and frame 4, from 0.1333 s, gives its first 1/60 s.
  auto plan = edit::plan(*r, {range(0.05, 0.15)});
  ASSERT_EQ(plan.size(), 4u);
  const double d[] = {1.0 / 60, 1.0 / 30, 1.0 / 30, 1.0 / 60};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(plan[i].index, i + 1);
    EXPECT_NEAR(plan[i].seconds, d[i], 1e-9);
    // The flag marks the frame that opens a kept range, and there is one range here.
    EXPECT_EQ(plan[i].first, i == 0);
  }

  ASSERT_TRUE(edit::export_trimmed(std::vector<KeptRange>{range(0.05, 0.15)}, dir / "in.mp4",
                                   dir / "out.mp4"));
  Mp4File out = parse(dir / "out.mp4");
  ASSERT_TRUE(out.video);
  std::vector<std::uint32_t> durations;
  for (const auto& s : out.video->samples) durations.push_back(s.duration);
  // The planned seconds times 90,000: 1/60 s is 1500 ticks and 1/30 s is 3000.
  EXPECT_EQ(durations, (std::vector<std::uint32_t>{1500, 3000, 3000, 1500}));
  EXPECT_EQ(out.video->timescale, 90000u);

  auto ffprobe = fixtures::find_tool("ffprobe");
  // The skip comes after the checks that need no tool, so those have run by now.
  if (!ffprobe) GTEST_SKIP() << "ffprobe not installed (Debian package ffmpeg)";
  EXPECT_EQ(packet_durations(*ffprobe, dir / "out.mp4"),
            (std::vector<std::uint64_t>{1500, 3000, 3000, 1500}));
}

TEST(Edit, TrimWithPcmAudioMatchesFfprobe) {
  fixtures::ScratchDir dir;
  record(dir / "in.mov", 60, true);
  const stdfs::path out = dir / "out.mp4";
  // The ranges are given in reverse order on purpose: the output has to follow source time. Each
  // is half a second, so picture and sound both total one second, which is 90,000 ticks and 48,000
  // audio frames.
  ASSERT_TRUE(edit::export_trimmed(std::vector<KeptRange>{range(0.75, 1.25), range(0.2, 0.7)},
                                   dir / "in.mov", out));
  Mp4File f = parse(out);
  ASSERT_TRUE(f.video && f.audio && f.audio->pcm);
  std::uint64_t ticks = 0;
  for (const auto& s : f.video->samples) ticks += s.duration;
  EXPECT_EQ(ticks, 90000u);
  EXPECT_TRUE(f.video->samples.front().sync);
  // 0.2 ... 0.7 s is frames 6 to 20; the second range (frames 22 to 37, the first and last in
  // part) opens with a forced key frame although the picture barely changes.
  ASSERT_EQ(f.video->samples.size(), 31u);
  // The first range fills samples 0 to 14, so sample 15 opens the second. Its neighbours must not
  // be key frames, which shows that the key frame comes from the range start.
  EXPECT_TRUE(f.video->samples[15].sync);
  EXPECT_FALSE(f.video->samples[14].sync);
  EXPECT_FALSE(f.video->samples[16].sync);
  std::uint64_t frames = 0;
  for (const auto& c : f.audio->pcm->chunks) frames += c.frames;
  EXPECT_EQ(frames, 48000u);
  // PCM forced the QuickTime brand into the .mp4 file.
  Bytes head = fixtures::read_bytes(out);
  // The major brand sits at bytes 8 to 11, after the size and type of the leading ftyp box.
  EXPECT_EQ(std::string(head.begin() + 8, head.begin() + 12), "qt  ");

  auto ffprobe = fixtures::find_tool("ffprobe");
  if (!ffprobe) GTEST_SKIP() << "ffprobe not installed (Debian package ffmpeg)";
  std::vector<std::uint64_t> parsed;
  for (const auto& s : f.video->samples) parsed.push_back(s.duration);
  EXPECT_EQ(packet_durations(*ffprobe, out), parsed);
}

TEST(Edit, TrimCopiesCompressedAudioSamples) {
  auto ffmpeg = fixtures::find_tool("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg not installed (Debian package ffmpeg)";
  fixtures::ScratchDir dir;
  const stdfs::path in = dir / "in.mp4", out = dir / "out.mp4";
  auto made = fixtures::run_tool(*ffmpeg, {"-nostdin",
                                           "-v",
                                           "error",
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           "testsrc=size=160x120:rate=25",
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           "sine=sample_rate=44100",
                                           "-t",
                                           "2",
                                           "-c:v",
                                           "libx264",
                                           "-bf",
                                           "2",
                                           "-pix_fmt",
                                           "yuv420p",
                                           "-c:a",
                                           "aac",
                                           in.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto done = edit::export_trimmed(std::vector<KeptRange>{range(0.5, 1.5)}, in, out);
  ASSERT_TRUE(done) << done.error().display();
  Mp4File src = parse(in), dst = parse(out);
  ASSERT_TRUE(src.audio && dst.audio && dst.video);
  // The kept range is half-open in the audio track's own timescale; at 44,100 it would run from
  // 22,050 up to 66,150. A compressed sample cannot be split, so it is kept or left out whole
  // according to where it starts.
  const auto a = std::uint64_t(0.5 * src.audio->timescale),
             b = std::uint64_t(1.5 * src.audio->timescale);
  std::vector<std::uint32_t> kept;
  for (const auto& s : src.audio->samples)
    if (s.decode_time >= a && s.decode_time < b) kept.push_back(s.size);
  std::vector<std::uint32_t> got;
  for (const auto& s : dst.audio->samples) got.push_back(s.size);
  EXPECT_EQ(got, kept);
  // The sample entry carries the decoder's setup, so copied samples need it unchanged.
  EXPECT_EQ(dst.audio->sample_entry, src.audio->sample_entry);
  // Frames 12 ... 37: the first and the last show for 0.02 s each.
  ASSERT_EQ(dst.video->samples.size(), 26u);
  std::uint64_t ticks = 0;
  for (const auto& s : dst.video->samples) ticks += s.duration;
  // 24 whole frames of 3600 ticks and two halves of 1800 add up to 90,000.
  EXPECT_EQ(ticks, 90000u);
  EXPECT_EQ(dst.video->samples.front().duration, 1800u);
  // Decodes the whole output and throws it away. At this log level ffmpeg prints only errors, so
  // empty output means that it found none.
  auto decode = fixtures::run_tool(
      *ffmpeg, {"-nostdin", "-v", "error", "-i", out.string(), "-f", "null", "-"});
  EXPECT_EQ(decode.exit_code, 0);
  EXPECT_EQ(decode.err, "");
}

TEST(Edit, CopyRefusalsAndEmptyRanges) {
  fixtures::ScratchDir dir;
  const stdfs::path in = dir / "in.mp4";
  record(in, 10, false);
  const Bytes original = fixtures::read_bytes(in);
  // No range list at all means a plain copy, byte for byte. That differs from an empty list, which
  // is refused further down.
  ASSERT_TRUE(edit::export_trimmed(std::nullopt, in, dir / "copy.mp4"));
  EXPECT_EQ(fixtures::read_bytes(dir / "copy.mp4"), original);

  stdfs::create_hard_link(in, dir / "link.mp4");
  stdfs::create_symlink(in, dir / "sym.mp4");
  // The input is reached directly, by hard link, by symbolic link and by a respelled path. Each is
  // tried both as a copy and as a trim, since writing to any of them would overwrite the source
  // while it is being read.
  for (const stdfs::path& self : {in, dir / "link.mp4", dir / "sym.mp4", dir / "." / "in.mp4"}) {
    for (const auto& kept : {std::optional<std::vector<KeptRange>>(),
                             std::optional<std::vector<KeptRange>>({range(0, 0.1)})}) {
      auto s = edit::export_trimmed(kept, in, self);
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message(),
                "cannot export onto the input file " + self.string() + "; choose another name");
    }
  }
  EXPECT_EQ(fixtures::read_bytes(in), original);

  // Ten frames last a third of a second, so 5 to 6 s lies past the end and leaves as little as the
  // empty list.
  for (const auto& kept : {std::vector<KeptRange>{}, std::vector<KeptRange>{range(5, 6)}}) {
    auto s = edit::export_trimmed(kept, in, dir / "none.mp4");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "nothing to export: the kept ranges are empty");
  }
  // A refused export leaves no output file behind.
  EXPECT_FALSE(stdfs::exists(dir / "none.mp4"));
}

TEST(Edit, ImagesToVideo) {
  fixtures::ScratchDir dir;
  std::vector<std::pair<RgbaImage, std::chrono::nanoseconds>> images = {
      {RgbaImage(1280, 720, {0, 0, 255, 255}), 1s},
      {RgbaImage(640, 480, {255, 0, 0, 255}), 500ms},
      {RgbaImage(2560, 1440, {0, 255, 0, 128}), 10ms},
  };
  ASSERT_TRUE(edit::images_to_video(images, 30, dir / "v.mp4"));
  Mp4File f = parse(dir / "v.mp4");
  ASSERT_TRUE(f.video);
  // At 30 fps the images take 30, 15 and 1 frames. The last lasts 10 ms, less than one frame of 33
  // ms, and still gets a frame of its own.
  ASSERT_EQ(f.video->samples.size(), 46u);
  EXPECT_EQ(f.video->timescale, 90000u);
  for (std::size_t i = 0; i < 46; ++i) {
    EXPECT_EQ(f.video->samples[i].duration, 3000u);
    // Samples 0, 30 and 45 are where each image begins; the others may or may not be key frames.
    if (i == 0 || i == 30 || i == 45) {
      EXPECT_TRUE(f.video->samples[i].sync) << i;
    }
  }
  auto r = VideoReader::open(dir / "v.mp4");
  ASSERT_TRUE(r);
  // The first image sets the output size for all of them.
  EXPECT_EQ(r->width(), 1280u);
  auto red = r->frame_at(30);
  ASSERT_TRUE(red);
  // Colours shift in conversion and lossy encoding, so each channel may be off by up to 23. Alpha
  // is not compared.
  auto near = [](Rgba8 a, Rgba8 b) {
    return std::abs(a.r - b.r) < 24 && std::abs(a.g - b.g) < 24 && std::abs(a.b - b.b) < 24;
  };
  // Centred at (320, 120), unscaled, on black.
  EXPECT_TRUE(near(red->pixel(640, 360), {255, 0, 0, 255}));
  // Ten pixels inside the image's top left corner; the next two points lie just outside its left
  // and top edges, at x = 300 and y = 100.
  EXPECT_TRUE(near(red->pixel(330, 130), {255, 0, 0, 255}));
  EXPECT_TRUE(near(red->pixel(300, 360), {0, 0, 0, 255}));
  EXPECT_TRUE(near(red->pixel(640, 100), {0, 0, 0, 255}));
  // Scaled to the whole frame and darkened by the half-transparent blend onto black.
  auto green = r->frame_at(45);
  ASSERT_TRUE(green);
  EXPECT_TRUE(near(green->pixel(640, 360), {0, 128, 0, 255}));
  // A point near the corner shows that the 2560x1440 image was halved to fill the frame and not
  // cropped or given a border.
  EXPECT_TRUE(near(green->pixel(5, 5), {0, 128, 0, 255}));

  ASSERT_TRUE(edit::images_to_video({{RgbaImage(64, 48, {9, 9, 9, 255}), 1s}}, 7, dir / "s.mp4"));
  f = parse(dir / "s.mp4");
  ASSERT_TRUE(f.video);
  // 90,000 does not divide evenly by 7, so this rate gets a timescale of 7 * 1000 and each sample
  // lasts exactly 1000 ticks.
  EXPECT_EQ(f.video->timescale, 7000u);
  ASSERT_EQ(f.video->samples.size(), 7u);
  EXPECT_EQ(f.video->samples[3].duration, 1000u);
  EXPECT_EQ(edit::images_to_video({}, 30, dir / "e.mp4").error().message(), "no images given");
}

// An image one pixel short of the output size on each side is padded with its own last column
// and row, not letterboxed onto black.
TEST(Edit, ImagesToVideoPadsNearlyFullImages) {
  fixtures::ScratchDir dir;
  ASSERT_TRUE(edit::images_to_video({{RgbaImage(1280, 720, {0, 0, 255, 255}), 100ms},
                                     {RgbaImage(1279, 719, {255, 0, 0, 255}), 100ms}},
                                    30, dir / "p.mp4"));
  auto r = VideoReader::open(dir / "p.mp4");
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->frame_count(), 6u);
  // Each image lasts 100 ms, or three frames, so frame 3 is the first to show the red one.
  auto f = r->frame_at(3);
  ASSERT_TRUE(f) << f.error().display();
  // The bottom right corner, the last column and the last row all lie outside the 1279x719 image,
  // so red there can only come from padding. Black would fail the red check, and blue left from
  // the first image would fail both.
  for (auto [x, y] : {std::pair{1279u, 719u}, std::pair{1279u, 360u}, std::pair{640u, 719u}}) {
    const Rgba8 p = f->pixel(x, y);
    EXPECT_GT(p.r, 200) << x << "," << y;
    EXPECT_LT(p.g + p.b, 60) << x << "," << y;
  }
}

}  // namespace
}  // namespace vx_capture::video
