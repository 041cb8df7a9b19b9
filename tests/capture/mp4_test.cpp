/*
 * Checks the MP4/QuickTime writer at two levels. The box tests feed hand-made Mp4Tables to
 * mp4::build_moov_buffer and compare the result with bytes assembled through B, so an expected
 * value doesn't come from the builder under test. The WriterFixture tests drive Mp4Writer against
 * a scratch folder: create, set parameter sets, append samples, then finish by copy or in place,
 * and compare the output file and the folder listing. Offsets in the tables count from the start
 * of the payload, and the builder adds the data offset it is given. Failure tests use a
 * process-wide file-size limit or a blocked rename, and check which files survive.
 */
#include "capture/video/mp4.hpp"

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "mp4_boxes.hpp"
#include "video_fixtures.hpp"

namespace vx_capture::video {
namespace {

using fixtures::B;
using fixtures::be32;
using fixtures::Bytes;
using fixtures::find_box;
namespace stdfs = std::filesystem;

// Wider than 32 bits on purpose: version 0 boxes can hold just the low half, 0xCDEF0123, while a
// version 1 mdhd holds the full value, so a test can tell which form was written.
constexpr std::uint64_t kCreation = 0xABCDEF0123;

// Three samples given as offset, size, duration and key flag, laid end to end: 0+100=100,
// 100+50=150, 210 bytes in all. The durations add up to 7500 ticks, which at 90000 per second is
// 83.33 ms. Many expected values below follow from these numbers, so a change here breaks them.
Mp4Tables video_tables() {
  Mp4Tables t;
  t.width = 1920;
  t.height = 1080;
  t.timescale = 90000;
  t.creation_time = kCreation;
  t.sps = {0x67, 0x42, 0xC0, 0x28};
  t.pps = {0x68, 0xCE, 0x3C};
  t.video = {{0, 100, 3000, true}, {100, 50, 3000, false}, {150, 60, 1500, false}};
  return t;
}

// A failed build is recorded as a test failure and yields an empty buffer, so the caller carries
// on and its own comparison fails too. EXPECT is needed because gtest's ASSERT macros work only in
// functions returning void.
Bytes moov(const Mp4Tables& t, bool qt = false, std::uint64_t offset = 0, bool co64 = false) {
  auto m = mp4::build_moov_buffer(t, qt, offset, co64);
  EXPECT_TRUE(m) << m.error().display();
  return m ? *m : Bytes();
}

// std::span has no operator==, so found boxes are copied into a vector before they are compared;
// gtest can then also print both sides.
Bytes bytes_of(std::span<const std::uint8_t> s) {
  return Bytes(s.begin(), s.end());
}

TEST(Mp4Boxes, FileTypeBoxes) {
  EXPECT_EQ(mp4::build_ftyp(true), B().u32(20).s("ftyp").s("qt  ").u32(0x20050300).s("qt  ").b);
  EXPECT_EQ(mp4::build_ftyp(false),
            B().u32(32).s("ftyp").s("isom").u32(0x200).s("isom").s("iso2").s("avc1").s("mp41").b);
}

// Built from the inside out, because a box's size field depends on its finished content. The B
// variables hold content without the 8-byte size and type header, which box() adds when the
// content is nested.
TEST(Mp4Boxes, VideoMovieBoxByteForByte) {
  const std::uint32_t ct = 0xCDEF0123;
  B mvhd;
  // The movie header counts in milliseconds: 7500 ticks at 90 kHz become 83. Its last field is the
  // next free track id, 2 here because the video track takes id 1.
  mvhd.u32(0).u32(ct).u32(ct).u32(1000).u32(83).u32(0x00010000).u16(0x0100).zeros(10).matrix();
  mvhd.zeros(24).u32(2);
  B tkhd;
  tkhd.u32(7).u32(ct).u32(ct).u32(1).u32(0).u32(83).zeros(8).u16(0).u16(0).u16(0).u16(0);
  // Width and height are 16.16 fixed point: 1920 << 16 is 0x07800000 and 1080 << 16 is 0x04380000.
  tkhd.matrix().u32(0x07800000).u32(0x04380000);
  B mdhd;
  // The media header keeps the track's own timescale and exact tick count, 3000+3000+1500=7500, so
  // the rounding to milliseconds touches only mvhd and tkhd.
  mdhd.u32(0).u32(ct).u32(ct).u32(90000).u32(7500).u16(0x55C4).u16(0);
  B hdlr;
  hdlr.u32(0).u32(0).s("vide").zeros(12).s("VideoHandler").u8(0);
  B vmhd;
  vmhd.u32(1).u16(0).u16(0).u16(0).u16(0);
  B dinf;
  dinf.box("dref", B().u32(0).u32(1).box("url ", B().u32(1)));
  B avc1;
  avc1.zeros(6).u16(1).zeros(16).u16(1920).u16(1080).u32(0x00480000).u32(0x00480000).u32(0);
  // The compressor name sits in a fixed 32-byte field: one length byte, 16 characters and 15
  // zeros. A name of another length needs the padding adjusted, or the fields after it shift.
  avc1.u16(1).u8(16).s("Vantelorix H.264").zeros(15).u16(0x18).u16(0xFFFF);
  // Profile, compatibility and level are copied from bytes 1 to 3 of the SPS, here 0x42, 0xC0 and
  // 0x28. Each parameter set then follows a 16-bit length, 4 bytes for the SPS and 3 for the PPS.
  avc1.box("avcC", B().u8(1)
                       .u8(0x42)
                       .u8(0xC0)
                       .u8(0x28)
                       .u8(0xFF)
                       .u8(0xE1)
                       .u16(4)
                       .u8(0x67)
                       .u8(0x42)
                       .u8(0xC0)
                       .u8(0x28)
                       .u8(1)
                       .u16(3)
                       .u8(0x68)
                       .u8(0xCE)
                       .u8(0x3C));
  avc1.box("colr", B().s("nclx").u16(6).u16(6).u16(6).u8(0));
  avc1.box("pasp", B().u32(1).u32(1));
  B stbl;
  stbl.box("stsd", B().u32(0).u32(1).box("avc1", avc1));
  // Equal neighbouring durations are merged into runs: two samples of 3000, then one of 1500.
  stbl.box("stts", B().u32(0).u32(2).u32(2).u32(3000).u32(1).u32(1500));
  // Key frames are listed by sample number starting at 1, so the first sample appears as 1, not 0.
  stbl.box("stss", B().u32(0).u32(1).u32(1));
  // One entry covers the whole track: from chunk 1 on, a chunk holds one sample. That is why stco
  // below has as many offsets as there are samples.
  stbl.box("stsc", B().u32(0).u32(1).u32(1).u32(1).u32(1));
  stbl.box("stsz", B().u32(0).u32(0).u32(3).u32(100).u32(50).u32(60));
  // Data offset plus table offset: 1000+0, 1000+100 and 1000+150.
  stbl.box("stco", B().u32(0).u32(3).u32(1000).u32(1100).u32(1150));
  B minf;
  minf.box("vmhd", vmhd).box("dinf", dinf).box("stbl", stbl);
  B mdia;
  mdia.box("mdhd", mdhd).box("hdlr", hdlr).box("minf", minf);
  B trak;
  trak.box("tkhd", tkhd).box("mdia", mdia);
  B content;
  content.box("mvhd", mvhd).box("trak", trak);
  Bytes expected = B().box("moov", content).b;

  EXPECT_EQ(expected.size(), 676u);  // counted by hand from the box table
  EXPECT_EQ(find_box(expected, {"moov", "mvhd"}).size(), 108u);
  EXPECT_EQ(find_box(expected, {"moov", "trak", "tkhd"}).size(), 92u);
  EXPECT_EQ(find_box(expected, {"moov", "trak", "mdia", "hdlr"}).size(), 45u);
  // avc1 holds content only, so 8 is added for its header. The parts are 86 bytes of fixed entry
  // with header, then avcC (26), colr (19) and pasp (16).
  EXPECT_EQ(avc1.b.size() + 8, 86u + 26 + 19 + 16);
  Bytes got = moov(video_tables(), false, 1000);
  EXPECT_EQ(got, expected);
}

TEST(Mp4Boxes, QuickTimeWithPcmAudio) {
  Mp4Tables t = video_tables();
  Mp4PcmTrack pcm;
  pcm.sample_rate = 48000;
  pcm.channels = 2;
  // Stereo 16-bit frames take 4 bytes, so a full chunk of 24000 frames spans 96000 bytes and the
  // next one starts at 210+96000=96210. The first chunk follows the 210 bytes of video.
  pcm.chunks = {{210, 24000}, {96210, 24000}, {192210, 24000}, {288210, 24000}, {384210, 4000}};
  t.audio = pcm;
  Bytes m = moov(t, true, 5000);
  const std::uint32_t ct = 0xCDEF0123;
  // Audio lasts 100,000 frames: 2083 ms (2083.33 rounded) against 83 ms of video.
  EXPECT_EQ(be32(find_box(m, {"moov", "mvhd"}), 24), 2083u);
  EXPECT_EQ(be32(find_box(m, {"moov", "mvhd"}), 104), 3u);
  // QuickTime differs from plain MP4 in two ways here: the component type is "mhlr" instead of
  // zero, and the name starts with a length byte instead of ending in a zero. Both forms come to
  // 45 bytes, so the size alone can't tell them apart.
  EXPECT_EQ(bytes_of(find_box(m, {"moov", "trak", "mdia", "hdlr"})),
            B().u32(45).s("hdlr").u32(0).s("mhlr").s("vide").zeros(12).u8(12).s("VideoHandler").b);
  // The data handler inside minf belongs to the QuickTime layout; the MP4 box tree checked byte
  // for byte above has no such box.
  EXPECT_EQ(bytes_of(find_box(m, {"moov", "trak", "mdia", "minf", "hdlr"})),
            B().u32(44).s("hdlr").u32(0).s("dhlr").s("url ").zeros(12).u8(11).s("DataHandler").b);
  EXPECT_EQ(bytes_of(find_box(m, {"moov", "trak", "mdia", "minf", "stbl", "stsd", "avc1", "colr"})),
            B().u32(18).s("colr").s("nclc").u16(6).u16(6).u16(6).b);

  // The index counts matches from zero, so 1 selects the second trak, the audio track.
  auto audio = find_box(m, {"moov", "trak"}, 1);
  ASSERT_FALSE(audio.empty());
  B tkhd;
  tkhd.u32(92).s("tkhd").u32(7).u32(ct).u32(ct).u32(2).u32(0).u32(2083).zeros(8);
  // Unlike the video track, this one has volume 0x0100 and zero width and height.
  tkhd.u16(0).u16(1).u16(0x0100).u16(0).matrix().u32(0).u32(0);
  EXPECT_EQ(bytes_of(find_box(audio, {"trak", "tkhd"})), tkhd.b);
  EXPECT_EQ(
      bytes_of(find_box(audio, {"trak", "mdia", "mdhd"})),
      B().u32(32).s("mdhd").u32(0).u32(ct).u32(ct).u32(48000).u32(100000).u16(0x55C4).u16(0).b);
  EXPECT_EQ(bytes_of(find_box(audio, {"trak", "mdia", "hdlr"})),
            B().u32(45).s("hdlr").u32(0).s("mhlr").s("soun").zeros(12).u8(12).s("SoundHandler").b);
  EXPECT_EQ(bytes_of(find_box(audio, {"trak", "mdia", "minf", "smhd"})),
            B().u32(16).s("smhd").u32(0).u16(0).u16(0).b);
  B stbl;
  B sowt;
  sowt.zeros(6).u16(1).u16(0).u16(0).u32(0).u16(2).u16(16).u16(0).u16(0).u32(48000u << 16);
  stbl.box("stsd", B().u32(0).u32(1).box("sowt", sowt));
  stbl.box("stts", B().u32(0).u32(1).u32(100000).u32(1));
  // An entry is needed only where the frame count per chunk changes: chunks 1 to 4 hold 24000
  // frames and chunk 5 holds 4000.
  stbl.box("stsc", B().u32(0).u32(2).u32(1).u32(24000).u32(1).u32(5).u32(4000).u32(1));
  // A PCM frame counts as one sample, so a uniform size of 4 replaces a list of 100000 equal
  // sizes.
  stbl.box("stsz", B().u32(0).u32(4).u32(100000));
  stbl.box("stco", B().u32(0).u32(5).u32(5210).u32(101210).u32(197210).u32(293210).u32(389210));
  EXPECT_EQ(bytes_of(find_box(audio, {"trak", "mdia", "minf", "stbl"})), B().box("stbl", stbl).b);
  EXPECT_EQ(sowt.b.size() + 8, 36u);
}

// Already encoded audio brings its own sample entry, which must reach stsd byte for byte. Its
// samples are tabled like video, one per chunk, with durations merged into runs: two of 1024 and
// one of 512.
TEST(Mp4Boxes, PassthroughAudioKeepsItsEntryAndDurations) {
  Mp4Tables t = video_tables();
  Mp4PassthroughTrack pt;
  pt.timescale = 44100;
  pt.sample_entry = B().u32(12).s("mp4a").u32(0xDEADBEEF).b;
  pt.samples = {{10, 7, 1024}, {17, 8, 1024}, {25, 9, 512}};
  t.audio = pt;
  Bytes m = moov(t, false, 100);
  auto audio = find_box(m, {"moov", "trak"}, 1);
  B stbl;
  stbl.box("stsd", B().u32(0).u32(1).u32(12).s("mp4a").u32(0xDEADBEEF));
  stbl.box("stts", B().u32(0).u32(2).u32(2).u32(1024).u32(1).u32(512));
  stbl.box("stsc", B().u32(0).u32(1).u32(1).u32(1).u32(1));
  stbl.box("stsz", B().u32(0).u32(0).u32(3).u32(7).u32(8).u32(9));
  stbl.box("stco", B().u32(0).u32(3).u32(110).u32(117).u32(125));
  EXPECT_EQ(bytes_of(find_box(audio, {"trak", "mdia", "minf", "stbl"})), B().box("stbl", stbl).b);
  // 2560 / 44100 s = 58.05 ms.
  EXPECT_EQ(be32(find_box(audio, {"trak", "tkhd"}), 28), 58u);
  // The movie lasts as long as its longest track, so 58 ms of audio leave the 83 ms of video in
  // place.
  EXPECT_EQ(be32(find_box(m, {"moov", "mvhd"}), 24), 83u);
}

TEST(Mp4Boxes, TableEdgeCases) {
  // Every sample a key frame: no stss.
  Mp4Tables keys = video_tables();
  for (auto& s : keys.video) s.key = true;
  EXPECT_TRUE(find_box(moov(keys), {"moov", "trak", "mdia", "minf", "stbl", "stss"}).empty());

  // Short SPS: defaults for profile, compatibility and level.
  Mp4Tables short_sps = video_tables();
  // Three bytes give profile 0x4D and compatibility 0x40 but no level, so only the level falls
  // back to 0x1F. With the one-byte SPS further down, all three defaults show: 0x42, 0 and 0x1F.
  short_sps.sps = {0x67, 0x4D, 0x40};
  auto avcc =
      find_box(moov(short_sps), {"moov", "trak", "mdia", "minf", "stbl", "stsd", "avc1", "avcC"});
  // 19 bytes are fixed: the 8-byte header, 6 bytes of configuration, two 16-bit lengths and the
  // PPS count. The 3-byte SPS and 3-byte PPS come on top.
  ASSERT_EQ(avcc.size(), 19u + 3 + 3);
  EXPECT_EQ(bytes_of(avcc.subspan(8, 4)), (Bytes{1, 0x4D, 0x40, 0x1F}));
  short_sps.sps = {0x67};
  avcc =
      find_box(moov(short_sps), {"moov", "trak", "mdia", "minf", "stbl", "stsd", "avc1", "avcC"});
  EXPECT_EQ(bytes_of(avcc.subspan(8, 4)), (Bytes{1, 0x42, 0, 0x1F}));

  // 900 samples of 3000 ticks at 90 kHz.
  Mp4Tables thirty = video_tables();
  thirty.video.assign(900, {0, 10, 3000, true});
  Bytes m = moov(thirty);
  EXPECT_EQ(bytes_of(find_box(m, {"moov", "trak", "mdia", "minf", "stbl", "stts"})),
            B().u32(24).s("stts").u32(0).u32(1).u32(900).u32(3000).b);
  EXPECT_EQ(be32(find_box(m, {"moov", "mvhd"}), 24), 30000u);
  EXPECT_EQ(be32(find_box(m, {"moov", "trak", "tkhd"}), 28), 30000u);
  EXPECT_EQ(be32(find_box(m, {"moov", "trak", "mdia", "mdhd"}), 24), 2'700'000u);

  // The last duration of 32 bits keeps mdhd at version 0; one unit more needs version 1.
  Mp4Tables widest = video_tables();
  widest.video = {{0, 10, 0xFFFFFFFF, true}};
  EXPECT_EQ(bytes_of(find_box(moov(widest), {"moov", "trak", "mdia", "mdhd"})),
            B().u32(32)
                .s("mdhd")
                .u32(0)
                .u32(static_cast<std::uint32_t>(kCreation))
                .u32(static_cast<std::uint32_t>(kCreation))
                .u32(90000)
                .u32(0xFFFFFFFF)
                .u16(0x55C4)
                .u16(0)
                .b);
  widest.video.push_back({10, 10, 1, true});
  const auto wider = find_box(moov(widest), {"moov", "trak", "mdia", "mdhd"});
  ASSERT_EQ(wider.size(), 44u);
  // The version is the top byte of the word after the box header, so version 1 with no flags reads
  // as 0x01000000.
  EXPECT_EQ(be32(wider, 8), 0x01000000u);
  // In version 1 both times and the duration take 8 bytes, which moves the duration to
  // 8+4+8+8+4=32. The sum 0xFFFFFFFF+1 would wrap to zero in 32 bits.
  EXPECT_EQ(bytes_of(wider.subspan(32, 8)), B().u64(0x100000000ull).b);

  // Units beyond 32 bits: mdhd version 1, mvhd and tkhd stay version 0.
  Mp4Tables longer = video_tables();
  longer.video = {{0, 10, 0xFFFFFFFF, true}, {10, 10, 0xFFFFFFFF, true}};
  m = moov(longer);
  EXPECT_EQ(bytes_of(find_box(m, {"moov", "trak", "mdia", "mdhd"})), B().u32(44)
                                                                         .s("mdhd")
                                                                         .u32(0x01000000)
                                                                         .u64(kCreation)
                                                                         .u64(kCreation)
                                                                         .u32(90000)
                                                                         .u64(0x1FFFFFFFEull)
                                                                         .u16(0x55C4)
                                                                         .u16(0)
                                                                         .b);
  EXPECT_EQ(find_box(m, {"moov", "mvhd"}).size(), 108u);
  // The total of 8589934590 ticks divided by 90 per millisecond is 95443717.67, rounded to the
  // nearest. It fits 32 bits, which is why this header needs no version 1 although mdhd does.
  EXPECT_EQ(be32(find_box(m, {"moov", "mvhd"}), 24), 95'443'718u);
  EXPECT_EQ(be32(find_box(m, {"moov", "trak", "tkhd"}), 8), 7u);

  // Half-second PCM chunks, all full: one stsc entry.
  Mp4Tables cd = video_tables();
  Mp4PcmTrack pcm{{}, 44100, 2};
  // 22050 stereo frames take 88200 bytes, so the chunks lie end to end. Five of them make 110250
  // frames, or 2500 ms at 44100 Hz, longer than the video.
  for (int i = 0; i < 5; ++i) pcm.chunks.push_back({std::uint64_t(1000 + i * 88200), 22050});
  cd.audio = pcm;
  m = moov(cd);
  auto audio = find_box(m, {"moov", "trak"}, 1);
  EXPECT_EQ(bytes_of(find_box(audio, {"trak", "mdia", "minf", "stbl", "stsc"})),
            B().u32(28).s("stsc").u32(0).u32(1).u32(1).u32(22050).u32(1).b);
  EXPECT_EQ(be32(find_box(audio, {"trak", "mdia", "minf", "stbl", "stsz"}), 12), 4u);
  EXPECT_EQ(be32(find_box(audio, {"trak", "mdia", "mdhd"}), 24), 110'250u);
  EXPECT_EQ(be32(find_box(audio, {"trak", "tkhd"}), 28), 2500u);
  EXPECT_EQ(be32(find_box(m, {"moov", "mvhd"}), 24), 2500u);

  // A rate above 65,535 Hz saturates in the sample entry only.
  pcm.sample_rate = 96000;
  cd.audio = pcm;
  audio = find_box(moov(cd), {"moov", "trak"}, 1);
  auto sowt = find_box(audio, {"trak", "mdia", "minf", "stbl", "stsd", "sowt"});
  // The sample entry stores the rate as 16.16 fixed point, leaving 16 bits for the whole part.
  // 96000 doesn't fit and is held at 0xFFFF, while mdhd has a full 32-bit field and keeps the true
  // rate.
  EXPECT_EQ(be32(sowt, 32), 0xFFFF0000u);
  EXPECT_EQ(be32(find_box(audio, {"trak", "mdia", "mdhd"}), 20), 96000u);

  // An audio track without chunks or samples is left out.
  for (Mp4AudioTrack empty : {Mp4AudioTrack(Mp4PcmTrack{{}, 48000, 2}),
                              Mp4AudioTrack(Mp4PassthroughTrack{{1, 2, 3}, {}, 48000})}) {
    Mp4Tables t = video_tables();
    t.audio = empty;
    m = moov(t);
    EXPECT_TRUE(find_box(m, {"moov", "trak"}, 1).empty());
    // The next track id follows the tracks actually written, so an omitted audio track must not
    // use up id 2.
    EXPECT_EQ(be32(find_box(m, {"moov", "mvhd"}), 104), 2u);
  }

  // The data offset changes values, never the length.
  EXPECT_EQ(moov(video_tables(), false, 0).size(), moov(video_tables(), false, 4096).size());
  EXPECT_NE(moov(video_tables(), false, 0), moov(video_tables(), false, 4096));
}

TEST(Mp4Boxes, ChunkOffsetsPastFourGigabytes) {
  Mp4Tables t = video_tables();
  t.video = {{0xFFFFFF00, 0x80, 100, true},
             {0xFFFFFF80, 0x90, 100, false},
             {0x100000010, 0x10, 100, false}};
  // The first audio chunk lies below 4 GiB in the payload and crosses the line only once the data
  // offset is added: 0xFFFFFFE0+48=0x100000010. The 64-bit flag applies to both tracks together.
  Mp4PcmTrack pcm{{{0xFFFFFFE0, 1000}, {0x200000000, 10}}, 8000, 1};
  t.audio = pcm;
  Bytes m = moov(t, false, 48, true);
  EXPECT_EQ(bytes_of(find_box(m, {"moov", "trak", "mdia", "minf", "stbl", "co64"})),
            B().u32(40).s("co64").u32(0).u32(3).u64(0xFFFFFF30).u64(0xFFFFFFB0).u64(0x100000040).b);
  auto audio = find_box(m, {"moov", "trak"}, 1);
  EXPECT_EQ(bytes_of(find_box(audio, {"trak", "mdia", "minf", "stbl", "co64"})),
            B().u32(32).s("co64").u32(0).u32(2).u64(0x100000010).u64(0x200000030).b);
  EXPECT_TRUE(find_box(m, {"moov", "trak", "mdia", "minf", "stbl", "stco"}).empty());
  // Without the flag the offsets are cut to 32 bits.
  m = moov(t, false, 48, false);
  EXPECT_EQ(bytes_of(find_box(m, {"moov", "trak", "mdia", "minf", "stbl", "stco"})),
            B().u32(28).s("stco").u32(0).u32(3).u32(0xFFFFFF30).u32(0xFFFFFFB0).u32(0x40).b);
}

// Each row gives a payload size, whether either way of finishing needs 64-bit chunk offsets, and
// the expected mdat header for a copy. Rows sit on both sides of each switch, so a limit that is
// off by one fails.
TEST(Mp4Boxes, SizeThresholds) {
  struct Case {
    std::uint64_t payload;
    bool copy64, place64;
    Bytes copy_mdat;
  };
  // Copying switches to co64 at a payload of 0xF0000000. In place, the 48 bytes ahead of the data
  // count as well, so the switch comes at 0xEFFFFFD0. The mdat size includes its own header:
  // 0xFFFFFFF7+8 just fits 32 bits, and one byte more needs size 1 followed by a 64-bit size that
  // counts 16 header bytes, 0xFFFFFFF8+16=0x100000008.
  const Case cases[] = {
      {0, false, false, B().u32(8).s("mdat").b},
      {0xEFFFFFCF, false, false, B().u32(0xEFFFFFD7).s("mdat").b},
      {0xEFFFFFD0, false, true, B().u32(0xEFFFFFD8).s("mdat").b},
      {0xEFFFFFFF, false, true, B().u32(0xF0000007).s("mdat").b},
      {0xF0000000, true, true, B().u32(0xF0000008).s("mdat").b},
      {0xFFFFFFF7, true, true, B().u32(0xFFFFFFFF).s("mdat").b},
      {0xFFFFFFF8, true, true, B().u32(1).s("mdat").u64(0x100000008).b},
      {0x123456789A, true, true, B().u32(1).s("mdat").u64(0x12345678AA).b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(mp4::copy_needs_co64(c.payload), c.copy64);
    EXPECT_EQ(mp4::in_place_needs_co64(c.payload), c.place64);
    EXPECT_EQ(mp4::mdat_header(c.payload, false), c.copy_mdat);
    // The second argument forces the 64-bit form whatever the size, giving a header of constant
    // length 16. Finishing in place uses that form, so its data offset doesn't depend on the
    // payload size.
    EXPECT_EQ(mp4::mdat_header(c.payload, true), B().u32(1).s("mdat").u64(c.payload + 16).b);
  }
}

TEST(Mp4Paths, NamesOfTheWriter) {
  for (const char* yes : {"a.MOV", "x.y.mov", "/v/clip.MoV"})
    EXPECT_TRUE(mp4::is_mov_path(yes)) << yes;
  // A leading dot makes a hidden name rather than an extension, so ".mov" is refused, and a
  // trailing slash leaves no file name to look at.
  for (const char* no : {".mov", "mov", "a.mp4", "a.mov/", "..", "a.movie", "a."})
    EXPECT_FALSE(mp4::is_mov_path(no)) << no;
  // The name is a dot, the output's stem, the number and .vxpart, in the output's own folder. A
  // bare file name gets "./" as its folder.
  EXPECT_EQ(mp4::payload_path("/v/clip.mp4", 1234567), "/v/.clip.1234567.vxpart");
  EXPECT_EQ(mp4::payload_path("clip.mp4", 5), "./.clip.5.vxpart");
  // One past the 64-bit range, so this fails if the number is cut to 64 bits before it is printed.
  unsigned __int128 big = static_cast<unsigned __int128>(1) << 64;
  EXPECT_EQ(mp4::payload_path("/v/x", big), "/v/.x.18446744073709551616.vxpart");
  EXPECT_EQ(mp4::copy_temp_path("/v/clip.mp4"), "/v/clip.vxwrite");
  EXPECT_EQ(mp4::copy_temp_path("/v/clip"), "/v/clip.vxwrite");
}

// A writer over a scratch folder with three small samples and parameter sets.
struct WriterFixture : ::testing::Test {
  fixtures::ScratchDir dir;
  stdfs::path out = dir / "clip.mp4";
  // Each sample has its own fill byte, so one byte read at a chunk offset shows which sample it
  // points at.
  std::vector<Bytes> samples = {Bytes(100, 0x11), Bytes(50, 0x22), Bytes(60, 0x33)};

  // Writes the samples with 3000 ticks each and marks only the first as a key frame. The parameter
  // sets go in before any finish, which would otherwise be refused.
  Mp4Writer make() {
    auto w = Mp4Writer::create(out, 1920, 1080, 90000);
    EXPECT_TRUE(w) << w.error().display();
    w->set_parameter_sets(Bytes{0x67, 0x42, 0xC0, 0x28}, Bytes{0x68, 0xCE, 0x3C});
    bool key = true;
    for (const auto& s : samples) {
      EXPECT_TRUE(w->write_video_sample(s, 3000, key));
      key = false;
    }
    return std::move(*w);
  }

  Bytes payload() const {
    Bytes all;
    for (const auto& s : samples) all.insert(all.end(), s.begin(), s.end());
    return all;
  }

  std::vector<stdfs::path> files() const {
    std::vector<stdfs::path> names;
    for (const auto& e : stdfs::directory_iterator(dir.path()))
      names.push_back(e.path().filename());
    // directory_iterator gives no fixed order, so the names are sorted to make list comparisons
    // stable. The dot sorts before letters, which puts payload files ahead of the clips.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WriterFixture, FinishByCopyLaysOutHeaderFirst) {
  Mp4Writer w = make();
  const stdfs::path payload_file = w.payload_file();
  EXPECT_EQ(payload_file.parent_path(), dir.path());
  EXPECT_TRUE(payload_file.filename().string().starts_with(".clip."));
  EXPECT_EQ(payload_file.extension(), ".vxpart");
  EXPECT_EQ(w.tables().video[1].offset, 100u);
  EXPECT_EQ(w.tables().video[2].duration, 3000u);

  ASSERT_TRUE(w.finish(out, false));
  Bytes file = fixtures::read_bytes(out);
  Bytes ftyp = mp4::build_ftyp(false);
  // The first build serves only to get the length; the second, below, uses the real data offset:
  // ftyp, moov and the 8-byte mdat header.
  std::size_t moov_size = moov(w.tables()).size();
  Bytes expected = ftyp;
  Bytes m = moov(w.tables(), false, ftyp.size() + moov_size + 8);
  expected.insert(expected.end(), m.begin(), m.end());
  Bytes mdat = B().u32(8 + 210).s("mdat").b;
  expected.insert(expected.end(), mdat.begin(), mdat.end());
  Bytes data = payload();
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(file, expected);
  // The chunk offsets point at the samples.
  auto stco = find_box(file, {"moov", "trak", "mdia", "minf", "stbl", "stco"}, 0);
  ASSERT_EQ(be32(stco, 12), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(file[be32(stco, 16 + 4 * i)], samples[i][0]);

  // The writer stays open: another sample, another finish, now QuickTime.
  ASSERT_TRUE(w.write_video_sample(Bytes(5, 0x44), 0, true));
  // A duration of 0 is stored as 1, so the sample still takes up time in the track.
  EXPECT_EQ(w.tables().video.back().duration, 1u);
  const stdfs::path mov = dir / "clip.mov";
  ASSERT_TRUE(w.finish(mov, true));
  Bytes qt = fixtures::read_bytes(mov);
  EXPECT_EQ(Bytes(qt.begin(), qt.begin() + 20), mp4::build_ftyp(true));
  EXPECT_EQ(Bytes(qt.end() - 5, qt.end()), Bytes(5, 0x44));
  // Finishing by copy reads the payload and leaves it where it is, which is what allows a second
  // finish with one more sample.
  EXPECT_EQ(files(), (std::vector<stdfs::path>{payload_file.filename(), "clip.mov", "clip.mp4"}));
  { Mp4Writer gone = std::move(w); }
  // Dropping the writer removes its payload; the finished files stay.
  EXPECT_EQ(files(), (std::vector<stdfs::path>{"clip.mov", "clip.mp4"}));
}

TEST_F(WriterFixture, FinishInPlaceTurnsThePayloadIntoTheMovie) {
  for (bool qt : {false, true}) {
    SCOPED_TRACE(qt);
    // An existing output is replaced.
    {
      std::FILE* f = std::fopen(out.c_str(), "wb");
      std::fputs("old", f);
      std::fclose(f);
    }
    Mp4Writer w = make();
    const stdfs::path payload_file = w.payload_file();
    const Mp4Tables tables = w.tables();
    ASSERT_TRUE(std::move(w).finish_in_place(out, qt));
    EXPECT_FALSE(stdfs::exists(payload_file));
    Bytes file = fixtures::read_bytes(out);
    Bytes expected = mp4::build_ftyp(qt);
    // The QuickTime ftyp is 20 bytes against 32 for MP4. A 12-byte free box fills the gap, so with
    // the 16-byte mdat header the samples start at byte 48 in both cases.
    if (qt) expected = B().raw(expected).u32(12).s("free").u32(0).b;
    expected = B().raw(expected).u32(1).s("mdat").u64(210 + 16).raw(payload()).b;
    // The movie box comes after the samples, so they never have to move; the offset 48 is known
    // without measuring moov first.
    Bytes m = moov(tables, qt, 48);
    expected.insert(expected.end(), m.begin(), m.end());
    EXPECT_EQ(file, expected);
    EXPECT_EQ(files(), std::vector<stdfs::path>{"clip.mp4"});
    // Finished: nothing more can be written, and dropping it deletes nothing.
    auto again = w.write_video_sample(Bytes(3, 1), 1, true);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "writer already finished");
    EXPECT_EQ(std::move(w).finish_in_place(out, qt).error().message(), "writer already finished");
  }
  EXPECT_EQ(files(), std::vector<stdfs::path>{"clip.mp4"});
}

TEST_F(WriterFixture, RefusalsAndTheirMessages) {
  auto w = Mp4Writer::create(out, 64, 64, 0);
  ASSERT_TRUE(w);
  // A timescale of 0 is raised to 1, since durations are divided by it.
  EXPECT_EQ(w->tables().timescale, 1u);
  EXPECT_EQ(w->write_video_sample({}, 1, true).error().message(), "empty video sample");
  EXPECT_EQ(w->payload_size(), 0u);
  // Neither frames nor parameter sets exist at this point; the missing frames are reported first.
  // Once a sample is written, the next finish gets to the parameter sets.
  EXPECT_EQ(w->finish(out, false).error().message(), "no video frames were encoded");
  ASSERT_TRUE(w->write_video_sample(Bytes(4, 9), 1, true));
  EXPECT_EQ(w->finish(out, false).error().message(), "missing H.264 parameter sets");
  Mp4Writer moved = std::move(*w);
  EXPECT_EQ(std::move(moved).finish_in_place(out, false).error().message(),
            "missing H.264 parameter sets");

  // Passthrough samples without the track: the bytes stay in the payload, untabled.
  auto p = Mp4Writer::create(out, 64, 64, 1000);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->write_audio_sample(Bytes(7, 1), 1024).error().message(),
            "no passthrough audio track configured");
  // The refused sample still takes up 7 bytes. Offsets follow the payload size rather than the
  // table, so the next sample is correctly placed at 7.
  EXPECT_EQ(p->payload_size(), 7u);
  p->set_passthrough_audio(48000, B().u32(8).s("mp4a").b);
  ASSERT_TRUE(p->write_audio_sample(Bytes(9, 2), 1024));
  const auto& pt = std::get<Mp4PassthroughTrack>(p->tables().audio);
  ASSERT_EQ(pt.samples.size(), 1u);
  EXPECT_EQ(pt.samples[0].offset, 7u);
  // write_pcm returns the payload offset at which its bytes begin: 7 refused bytes plus 9 accepted
  // ones give 16.
  EXPECT_EQ(*p->write_pcm(Bytes(3, 0)), 16u);
  p->clear_audio();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(p->tables().audio));

  auto missing = Mp4Writer::create(dir / "no" / "such" / "clip.mp4", 64, 64, 1000);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().display().starts_with("creating " + (dir / "no" / "such").string() +
                                                    "/.clip."))
      << missing.error().display();
}

// Yields `total` samples counting up from 0, `step` at a time, then the end.
mp4::PcmSource counting_source(std::size_t total, std::size_t step) {
  // The position is held through a shared pointer, so copies of the source continue one count, and
  // the lambda can advance it without being mutable.
  auto next = std::make_shared<std::size_t>(0);
  return [=](std::span<std::int16_t> out) -> vx::Result<std::size_t> {
    std::size_t n = std::min({out.size(), step, total - *next});
    // Starting at -40000 makes the 16-bit value wrap: the first sample is 25536, or 0x63C0. Its
    // two bytes differ, so swapped byte order shows up.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(*next + i - 40000);
    *next += n;
    return n;
  };
}

TEST_F(WriterFixture, PcmAudioInHalfSecondChunks) {
  Mp4Writer w = make();
  // The step of 7777 is odd and doesn't divide a chunk's 48000 samples, so reads end in the middle
  // of frames and chunks. The writer has to gather samples across reads: 200000 samples make
  // 100000 stereo frames, four chunks of 24000 and one of 4000.
  auto frames = w.add_pcm_audio(48000, 2, counting_source(200'000, 7'777));
  ASSERT_TRUE(frames);
  EXPECT_EQ(*frames, 100'000u);
  const auto& pcm = std::get<Mp4PcmTrack>(w.tables().audio);
  std::vector<std::uint32_t> counts;
  for (const auto& c : pcm.chunks) counts.push_back(c.frames);
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{24000, 24000, 24000, 24000, 4000}));
  EXPECT_EQ(pcm.chunks[0].offset, 210u);
  EXPECT_EQ(pcm.chunks[1].offset, 210u + 96000);
  EXPECT_EQ(pcm.sample_rate, 48000u);
  EXPECT_EQ(pcm.channels, 2);

