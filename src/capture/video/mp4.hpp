#pragma once
// The MP4 and QuickTime writer: one H.264 video track and at most one audio track (PCM or
// passed through). Sample data streams into a payload file beside the output as it arrives;
// only the sample tables stay in memory. Finishing either copies everything into a new file
// laid out header first, or turns the payload file itself into the movie by writing the header
// into its reserved first 48 bytes and appending the movie box.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/fd.hpp"

namespace vx_capture::video {

struct Mp4VideoSample {
  std::uint64_t offset = 0;  // in the payload, after its 48 reserved bytes
  std::uint32_t size = 0;
  std::uint32_t duration = 1;  // video time-scale ticks, never 0
  bool key = false;
};

// A chunk of PCM frames: at a payload offset in the writer, at a file offset when parsed.
struct PcmChunk {
  std::uint64_t offset = 0;
  std::uint32_t frames = 0;
};

// Signed 16-bit little-endian samples, channels interleaved, in chunks of many frames.
struct Mp4PcmTrack {
  std::vector<PcmChunk> chunks;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
};

struct Mp4PassthroughSample {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t duration = 0;
};

// Compressed audio copied from another file: its sample entry box is written verbatim.
struct Mp4PassthroughTrack {
  std::vector<std::uint8_t> sample_entry;
  std::vector<Mp4PassthroughSample> samples;
  std::uint32_t timescale = 0;
};

using Mp4AudioTrack = std::variant<std::monostate, Mp4PcmTrack, Mp4PassthroughTrack>;

// Everything the movie box is built from.
struct Mp4Tables {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t timescale = 1;      // video ticks per second
  std::uint64_t creation_time = 0;  // seconds since 1904-01-01 UTC
  std::vector<std::uint8_t> sps;
  std::vector<std::uint8_t> pps;
  std::vector<Mp4VideoSample> video;
  Mp4AudioTrack audio;
};

// One sample of a parsed track.
struct Mp4Sample {
  std::uint64_t offset = 0;       // in the file
  std::uint64_t decode_time = 0;  // track units
  std::int64_t composition_offset = 0;
  std::uint32_t size = 0;
  std::uint32_t duration = 0;
  bool sync = false;
  friend bool operator==(const Mp4Sample&, const Mp4Sample&) = default;
};

struct AvcConfig {
  std::vector<std::vector<std::uint8_t>> sps;
  std::vector<std::vector<std::uint8_t>> pps;
  std::uint8_t nal_length_size = 4;
};

// Signed 16-bit samples, channels interleaved.
struct PcmLayout {
  std::vector<PcmChunk> chunks;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
  bool big_endian = false;
};

struct Mp4Track {
  std::vector<std::uint8_t> sample_entry;  // the first sample description, whole
  std::vector<Mp4Sample> samples;          // decode order; empty for PCM
  std::optional<AvcConfig> avc;
  std::optional<PcmLayout> pcm;
  std::uint32_t handler = 0;    // "vide" or "soun"
  std::uint32_t timescale = 1;  // never 0
  std::uint32_t codec = 0;      // four-character code of the sample description
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Mp4File {
  std::optional<Mp4Track> video;
  std::optional<Mp4Track> audio;
};

namespace mp4 {

// The largest sample count of a track the parser accepts.
inline constexpr std::uint64_t kMaxSamples = 50'000'000;

// Reads the movie box of an MP4 or QuickTime file (the descriptor must be readable and
// seekable) and flattens the first video and first audio track that parse. Sizes and counts
// in the file are untrusted: every list is bounded by the bytes that describe it, or by the
// file's length, before it is allocated.
vx::Result<Mp4File> parse(int fd);
// Parses the body of one `trak` box; nothing for handlers other than "vide" and "soun".
// `file_size` bounds the samples the tables may describe.
vx::Result<std::optional<Mp4Track>> parse_track(std::span<const std::uint8_t> trak,
                                                std::uint64_t file_size);
// The body of the first box of that type in a sequence of boxes; the walk stops at the first
// malformed box.
std::optional<std::span<const std::uint8_t>> find_box(std::span<const std::uint8_t> boxes,
                                                      std::string_view type);
// Reads exactly `size` bytes at `offset` into `buffer` (resized to `size`); a sample running past
// the end of the file fails before the buffer grows.
vx::Status read_sample(int fd, std::uint64_t offset, std::uint32_t size,
                       std::vector<std::uint8_t>& buffer);

// The parser refuses movie boxes above this size, so the writer never produces one.
inline constexpr std::uint64_t kMaxMoovSize = 536'870'912;
inline constexpr std::uint64_t kReservedBytes = 48;

// True when the file name's extension is "mov" in any ASCII case.
bool is_mov_path(const std::filesystem::path& path);

std::vector<std::uint8_t> build_ftyp(bool quicktime);

// The `moov` box for the tables; `data_offset` turns payload offsets into file offsets and
// `co64` selects 64-bit chunk offsets for every track. Fails with "moov box too large" above
// kMaxMoovSize.
vx::Result<std::vector<std::uint8_t>> build_moov_buffer(const Mp4Tables& tables, bool quicktime,
                                                        std::uint64_t data_offset, bool co64);

// Appends the content of the `moov` box (`mvhd` and the tracks) to `out`.
void build_moov(std::vector<std::uint8_t>& out, const Mp4Tables& tables, std::uint64_t movie_ms,
                std::uint32_t next_track_id, bool quicktime, std::uint64_t data_offset, bool co64,
                std::uint64_t video_ms, std::uint64_t audio_ms);

// Whether a payload of `payload_size` bytes needs 64-bit chunk offsets when finished by copy
// or in place, and the `mdat` header each finish writes.
bool copy_needs_co64(std::uint64_t payload_size);
bool in_place_needs_co64(std::uint64_t payload_size);
std::vector<std::uint8_t> mdat_header(std::uint64_t payload_size, bool in_place);

// "." + stem + "." + nanoseconds + ".vxpart" in the output's folder.
std::filesystem::path payload_path(const std::filesystem::path& output, unsigned __int128 ns);
// The output with its extension replaced by (or extended with) "vxwrite".
std::filesystem::path copy_temp_path(const std::filesystem::path& output);

// Fills the span with the next samples and returns how many it wrote; 0 means the end.
using PcmSource = std::function<vx::Result<std::size_t>(std::span<std::int16_t>)>;

}  // namespace mp4

class Mp4Writer {
 public:
  static vx::Result<Mp4Writer> create(const std::filesystem::path& output, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t timescale);

