/*
 * Checks the MP4/MOV parser against box bytes built by hand, files recorded by our own Mp4Writer
 * and files made by ffmpeg. Hand-built tracks go either straight to mp4::parse_track, together
 * with a file size, or through file_with_traks and parse_bytes, which writes a scratch file and
 * hands its descriptor to mp4::parse. A fault inside one track is an error from parse_track, while
 * mp4::parse still succeeds and leaves that track out. For ffmpeg's files, ffprobe's packet list
 * is the independent reference for offsets, sizes and times.
 */
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "base/fd.hpp"
#include "capture/video/h264.hpp"
#include "capture/video/mp4.hpp"
#include "mp4_boxes.hpp"
#include "video_fixtures.hpp"

namespace vx_capture::video {
namespace {

using fixtures::B;
using fixtures::Bytes;
namespace stdfs = std::filesystem;

vx::UniqueFd open_file(const stdfs::path& p) {
  return vx::UniqueFd(::open(p.c_str(), O_RDONLY));
}

// The descriptor belongs to this call, so the result must stand without it; a test that goes on to
// read sample bytes opens the file itself. A file that does not open is reported with its path,
// and the parse still runs because EXPECT_TRUE does not stop the test.
vx::Result<Mp4File> parse_file(const stdfs::path& p) {
  vx::UniqueFd fd = open_file(p);
  EXPECT_TRUE(fd) << p;
  return mp4::parse(fd.get());
}

// Parses bytes through a scratch file.
vx::Result<Mp4File> parse_bytes(const Bytes& bytes) {
  fixtures::ScratchDir dir;
  stdfs::path p = dir / "f.mp4";
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes stdio's buffer. parse_file opens the path afresh, so without this it could see
  // a short or empty file.
  std::fclose(f);
  return parse_file(p);
}

// Builds the content of a trak box, without its header: file_with_traks wraps it, and
// mp4::parse_track takes it bare. The stsd box is put in front of the caller's tables and always
// claims one entry, so leaving `entry` empty gives an stsd that holds none.
Bytes trak_of(const B& stbl, std::string_view handler = "vide", const B& entry = B()) {
  B stsd;
  stsd.u32(0).u32(1).raw(entry.b);
  B full_stbl;
  full_stbl.box("stsd", stsd).raw(stbl.b);
  B mdia;
  // The fourth word, 600, is the time scale. Tests see it again as the track's timescale, and as
  // the PCM sample rate when the sample entry gives none.
  mdia.box("mdhd", B().u32(0).u32(0).u32(0).u32(600).u32(0).u32(0));
  mdia.box("hdlr", B().u32(0).u32(0).s(handler).zeros(12).u8(0));
  mdia.box("minf", B().box("stbl", full_stbl));
  return B().box("mdia", mdia).b;
}

// A minimal visual sample entry of 86 bytes plus an avcC child.
B avc1_entry() {
  // The fixed fields come to 78 bytes, which with the 8-byte avc1 header make the 86 that find_box
  // skips as well. Width 64 and height 48 sit between the two runs of zeros.
  B e;
  e.zeros(6).u16(1).zeros(16).u16(64).u16(48).zeros(12).u16(1).zeros(32).u16(0x18).u16(0xFFFF);
  // Both counts and the length size are packed in low bits: 0xFF ends in binary 11, so NAL lengths
  // take 3 + 1 = 4 bytes, and 0xE1 holds 1 in its low five bits, so one SPS follows. That SPS is
  // {0x67, 1}, and the single PPS is {0x68}.
  e.box("avcC",
        B().u8(1).u8(0x42).u8(0).u8(0x1F).u8(0xFF).u8(0xE1).u16(2).u8(0x67).u8(1).u8(1).u16(1).u8(
            0x68));
  return B().box("avc1", e);
}

// Wraps each trak content in its box, in the order given, after a dummy mvhd. The resulting length
// matters, since the parser weighs the claimed sample sizes against it.
Bytes file_with_traks(const std::vector<Bytes>& traks) {
  B moov;
  moov.box("mvhd", B().zeros(100));
  for (const auto& t : traks) moov.box("trak", B().raw(t));
  return B().box("ftyp", B().s("isom").u32(0)).box("moov", moov).zeros(64).b;
}

TEST(Mp4Parse, SampleTablesFlattenAsStored) {
  // Constant size 1000 ×3 in one chunk at 5000; stts {10, 512} over 3; stss marks 0, 1, 9.
  B stbl;
  stbl.box("stts", B().u32(0).u32(1).u32(10).u32(512));
  // Sync sample numbers start at 1, so only the entry 1 marks a sample here, the first. Entry 0
  // names no sample and 9 lies past the third; both must be ignored rather than fail the track.
  stbl.box("stss", B().u32(0).u32(3).u32(0).u32(1).u32(9));
  // The run starts at chunk 0 although chunks are numbered from 1; it must still give the only
  // chunk its three samples.
  stbl.box("stsc", B().u32(0).u32(1).u32(0).u32(3).u32(1));
  stbl.box("stsz", B().u32(0).u32(1000).u32(3));
  stbl.box("stco", B().u32(0).u32(1).u32(5000));
  // With both offset tables present, stco wins: the samples start at 5000, not at 9.
  stbl.box("co64", B().u32(0).u32(1).u64(9));
  // Version 1 makes the offsets signed, so 0xFFFFFFFF reads as -1 for the first sample. The second
  // run covers five samples, but only two are left to take its 7.
  stbl.box("ctts", B().u32(0x01000000).u32(2).u32(1).u32(0xFFFFFFFF).u32(5).u32(7));
  Bytes file = file_with_traks({trak_of(stbl, "vide", avc1_entry())});
  // The tables claim 3 × 1000 bytes, ending at 5000 + 3000 = 8000. The boxes alone are far
  // shorter, and sizes that exceed the file get a track refused.
  file.resize(9000);
  auto f = parse_bytes(file);
  ASSERT_TRUE(f) << f.error().display();
  ASSERT_TRUE(f->video);
  const Mp4Track& v = *f->video;
  EXPECT_EQ(v.timescale, 600u);
  EXPECT_EQ(v.width, 64u);
  EXPECT_EQ(v.height, 48u);
  ASSERT_TRUE(v.avc);
  EXPECT_EQ(v.avc->sps, (std::vector<Bytes>{{0x67, 1}}));
  EXPECT_EQ(v.avc->pps, (std::vector<Bytes>{{0x68}}));
  EXPECT_EQ(v.avc->nal_length_size, 4);
  // In order: offset, decode time, composition offset, size, duration, sync. The third sample lies
  // at 5000 + 2 × 1000 and decodes at 2 × 512 = 1024.
  std::vector<Mp4Sample> want = {{5000, 0, -1, 1000, 512, true},
                                 {6000, 512, 7, 1000, 512, false},
                                 {7000, 1024, 7, 1000, 512, false}};
  EXPECT_EQ(v.samples, want);
  EXPECT_FALSE(f->audio);
}

TEST(Mp4Parse, TrackLevelFailuresSkipOnlyThatTrack) {
  B good;
  good.box("stts", B().u32(0).u32(0));
  good.box("stsc", B().u32(0).u32(1).u32(1).u32(2).u32(1));
  good.box("stsz", B().u32(0).u32(0).u32(2).u32(3).u32(4));
  good.box("stco", B().u32(0).u32(1).u32(100));
  B no_stsc;
  no_stsc.box("stts", B().u32(0).u32(0)).box("stsz", B().u32(0).u32(0).u32(0));
  no_stsc.box("stco", B().u32(0).u32(0));
  // Takes the usable tables of `good`, so it is not a table fault that keeps this track out, but
  // its handler is neither video nor sound.
  B text = good;
  auto f =
      parse_bytes(file_with_traks({trak_of(no_stsc, "vide", avc1_entry()), trak_of(text, "text"),
                                   trak_of(good, "vide", avc1_entry())}));
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->video);
  // The second usable video track wins; empty stts gives durations of 1.
  ASSERT_EQ(f->video->samples.size(), 2u);
  // The chunk starts at 100 and the first sample is 3 bytes long, so the second one starts at 103.
  EXPECT_EQ(f->video->samples[1].offset, 103u);
  EXPECT_EQ(f->video->samples[1].decode_time, 1u);