  // The samples land little-endian, in order.
  ASSERT_TRUE(w.finish(out, true));
  Bytes file = fixtures::read_bytes(out);
  auto audio = find_box(file, {"moov", "trak"}, 1);
  std::uint32_t first = be32(find_box(audio, {"trak", "mdia", "minf", "stbl", "stco"}), 16);
  EXPECT_EQ(file[first], static_cast<std::uint8_t>(-40000 & 0xFF));
  EXPECT_EQ(file[first + 1], static_cast<std::uint8_t>((-40000 >> 8) & 0xFF));
  // Puts the second sample together from its low and high bytes; it is the other channel of the
  // first frame.
  std::int16_t last = static_cast<std::int16_t>(file[first + 3] << 8 | file[first + 2]);
  EXPECT_EQ(last, static_cast<std::int16_t>(1 - 40000));

  // An odd sample count drops the last half frame; an empty source changes nothing.
  EXPECT_EQ(*w.add_pcm_audio(8000, 2, counting_source(9, 9)), 4u);
  EXPECT_EQ(std::get<Mp4PcmTrack>(w.tables().audio).chunks.size(), 1u);
  EXPECT_EQ(*w.add_pcm_audio(8000, 0, counting_source(0, 1)), 0u);
  EXPECT_EQ(std::get<Mp4PcmTrack>(w.tables().audio).chunks[0].frames, 4u);

