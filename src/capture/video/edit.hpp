#pragma once
// Exports that write new MP4 files from existing material: the kept ranges of a recording
// (video re-encoded, compressed audio copied sample by sample, PCM cut to the frame), and a
// list of still images shown for given durations.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/fd.hpp"
#include "capture/video/h264.hpp"
#include "capture/video/mp4.hpp"
#include "capture/video/reader.hpp"
#include "core/image.hpp"

namespace vx_capture::video {

// A time range of the recording to keep, from its start.
struct KeptRange {
  std::chrono::nanoseconds start{0};
  std::chrono::nanoseconds end{0};
  friend bool operator==(const KeptRange&, const KeptRange&) = default;
};

// One entry of the export plan: a frame position and how long it is shown in the output.
struct KeptFrame {
  std::uint64_t index = 0;
  double seconds = 0;
  bool first = false;  // opens a kept range
};

// The encoder and writer of an export. Each encoded sample is written one step late, so that
// its duration still grows when the encoder drops the frame after it.
struct EditEncoder {
  H264Encoder encoder;
  Mp4Writer writer;
  std::optional<EncodedSample> pending;
  std::uint64_t pending_duration = 0;  // writer ticks
  std::uint64_t lead_duration = 0;     // ticks of frames dropped before the first sample
  std::uint64_t time_ms = 0;
};

// The kept bytes of a PCM track, read as little-endian samples.
class PcmCut {
 public:
  PcmCut(vx::UniqueFd file, std::deque<std::pair<std::uint64_t, std::uint64_t>> pieces,
         bool big_endian)
      : file_(std::move(file)), pieces_(std::move(pieces)), big_endian_(big_endian) {}
  // Fills a prefix of `buffer` (an even number of bytes); 0 at the end.
  vx::Result<std::size_t> read(std::span<std::uint8_t> buffer);
  const std::deque<std::pair<std::uint64_t, std::uint64_t>>& pieces() const { return pieces_; }

 private:
  vx::UniqueFd file_;
  std::deque<std::pair<std::uint64_t, std::uint64_t>> pieces_;  // (file offset, bytes)
  bool big_endian_ = false;
};

namespace edit {

// Output time scale of the trimmed export.
inline constexpr std::uint32_t kTrimTimescale = 90000;

// Writes the kept ranges of `input` to `output`; without ranges, copies the file. Writing onto
// the input itself (the same file, also through another name) is refused.
vx::Status export_trimmed(const std::optional<std::vector<KeptRange>>& kept,
                          const std::filesystem::path& input, const std::filesystem::path& output);
// Images fitted on black, each shown for its duration, at `fps` frames per second.
vx::Status images_to_video(
    const std::vector<std::pair<vx_core::RgbaImage, std::chrono::nanoseconds>>& images,
    std::uint32_t fps, const std::filesystem::path& output);

vx::Status encode_frame(EditEncoder& state, const vx_core::RgbaImage& frame, std::uint64_t duration,
                        bool force_key);
// Files the encoder's output for one frame of `duration` ticks: a sample becomes pending and
// the one pending before it is written; no sample (the encoder dropped the frame) lengthens
// the pending sample, or the first sample still to come.
vx::Status take_sample(EditEncoder& state, std::optional<EncodedSample> sample,
                       std::uint64_t duration);
vx::Result<Mp4Writer> finish_encoding(EditEncoder state);

// Clamped to the duration, empty ranges dropped, sorted, overlapping and touching ones merged.
std::vector<KeptRange> normalize_ranges(std::vector<KeptRange> ranges,
                                        std::chrono::nanoseconds duration);
// True when both paths exist and are one file (same device and inode).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);
PcmCut cut_pcm(vx::UniqueFd file, const PcmLayout& layout, const std::vector<KeptRange>& ranges);

// The frames of the ranges and their kept display time.
std::vector<KeptFrame> plan(const VideoReader& reader, const std::vector<KeptRange>& ranges);
// The encoder size for a source size: at most 3840 × 2160, even, at least 16 per side.
std::pair<std::uint32_t, std::uint32_t> output_size(std::uint32_t width, std::uint32_t height);

}  // namespace edit
}  // namespace vx_capture::video
