#pragma once
// The audio side of finishing a recording: a streaming reader of 16-bit PCM WAV tracks, and
// the mix of several tracks into one WAV file at the highest of their sample rates, each track
// resampled by linear interpolation and the sum soft-clipped with tanh above 0.8 of full scale.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/fd.hpp"

namespace vx_capture::video::recorder {

// One usable audio recording.
struct Track {
  std::string name;  // "microphone" or "system audio"
  std::filesystem::path path;
  std::uint64_t frames = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
};

// Reads the samples of a 16-bit integer PCM WAV file in order, a buffer at a time.
class WavSource {
 public:
  static vx::Result<WavSource> open(const std::filesystem::path& path);

  std::uint16_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return sample_rate_; }

  // Fills `out` from the front and returns how many samples it wrote; 0 at the end of the data.
  vx::Result<std::size_t> read(std::span<std::int16_t> out);

 private:
  WavSource() = default;
  vx::Status refill();

  vx::UniqueFd fd_;
  std::uint16_t channels_ = 1;
  std::uint32_t sample_rate_ = 0;
  std::uint64_t remaining_ = 0;  // data bytes not yet read from the file
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;  // bytes of `buffer_` already handed out
};

// One output sample of the mix from a channel's sum in 16-bit sample units: scaled to
// -1..1, soft-clipped above 0.8 and rounded to 16 bits.
std::int16_t soft_clip(float sum);

struct MixedAudio {
  std::filesystem::path path;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
};

// Mixes the tracks into a new WAV file at `output`: stereo when any track has two or more
// channels, mono otherwise; it lasts as long as the longest track.
vx::Result<MixedAudio> mix_tracks(std::span<const Track> tracks,
                                  const std::filesystem::path& output);

}  // namespace vx_capture::video::recorder