  Mp4Writer(Mp4Writer&& other) noexcept;
  Mp4Writer& operator=(Mp4Writer&& other) noexcept;
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;
  // Deletes the payload file unless it became the finished movie.
  ~Mp4Writer();

  void set_parameter_sets(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps);
  bool has_parameter_sets() const { return !tables_.sps.empty() && !tables_.pps.empty(); }

  vx::Status write_video_sample(std::span<const std::uint8_t> data, std::uint32_t duration,
                                bool key);
  vx::Status write_audio_sample(std::span<const std::uint8_t> data, std::uint32_t duration);
  // Appends raw bytes and returns their payload offset; records nothing.
  vx::Result<std::uint64_t> write_pcm(std::span<const std::uint8_t> data);
  // Copies the source into PCM chunks of half a second; returns the frames written. With
  // frames written the audio track becomes this PCM track; otherwise it stays as it was.
  vx::Result<std::uint64_t> add_pcm_audio(std::uint32_t sample_rate, std::uint16_t channels,
                                          mp4::PcmSource source);
  void set_passthrough_audio(std::uint32_t timescale, std::span<const std::uint8_t> sample_entry);
  void clear_audio() { tables_.audio = std::monostate{}; }

  // Writes the movie header first into a new file, then renames it over `output`. The writer
  // stays open: more samples and more finishes may follow.
  vx::Status finish(const std::filesystem::path& output, bool quicktime);
  // Turns the payload file itself into the movie and renames it to `output`. The writer is
  // finished afterwards whatever the outcome.
  vx::Status finish_in_place(const std::filesystem::path& output, bool quicktime) &&;

  const Mp4Tables& tables() const { return tables_; }
  std::uint64_t payload_size() const { return payload_size_; }
  const std::filesystem::path& payload_file() const { return payload_path_; }

 private:
  Mp4Writer() = default;
  vx::Result<std::uint64_t> append(std::span<const std::uint8_t> data);
  vx::Status flush_buffer();
  vx::Status check_finishable() const;
  void discard();

  std::filesystem::path payload_path_;
  vx::UniqueFd payload_;  // absent once finished in place
  std::vector<std::uint8_t> buffer_;
  std::uint64_t payload_size_ = 0;
  // The first payload write error: the file no longer matches the tables, so every later
  // write and finish fails with it.
  std::optional<vx::Error> broken_;
  // Whether the payload file is still ours to delete.
  bool owns_payload_ = false;
  Mp4Tables tables_;
};

}  // namespace vx_capture::video
