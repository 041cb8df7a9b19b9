// The first-frame GIF reader on any bytes: reading ends in an image or an error, never a crash
// or an allocation beyond the image limit, and a frame read survives our still encoder: read
// back, every pixel is as it was (transparent stays transparent, opaque keeps its colour while
// the frame has few enough colours to be kept exactly).

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>

#include "core/gif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = vx_core::gif::decode_first_frame(std::span<const std::uint8_t>(data, size));
  if (!image) return 0;
  if (image->width() > 65535 || image->height() > 65535) __builtin_trap();
  auto encoded = vx_core::gif::encode_still(*image);
  if (!encoded) __builtin_trap();
  auto decoded = vx_core::gif::decode_first_frame(*encoded);
  if (!decoded || decoded->width() != image->width() || decoded->height() != image->height())
    __builtin_trap();
  std::unordered_set<std::uint32_t> colours;
  const auto px = image->bytes();
  for (std::size_t i = 0; i < px.size(); i += 4)
    if (px[i + 3] != 0) colours.insert(std::uint32_t{px[i]} << 16 | px[i + 1] << 8 | px[i + 2]);
  if (colours.size() <= 255 && !(*decoded == *image)) __builtin_trap();
  return 0;
}
