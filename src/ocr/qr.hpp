#pragma once
// QR codes in an image: decoded text and box in image pixels.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "ocr/engine.hpp"

namespace vx_ocr {

struct QrCode {
  std::string text;
  Rect box;
  friend bool operator==(const QrCode&, const QrCode&) = default;
};

}  // namespace vx_ocr

namespace vx_ocr::qr {

// The codes of the image composited over white, in the order the decoder reports them; when
// none decodes, those of the inverted image, and then, for images under 400 pixels a side,
// those of the image enlarged three times. Duplicates (same text, boxes overlapping by an
// intersection-over-union above 0.5) are dropped and boxes are clipped to the image. Codes
// whose content is not UTF-8 are skipped.
std::vector<QrCode> decode(const vx_core::RgbaImage& image);

// The codes in order without duplicates (same text as a kept code and an intersection over
// union with its clipped box above 0.5), each kept box clipped to width x height.
std::vector<QrCode> keep_distinct(std::vector<QrCode> codes, std::uint32_t width,
                                  std::uint32_t height);

// The codes the decoder finds in a grey image (one byte a pixel, rows packed), with boxes
// multiplied by `scale`.
std::vector<QrCode> decode_grey(std::span<const std::uint8_t> grey, std::uint32_t width,
                                std::uint32_t height, float scale);

}  // namespace vx_ocr::qr
