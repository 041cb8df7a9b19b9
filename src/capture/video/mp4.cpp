/*
 * Writes H.264 video with optional audio as an MP4 or QuickTime file and reads such files back
 * into sample tables. The writer streams sample bytes into a payload file behind a reserved gap
 * and keeps offsets, sizes and durations in memory. Finishing turns those tables into a movie box:
 * either everything is copied into a new file with the movie box first, or the gap is filled in,
 * the movie box is appended and the payload file is renamed. Table offsets count from the start of
 * the payload and become file offsets only while the movie box is built. The parser does the
 * reverse, checking each table against its box before expanding it.
 */
#include "capture/video/mp4.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/fs.hpp"
#include "base/log.hpp"

namespace vx_capture::video {
namespace {

constexpr std::string_view kLog = "vx_capture::video::mp4";
// Appends smaller than this are gathered in memory; it is also the block size of the copy in
// finish.
constexpr std::size_t kBufferSize = 1'048'576;
// MP4 and QuickTime header times count from 1904, so this is added to the Unix time.
constexpr std::uint64_t kSecondsFrom1904To1970 = 2'082'844'800;

vx::Error errno_error(int err) {
  return vx::Error(vx::errno_text(err));
}

// Big-endian box serialisation into a growing byte list; box sizes are patched when a box
// ends.
class Out {
 public:
  // Keeps a reference to the list, not a copy. Two Out objects may work on one list in turn, as
  // the movie box builder does, because neither holds a position of its own.
  explicit Out(std::vector<std::uint8_t>& bytes) : b_(bytes) {}

  void u8(std::uint8_t v) { b_.push_back(v); }
  // Only the low 16 bits are written.
  void u16(std::uint32_t v) {
    b_.push_back(static_cast<std::uint8_t>(v >> 8));
    b_.push_back(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b_.push_back(static_cast<std::uint8_t>(v >> s));
  }
  void u64(std::uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) b_.push_back(static_cast<std::uint8_t>(v >> s));
  }
  void zeros(std::size_t n) { b_.insert(b_.end(), n, 0); }
  void text(std::string_view s) { b_.insert(b_.end(), s.begin(), s.end()); }
  void bytes(std::span<const std::uint8_t> s) { b_.insert(b_.end(), s.begin(), s.end()); }

  // Returns the index of the size field, not a pointer, because the list may move as it grows.
  // Each begin needs its end, inner boxes before outer ones, or the outer size comes out too
  // small.
  std::size_t begin(std::string_view type) {
    std::size_t at = b_.size();
    u32(0);
    text(type);
    return at;
  }
  // The version is the top byte of `version_flags` and the flags are the lower 24 bits.
  std::size_t begin_full(std::string_view type, std::uint32_t version_flags) {
    std::size_t at = begin(type);
    u32(version_flags);
    return at;
  }
  // Box sizes above 32 bits only arise past the movie-box cap, which fails afterwards.
  void end(std::size_t at) {
    // The size includes the box's own header: a box begun at 100 in a list now 124 bytes long gets
    // 24.
    auto size = static_cast<std::uint32_t>(b_.size() - at);
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  }

  void matrix() {
    // The identity matrix. The last value is 1.0 as well, but in 2.30 fixed point where the others
    // use 16.16.
    for (std::uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) u32(v);
  }

 private:
  std::vector<std::uint8_t>& b_;
};

// Limits instead of wrapping, so an overlong movie shows the largest duration rather than a short
// one.
std::uint32_t clamp32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFF));
}

// units × 1000 / timescale, rounded half up; 0 without a time scale.
std::uint64_t to_ms(std::uint64_t units, std::uint32_t timescale) {
  if (timescale == 0) return 0;
  // The product is formed in 128 bits, so large unit counts cannot overflow. 1001 units at 30000
  // give 1016000 / 30000 = 33 ms.
  unsigned __int128 n = static_cast<unsigned __int128>(units) * 1000 + timescale / 2;
  return static_cast<std::uint64_t>(n / timescale);
}

// Runs of equal durations: {count, delta}.
template <typename Samples>
std::vector<std::pair<std::uint32_t, std::uint32_t>> duration_runs(const Samples& samples) {
  // Durations 33, 33, 34 become {2, 33} and {1, 34}, which keeps the table short for a steady
  // frame rate.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (const auto& s : samples) {
    if (!runs.empty() && runs.back().second == s.duration)
      ++runs.back().first;
    else
      runs.emplace_back(1, s.duration);
  }
  return runs;
}

void write_stts(Out& o, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs) {
  std::size_t box = o.begin_full("stts", 0);
  o.u32(static_cast<std::uint32_t>(runs.size()));
  for (auto [count, delta] : runs) {
    o.u32(count);
    o.u32(delta);
  }
  o.end(box);
}

// One entry says that from chunk 1 on each chunk holds one sample, using sample description 1.
// This matches callers that write one chunk offset per sample.
void write_stsc_single(Out& o, bool has_samples) {
  std::size_t box = o.begin_full("stsc", 0);
  o.u32(has_samples ? 1 : 0);
  if (has_samples) {
    o.u32(1);
    o.u32(1);
    o.u32(1);
  }
  o.end(box);
}

template <typename Samples>
void write_stsz_table(Out& o, const Samples& samples) {
  std::size_t box = o.begin_full("stsz", 0);
  // A constant size of 0 announces that the sizes are listed one by one.
  o.u32(0);
  o.u32(static_cast<std::uint32_t>(samples.size()));
  for (const auto& s : samples) o.u32(s.size);
  o.end(box);
}

template <typename Chunks>
void write_chunk_offsets(Out& o, const Chunks& chunks, std::uint64_t data_offset, bool co64) {
  std::size_t box = o.begin_full(co64 ? "co64" : "stco", 0);
  o.u32(static_cast<std::uint32_t>(chunks.size()));
  for (const auto& c : chunks) {
    // Payload offsets become file offsets here. The 32-bit form drops the upper half, so the
    // caller must choose co64 before any offset can outgrow it.
    std::uint64_t at = c.offset + data_offset;
    if (co64)
      o.u64(at);
    else
      o.u32(static_cast<std::uint32_t>(at));
  }
  o.end(box);
}

void write_tkhd(Out& o, const Mp4Tables& t, bool video, std::uint64_t ms) {
  auto ct = static_cast<std::uint32_t>(t.creation_time);
  // The flags mark the track as enabled and used in movie and preview. The duration is in
  // milliseconds, the time scale of the movie header, not in the track's own.
  std::size_t box = o.begin_full("tkhd", 0x00000007);
  o.u32(ct);
  o.u32(ct);
  // Fixed track numbers, 1 for video and 2 for audio; the next free number in the movie header
  // relies on them.
  o.u32(video ? 1 : 2);
  o.u32(0);
  o.u32(clamp32(ms));
  o.zeros(8);
  o.u16(0);              // layer
  o.u16(video ? 0 : 1);  // alternate group
  // The volume in 8.8 fixed point: 1.0 for sound, 0 for video.
  o.u16(video ? 0 : 0x0100);
  o.u16(0);
  o.matrix();
  // Width and height are 16.16 fixed point, which leaves 16 bits for the whole pixels.
  o.u32(video ? (t.width & 0xFFFF) << 16 : 0);
  o.u32(video ? (t.height & 0xFFFF) << 16 : 0);
  o.end(box);
}

