#pragma once
// TIFF through libtiff, in memory: RGBA8 files with unassociated alpha, deflate-compressed with
// the horizontal predictor, and decoding of strip images read scanline by scanline.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "core/image.hpp"

namespace vx_core::export_::tiff {

vx::Result<std::vector<std::uint8_t>> encode(const RgbaImage& image);

// Reads the first image of the file: grey (1 to 16 bits, either polarity, optionally with
// alpha), palette (1 to 8 bits) and RGB (8 or 16 bits, optionally with associated or
// unassociated alpha) in contiguous strips. Other layouts are refused with a message naming
// them.
vx::Result<RgbaImage> decode(std::span<const std::uint8_t> bytes);

}  // namespace vx_core::export_::tiff
