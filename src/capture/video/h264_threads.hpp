#pragma once
// H.264 decoded on several threads at once, several pictures in flight (libavcodec's decoder),
// for tracks the reader cannot split between key frames: B-frames, long runs between key
// frames. Pictures come out in presentation order, each with the sample it was coded in.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/error.hpp"
#include "capture/video/h264.hpp"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vx_capture::video {

// A picture out of the threaded decoder: valid until the next call into the decoder.
struct ThreadedPicture {
  std::uint64_t sample = 0;
  DecodedPicture picture;
};

class ThreadedH264Decoder {
 public:
  // `parameter_sets`: the track's SPS and PPS behind start codes. `threads`: 1 ... 16.
  static vx::Result<ThreadedH264Decoder> create(std::span<const std::uint8_t> parameter_sets,
                                                unsigned threads);

  ThreadedH264Decoder(ThreadedH264Decoder&&) noexcept;
  ThreadedH264Decoder& operator=(ThreadedH264Decoder&&) noexcept;
  ~ThreadedH264Decoder();

  // Feeds one Annex B access unit, the `sample`-th of the track. Call receive until it gives
  // nothing before feeding the next.
  vx::Status send(std::span<const std::uint8_t> annexb, std::uint64_t sample);
  // No more samples follow: the pictures held back come out through receive.
  vx::Status finish();
  // The next picture in presentation order, if the decoder has one ready.
  vx::Result<std::optional<ThreadedPicture>> receive();
  // Forgets every picture in flight, to go on from a key frame.
  void restart();

 private:
  struct Parts;
  explicit ThreadedH264Decoder(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace vx_capture::video
