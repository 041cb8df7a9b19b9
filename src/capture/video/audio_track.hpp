#pragma once
// The writing side of one audio capture: blocks of converted samples into a WAV file, with the
// lead-in silence before the first block received while the stream runs and the frame count
// of the result. The capture's writer thread owns one and feeds it what the device delivers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "base/error.hpp"
#include "capture/video/wav.hpp"

namespace vx_capture::video::audio {

// The WAV file a capture produced.
struct AudioResult {
  std::filesystem::path path;
  // Lead-in silence plus every block's whole frames.
  std::uint64_t frames = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
};

// What the first received block is measured against: the seconds since the recording's start
// instant and whether the recording is paused at that moment.
struct LeadInClock {
  double elapsed_seconds = 0;
  bool paused = false;
};

class TrackWriter {
 public:
  // Creates the WAV file at `path` (16-bit integer PCM); its error carries "creating {path}".
  static vx::Result<TrackWriter> create(const std::filesystem::path& path, std::uint16_t channels,
                                        std::uint32_t sample_rate);

  // A block received while the stream runs. Before the first one, `clock` is asked once and
  // the lead-in silence it gives is written.
  vx::Status write_received(std::span<const std::int16_t> block,
                            const std::function<LeadInClock()>& clock);
  // A block drained after the stream stopped: never preceded by lead-in silence.
  vx::Status write_drained(std::span<const std::int16_t> block);
  // Finalises the file; its error carries "finalizing WAV".
  vx::Result<AudioResult> finish() &&;

  std::uint64_t frames() const { return frames_; }

 private:
  TrackWriter(wav::Writer writer, AudioResult result)
      : writer_(std::move(writer)), result_(std::move(result)) {}

  wav::Writer writer_;
  AudioResult result_;
  std::uint64_t frames_ = 0;
  bool first_ = true;
};

}  // namespace vx_capture::video::audio
