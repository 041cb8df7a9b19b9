// Images on the clipboard come from other programs with their own row layout: any width,
// height, row stride, channel count and buffer give a tight RGBA image or an error, never a
// read outside the buffer. The first 9 bytes are the layout, the rest the pixels.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/clipboard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  std::uint16_t width = 0, height = 0;
  std::uint32_t stride = 0;
  std::memcpy(&width, data, 2);
  std::memcpy(&height, data + 2, 2);
  std::memcpy(&stride, data + 4, 4);
  const int channels = data[8] % 6;
  auto image = vx_platform::clipboard::repack(data + 9, size - 9, width, height, stride, channels);
  if (image && image->rgba.size() != std::size_t{width} * height * 4) std::abort();
  return 0;
}
