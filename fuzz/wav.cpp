// The WAV reader that noise reduction runs over a track file: any bytes give a format whose
// sample bytes lie inside the input, or an error, never a fault.

#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/video/wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto info = vx_capture::video::wav::parse(bytes);
  if (!info) return 0;
  if (info->data_offset + info->data_bytes > size || info->channels == 0) __builtin_trap();
  if (info->bits_per_sample == 16) (void)vx_capture::video::wav::pcm16_samples(bytes, *info);
  return 0;
}
