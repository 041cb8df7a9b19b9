#pragma once
// JPEG through TurboJPEG: baseline files with a JFIF header and no chroma subsampling, and
// decoding of any file TurboJPEG reads, to RGBA8.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "core/image.hpp"

namespace vx_core::export_::jpeg {

// How the pixels to encode are packed: three bytes, or four whose last is ignored.
enum class Packing { rgb, rgbx };

// Packed rows, `width` × `height` pixels; quality 1 ... 100 (others are clamped). A side of 0 or
// above 65,535 pixels is refused.
vx::Result<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> pixels, Packing packing,
                                             std::uint32_t width, std::uint32_t height,
                                             std::uint8_t quality);

// Any warning of the decoder (data cut short, corrupt entropy data) fails too.
vx::Result<RgbaImage> decode(std::span<const std::uint8_t> bytes);

}  // namespace vx_core::export_::jpeg
