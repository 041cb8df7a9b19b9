// The QR reader on any pixels: decoding ends in a list of codes, never a crash, and every code
// it returns is UTF-8 text with a box inside the image.
//
// Input: width (2 bytes, little-endian), a pixel form byte (0: grey, else RGBA), then the
// pixels row by row; the height is what the bytes fill.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/utf8.hpp"
#include "ocr/qr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint32_t width = data[0] | (std::uint32_t{data[1]} << 8);
  const bool grey = data[2] == 0;
  const std::size_t bytes_per_pixel = grey ? 1 : 4;
  data += 3;
  size -= 3;
  const std::uint32_t height =
      width == 0 ? 0 : static_cast<std::uint32_t>(size / (std::size_t{width} * bytes_per_pixel));

  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    for (std::size_t c = 0; c < 4; ++c) {
      rgba[i * 4 + c] = grey ? (c == 3 ? 255 : data[i]) : data[i * 4 + c];
    }
  }
  const auto image = vx_core::RgbaImage::from_bytes(width, height, std::move(rgba));

  const float w = static_cast<float>(image.width()), h = static_cast<float>(image.height());
  for (const vx_ocr::QrCode& code : vx_ocr::qr::decode(image)) {
    const vx_ocr::Rect& b = code.box;
    const bool inside = b.x >= 0 && b.y >= 0 && b.w >= 0 && b.h >= 0 && b.x <= w && b.y <= h &&
                        b.x + b.w <= std::nextafter(w, INFINITY) &&
                        b.y + b.h <= std::nextafter(h, INFINITY);
    if (!inside || !vx::utf8::valid(code.text)) __builtin_trap();
  }
  return 0;
}