  struct Case {
    const char* what;
    Bytes trak;
    const char* message;
  };
  B huge;
  // One more than the 50,000,000 samples that `liar` claims: this count is refused as such, while
  // `liar` passes the count limit and fails on its sizes.
  huge.box("stts", B().u32(0).u32(1).u32(50'000'001).u32(1));
  huge.box("stsc", B().u32(0).u32(1).u32(1).u32(1).u32(1));
  huge.box("stsz", B().u32(0).u32(1).u32(1)).box("stco", B().u32(0).u32(1).u32(0));
  B liar;  // 50,000,000 samples of 100 bytes described by a few bytes of a tiny file
  liar.box("stts", B().u32(0).u32(1).u32(50'000'000).u32(1));
  liar.box("stsc", B().u32(0).u32(1).u32(1).u32(50'000'000).u32(1));
  liar.box("stsz", B().u32(0).u32(100).u32(50'000'000)).box("stco", B().u32(0).u32(1).u32(0));
  B listed_liar;  // one listed size larger than the whole file
  listed_liar.box("stts", B().u32(0).u32(0));
  listed_liar.box("stsc", B().u32(0).u32(1).u32(1).u32(2).u32(1));
  // 4097 is one byte more than the file size of 4096 given to parse_track below.
  listed_liar.box("stsz", B().u32(0).u32(0).u32(2).u32(3).u32(4097));
  listed_liar.box("stco", B().u32(0).u32(1).u32(100));
  B short_table;  // claims 1000 sizes, holds two
  short_table.box("stts", B().u32(0).u32(0));
  short_table.box("stsc", B().u32(0).u32(1).u32(1).u32(1).u32(1));
  short_table.box("stsz", B().u32(0).u32(0).u32(1000).u32(1).u32(2));
  short_table.box("stco", B().u32(0).u32(1).u32(0));
  B wrap;  // a 64-bit chunk offset whose samples would run past 2^64
  wrap.box("stts", B().u32(0).u32(0));
  wrap.box("stsc", B().u32(0).u32(1).u32(1).u32(2).u32(1));
  wrap.box("stsz", B().u32(0).u32(0).u32(2).u32(0x10).u32(0x10));
  // The first sample starts 8 bytes below 2^64 and is 16 long, so its end would wrap round to 8.
  // The sizes add up to only 32, so the check against the file size does not catch it.
  wrap.box("co64", B().u32(0).u32(1).u64(0xFFFFFFFFFFFFFFF8ull));
  B pcm8;
  // Consistent tables with no samples at all, so the sound cases can fail only on their sample
  // entries. Both the `twos` and the `sowt` case use it.
  pcm8.box("stts", B().u32(0).u32(0)).box("stsc", B().u32(0).u32(0));
  pcm8.box("stsz", B().u32(0).u32(1).u32(0)).box("stco", B().u32(0).u32(0));
  B twos;
  // The fields of a sound sample entry: 2 channels, 8 bits, and the rate as 16.16 fixed point,
  // hence the shift by 16.
  twos.zeros(6).u16(1).zeros(8).u16(2).u16(8).zeros(4).u32(22050u << 16);
  B sowt0;
  sowt0.zeros(6).u16(1).zeros(8).u16(0).u16(16).zeros(4).u32(22050u << 16);
  B avcc_short;
  avcc_short.zeros(6).u16(1).zeros(16).u16(64).u16(48).zeros(12).u16(1).zeros(32).u16(0x18).u16(
      0xFFFF);
  // 0xE2 claims two SPS. After the first, {0x67}, a single byte is left, too little for the
  // two-byte length of the second.
  avcc_short.box("avcC", B().u8(1).u8(0x42).u8(0).u8(0x1F).u8(0xFF).u8(0xE2).u16(1).u8(0x67).u8(1));
  const Case cases[] = {
      {"too many", trak_of(huge, "vide", avc1_entry()), "too many samples"},
      {"liar", trak_of(liar, "vide", avc1_entry()), "sample sizes exceed the file"},
      {"listed liar", trak_of(listed_liar, "vide", avc1_entry()), "sample sizes exceed the file"},
      {"short stsz", trak_of(short_table, "vide", avc1_entry()), "truncated MP4 box"},
      {"wrap", trak_of(wrap, "vide", avc1_entry()), "sample offset out of range"},
      {"twos 8 bit", trak_of(pcm8, "soun", B().box("twos", twos)),
       "unsupported PCM layout (8 bits, 2 channels)"},
      {"sowt 0 ch", trak_of(pcm8, "soun", B().box("sowt", sowt0)),
       "unsupported PCM layout (16 bits, 0 channels)"},
      {"avcC 2 sps", trak_of(good, "vide", B().box("avc1", avcc_short)), "truncated MP4 box"},
      {"no stsc", trak_of(no_stsc, "vide", avc1_entry()), "no stsc"},
  };
  for (const Case& c : cases) {
    // 4096 stands in for the file size here; the second parse below uses the real length of the
    // scratch file. The first call proves the reason for the refusal, the second that it costs
    // only this track.
    auto t = mp4::parse_track(c.trak, 4096);
    ASSERT_FALSE(t) << c.what;
    EXPECT_EQ(t.error().message(), c.message) << c.what;
    auto whole = parse_bytes(file_with_traks({c.trak}));
    ASSERT_TRUE(whole) << c.what;
    EXPECT_FALSE(whole->video || whole->audio) << c.what;
  }
}

// Movie boxes of a few hundred bytes whose counts claim millions or billions of entries: each track
// is refused or read as far as its bytes go, within a few megabytes of memory.
TEST(Mp4Parse, SmallMovieBoxesNeverAskForLargeAllocations) {
  // One stts run, one stsc run and one chunk at offset 0. With `constant` 0 the stsz box claims
  // `sizes` listed entries but holds none of them.
  auto tables = [](std::uint32_t stts_count, std::uint32_t constant, std::uint32_t sizes,
                   std::uint32_t per_chunk) {
    B stbl;
    stbl.box("stts", B().u32(0).u32(1).u32(stts_count).u32(1));
    stbl.box("stsc", B().u32(0).u32(1).u32(1).u32(per_chunk).u32(1));
    stbl.box("stsz", B().u32(0).u32(constant).u32(sizes));
    stbl.box("stco", B().u32(0).u32(1).u32(0));
    return stbl;
  };
  B constant = tables(50'000'000, 1, 50'000'000, 50'000'000);
  B listed = tables(50'000'000, 0, 50'000'000, 50'000'000);
  // Unlike the short stss below, a ctts that claims more entries than it holds gets the track
  // refused, even though its two entries cover both samples.
  B ctts = tables(2, 1, 2, 2);  // two entries held, billions claimed
  ctts.box("ctts", B().u32(0).u32(0xFFFFFFFF).u32(1).u32(0).u32(1).u32(0));
  B stss = tables(2, 1, 2, 2);  // a short stss is tolerated
  stss.box("stss", B().u32(0).u32(0xFFFFFFFF).u32(1));
  B chunks;  // billions of chunks and stsc entries claimed, none held
  chunks.box("stts", B().u32(0).u32(0xFFFFFFFF));
  chunks.box("stsc", B().u32(0).u32(0xFFFFFFFF));
  chunks.box("stsz", B().u32(0).u32(0).u32(0)).box("stco", B().u32(0).u32(0xFFFFFFFF));
  B sowt;
  sowt.zeros(6).u16(1).zeros(8).u16(2).u16(16).zeros(4).u32(48000u << 16);
  struct Case {
    Bytes bytes;
    std::size_t samples;  // of the video track; 0 when no track is kept
  };
  const Case cases[] = {
      {file_with_traks({trak_of(constant, "vide", avc1_entry())}), 0},
      {file_with_traks({trak_of(listed, "vide", avc1_entry())}), 0},
      {file_with_traks({trak_of(constant, "soun", B().box("mp4a", B().zeros(28)))}), 0},
      {file_with_traks({trak_of(ctts, "vide", avc1_entry())}), 0},
      {file_with_traks({trak_of(stss, "vide", avc1_entry())}), 2},
      {file_with_traks({trak_of(chunks, "soun", B().box("sowt", sowt))}), 0},
      {file_with_traks({trak_of(chunks, "vide", avc1_entry())}), 0},
      {B().u32(1).s("moov").u64(536'870'912).raw(file_with_traks({})).b, 0},
  };
  fixtures::ScratchDir dir;
  std::vector<stdfs::path> paths;
  for (const Case& c : cases) {
    // Keeps the inputs small, so that any large allocation can only come from the counts they
    // claim. paths.size() is the index of the case, as its path is added afterwards.
    EXPECT_LT(c.bytes.size(), 600u) << paths.size();
    paths.push_back(dir / ("f" + std::to_string(paths.size()) + ".mp4"));
    std::FILE* f = std::fopen(paths.back().c_str(), "wb");
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
  }
  // Only opening and parsing run under the 64 MiB limit: the files are written before, and the
  // results are compared in a second pass. The last case alone claims a moov of 512 MiB.
  EXPECT_TRUE(vx_test::within_memory(std::size_t{64} << 20, [&] {
    for (const stdfs::path& p : paths) {
      vx::UniqueFd fd = open_file(p);
      (void)mp4::parse(fd.get());
    }
  }));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto f = parse_file(paths[i]);
    // A failed parse, a missing video track and a video track without samples all count as 0.
    const std::size_t got = f && f->video ? f->video->samples.size() : 0;
    EXPECT_EQ(got, cases[i].samples) << i;
    EXPECT_FALSE(f && f->audio) << i;
  }
}

