#pragma once
// Frame access to an H.264 recording by position in presentation order: the file is parsed
// once, each request decodes forward from the decoder's position or from the key frame before
// the target, frames decoded ahead wait in a queue, and the frame handed out last is cached.
//
// A caller that reads forward (playing, exporting) gets the runs between key frames decoded
// ahead on threads of their own, one decoder each, as I420 copies within a byte budget; a
// frame handed out from them is the one a single decoder gives at that request. Tracks with
// B-frames or long runs between key frames, which such runs cannot spread over the processors,
// are decoded instead on one decoder that codes several pictures at once on its own threads,
// as many as the budget holds; tracks with B-frames go to that decoder with any budget.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/fd.hpp"
#include "capture/video/h264.hpp"
#include "capture/video/h264_threads.hpp"
#include "capture/video/mp4.hpp"
#include "core/image.hpp"

namespace vx_capture::video {

struct ReadAhead;

class VideoReader {
 public:
  // What the frames decoded ahead may hold at most (I420, 1.5 bytes a pixel): a playing view
  // fills it and keeps it while paused, so it stays a modest share of a desktop's memory.
  static constexpr std::size_t kReadAheadBytes = std::size_t{256} << 20;
  // What an export may hold: it reads every frame once and lets go of them when it ends, so it
  // takes a sixteenth of the machine's memory, from the default up to 1 GB: at 1 GB, up to
  // twelve runs of two seconds of 1080p, at most one per processor, decode at once.
  static constexpr std::size_t kExportReadAheadMaxBytes = std::size_t{1} << 30;
  static std::size_t export_read_ahead_bytes(std::uint64_t physical_memory_bytes);
  // The same for the memory this process may use: the machine's, its control group's limit or
  // its address-space limit, whichever is least; the default on a 32-bit system.
  static std::size_t export_read_ahead_bytes();

  // Opens and parses the file and decodes frame 0, which is then cached. A budget of 0
  // decodes nothing ahead.
  static vx::Result<VideoReader> open(const std::filesystem::path& path,
                                      std::size_t read_ahead_bytes = kReadAheadBytes);

  VideoReader(VideoReader&&) noexcept;
  VideoReader& operator=(VideoReader&&) noexcept;
  ~VideoReader();

  // The frame at position `p` (past the end: the last frame). A sample the decoder rejects is
  // skipped with a debug line and the next frame it produces answers; when nothing can be
  // decoded the request fails, and never returns a frame of another position from the cache.
  vx::Result<vx_core::RgbaImage> frame_at(std::uint64_t p);
  // The position shown at time `t`.
  std::uint64_t frame_index_at(std::chrono::nanoseconds t) const;
  // Presentation time and display length of a position, in seconds.
  double frame_time(std::uint64_t i) const;
  double frame_duration(std::uint64_t i) const;

  const std::filesystem::path& path() const { return path_; }
  const Mp4File& mp4() const { return mp4_; }
  int file() const { return file_.get(); }
  std::chrono::nanoseconds duration() const { return duration_; }
  std::uint64_t frame_count() const { return frame_count_; }
  // How many answers came from the runs decoded ahead, to tell that reading ahead works.
  std::uint64_t frames_read_ahead() const { return frames_read_ahead_; }
  // How many pictures the threaded decoder codes at once; 0 when the track is not given to it
  // (OpenH264 decodes it).
  unsigned decoder_threads() const { return decoder_threads_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  float fps() const { return fps_; }
  bool has_audio() const { return has_audio_; }
  std::uint32_t timescale() const { return timescale_; }

 private:
  VideoReader() = default;
  const Mp4Track& track() const { return *mp4_.video; }
  vx::Status reset_decoder(std::uint64_t sample, std::uint64_t position);
  void enqueue(vx_core::RgbaImage frame);
  // The frame from the runs decoded ahead, when they hold the one this request gets.
  std::optional<vx_core::RgbaImage> frame_ahead(std::uint64_t f, bool reset,
                                                std::uint64_t k_sample);
  // Hands the decoder over to the runs decoded ahead when it is where a fresh one would be.
  void start_ahead();
  // Starts runs after the last one while the budget and the processors allow.
  void fill_ahead();
  vx::Result<vx_core::RgbaImage> frame_decoded(std::uint64_t p, std::uint64_t f, bool reset,
                                               std::uint64_t k_sample, std::uint64_t k_position);
  // The same on the threaded decoder, converting only the picture handed out.
  vx::Result<vx_core::RgbaImage> frame_threaded(std::uint64_t p, std::uint64_t f, bool reset,
                                                std::uint64_t k_sample, std::uint64_t k_position);
  std::vector<std::uint8_t> parameter_sets() const;
  // Reads the sample at next_sample_ into annexb_buffer_ and moves on: its number.
  vx::Result<std::uint64_t> read_next_sample();

  std::filesystem::path path_;
  vx::UniqueFd file_;
  Mp4File mp4_;
  std::vector<std::uint64_t> order_;          // frame position -> sample
  std::vector<std::uint64_t> display_index_;  // sample -> frame position
  std::vector<std::uint64_t> times_;          // per frame position, track units from 0
  std::vector<std::pair<std::uint64_t, std::uint64_t>> keyframes_;  // (sample, position)
  std::uint32_t timescale_ = 1;
  std::uint64_t end_time_ = 0;
  std::chrono::nanoseconds duration_{0};
  std::uint64_t frame_count_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  float fps_ = 0;
  bool has_audio_ = false;
  std::optional<H264Decoder> decoder_;
  std::uint64_t next_sample_ = 0;
  std::uint64_t next_display_ = 0;
  std::uint64_t reset_sample_ = 0;  // where the live decoder, here or ahead, was last reset
  std::deque<std::pair<std::uint64_t, vx_core::RgbaImage>> queue_;
  std::uint64_t cached_index_ = 0;
  std::optional<vx_core::RgbaImage> cached_frame_;
  std::vector<std::uint8_t> sample_buffer_;
  std::vector<std::uint8_t> annexb_buffer_;
  // Decoding ahead: allowed for tracks shown in decode order; the steps forward in a row;
  // whether the decoder's pictures since its reset were one per sample, none skipped.
  std::size_t read_ahead_bytes_ = 0;
  std::uint64_t frames_read_ahead_ = 0;
  bool in_decode_order_ = false;
  int forward_steps_ = 0;
  bool clean_since_reset_ = false;
  std::unique_ptr<ReadAhead> ahead_;
  // The threaded decoder: its thread count (0: not used), and whether it was told the stream
  // ended.
  unsigned decoder_threads_ = 0;
  std::optional<ThreadedH264Decoder> threaded_;
  bool threaded_finished_ = false;
};

}  // namespace vx_capture::video