  auto failing = w.add_pcm_audio(8000, 1, [](std::span<std::int16_t>) -> vx::Result<std::size_t> {
    return vx::fail("bad WAV data");
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().display(), "reading PCM audio: bad WAV data");
}

// A full disk, simulated by a file-size limit for this process (SIGXFSZ ignored, so writes
// past it fail with EFBIG). The limit is lifted again when the guard ends.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process, so it must be ignored before the limit drops. The
    // destructor works the other way round: it lifts the limit first and then restores the
    // handler.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved_;
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // can raise the soft one again.
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

void write_old_output(const stdfs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("previous recording", f);
  std::fclose(f);
}

std::string read_text(const stdfs::path& path) {
  Bytes b = fixtures::read_bytes(path);
  return std::string(b.begin(), b.end());
}

TEST_F(WriterFixture, FullDiskWhileStreamingSamples) {
  write_old_output(out);
  auto w = Mp4Writer::create(out, 64, 64, 1000);
  ASSERT_TRUE(w);
  w->set_parameter_sets(Bytes{0x67, 0x42}, Bytes{0x68});
  // Reads the opposite way to its name: a Status is true on success, and the default value counts
  // as success, so the loop below runs until the first write that fails.
  vx::Status failed;
  {
    // 3 << 20 is 3145728 bytes, so 31 samples of 100000 fit and the 32nd doesn't. The loop allows
    // 64, so an error that surfaces late because of buffering is still seen.
    FileSizeLimit limit(3 << 20);
    for (int i = 0; i < 64 && failed; ++i)
      failed = w->write_video_sample(Bytes(100'000, 7), 1, true);
  }
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "writing video payload: " + vx::errno_text(EFBIG))
      << failed.error().display();
  // The tables no longer match the file: every later write and finish fails.
  EXPECT_FALSE(w->write_video_sample(Bytes(10, 1), 1, true));
  // The limit is gone by now, so this failure comes from the writer remembering the earlier error
  // and not from the disk.
  auto finish = w->finish(out, false);
  ASSERT_FALSE(finish);
  EXPECT_TRUE(finish.error().display().starts_with("flushing video payload: "));
  // Moving into a temporary hands over the payload, and the temporary's destructor deletes it at
  // the end of the statement. That is why the listing below shows only the old output.
  EXPECT_FALSE(Mp4Writer(std::move(*w)).finish_in_place(out, false));
  EXPECT_EQ(read_text(out), "previous recording");
  EXPECT_EQ(files(), std::vector<stdfs::path>{"clip.mp4"});
}

TEST_F(WriterFixture, FullDiskWhileFinishingByCopy) {
  write_old_output(out);
  samples.assign(30, Bytes(100'000, 5));
  Mp4Writer w = make();
  vx::Status s;
  {
    // The payload fits; the copy, which adds the header, does not.
    FileSizeLimit limit(48 + w.payload_size());
    s = w.finish(out, false);
  }
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(), "writing " + out.string() + ": " + vx::errno_text(EFBIG));
  EXPECT_EQ(read_text(out), "previous recording");
  // The partial temporary copy is removed after the failure, while the payload stays so that the
  // writer can try again.
  EXPECT_EQ(files(), (std::vector<stdfs::path>{w.payload_file().filename(), "clip.mp4"}));
  // With room again the same writer finishes.
  ASSERT_TRUE(w.finish(out, false));
  EXPECT_EQ(find_box(fixtures::read_bytes(out), {"moov", "mvhd"}).size(), 108u);
}

TEST_F(WriterFixture, FullDiskWhileFinishingInPlace) {
  write_old_output(out);
  samples.assign(30, Bytes(100'000, 5));
  Mp4Writer w = make();
  std::uint64_t payload = w.payload_size();
  vx::Status s;
  {
    // The samples are already in the file; only 16 bytes are left for the moov, which needs
    // hundreds, so the failure comes while the end is being written.
    FileSizeLimit limit(48 + payload + 16);
    s = std::move(w).finish_in_place(out, false);
  }
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(), "finalizing " + out.string() + ": " + vx::errno_text(EFBIG));
  EXPECT_EQ(read_text(out), "previous recording");
  { Mp4Writer dropped = std::move(w); }
  // The failed finish left the payload with the writer, so dropping the writer deletes it. The
  // movie was never complete, and the old output is untouched.
  EXPECT_EQ(files(), std::vector<stdfs::path>{"clip.mp4"});
}

// Here the movie is complete and only its rename fails. Deleting the file would lose the
// recording, so the writer gives up its claim and the error names the path where the movie stays.
TEST_F(WriterFixture, FailedRenameKeepsTheFinishedMovie) {
  Mp4Writer w = make();
  stdfs::path payload_file = w.payload_file();
  stdfs::create_directories(out);  // a folder in the way of the rename
  stdfs::create_directories(out / "x");
  auto s = std::move(w).finish_in_place(out, false);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().display().starts_with("the finished movie stays at " +
                                              payload_file.string() + ": renaming to " +
                                              out.string() + ": "))
      << s.error().display();
  { Mp4Writer dropped = std::move(w); }
  ASSERT_TRUE(stdfs::exists(payload_file));
  EXPECT_EQ(find_box(fixtures::read_bytes(payload_file), {"ftyp"}).size(), 32u);

  // By copy the finished file stays under the temporary name.
  Mp4Writer c = make();
  auto r = c.finish(out, false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("renaming to " + out.string() + ": "));
  EXPECT_TRUE(stdfs::exists(mp4::copy_temp_path(out)));
}

}  // namespace
}  // namespace vx_capture::video