TEST(Mp4Parse, PcmLayoutFromChunksAndRunsOfStsc) {
  B stbl;
  stbl.box("stts", B().u32(0).u32(1).u32(8392).u32(1));
  // A run holds until the next one starts: chunks 1 and 2 have 4096 frames, chunks 3 and 4 have
  // 100. That makes 2 × 4096 + 2 × 100 = 8392, the count in stts and stsz.
  stbl.box("stsc", B().u32(0).u32(2).u32(1).u32(4096).u32(1).u32(3).u32(100).u32(1));
  stbl.box("stsz", B().u32(0).u32(2).u32(8392));
  stbl.box("stco", B().u32(0).u32(4).u32(10).u32(20).u32(30).u32(40));
  B sowt;
  sowt.zeros(6).u16(1).zeros(8).u16(1).u16(16).zeros(4).u32(0);
  Bytes trak = trak_of(stbl, "soun", B().box("sowt", sowt));
  auto t = mp4::parse_track(trak, 1 << 20);
  // The result wraps an optional track, so both levels are checked before it is used.
  ASSERT_TRUE(t && *t) << (t ? "" : t.error().display());
  ASSERT_TRUE((*t)->pcm);
  const PcmLayout& pcm = *(*t)->pcm;
  std::vector<std::uint32_t> frames;
  for (const auto& c : pcm.chunks) frames.push_back(c.frames);
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{4096, 4096, 100, 100}));
  EXPECT_EQ(pcm.chunks[3].offset, 40u);
  EXPECT_EQ(pcm.sample_rate, 600u);  // the rate field is 0: the mdhd time scale
  EXPECT_EQ(pcm.channels, 1);
  EXPECT_FALSE(pcm.big_endian);
  // PCM is described by its chunks alone; listing 8392 samples of two bytes would add nothing.
  EXPECT_TRUE((*t)->samples.empty());
  EXPECT_EQ((*t)->codec, 0x736f7774u);
}

