#pragma once
// WebP through libwebp: lossless files made with the advanced encoding interface (every pixel
// kept exactly, also under full transparency) and decoding of still WebP files.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "core/image.hpp"

namespace vx_core::export_::webp {

// Sides above 16,383 pixels, the format's limit, fail with the encoder's error.
vx::Result<std::vector<std::uint8_t>> encode(const RgbaImage& image);

// Animated files are refused.
vx::Result<RgbaImage> decode(std::span<const std::uint8_t> bytes);

}  // namespace vx_core::export_::webp
