#pragma once
// What the audio capture does to the buffers a device delivers, as plain functions over
// buffers: the sample conversions to signed 16-bit, the choice of file channels, dropping
// buffers while paused, and the lead-in silence before the first block.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vx_capture::video::audio {

// The sample formats an audio device can report.
enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16 };

std::string_view format_name(SampleFormat format);

// Succeeds for the formats that have a conversion; the others fail with
// "unsupported audio sample format {}".
vx::Status check_format(SampleFormat format);

std::int16_t to_i16(std::int8_t x);
std::int16_t to_i16(std::int16_t x);
std::int16_t to_i16(std::int32_t x);
std::int16_t to_i16(std::uint8_t x);
std::int16_t to_i16(std::uint16_t x);
std::int16_t to_i16(std::uint32_t x);
std::int16_t to_i16(float x);
std::int16_t to_i16(double x);

// Channels of the stream and of the file for a device configuration of `device_channels`:
// at least one in, and the file mono for a mono (or 0-channel) device, stereo otherwise.
struct ChannelLayout {
  std::uint16_t in_channels = 1;
  std::uint16_t out_channels = 1;
};
ChannelLayout channel_layout(std::uint16_t device_channels);

// One delivered buffer as a block of the file's samples: frames of `in_channels`, the first
// `out_channels` of each kept; a short last frame repeats its first sample for the channels it
// lacks. A buffer delivered while paused gives no block: paused time is left out of the file.
template <typename T>
std::optional<std::vector<std::int16_t>> convert_buffer(std::span<const T> buffer,
                                                        ChannelLayout layout, bool paused) {
  if (paused) return std::nullopt;
  const std::size_t in = layout.in_channels, out = layout.out_channels;
  std::vector<std::int16_t> block;
  block.reserve(buffer.size() / in * out + out);
  for (std::size_t start = 0; start < buffer.size(); start += in) {
    const std::size_t have = std::min(in, buffer.size() - start);
    for (std::size_t j = 0; j < out; ++j)
      block.push_back(to_i16(buffer[start + (j < have ? j : 0)]));
  }
  return block;
}

// Frames of silence written before the first block: the time from the start instant to the
// first block's arrival, less the block's own length, when that lies strictly between 0 and
// 2 s and the recording is not paused; otherwise none.
std::uint64_t lead_in_frames(double elapsed_seconds, std::size_t first_block_samples,
                             std::uint16_t channels, std::uint32_t sample_rate, bool paused);

// Seconds from `start` to `now`; 0 when `now` is earlier.
double elapsed_seconds(std::chrono::steady_clock::time_point start,
                       std::chrono::steady_clock::time_point now);

}  // namespace vx_capture::video::audio