TEST(Mp4Parse, TopLevelWalk) {
  B moov;
  moov.box("mvhd", B().zeros(100));
  // The whole box, header included. Both variants below drop its first 8 bytes and write another
  // header; the 64-bit one is 16 bytes long, hence the size + 8.
  Bytes moov_box = B().box("moov", moov).b;
  // moov written with a 64-bit size, after an mdat.
  Bytes large = B().box("ftyp", B().s("qt  "))
                    .box("wide", B())
                    .u32(16)
                    .s("mdat")
                    .zeros(8)
                    .u32(1)
                    .s("moov")
                    .u64(moov_box.size() + 8)
                    .raw(std::span(moov_box).subspan(8))
                    .b;
  EXPECT_TRUE(parse_bytes(large));
  // moov of size 0 runs to the end of the file.
  Bytes zero = B().box("ftyp", B()).u32(0).s("moov").raw(std::span(moov_box).subspan(8)).b;
  EXPECT_TRUE(parse_bytes(zero));

  struct Case {
    Bytes bytes;
    const char* message;
  };
  // In turn: too short for a header; an mdat of size 0 that runs to the end, so no moov can
  // follow; a size below the 8 bytes of the header itself; and last a moov one byte over the cap
  // of 536,870,912. The read below claims exactly the cap, so it passes this check and fails only
  // on reading.
  const Case cases[] = {
      {Bytes{0, 0, 0}, "not an MP4/MOV file (no moov box)"},
      {B().box("ftyp", B()).u32(0).s("mdat").zeros(40).b, "not an MP4/MOV file (no moov box)"},
      {B().box("ftyp", B()).u32(4).s("free").zeros(40).b, "invalid MP4 box size"},
      // A 64-bit size near 2^64 must not wrap the offset back to the start.
      {B().u32(1).s("free").u64(0xFFFFFFFFFFFFFFF0ull).raw(moov_box).b,
       "not an MP4/MOV file (no moov box)"},
      {B().u32(1).s("moov").u64(536'870'913).zeros(16).b, "moov box too large"},
  };
  for (const Case& c : cases) {
    auto f = parse_bytes(c.bytes);
    ASSERT_FALSE(f) << c.message;
    EXPECT_EQ(f.error().message(), c.message);
  }
  // A moov that claims more than the file holds: a read error, no allocation beyond the cap.
  auto cut = parse_bytes(B().u32(1).s("moov").u64(536'870'912).zeros(16).b);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "file is truncated");
}