void write_mdhd(Out& o, const Mp4Tables& t, std::uint32_t timescale, std::uint64_t duration) {
  // Version 0 holds a 32-bit duration; a longer one needs version 1, where the two times are 64
  // bits wide too. The duration here is in the track's own time scale.
  if (duration <= 0xFFFFFFFF) {
    auto ct = static_cast<std::uint32_t>(t.creation_time);
    std::size_t box = o.begin_full("mdhd", 0x00000000);
    o.u32(ct);
    o.u32(ct);
    o.u32(timescale);
    o.u32(static_cast<std::uint32_t>(duration));
    // The language code "und" (undetermined), packed as three letters of five bits each.
    o.u16(0x55C4);
    o.u16(0);
    o.end(box);
  } else {
    std::size_t box = o.begin_full("mdhd", 0x01000000);
    o.u64(t.creation_time);
    o.u64(t.creation_time);
    o.u32(timescale);
    o.u64(duration);
    o.u16(0x55C4);
    o.u16(0);
    o.end(box);
  }
}

// The two formats differ twice: QuickTime names a component type and stores the name with a length
// byte in front, while MP4 writes 0 there and ends the name with a zero byte.
void write_hdlr(Out& o, bool video, bool quicktime) {
  std::size_t box = o.begin_full("hdlr", 0);
  if (quicktime)
    o.text("mhlr");
  else
    o.u32(0);
  o.text(video ? "vide" : "soun");
  o.zeros(12);
  std::string_view name = video ? "VideoHandler" : "SoundHandler";
  if (quicktime) {
    o.u8(static_cast<std::uint8_t>(name.size()));
    o.text(name);
  } else {
    o.text(name);
    o.u8(0);
  }
  o.end(box);
}

void write_data_info(Out& o, bool quicktime) {
  // QuickTime expects a second handler box, for the data, ahead of the data reference.
  if (quicktime) {
    std::size_t h = o.begin_full("hdlr", 0);
    o.text("dhlr");
    o.text("url ");
    o.zeros(12);
    o.u8(11);
    o.text("DataHandler");
    o.end(h);
  }
  std::size_t dinf = o.begin("dinf");
  std::size_t dref = o.begin_full("dref", 0);
  o.u32(1);
  // Flag 1 says that the media lies in this same file, so the entry has no address and its body
  // stays empty.
  std::size_t url = o.begin_full("url ", 0x00000001);
  o.end(url);
  o.end(dref);
  o.end(dinf);
}

void write_avc1(Out& o, const Mp4Tables& t, bool quicktime) {
  std::size_t entry = o.begin("avc1");
  o.zeros(6);
  o.u16(1);
  o.zeros(16);
  o.u16(t.width & 0xFFFF);
  o.u16(t.height & 0xFFFF);
  // Horizontal and vertical resolution, 72 dpi in 16.16 fixed point.
  o.u32(0x00480000);
  o.u32(0x00480000);
  o.u32(0);
  o.u16(1);
  constexpr std::string_view kCompressor = "Vantelorix H.264";
  o.u8(static_cast<std::uint8_t>(kCompressor.size()));
  o.text(kCompressor);
  // The name field is 32 bytes in all, one for the length and 31 for the text. A name longer than
  // 31 would wrap this subtraction.
  o.zeros(31 - kCompressor.size());
  o.u16(0x0018);
  o.u16(0xFFFF);

  const auto& sps = t.sps;
  std::size_t avcc = o.begin("avcC");
  o.u8(1);
  // Profile, compatibility and level are copied from bytes 1 to 3 of the SPS, after its one-byte
  // NAL header. A shorter SPS gets fixed defaults, so nothing is read past its end.
  o.u8(sps.size() >= 2 ? sps[1] : 0x42);
  o.u8(sps.size() >= 3 ? sps[2] : 0);
  o.u8(sps.size() >= 4 ? sps[3] : 0x1F);
  // The low two bits say that NAL lengths take 4 bytes, so the video samples handed to the writer
  // must carry 4-byte length prefixes.
  o.u8(0xFF);
  // The low five bits give the number of SPS entries, one.
  o.u8(0xE1);
  o.u16(static_cast<std::uint32_t>(sps.size()));
  o.bytes(sps);
  o.u8(0x01);
  o.u16(static_cast<std::uint32_t>(t.pps.size()));
  o.bytes(t.pps);
  o.end(avcc);

  std::size_t colr = o.begin("colr");
  // The nclx form has one byte more than nclc, a range flag, written below as 0 for limited range.
  o.text(quicktime ? "nclc" : "nclx");
  o.u16(6);
  o.u16(6);
  o.u16(6);
  if (!quicktime) o.u8(0);
  o.end(colr);

  // A ratio of 1:1, square pixels.
  std::size_t pasp = o.begin("pasp");
  o.u32(1);
  o.u32(1);
  o.end(pasp);
  o.end(entry);
}

void write_video_stbl(Out& o, const Mp4Tables& t, bool quicktime, std::uint64_t data_offset,
                      bool co64) {
  std::size_t stbl = o.begin("stbl");
  std::size_t stsd = o.begin_full("stsd", 0);
  o.u32(1);
  write_avc1(o, t, quicktime);
  o.end(stsd);
  write_stts(o, duration_runs(t.video));
  // Without an stss box every sample counts as a sync sample, so the box is written only when some
  // frame is not a key frame. Its sample numbers start at 1.
  if (std::any_of(t.video.begin(), t.video.end(), [](const auto& s) { return !s.key; })) {
    std::size_t stss = o.begin_full("stss", 0);
    auto count = std::count_if(t.video.begin(), t.video.end(), [](const auto& s) { return s.key; });
    o.u32(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < t.video.size(); ++i)
      if (t.video[i].key) o.u32(static_cast<std::uint32_t>(i + 1));
    o.end(stss);
  }
  write_stsc_single(o, !t.video.empty());
  write_stsz_table(o, t.video);
  write_chunk_offsets(o, t.video, data_offset, co64);
  o.end(stbl);
}

void write_pcm_stbl(Out& o, const Mp4PcmTrack& pcm, std::uint64_t total_frames,
                    std::uint64_t data_offset, bool co64) {
  std::size_t stbl = o.begin("stbl");
  std::size_t stsd = o.begin_full("stsd", 0);
  o.u32(1);
  std::size_t entry = o.begin("sowt");
  o.zeros(6);
  o.u16(1);
  o.u16(0);  // version
  o.u16(0);  // revision
  o.u32(0);  // vendor
  o.u16(pcm.channels);
  o.u16(16);
  o.u16(0);
  o.u16(0);
  // The rate has 16 bits before the point, so 96000 is limited to 65535 here. The media header
  // carries the full rate as its time scale.
  o.u32(std::min<std::uint32_t>(pcm.sample_rate, 65535) << 16);
  o.end(entry);
  o.end(stsd);

  // Each PCM frame is one sample of duration 1, so a single run covers the track. The total must
  // be the sum of the chunks' frames.
  write_stts(o, {{static_cast<std::uint32_t>(total_frames), 1}});

  std::size_t stsc = o.begin_full("stsc", 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // first chunk, frames
  // A new run starts when the frame count changes: chunks of 24000, 24000 and 500 frames give {1,
  // 24000} and {3, 500}.
  for (std::size_t i = 0; i < pcm.chunks.size(); ++i) {
    if (runs.empty() || runs.back().second != pcm.chunks[i].frames)
      runs.emplace_back(static_cast<std::uint32_t>(i + 1), pcm.chunks[i].frames);
  }
  o.u32(static_cast<std::uint32_t>(runs.size()));
  for (auto [first, frames] : runs) {
    o.u32(first);
    o.u32(frames);
    o.u32(1);
  }
  o.end(stsc);

  std::size_t stsz = o.begin_full("stsz", 0);
  // All frames have the same size, channels times two bytes: 4 for stereo. No list of sizes
  // follows.
  o.u32(std::uint32_t{pcm.channels} * 2);
  o.u32(static_cast<std::uint32_t>(total_frames));
  o.end(stsz);
  write_chunk_offsets(o, pcm.chunks, data_offset, co64);
  o.end(stbl);
}

// The sample entry is written byte for byte, so it must be a complete box with its own size and
// type, in the form parse_track stores it.
void write_passthrough_stbl(Out& o, const Mp4PassthroughTrack& pt, std::uint64_t data_offset,
                            bool co64) {
  std::size_t stbl = o.begin("stbl");
  std::size_t stsd = o.begin_full("stsd", 0);
  o.u32(1);
  o.bytes(pt.sample_entry);
  o.end(stsd);
  write_stts(o, duration_runs(pt.samples));
  // Reached only for a track with samples, because the movie box builder leaves an empty track
  // out.
  write_stsc_single(o, true);
  write_stsz_table(o, pt.samples);
  write_chunk_offsets(o, pt.samples, data_offset, co64);
  o.end(stbl);
}

struct AudioUnits {
  std::uint64_t units = 0;
  std::uint32_t timescale = 0;
  bool present = false;  // a track with at least one chunk or sample
};

// Sums the track's length in its own time scale. Without PCM or passthrough audio the result is
// zero units and not present, which keeps the audio track out of the movie box.
AudioUnits audio_units(const Mp4AudioTrack& audio) {
  AudioUnits a;
  if (const auto* pcm = std::get_if<Mp4PcmTrack>(&audio)) {
    for (const auto& c : pcm->chunks) a.units += c.frames;
    a.timescale = pcm->sample_rate;
    a.present = !pcm->chunks.empty();
  } else if (const auto* pt = std::get_if<Mp4PassthroughTrack>(&audio)) {
    for (const auto& s : pt->samples) a.units += s.duration;
    a.timescale = pt->timescale;
    a.present = !pt->samples.empty();
  }
  return a;
}

std::uint64_t video_units(const Mp4Tables& t) {
  std::uint64_t units = 0;
  for (const auto& s : t.video) units += s.duration;
  return units;
}

unsigned __int128 now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // A clock set before 1970 counts as 0, so the unsigned result cannot wrap.
  if (ts.tv_sec < 0) return 0;
  return static_cast<unsigned __int128>(ts.tv_sec) * 1'000'000'000u +
         static_cast<unsigned>(ts.tv_nsec);
}

