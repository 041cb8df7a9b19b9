/*
 * Maps sample values to signed 16-bit and works out the channel count and timing that go with
 * them. The to_i16 overloads share one scale, in which the type's lowest value or -1.0 becomes
 * -32768 and its midpoint becomes 0, so convert_buffer can pick one by element type alone. A
 * device's format is meant to pass check_format before its buffers are converted. The result of
 * elapsed_seconds can be given to lead_in_frames, which turns it into a frame count. Nothing here
 * keeps state between calls.
 */
#include "capture/video/audio_samples.hpp"

#include <algorithm>

#include "base/num.hpp"

namespace vx_capture::video::audio {

std::string_view format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "I8";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::I24:
      return "I24";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::I64:
      return "I64";
    case SampleFormat::U8:
      return "U8";
    case SampleFormat::U16:
      return "U16";
    case SampleFormat::U24:
      return "U24";
    case SampleFormat::U32:
      return "U32";
    case SampleFormat::U64:
      return "U64";
    case SampleFormat::F32:
      return "F32";
    case SampleFormat::F64:
      return "F64";
    case SampleFormat::DsdU8:
      return "DsdU8";
    case SampleFormat::DsdU16:
      return "DsdU16";
  }
  return "?";
}

vx::Status check_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::I16:
    case SampleFormat::I32:
    case SampleFormat::U8:
    case SampleFormat::U16:
    case SampleFormat::U32:
    case SampleFormat::F32:
    case SampleFormat::F64:
      return {};
    default:
      return vx::fail("unsupported audio sample format {}", format_name(format));
  }
}

std::int16_t to_i16(std::int8_t x) {
  return std::int16_t(x * 256);
}
std::int16_t to_i16(std::int16_t x) {
  return x;
}
// The shift keeps the top 16 bits and rounds down, so -1 stays -1 and 65535 becomes 0.
std::int16_t to_i16(std::int32_t x) {
  return std::int16_t(x >> 16);
}
// Widening to int first lets the midpoint be subtracted without wrapping: 0 gives -32768, 128
// gives 0 and 255 gives 32512.
std::int16_t to_i16(std::uint8_t x) {
  return std::int16_t((int(x) - 128) * 256);
}
std::int16_t to_i16(std::uint16_t x) {
  return std::int16_t(int(x) - 32768);
}
std::int16_t to_i16(std::uint32_t x) {
  return std::int16_t(int(x >> 16) - 32768);
}

// NaN must be caught first, because clamp would pass it through and converting it to an integer is
// undefined. 1.0 scales to 32768 and is clamped to 32767.
std::int16_t to_i16(float x) {
  if (std::isnan(x)) return 0;
  return std::int16_t(std::clamp(x * 32768.0f, -32768.0f, 32767.0f));
}

std::int16_t to_i16(double x) {
  if (std::isnan(x)) return 0;
  return std::int16_t(std::clamp(x * 32768.0, -32768.0, 32767.0));
}

// Six device channels give {6, 2}. Zero gives {1, 1}, which keeps the division and the loop step
// in convert_buffer from being zero.
ChannelLayout channel_layout(std::uint16_t device_channels) {
  return {std::max<std::uint16_t>(device_channels, 1), std::uint16_t(device_channels <= 1 ? 1 : 2)};
}

std::uint64_t lead_in_frames(double elapsed_seconds, std::size_t first_block_samples,
                             std::uint16_t channels, std::uint32_t sample_rate, bool paused) {
  if (paused || sample_rate == 0) return 0;
  const std::size_t frames = first_block_samples / std::max<std::uint16_t>(channels, 1);
  // For example 24000 stereo samples at 48000 Hz are 12000 frames or 0.25 s, so an elapsed 0.75 s
  // leaves 0.5 s, or 24000 frames.
  const double lead = elapsed_seconds - double(frames) / double(sample_rate);
  // Written as a negated range test so that a NaN also gives no silence.
  if (!(lead > 0.0 && lead < 2.0)) return 0;
  return vx::sat_cast<std::uint64_t>(lead * double(sample_rate));
}

double elapsed_seconds(std::chrono::steady_clock::time_point start,
                       std::chrono::steady_clock::time_point now) {
  if (now <= start) return 0.0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  return double(ns / 1'000'000'000) + double(ns % 1'000'000'000) / 1e9;
}

}  // namespace vx_capture::video::audio