TEST(Mp4Parse, ReadSample) {
  fixtures::ScratchDir dir;
  stdfs::path p = dir / "f";
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fputs("0123456789", f);
  std::fclose(f);
  vx::UniqueFd fd = open_file(p);
  // Filled beforehand, so that the read of size 0 has to empty the buffer and not merely leave it
  // alone.
  Bytes buf(3, 7);
  ASSERT_TRUE(mp4::read_sample(fd.get(), 0, 0, buf));
  EXPECT_TRUE(buf.empty());
  ASSERT_TRUE(mp4::read_sample(fd.get(), 4, 3, buf));
  EXPECT_EQ(buf, (Bytes{'4', '5', '6'}));
  auto past = mp4::read_sample(fd.get(), 10, 1, buf);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().display(), "reading sample data: file is truncated");
  // Bytes 8 and 9 exist but the other three do not: a partial read is a failure, not a shorter
  // sample.
  EXPECT_FALSE(mp4::read_sample(fd.get(), 8, 5, buf));
  // A size no file of ten bytes can hold is refused before the buffer grows to it.
  EXPECT_TRUE(vx_test::within_memory(std::size_t{64} << 20, [&] {
    Bytes big;
    // Both a success and a buffer that has grown count as failure, and end the process at once
    // with status 3.
    if (mp4::read_sample(fd.get(), 2, 0xF0000000u, big) || !big.empty()) ::_exit(3);
  }));
}