std::string decimal(unsigned __int128 v) {
  std::string s;
  // Digits are taken from the right and put in front. The body runs at least once, so 0 gives "0"
  // and not an empty string.
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

// Repeats after short writes and interrupted calls until all bytes are out. It addresses the file
// by position and leaves the descriptor's own offset alone.
vx::Status pwrite_all(int fd, std::span<const std::uint8_t> data, std::uint64_t at) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return vx::fail(errno_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

vx::Status write_fd(int fd, std::span<const std::uint8_t> data) {
  if (int err = vx::write_all(fd, data.data(), data.size()); err != 0)
    return vx::fail(errno_error(err));
  return {};
}

// Makes the rename itself durable. The movie is already in place by then, so a failure here is
// ignored.
void sync_folder(const std::filesystem::path& file) {
  std::filesystem::path dir = file.parent_path();
  vx::UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

}  // namespace

namespace mp4 {

bool is_mov_path(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name == "..") return false;
  std::size_t dot = name.rfind('.');
  // A leading dot alone marks a hidden name, so ".mov" has no extension, while "clip.MOV" counts
  // and "clip.mov.mp4" does not.
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[0]) == 'm' && lower(ext[1]) == 'o' && lower(ext[2]) == 'v';
}

// The box is 20 bytes long for QuickTime and 32 for MP4; finish_in_place pads the shorter one.
std::vector<std::uint8_t> build_ftyp(bool quicktime) {
  std::vector<std::uint8_t> bytes;
  Out o(bytes);
  std::size_t box = o.begin("ftyp");
  if (quicktime) {
    o.text("qt  ");
    o.u32(0x20050300);
    o.text("qt  ");
  } else {
    o.text("isom");
    o.u32(0x00000200);
    o.text("isomiso2avc1mp41");
  }
  o.end(box);
  return bytes;
}

// Appends the contents of the movie box only; build_moov_buffer opens and closes the box around
// them. The times ending in _ms suit the movie's time scale of 1000, which is written here.
void build_moov(std::vector<std::uint8_t>& out, const Mp4Tables& t, std::uint64_t movie_ms,
                std::uint32_t next_track_id, bool quicktime, std::uint64_t data_offset, bool co64,
                std::uint64_t video_ms, std::uint64_t audio_ms) {
  Out o(out);
  auto ct = static_cast<std::uint32_t>(t.creation_time);
  std::size_t mvhd = o.begin_full("mvhd", 0);
  o.u32(ct);
  o.u32(ct);
  o.u32(1000);
  o.u32(clamp32(movie_ms));
  o.u32(0x00010000);
  o.u16(0x0100);
  o.zeros(10);
  o.matrix();
  o.zeros(24);
  o.u32(next_track_id);
  o.end(mvhd);

  {
    std::size_t trak = o.begin("trak");
    write_tkhd(o, t, true, video_ms);
    std::size_t mdia = o.begin("mdia");
    write_mdhd(o, t, t.timescale, video_units(t));
    write_hdlr(o, true, quicktime);
    std::size_t minf = o.begin("minf");
    std::size_t vmhd = o.begin_full("vmhd", 0x00000001);
    o.u16(0);
    o.u16(0);
    o.u16(0);
    o.u16(0);
    o.end(vmhd);
    write_data_info(o, quicktime);
    write_video_stbl(o, t, quicktime, data_offset, co64);
    o.end(minf);
    o.end(mdia);
    o.end(trak);
  }

  AudioUnits audio = audio_units(t.audio);
  // Without audio the movie ends after the video track. Past this point the variant holds one of
  // the two audio kinds, so the std::get below cannot throw.
  if (!audio.present) return;
  std::size_t trak = o.begin("trak");
  write_tkhd(o, t, false, audio_ms);
  std::size_t mdia = o.begin("mdia");
  write_mdhd(o, t, audio.timescale, audio.units);
  write_hdlr(o, false, quicktime);
  std::size_t minf = o.begin("minf");
  std::size_t smhd = o.begin_full("smhd", 0);
  o.u16(0);
  o.u16(0);
  o.end(smhd);
  write_data_info(o, quicktime);
  if (const auto* pcm = std::get_if<Mp4PcmTrack>(&t.audio))
    write_pcm_stbl(o, *pcm, audio.units, data_offset, co64);
  else
    write_passthrough_stbl(o, std::get<Mp4PassthroughTrack>(t.audio), data_offset, co64);
  o.end(minf);
  o.end(mdia);
  o.end(trak);
}

// The length of the result depends on the tables, the format and co64, but not on data_offset. The
// measuring pass in finish relies on that.
vx::Result<std::vector<std::uint8_t>> build_moov_buffer(const Mp4Tables& t, bool quicktime,
                                                        std::uint64_t data_offset, bool co64) {
  std::uint64_t video_ms = to_ms(video_units(t), t.timescale);
  AudioUnits audio = audio_units(t.audio);
  std::uint64_t audio_ms = to_ms(audio.units, audio.timescale);
  std::uint64_t movie_ms = std::max(video_ms, audio_ms);
  // One more than the highest track number in use: 2 with video alone, 3 with audio.
  std::uint32_t next_track_id = audio.present ? 3 : 2;

  std::vector<std::uint8_t> bytes;
  bytes.reserve(16 * t.video.size() + 4096);
  Out o(bytes);
  std::size_t moov = o.begin("moov");
  build_moov(bytes, t, movie_ms, next_track_id, quicktime, data_offset, co64, video_ms, audio_ms);
  // Checked before the outer size is filled in, so an oversized box is refused rather than given a
  // cut-off size.
  if (bytes.size() > kMaxMoovSize) return vx::fail("moov box too large");
  o.end(moov);
  return bytes;
}

bool copy_needs_co64(std::uint64_t payload_size) {
  // The limit lies 0x10000000 bytes below 4 GiB. That leaves room for the boxes written before the
  // payload, whose length also adds to each offset.
  return payload_size >= 0xF0000000;
}

bool in_place_needs_co64(std::uint64_t payload_size) {
  // In place the payload starts after the reserved bytes, so the limit is lowered by them.
  return payload_size >= 0xF0000000 - kReservedBytes;
}

std::vector<std::uint8_t> mdat_header(std::uint64_t payload_size, bool in_place) {
  std::vector<std::uint8_t> bytes;
  Out o(bytes);
  // The short form is used while the whole box fits in 32 bits: 100 payload bytes give a size of
  // 108. In place the 16-byte form is used whatever the size, so the header's length is known in
  // advance; there the size would be 116.
  if (!in_place && payload_size <= 0xFFFFFFFFu - 8) {
    o.u32(static_cast<std::uint32_t>(payload_size + 8));
    o.text("mdat");
  } else {
    o.u32(1);
    o.text("mdat");
    o.u64(payload_size + 16);
  }
  return bytes;
}

// The file stays in the output's folder, so the later rename does not cross file systems.
// "out/clip.mp4" at 42 gives "out/.clip.42.vxpart".
std::filesystem::path payload_path(const std::filesystem::path& output, unsigned __int128 ns) {
  std::filesystem::path folder = output.parent_path();
  if (folder.empty()) folder = ".";
  std::string stem = output.stem().string();
  if (stem.empty()) stem = "video";
  return folder / ("." + stem + "." + decimal(ns) + ".vxpart");
}

// "clip.mp4" becomes "clip.vxwrite" in the same folder, from where a rename can replace the
// output.
std::filesystem::path copy_temp_path(const std::filesystem::path& output) {
  std::filesystem::path temp = output;
  return temp.replace_extension("vxwrite");
}

}  // namespace mp4

