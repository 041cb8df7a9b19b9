#pragma once
// TIFF through libtiff, in memory: RGBA8 files with unassociated alpha, deflate-compressed with
// the horizontal predictor, and decoding of the first image of any TIFF file libtiff reads.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "core/image.hpp"

namespace vx_core::export_::tiff {

vx::Result<std::vector<std::uint8_t>> encode(const RgbaImage& image);

// Reads the first image of the file. Grey (1 to 16 bits, either polarity, optionally with
// alpha), palette (1 to 8 bits) and RGB (8 or 16 bits, optionally with associated or
// unassociated alpha) in contiguous strips are read scanline by scanline, exactly; tiles,
// separate planes and the other colour models go through libtiff's RGBA conversion.
vx::Result<RgbaImage> decode(std::span<const std::uint8_t> bytes);

}  // namespace vx_core::export_::tiff