// Our own recordings: the parsed tables are the writer's, at file offsets.
TEST(Mp4Parse, ReadsOurOwnFilesBack) {
  fixtures::ScratchDir dir;
  for (bool in_place : {false, true}) {
    stdfs::path out = dir / (in_place ? "p.mov" : "c.mov");
    auto enc = H264Encoder::create(160, 120, 30);
    auto w = Mp4Writer::create(out, 160, 120, 90000);
    ASSERT_TRUE(enc && w);
    for (int i = 0; i < 10; ++i) {
      auto s =
          enc->encode(fixtures::synthetic_frame(160, 120, i), static_cast<std::uint64_t>(i) * 33);
      ASSERT_TRUE(s && *s);
      if (!w->has_parameter_sets()) w->set_parameter_sets(enc->sps(), enc->pps());
      // Each duration differs, 3000 to 3009, so a table shifted by one sample would show up in the
      // comparison below.
      ASSERT_TRUE(w->write_video_sample((*s)->data, 3000 + i, (*s)->is_key));
    }
    // Shared, so that copies of the callback draw on one counter. 30000 values in 2 channels are
    // the 15000 frames expected below; once they are used up the callback returns 0.
    auto left = std::make_shared<std::size_t>(30000);
    ASSERT_TRUE(
        w->add_pcm_audio(11025, 2, [left](std::span<std::int16_t> o) -> vx::Result<std::size_t> {
          std::size_t n = std::min(o.size(), *left);
          std::fill_n(o.begin(), n, std::int16_t{3});
          *left -= n;
          return n;
        }));
    // Copied before finishing, because finish_in_place consumes the writer.
    const Mp4Tables tables = w->tables();
    ASSERT_TRUE(in_place ? std::move(*w).finish_in_place(out, true) : w->finish(out, true));
    Bytes file = fixtures::read_bytes(out);
    // The writer's offsets count from the start of its payload, the parser's from the start of the
    // file; `data` is the difference. A file finished in place has its payload at 48, the other
    // kind has it at the very end. The moved-from writer is not asked for its payload size.
    std::uint64_t data = in_place ? 48 : file.size() - w->payload_size();

    auto f = parse_file(out);
    ASSERT_TRUE(f) << f.error().display();
    ASSERT_TRUE(f->video && f->audio);
    const Mp4Track& v = *f->video;
    EXPECT_EQ(v.codec, 0x61766331u);
    EXPECT_EQ(v.width, 160u);
    EXPECT_EQ(v.timescale, 90000u);
    ASSERT_TRUE(v.avc);
    EXPECT_EQ(v.avc->sps, std::vector<Bytes>{tables.sps});
    EXPECT_EQ(v.avc->pps, std::vector<Bytes>{tables.pps});
    ASSERT_EQ(v.samples.size(), tables.video.size());
    // Decode times are the running sum of the durations before: 0, 3000, 6001 and so on.
    std::uint64_t t = 0;
    for (std::size_t i = 0; i < v.samples.size(); ++i) {
      EXPECT_EQ(v.samples[i].offset, tables.video[i].offset + data);
      EXPECT_EQ(v.samples[i].size, tables.video[i].size);
      EXPECT_EQ(v.samples[i].duration, tables.video[i].duration);
      EXPECT_EQ(v.samples[i].sync, tables.video[i].key);
      EXPECT_EQ(v.samples[i].decode_time, t);
      t += tables.video[i].duration;
    }
    ASSERT_TRUE(f->audio->pcm);
    EXPECT_EQ(f->audio->pcm->sample_rate, 11025u);
    EXPECT_EQ(f->audio->pcm->channels, 2);
    std::uint64_t frames = 0;
    for (const auto& c : f->audio->pcm->chunks) frames += c.frames;
    EXPECT_EQ(frames, 15000u);
    // The 8-byte header plus 28 bytes of fields: the entry is kept with its header.
    EXPECT_EQ(f->audio->sample_entry.size(), 36u);
  }
}