vx::Result<Mp4Writer> Mp4Writer::create(const std::filesystem::path& output, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t timescale) {
  Mp4Writer w;
  // The name carries the clock in nanoseconds; a clash with an existing file (another writer
  // in the same nanosecond) takes the next reading rather than truncating that file.
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    w.payload_path_ = mp4::payload_path(output, now_ns());
    fd = ::open(w.payload_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Only a name clash is worth another try; any other error would come back and ends the loop at
    // once.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0)
    return vx::fail(
        errno_error(errno).add_context(fmt::format("creating {}", w.payload_path_.string())));
  w.payload_.reset(fd);
  // From here on the writer's destructor removes the file, which also covers the early return just
  // below.
  w.owns_payload_ = true;
  // Holds the place for the headers that finish_in_place writes later. Payload offsets start at 0
  // behind this gap.
  std::uint8_t zeros[mp4::kReservedBytes] = {};
  if (vx::Status s = write_fd(fd, zeros); !s)
    return vx::fail(std::move(s).error().add_context("writing video payload"));
  w.buffer_.reserve(kBufferSize);
  w.tables_.width = width;
  w.tables_.height = height;
  // A zero time scale becomes 1, so the tables never describe a track without a time unit.
  w.tables_.timescale = timescale == 0 ? 1 : timescale;
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  w.tables_.creation_time =
      kSecondsFrom1904To1970 + (ts.tv_sec > 0 ? static_cast<std::uint64_t>(ts.tv_sec) : 0);
  return w;
}

// Ownership of the payload file is taken out of the source, so its destructor does not delete the
// file the new writer uses.
Mp4Writer::Mp4Writer(Mp4Writer&& other) noexcept
    : payload_path_(std::move(other.payload_path_)),
      payload_(std::move(other.payload_)),
      buffer_(std::move(other.buffer_)),
      payload_size_(other.payload_size_),
      broken_(std::move(other.broken_)),
      owns_payload_(std::exchange(other.owns_payload_, false)),
      tables_(std::move(other.tables_)) {}

Mp4Writer& Mp4Writer::operator=(Mp4Writer&& other) noexcept {
  if (this != &other) {
    // The writer's own unfinished payload is closed and deleted before the other one is taken
    // over. The self-assignment test above keeps it from deleting its only file.
    discard();
    payload_path_ = std::move(other.payload_path_);
    payload_ = std::move(other.payload_);
    buffer_ = std::move(other.buffer_);
    payload_size_ = other.payload_size_;
    broken_ = std::move(other.broken_);
    owns_payload_ = std::exchange(other.owns_payload_, false);
    tables_ = std::move(other.tables_);
  }
  return *this;
}

Mp4Writer::~Mp4Writer() {
  discard();
}

// May be called repeatedly. The file is deleted only while it is owned, so a movie that
// finish_in_place has renamed or kept survives the destructor.
void Mp4Writer::discard() {
  payload_.reset();
  buffer_.clear();
  if (owns_payload_) {
    ::unlink(payload_path_.c_str());
    owns_payload_ = false;
  }
}

// Both sets are replaced as a whole. They are expected to begin with the NAL header byte, since
// write_avc1 reads the profile from byte 1.
void Mp4Writer::set_parameter_sets(std::span<const std::uint8_t> sps,
                                   std::span<const std::uint8_t> pps) {
  tables_.sps.assign(sps.begin(), sps.end());
  tables_.pps.assign(pps.begin(), pps.end());
}

vx::Status Mp4Writer::flush_buffer() {
  if (broken_) return vx::fail(*broken_);
  if (buffer_.empty()) return {};
  vx::Status s = write_fd(payload_.get(), buffer_);
  buffer_.clear();
  // A failed write may have put out part of the data, so later offsets could not be relied on. The
  // error is remembered and every further append or flush returns it.
  if (!s) broken_ = s.error();
  return s;
}

// Returns the data's offset from the payload's start. That position is settled at once, even while
// the bytes still wait in the buffer.
vx::Result<std::uint64_t> Mp4Writer::append(std::span<const std::uint8_t> data) {
  if (!payload_) return vx::fail("writer already finished");
  auto failed = [](vx::Status s) {
    return vx::fail(std::move(s).error().add_context("writing video payload"));
  };
  if (broken_) return failed(vx::fail(*broken_));
  std::uint64_t offset = payload_size_;
  // The buffer is emptied before the new data is placed, so bytes keep their order even when a
  // large block skips the buffer. With 1,000,000 bytes waiting, another 100,000 would pass
  // 1,048,576 and cause a flush.
  if (buffer_.size() + data.size() > kBufferSize) {
    if (vx::Status s = flush_buffer(); !s) return failed(std::move(s));
  }
  if (data.size() >= kBufferSize) {
    if (vx::Status s = write_fd(payload_.get(), data); !s) {
      broken_ = s.error();
      return failed(std::move(s));
    }
  } else {
    buffer_.insert(buffer_.end(), data.begin(), data.end());
  }
  // Counted only after success, so a failed append does not move the next offset.
  payload_size_ += data.size();
  return offset;
}

vx::Status Mp4Writer::write_video_sample(std::span<const std::uint8_t> data, std::uint32_t duration,
                                         bool key) {
  if (data.empty()) return vx::fail("empty video sample");
  // The bytes go first and the table entry second, so a failed write leaves no entry pointing at
  // missing data.
  std::uint64_t offset = VX_TRY(append(data));
  tables_.video.push_back(
      {offset, static_cast<std::uint32_t>(data.size()), std::max<std::uint32_t>(duration, 1), key});
  return {};
}

vx::Status Mp4Writer::write_audio_sample(std::span<const std::uint8_t> data,
                                         std::uint32_t duration) {
  std::uint64_t offset = VX_TRY(append(data));
  // set_passthrough_audio has to be called before the first audio sample.
  auto* pt = std::get_if<Mp4PassthroughTrack>(&tables_.audio);
  if (!pt) return vx::fail("no passthrough audio track configured");
  pt->samples.push_back({offset, static_cast<std::uint32_t>(data.size()), duration});
  return {};
}

// Stores bytes without recording a chunk; the returned offset is what a chunk entry needs.
vx::Result<std::uint64_t> Mp4Writer::write_pcm(std::span<const std::uint8_t> data) {
  return append(data);
}

vx::Result<std::uint64_t> Mp4Writer::add_pcm_audio(std::uint32_t sample_rate,
                                                   std::uint16_t channels, mp4::PcmSource source) {
  const std::uint16_t c = std::max<std::uint16_t>(channels, 1);
  // One chunk holds half a second: at 48000 Hz in stereo that is 24000 frames, 48000 values or
  // 96000 bytes.
  const std::size_t block_frames = std::max<std::uint32_t>(sample_rate / 2, 1);
  std::vector<std::int16_t> block(block_frames * c);
  std::vector<std::uint8_t> bytes;
  std::vector<PcmChunk> chunks;
  std::uint64_t total = 0;
  while (true) {
    std::size_t filled = 0;
    // The source may deliver less than asked, so it is called until the block is full or it
    // returns 0 for the end. Its count is in single values, not frames.
    while (filled < block.size()) {
      auto got = source(std::span<std::int16_t>(block).subspan(filled));
      if (!got) return vx::fail(std::move(got).error().add_context("reading PCM audio"));
      if (*got == 0) break;
      // Limited to the free space, so a source that reports too much cannot push `filled` past the
      // block.
      filled += std::min(*got, block.size() - filled);
    }
    // The division drops an incomplete frame at the very end.
    std::size_t frames = filled / c;
    if (frames == 0) break;
    bytes.resize(frames * c * 2);
    for (std::size_t i = 0; i < frames * c; ++i) {
      // Split into low byte first on any host, because the track is written as "sowt",
      // little-endian PCM.
      auto v = static_cast<std::uint16_t>(block[i]);
      bytes[2 * i] = static_cast<std::uint8_t>(v);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    std::uint64_t offset = VX_TRY(append(bytes));
    chunks.push_back({offset, static_cast<std::uint32_t>(frames)});
    total += frames;
    // A block that did not fill means the source has ended, so it is not asked again.
    if (filled < block.size()) break;
  }
  // An empty source leaves the audio setting as it was, so no empty track is described.
  if (total > 0) tables_.audio = Mp4PcmTrack{std::move(chunks), sample_rate, c};
  return total;
}

void Mp4Writer::set_passthrough_audio(std::uint32_t timescale,
                                      std::span<const std::uint8_t> sample_entry) {
  // Replaces whatever audio was set before and starts with an empty sample list.
  tables_.audio = Mp4PassthroughTrack{
      std::vector<std::uint8_t>(sample_entry.begin(), sample_entry.end()), {}, timescale};
}

// Both finish calls start with this, so a recording without frames or parameter sets fails before
// an output file is touched.
vx::Status Mp4Writer::check_finishable() const {
  if (tables_.video.empty()) return vx::fail("no video frames were encoded");
  if (!has_parameter_sets()) return vx::fail("missing H.264 parameter sets");
  return {};
}

// Lays the file out as ftyp, moov, mdat, so a player finds the tables before the media. The
// payload file is only read here; the destructor deletes it later.
vx::Status Mp4Writer::finish(const std::filesystem::path& output, bool quicktime) {
  VX_TRY_VOID(check_finishable());
  if (payload_) {
    if (vx::Status s = flush_buffer(); !s)
      return vx::fail(std::move(s).error().add_context("flushing video payload"));
  } else if (broken_) {
    return vx::fail(vx::Error(*broken_).add_context("flushing video payload"));
  }
  const std::vector<std::uint8_t> ftyp = mp4::build_ftyp(quicktime);
  const bool co64 = mp4::copy_needs_co64(payload_size_);
  // The offsets depend on the length of the movie box, so it is built twice: first with offset 0
  // to measure it, then with the real one. co64 is fixed before both, so the lengths agree. With
  // 32 bytes of ftyp, 5000 of moov and 8 of mdat header, the payload starts at 5040.
  auto sized = mp4::build_moov_buffer(tables_, quicktime, 0, co64);
  if (!sized)
    return vx::fail(
        std::move(sized).error().add_context(fmt::format("writing {}", output.string())));
  const std::vector<std::uint8_t> mdat = mp4::mdat_header(payload_size_, false);
  const std::uint64_t data_offset = ftyp.size() + sized->size() + mdat.size();
  auto moov = mp4::build_moov_buffer(tables_, quicktime, data_offset, co64);
  if (!moov)
    return vx::fail(
        std::move(moov).error().add_context(fmt::format("writing {}", output.string())));

  const std::filesystem::path temp = mp4::copy_temp_path(output);
  auto copy = [&](int out_fd) -> vx::Status {
    std::vector<std::uint8_t> head;
    head.reserve(ftyp.size() + moov->size() + mdat.size());
    head.insert(head.end(), ftyp.begin(), ftyp.end());
    head.insert(head.end(), moov->begin(), moov->end());
    head.insert(head.end(), mdat.begin(), mdat.end());
    VX_TRY_VOID(write_fd(out_fd, head));
    vx::UniqueFd in(::open(payload_path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
      return vx::fail(
          errno_error(errno).add_context(fmt::format("opening {}", payload_path_.string())));
    std::vector<std::uint8_t> buf(kBufferSize);
    std::uint64_t copied = 0;
    while (copied < payload_size_) {
      std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), payload_size_ - copied));
      // Reading starts behind the reserved gap, which has no place in the copy.
      ssize_t n =
          ::pread(in.get(), buf.data(), want, static_cast<off_t>(mp4::kReservedBytes + copied));
      if (n < 0) {
        if (errno == EINTR) continue;
        return vx::fail(errno_error(errno));
      }
      if (n == 0) break;
      VX_TRY_VOID(write_fd(out_fd, std::span(buf.data(), static_cast<std::size_t>(n))));
      copied += static_cast<std::uint64_t>(n);
    }
    // An early end of the payload is an error, because the tables would point past the end of the
    // copy.
    if (copied < payload_size_)
      return vx::fail("payload truncated ({} of {} bytes)", copied, payload_size_);
    // The movie must be on disk before it replaces the previous file under the output name.
    if (::fsync(out_fd) != 0) return vx::fail(errno_error(errno));
    return {};
  };

  // A stale temporary file from an earlier run is ours to replace; a link there is removed,
  // never followed.
  ::unlink(temp.c_str());
  vx::UniqueFd out(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  vx::Status written = out ? copy(out.get())
                           : vx::Status(vx::fail(errno_error(errno).add_context(
                                 fmt::format("creating {}", temp.string()))));
  // A delayed write error can show up only at close, so the result is checked. The descriptor is
  // released first, so it is not closed a second time.
  if (written && ::close(out.release()) != 0) written = vx::fail(errno_error(errno));
  if (!written) {
    // Only the temporary file is removed; an earlier movie under the output name stays as it was.
    out.reset();
    ::unlink(temp.c_str());
    return vx::fail(
        std::move(written).error().add_context(fmt::format("writing {}", output.string())));
  }
  // rename(2) replaces an existing output atomically: until it succeeds the previous file
  // stays whole.
  if (::rename(temp.c_str(), output.c_str()) != 0)
    return vx::fail(errno_error(errno).add_context(fmt::format("renaming to {}", output.string())));
  sync_folder(output);
  return {};
}

// Callable on an rvalue only, since it uses the writer up. It copies no payload, so it needs no
// second file of the same size.
vx::Status Mp4Writer::finish_in_place(const std::filesystem::path& output, bool quicktime) && {
  VX_TRY_VOID(check_finishable());
  if (!payload_) return vx::fail("writer already finished");
  if (vx::Status s = flush_buffer(); !s)
    return vx::fail("flushing video payload: {}", s.error().display());
  // Taking the descriptor out marks the writer as finished, and a later append is refused.
  vx::UniqueFd file = std::move(payload_);

  std::vector<std::uint8_t> header = mp4::build_ftyp(quicktime);
  // The header is padded to 32 bytes with a "free" box: a 20-byte ftyp gets 12 more, 8 of header
  // and 4 zeros. A gap below 8 could not hold a box header, hence the limit of 25. With the
  // 16-byte mdat header that makes 48 bytes, which must end exactly where the payload begins.
  if (header.size() < 25) {
    std::vector<std::uint8_t> free_box;
    Out o(free_box);
    o.u32(static_cast<std::uint32_t>(32 - header.size()));
    o.text("free");
    o.zeros(32 - header.size() - 8);
    header.insert(header.end(), free_box.begin(), free_box.end());
  }
  auto finalizing = [&](vx::Error e) {
    return vx::fail(std::move(e).add_context(fmt::format("finalizing {}", output.string())));
  };
  const bool co64 = mp4::in_place_needs_co64(payload_size_);
  // One build is enough here: the movie box goes behind the payload, whose position is fixed by
  // the reserved bytes.
  auto moov = mp4::build_moov_buffer(tables_, quicktime, mp4::kReservedBytes, co64);
  if (!moov) return finalizing(std::move(moov).error());
  const std::vector<std::uint8_t> mdat = mp4::mdat_header(payload_size_, true);
  header.insert(header.end(), mdat.begin(), mdat.end());

  // Each step runs only if the one before it succeeded. After a failure the file is still owned,
  // so the destructor removes it.
  vx::Status s = pwrite_all(file.get(), header, 0);
  if (s) s = pwrite_all(file.get(), *moov, mp4::kReservedBytes + payload_size_);
  if (s && ::fsync(file.get()) != 0) s = vx::fail(errno_error(errno));
  if (s && ::close(file.release()) != 0) s = vx::fail(errno_error(errno));
  if (!s) return finalizing(std::move(s).error());

  if (::rename(payload_path_.c_str(), output.c_str()) != 0) {
    // The payload file now holds the whole finished movie: keep it rather than lose the
    // recording, and say where it is.
    int err = errno;
    // The error number is saved first because logging may change errno. Giving up ownership is
    // what keeps the destructor from deleting the file.
    owns_payload_ = false;
    vx::log::warn(kLog, "finished movie kept at {}", payload_path_.string());
    return vx::fail(
        errno_error(err)
            .add_context(fmt::format("renaming to {}", output.string()))
            .add_context(fmt::format("the finished movie stays at {}", payload_path_.string())));
  }
  // The payload path no longer belongs to this writer, so the destructor must not unlink it.
  owns_payload_ = false;
  sync_folder(output);
  return {};
}

}  // namespace vx_capture::video

namespace vx_capture::video {
namespace {

// Bounds-checked big-endian reads over a box body.
struct Reader {
  std::span<const std::uint8_t> d;

  // Compares by subtraction, because `at + n` could wrap for sizes read from a file. The number
  // readers below do no check, so a range has to pass this test first.
  bool has(std::size_t at, std::size_t n) const { return at <= d.size() && n <= d.size() - at; }
  std::uint16_t u16(std::size_t at) const {
    return static_cast<std::uint16_t>(d[at] << 8 | d[at + 1]);
  }
  std::uint32_t u32(std::size_t at) const {
    return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 |
           std::uint32_t{d[at + 2]} << 8 | d[at + 3];
  }
  std::uint64_t u64(std::size_t at) const { return std::uint64_t{u32(at)} << 32 | u32(at + 4); }
};

// Packs the letters in the order Reader::u32 reads them, so a type from a file can be compared as
// one number. Needs at least four characters.
constexpr std::uint32_t fourcc(std::string_view t) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

vx::Error truncated() {
  return vx::Error("truncated MP4 box");
}

// Reads exactly the span at `at`; an early end of the file is an error.
vx::Status pread_exact(int fd, std::span<std::uint8_t> out, std::uint64_t at) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Refuses a position that would not fit off_t before the cast could turn it negative.
    if (at > static_cast<std::uint64_t>(INT64_MAX) - done) return vx::fail(errno_error(EINVAL));
    ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return vx::fail(errno_error(errno));
    }
    if (n == 0) return vx::fail("file is truncated");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The stsc entry that applies to chunk k: the last whose first chunk is at most k.
std::uint32_t samples_per_chunk(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& stsc,
                                std::uint64_t k) {
  // Searched from the back, which needs ascending first chunks. With {1, 24000} and {3, 500},
  // chunk 2 gives 24000 and chunk 3 gives 500. A chunk before the first entry gives 0.
  for (auto it = stsc.rbegin(); it != stsc.rend(); ++it)
    if (it->first <= k) return it->second;
  return 0;
}

}  // namespace

namespace mp4 {

// Looks at one level only and returns the body of the first match as a view into `boxes`, so
// nested boxes take one call per level. A malformed size ends the search as not found.
std::optional<std::span<const std::uint8_t>> find_box(std::span<const std::uint8_t> boxes,
                                                      std::string_view type) {
  Reader r{boxes};
  std::size_t p = 0;
  while (r.has(p, 8)) {
    std::uint64_t size = r.u32(p);
    std::size_t header = 8;
    // A size of 1 means that a 64-bit size follows the type; 0 means that the box runs to the end
    // of its parent.
    if (size == 1) {
      if (!r.has(p, 16)) return std::nullopt;
      size = r.u64(p + 8);
      header = 16;
    } else if (size == 0) {
      size = boxes.size() - p;
    }
    // A size below the header's would keep the walk from moving on; one above the rest would lead
    // out of the data.
    if (size < header || size > boxes.size() - p) return std::nullopt;
    if (std::memcmp(boxes.data() + p + 4, type.data(), 4) == 0)
      return boxes.subspan(p + header, static_cast<std::size_t>(size) - header);
    p += static_cast<std::size_t>(size);
  }
  return std::nullopt;
}

// Has three outcomes: an error for a broken track, an empty optional for a track that is neither
// video nor sound, and otherwise the track.
vx::Result<std::optional<Mp4Track>> parse_track(std::span<const std::uint8_t> trak,
                                                std::uint64_t file_size) {
  auto mdia = find_box(trak, "mdia");
  if (!mdia) return vx::fail("no mdia");
  auto hdlr = find_box(*mdia, "hdlr");
  if (!hdlr) return vx::fail("no hdlr");
  if (hdlr->size() < 12) return vx::fail("bad hdlr");
  Mp4Track track;
  track.handler = Reader{*hdlr}.u32(8);
  const bool video = track.handler == fourcc("vide");
  if (!video && track.handler != fourcc("soun")) return std::optional<Mp4Track>();

  auto mdhd = find_box(*mdia, "mdhd");
  if (!mdhd) return vx::fail("no mdhd");
  Reader mh{*mdhd};
  if (!mh.has(0, 4)) return vx::fail(truncated());
  std::uint32_t stored_timescale = 0;
  // Version 1 stores its two times in 64 bits, which moves the time scale from byte 12 to byte 20.
  if (mh.d[0] == 1) {
    if (!mh.has(0, 24)) return vx::fail(truncated());
    stored_timescale = mh.u32(20);
  } else {
    if (!mh.has(0, 16)) return vx::fail(truncated());
    stored_timescale = mh.u32(12);
  }
  track.timescale = stored_timescale == 0 ? 1 : stored_timescale;

  auto minf = find_box(*mdia, "minf");
  auto stbl = minf ? find_box(*minf, "stbl") : std::nullopt;
  if (!stbl) return vx::fail("no stbl");
  auto stsd = find_box(*stbl, "stsd");
  if (!stsd) return vx::fail("no stsd");
  if (stsd->size() < 12) return vx::fail("bad stsd");
  Reader sd{*stsd};
  std::uint32_t entry_size = sd.u32(8);
  // The first entry starts at byte 8, after version, flags and entry count, and must lie within
  // the box. Further entries are not read.
  if (entry_size < 8 || entry_size > stsd->size() - 8) return vx::fail("bad sample entry");
  auto entry = stsd->subspan(8, entry_size);
  // Kept whole with its header, so it can later be passed to set_passthrough_audio unchanged.
  track.sample_entry.assign(entry.begin(), entry.end());
  Reader en{entry};
  track.codec = en.u32(4);

  std::uint16_t pcm_bits = 0, pcm_channels = 0;
  std::uint32_t pcm_rate = 0;
  bool is_pcm = false;
  bool big_endian = false;
  if (video) {
    // A video entry has 86 fixed bytes including its box header; the nested boxes, avcC among
    // them, follow from there.
    if (entry.size() >= 86) {
      track.width = en.u16(32);
      track.height = en.u16(34);
      if (auto avcc = find_box(entry.subspan(86), "avcC")) {
        Reader a{*avcc};
        if (!a.has(0, 6)) return vx::fail(truncated());
        AvcConfig cfg;
        // The field stores the length minus one, so 3 means 4-byte NAL lengths.
        cfg.nal_length_size = static_cast<std::uint8_t>((a.d[4] & 3) + 1);
        std::size_t p = 6;
        // Reads `count` sets of a 16-bit length and its bytes, moving the shared position `p`. The
        // SPS list must be read before the PPS list, because the PPS count stands right behind it.
        auto read_sets = [&](unsigned count, std::vector<std::vector<std::uint8_t>>& sets) {
          for (unsigned i = 0; i < count; ++i) {
            if (!a.has(p, 2)) return false;
            std::size_t len = a.u16(p);
            if (!a.has(p + 2, len)) return false;
            sets.emplace_back(a.d.begin() + static_cast<std::ptrdiff_t>(p + 2),
                              a.d.begin() + static_cast<std::ptrdiff_t>(p + 2 + len));
            p += 2 + len;
          }
          return true;
        };
        // The upper three bits of the SPS count are reserved and masked off; the PPS count uses
        // its full byte.
        if (!read_sets(a.d[5] & 0x1f, cfg.sps)) return vx::fail(truncated());
        if (!a.has(p, 1)) return vx::fail(truncated());
        unsigned pps_count = a.d[p++];
        if (!read_sets(pps_count, cfg.pps)) return vx::fail(truncated());
        track.avc = std::move(cfg);
      }
    }
  } else if (entry.size() >= 36) {
    pcm_channels = en.u16(24);
    pcm_bits = en.u16(26);
    // The rate is 16.16 fixed point, so the shift keeps the whole hertz.
    pcm_rate = en.u32(32) >> 16;
    is_pcm = track.codec == fourcc("sowt") || track.codec == fourcc("twos");
    big_endian = track.codec == fourcc("twos");
  }

  auto stts = find_box(*stbl, "stts");
  if (!stts) return vx::fail("no stts");
  Reader ts{*stts};
  if (!ts.has(0, 8)) return vx::fail(truncated());
  const std::uint32_t stts_entries = ts.u32(4);
  // The product is formed in 64 bits, so a huge entry count cannot wrap and pass the check. The
  // other tables below are checked the same way.
  if (!ts.has(8, std::uint64_t{stts_entries} * 8)) return vx::fail(truncated());
  std::uint64_t stts_total = 0;
  for (std::uint32_t i = 0; i < stts_entries; ++i) stts_total += ts.u32(8 + 8 * std::size_t{i});

  auto stsz = find_box(*stbl, "stsz");
  if (!stsz) return vx::fail("no stsz");
  Reader sz{*stsz};
  if (!sz.has(0, 12)) return vx::fail(truncated());
  const std::uint32_t constant_size = sz.u32(4);
  const std::uint32_t sample_count = sz.u32(8);

  // Offsets are in one of two boxes, 32-bit stco or 64-bit co64; the lambda below hides the width
  // from the code after it.
  auto stco = find_box(*stbl, "stco");
  bool wide = false;
  if (!stco) {
    stco = find_box(*stbl, "co64");
    wide = true;
  }
  if (!stco) return vx::fail("no chunk offsets");
  Reader co{*stco};
  if (!co.has(0, 8)) return vx::fail(truncated());
  const std::uint32_t chunk_count = co.u32(4);
  if (!co.has(8, std::uint64_t{chunk_count} * (wide ? 8 : 4))) return vx::fail(truncated());
  auto chunk_offset = [&](std::uint32_t i) {
    return wide ? co.u64(8 + 8 * std::size_t{i}) : std::uint64_t{co.u32(8 + 4 * std::size_t{i})};
  };

  auto stsc_box = find_box(*stbl, "stsc");
  if (!stsc_box) return vx::fail("no stsc");
  Reader sc{*stsc_box};
  if (!sc.has(0, 8)) return vx::fail(truncated());
  const std::uint32_t stsc_entries = sc.u32(4);
  if (!sc.has(8, std::uint64_t{stsc_entries} * 12)) return vx::fail(truncated());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stsc;
  stsc.reserve(stsc_entries);
  for (std::uint32_t i = 0; i < stsc_entries; ++i) {
    std::uint32_t first = sc.u32(8 + 12 * std::size_t{i});
    // Chunk numbers start at 1, so a stored 0 is read as 1.
    stsc.emplace_back(first == 0 ? 1 : first, sc.u32(12 + 12 * std::size_t{i}));
  }

  // PCM stays as chunks, because a list with one entry per frame would grow by 48000 entries a
  // second at 48 kHz. It returns before the sample limits, which therefore do not apply to it.
  if (is_pcm) {
    if (pcm_bits != 16 || pcm_channels < 1)
      return vx::fail("unsupported PCM layout ({} bits, {} channels)", pcm_bits, pcm_channels);
    PcmLayout pcm;
    pcm.chunks.reserve(chunk_count);
    for (std::uint32_t i = 0; i < chunk_count; ++i)
      pcm.chunks.push_back({chunk_offset(i), samples_per_chunk(stsc, std::uint64_t{i} + 1)});
    // If the sample entry gives no rate, the time scale of the media header stands in for it.
    pcm.sample_rate = pcm_rate != 0 ? pcm_rate : stored_timescale;
    pcm.channels = pcm_channels;
    pcm.big_endian = big_endian;
    track.pcm = std::move(pcm);
    return std::optional<Mp4Track>(std::move(track));
  }

  // Checked before the per-sample lists are allocated, so a large count in a small file cannot
  // claim the memory.
  if (stts_total > kMaxSamples || sample_count > kMaxSamples) return vx::fail("too many samples");
  // Sizes are either listed (bounded by the box) or constant. Constant sizes must fit in the
  // file together, so a small movie box cannot describe more samples than the file could hold;
  // a listed size larger than the whole file is a lie as well.
  if (constant_size == 0) {
    if (!sz.has(12, std::uint64_t{sample_count} * 4)) return vx::fail(truncated());
    for (std::uint32_t i = 0; i < sample_count; ++i)
      if (sz.u32(12 + 4 * std::size_t{i}) > file_size)
        return vx::fail("sample sizes exceed the file");
  } else if (std::uint64_t{sample_count} * constant_size > file_size) {
    return vx::fail("sample sizes exceed the file");
  }
  const std::size_t n = sample_count;
  auto size_of = [&](std::size_t i) {
    return constant_size != 0 ? constant_size : sz.u32(12 + 4 * i);
  };

  std::vector<std::uint32_t> durations;
  durations.reserve(n);
  for (std::uint32_t e = 0; e < stts_entries && durations.size() < n; ++e) {
    std::uint32_t count = ts.u32(8 + 8 * std::size_t{e});
    std::uint32_t delta = ts.u32(12 + 8 * std::size_t{e});
    // A run is cut where it would pass the sample count, so an oversized count adds nothing extra.
    std::size_t take = std::min<std::size_t>(count, n - durations.size());
    durations.insert(durations.end(), take, delta);
  }
  // Samples beyond the table repeat the last duration: with 5 samples and one run of 3 at 40, the
  // last two also get 40. An empty table gives 1 each.
  std::uint32_t fill = durations.empty() ? 1 : durations.back();
  durations.resize(n, fill);

  std::vector<std::int64_t> composition(n, 0);
  if (auto ctts = find_box(*stbl, "ctts")) {
    Reader ct{*ctts};
    if (!ct.has(0, 8)) return vx::fail(truncated());
    // Version 1 offsets are signed: 0xFFFFFFFF means -1 there, but 4294967295 in version 0.
    const bool signed_offsets = ct.d[0] == 1;
    const std::uint32_t entries = ct.u32(4);
    std::size_t pos = 0;
    for (std::uint32_t e = 0; e < entries; ++e) {
      std::size_t at = 8 + 8 * std::size_t{e};
      if (!ct.has(at, 8)) return vx::fail(truncated());
      std::uint32_t count = ct.u32(at);
      std::uint32_t raw = ct.u32(at + 4);
      std::int64_t offset =
          signed_offsets ? std::int64_t{static_cast<std::int32_t>(raw)} : std::int64_t{raw};
      // Both limits matter: the run ends after its count or at the last sample, whichever comes
      // first.
      for (std::uint32_t k = 0; k < count && pos < n; ++k) composition[pos++] = offset;
    }
  }

  std::vector<bool> sync(n, true);
  if (auto stss = find_box(*stbl, "stss")) {
    // Once the box exists, only the samples it lists are sync samples. Numbers outside 1 to n are
    // ignored.
    std::fill(sync.begin(), sync.end(), false);
    Reader ss{*stss};
    if (ss.has(0, 8)) {
      std::uint32_t entries = ss.u32(4);
      for (std::uint32_t e = 0; e < entries && ss.has(8 + 4 * std::size_t{e}, 4); ++e) {
        std::uint32_t number = ss.u32(8 + 4 * std::size_t{e});
        if (number >= 1 && number <= n) sync[number - 1] = true;
      }
    }
  }

  track.samples.reserve(n);
  std::uint64_t decode_time = 0;
  // Samples of a chunk lie back to back, so each starts where the one before ended: a chunk at
  // 1000 with sizes 300 and 200 gives 1000 and 1300. The walk stops at n samples or at the last
  // chunk, so the list may be shorter than n.
  for (std::uint32_t c = 0; c < chunk_count && track.samples.size() < n; ++c) {
    std::uint64_t at = chunk_offset(c);
    std::uint32_t count = samples_per_chunk(stsc, std::uint64_t{c} + 1);
    for (std::uint32_t k = 0; k < count && track.samples.size() < n; ++k) {
      std::size_t i = track.samples.size();
      std::uint32_t size = size_of(i);
      track.samples.push_back({at, decode_time, composition[i], size, durations[i], sync[i]});
      // The decode time is the sum of the earlier durations and runs on across chunks.
      decode_time += durations[i];
      // A chunk whose samples would run past 64 bits ends the list.
      if (at > UINT64_MAX - size) return vx::fail("sample offset out of range");
      at += size;
    }
  }
  return std::optional<Mp4Track>(std::move(track));
}

// Walks the top-level boxes by their headers and skips the media data unread, then loads the movie
// box as a whole and parses its tracks. The samples stay on disk for read_sample.
vx::Result<Mp4File> parse(int fd) {
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return vx::fail(errno_error(errno));
  const auto file_size = static_cast<std::uint64_t>(end);
  std::uint64_t offset = 0;
  std::uint64_t moov_size = 0;
  std::size_t moov_header = 8;
  while (true) {
    // `offset` never passes the file size, so the subtraction cannot wrap. Fewer than 8 bytes left
    // cannot hold a box header.
    if (file_size - offset < 8) return vx::fail("not an MP4/MOV file (no moov box)");
    std::uint8_t head[16];
    VX_TRY_VOID(pread_exact(fd, std::span(head, 8), offset));
    Reader r{std::span<const std::uint8_t>(head, 16)};
    std::uint64_t size = r.u32(0);
    std::size_t header = 8;
    if (size == 1) {
      VX_TRY_VOID(pread_exact(fd, std::span(head + 8, 8), offset + 8));
      size = r.u64(8);
      header = 16;
    } else if (size == 0) {
      size = file_size - offset;
    }
    // A size at least as large as the header makes sure that every step moves forward.
    if (size < header) return vx::fail("invalid MP4 box size");
    if (std::memcmp(head + 4, "moov", 4) == 0) {
      moov_size = size;
      moov_header = header;
      break;
    }
    // A box running past the end of the file ends the walk (and can never wrap the offset).
    if (size > file_size - offset) return vx::fail("not an MP4/MOV file (no moov box)");
    offset += size;
  }
  if (moov_size > kMaxMoovSize) return vx::fail("moov box too large");
  // A movie box that claims more than the file holds cannot be read: refuse it before
  // allocating its buffer.
  if (moov_size > file_size - offset) return vx::fail("file is truncated");
  std::vector<std::uint8_t> moov(static_cast<std::size_t>(moov_size));
  VX_TRY_VOID(pread_exact(fd, moov, offset));
  std::span<const std::uint8_t> body = std::span(moov).subspan(moov_header);

  Mp4File file;
  Reader r{body};
  std::size_t p = 0;
  while (r.has(p, 8)) {
    std::uint64_t size = r.u32(p);
    std::size_t header = 8;
    if (size == 1) {
      if (!r.has(p, 16)) break;
      size = r.u64(p + 8);
      header = 16;
    } else if (size == 0) {
      size = body.size() - p;
    }
    // A malformed child ends the walk, but the tracks found before it are kept.
    if (size < header || size > body.size() - p) break;
    if (std::memcmp(body.data() + p + 4, "trak", 4) == 0) {
      auto track =
          parse_track(body.subspan(p + header, static_cast<std::size_t>(size) - header), file_size);
      if (!track) {
        // One broken track does not make the file unreadable; the others are still returned.
        vx::log::debug(kLog, "skipping unparseable track: {}", track.error().message());
      } else if (*track) {
        auto& slot = (*track)->handler == fourcc("vide") ? file.video : file.audio;
        // The first video and the first sound track win and later ones are dropped. Either may be
        // missing in the result.
        if (!slot) slot = std::move(**track);
      }
    }
    p += static_cast<std::size_t>(size);
  }
  return file;
}

// Fills `buffer` with exactly one sample. Passing the same buffer again reuses its memory, and a
// size of 0 empties it without touching the file.
vx::Status read_sample(int fd, std::uint64_t offset, std::uint32_t size,
                       std::vector<std::uint8_t>& buffer) {
  if (size == 0) {
    buffer.clear();
    return {};
  }
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return vx::fail(errno_error(EINVAL));
  // The size comes from the file: a sample that runs past its end is refused before the buffer
  // grows to it.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return vx::fail(errno_error(errno));
  const auto file_size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  // The first test keeps the subtraction in the second from wrapping.
  if (offset >= file_size || size > file_size - offset)
    return vx::fail(vx::Error("file is truncated").add_context("reading sample data"));
  buffer.resize(size);
  return vx::context(pread_exact(fd, buffer, offset), std::string("reading sample data"));
}

}  // namespace mp4
}  // namespace vx_capture::video
