// Text style estimation on any pixels and any box (NaN and infinite edges included): it ends in
// an estimate, never a crash or a read outside the image, and its size is never NaN.
//
// Input: width (1 byte), the box as four 32-bit floats (x, y, w, h, little-endian bit
// patterns), then RGBA pixels row by row; the height is what the bytes fill.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ocr/style.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17) return 0;
  const std::uint32_t width = data[0];
  float edges[4];
  for (std::size_t k = 0; k < 4; ++k) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) bits |= std::uint32_t{data[1 + 4 * k + i]} << (8 * i);
    edges[k] = std::bit_cast<float>(bits);
  }
  data += 17;
  size -= 17;
  const std::uint32_t height = width == 0 ? 0 : static_cast<std::uint32_t>(size / (width * 4));
  const auto image = vx_core::RgbaImage::from_bytes(
      width, height, std::vector<std::uint8_t>(data, data + std::size_t{width} * height * 4));
  const vx_ocr::TextStyleEstimate e = vx_ocr::style::estimate_text_style(
      image, vx_core::Rect{edges[0], edges[1], edges[2], edges[3]});
  if (std::isnan(e.size)) __builtin_trap();
  return 0;
}