// Times are signed because the edit list can shift them below zero.
struct Packet {
  std::int64_t pts = 0, dts = 0;
  std::uint64_t pos = 0, size = 0;
  bool key = false;
};

// ffprobe's packets of one stream, in file order.
std::vector<Packet> packets(const stdfs::path& ffprobe, const stdfs::path& file,
                            const char* stream) {
  auto r = fixtures::run_tool(ffprobe,
                              {"-v", "error", "-select_streams", stream, "-show_entries",
                               "packet=pts,dts,size,pos,flags", "-of", "csv=p=0", file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<Packet> out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;  // side data of the previous packet
    Packet p;
    // The fields are read by position: pts, dts, size, pos, flags. Size comes before pos, unlike
    // in Packet.
    std::istringstream fields(line);
    std::string v;
    std::getline(fields, v, ',');
    p.pts = std::stoll(v);
    std::getline(fields, v, ',');
    p.dts = std::stoll(v);
    std::getline(fields, v, ',');
    p.size = std::stoull(v);
    std::getline(fields, v, ',');
    p.pos = std::stoull(v);
    std::getline(fields, v, ',');
    p.key = !v.empty() && v[0] == 'K';
    out.push_back(p);
  }
  return out;
}

// Makes sample files with ffmpeg in a scratch directory. A skip in SetUp keeps the test body from
// running, so the tests may dereference both tool paths without checking.
struct FfmpegFixture : ::testing::Test {
  void SetUp() override {
    ffmpeg = fixtures::find_tool("ffmpeg");
    ffprobe = fixtures::find_tool("ffprobe");
    if (!ffmpeg || !ffprobe)
      GTEST_SKIP() << "ffmpeg or ffprobe not installed (Debian package ffmpeg)";
  }
  // Two seconds of video at 25 frames per second and of a mono tone at 22050 Hz: the 50 samples
  // and 44100 frames that the tests expect.
  stdfs::path make(const std::string& name, std::vector<std::string> codec_args) {
    stdfs::path out = dir / name;
    std::vector<std::string> args = {"-nostdin",
                                     "-v",
                                     "error",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=160x120:rate=25",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:sample_rate=22050",
                                     "-t",
                                     "2"};
    // ffmpeg applies options to the file named after them, so the codec options must stand after
    // the inputs and before the output path.
    args.insert(args.end(), codec_args.begin(), codec_args.end());
    args.push_back(out.string());
    auto r = fixtures::run_tool(*ffmpeg, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return out;
  }
  fixtures::ScratchDir dir;
  std::optional<stdfs::path> ffmpeg, ffprobe;
};

TEST_F(FfmpegFixture, X264WithBFramesAndAac) {
  stdfs::path file = make("b.mp4", {"-c:v", "libx264", "-bf", "2", "-g", "12", "-c:a", "aac"});
  auto f = parse_file(file);
  ASSERT_TRUE(f) << f.error().display();
  ASSERT_TRUE(f->video && f->audio);
  auto vp = packets(*ffprobe, file, "v:0");
  const auto& vs = f->video->samples;
  ASSERT_EQ(vs.size(), 50u);
  ASSERT_EQ(vp.size(), vs.size());
  // ffprobe applies the edit list as one shift of every time stamp; offsets, sizes and key
  // flags are the file's own.
  std::int64_t shift = vp[0].dts - static_cast<std::int64_t>(vs[0].decode_time);
  bool reordered = false;
  for (std::size_t i = 0; i < vs.size(); ++i) {
    EXPECT_EQ(vs[i].offset, vp[i].pos) << i;
    EXPECT_EQ(vs[i].size, vp[i].size) << i;
    EXPECT_EQ(vs[i].sync, vp[i].key) << i;
    EXPECT_EQ(static_cast<std::int64_t>(vs[i].decode_time) + shift, vp[i].dts) << i;
    EXPECT_EQ(static_cast<std::int64_t>(vs[i].decode_time) + vs[i].composition_offset + shift,
              vp[i].pts)
        << i;
    // Without B-frames the composition offsets would all be equal, and the pts comparison would
    // prove little.
    reordered = reordered || vs[i].composition_offset != vs[0].composition_offset;
  }
  EXPECT_TRUE(reordered) << "the fixture should hold B-frames";
  EXPECT_EQ(f->video->codec, 0x61766331u);
  ASSERT_TRUE(f->video->avc);
  EXPECT_EQ(f->video->avc->nal_length_size, 4);

  // AAC is compressed, so it has a list of samples and no PCM layout.
  EXPECT_FALSE(f->audio->pcm);
  EXPECT_EQ(f->audio->codec, 0x6d703461u);  // mp4a
  auto ap = packets(*ffprobe, file, "a:0");
  ASSERT_EQ(ap.size(), f->audio->samples.size());
  for (std::size_t i = 0; i < ap.size(); ++i) {
    EXPECT_EQ(f->audio->samples[i].offset, ap[i].pos) << i;
    EXPECT_EQ(f->audio->samples[i].size, ap[i].size) << i;
  }
}

TEST_F(FfmpegFixture, QuickTimePcmLittleAndBigEndian) {
  for (auto [codec, big] : {std::pair{"pcm_s16le", false}, std::pair{"pcm_s16be", true}}) {
    stdfs::path file = make(std::string(codec) + ".mov", {"-c:v", "libx264", "-c:a", codec});
    auto f = parse_file(file);
    ASSERT_TRUE(f) << f.error().display();
    ASSERT_TRUE(f->audio && f->audio->pcm) << codec;
    const PcmLayout& pcm = *f->audio->pcm;
    EXPECT_EQ(pcm.big_endian, big);
    EXPECT_EQ(pcm.sample_rate, 22050u);
    EXPECT_EQ(pcm.channels, 1);
    std::uint64_t frames = 0;
    for (const auto& c : pcm.chunks) frames += c.frames;
    EXPECT_EQ(frames, 44100u);
    // Every packet ffprobe reads lies inside one of the chunks.
    for (const Packet& p : packets(*ffprobe, file, "a:0")) {
      bool inside = std::any_of(pcm.chunks.begin(), pcm.chunks.end(), [&](const PcmChunk& c) {
        // A frame is 2 bytes here, one channel of 16 bits. The product is widened to 64 bits
        // before it is added to the offset.
        return p.pos >= c.offset && p.pos + p.size <= c.offset + std::uint64_t{c.frames} * 2;
      });
      EXPECT_TRUE(inside) << codec << " packet at " << p.pos;
    }
  }
}

// Random corruption of real files: the parser must come back (error or result) without
// crashing, hanging or allocating beyond the file's size.
TEST_F(FfmpegFixture, SurvivesCorruptedFiles) {
  // faststart puts moov ahead of the media data, so a cut-off copy can keep its tables and lose
  // the samples they point to. The .mov is made without it.
  stdfs::path b =
      make("b.mp4", {"-c:v", "libx264", "-bf", "2", "-c:a", "aac", "-movflags", "+faststart"});
  stdfs::path m = make("m.mov", {"-c:v", "libx264", "-c:a", "pcm_s16be"});
  // A fixed seed repeats the same damage for the same source files.
  std::mt19937 rng(20261215);
  for (const stdfs::path& src : {b, m}) {
    const Bytes original = fixtures::read_bytes(src);
    for (int round = 0; round < 150; ++round) {
      Bytes bytes = original;
      // Rounds take turns: 0 cuts the file at a random length, possibly to nothing, 1 writes
      // random bytes and 2 writes 0xFF, which turns counts and sizes into huge values. Positions
      // are drawn from the whole file.
      int kind = round % 3;
      if (kind == 0) {
        bytes.resize(rng() % bytes.size());
      } else {
        // Corrupt bytes of the movie box region, where the sizes and counts live.
        int hits = 1 + static_cast<int>(rng() % 8);
        for (int h = 0; h < hits; ++h) {
          std::size_t at = rng() % bytes.size();
          bytes[at] = kind == 1 ? static_cast<std::uint8_t>(rng()) : 0xFF;
        }
      }
      auto f = parse_bytes(bytes);
      if (!f) continue;
      for (const auto* t : {f->video ? &*f->video : nullptr, f->audio ? &*f->audio : nullptr}) {
        if (t) {
          // The number of samples kept must stay in proportion to the file's length, whatever the
          // damaged counts claim.
          EXPECT_LE(t->samples.size(), bytes.size() + 64);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vx_capture::video
