#pragma once
// Background-noise reduction of a recorded microphone track, in the time domain: a
// second-order high-pass at 80 Hz, then a noise gate that lowers by 24 dB every 10 ms block
// not clearly above a running noise floor, with hold, one block of look-ahead and smoothed
// attack and release. All arithmetic is 32-bit float so results are exact and repeatable.

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/error.hpp"

namespace vx_capture::video::denoise {

inline constexpr float kClosedGain = 0.063095726f;

// The frames per gate block at this sample rate: a hundredth of a second, at least one.
std::uint32_t block_frames(std::uint32_t sample_rate);

// Reduces noise in place in interleaved signed 16-bit samples. A channel count of 0 counts as
// 1; a sample rate of 0 or fewer samples than channels leave the samples as they are, and so
// are samples after the last whole frame.
void denoise_pcm(std::span<std::int16_t> samples, std::uint16_t channels,
                 std::uint32_t sample_rate);

// Rewrites a 16-bit integer PCM WAV file with its samples reduced. Files of any other sample
// format are left untouched (success). The new file replaces the old one only once it is
// written in full, so a failure leaves the original track.
vx::Status denoise_wav(const std::filesystem::path& path);

}  // namespace vx_capture::video::denoise
