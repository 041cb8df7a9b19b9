#pragma once
// Opening image files: the decoder of each format, picked by the file's extension.

#include <cstdint>
#include <span>

#include "base/error.hpp"
#include "core/export_format.hpp"
#include "core/image.hpp"

namespace vx_core::export_ {

// The largest image file that is read whole for decoding.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{1} << 30;
// Decodes a PNG, JPEG, GIF, BMP, TIFF, WebP or icon file to straight RGBA8.
vx::Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes, ExportFormat format);

// BMP files (uncompressed and bit-field forms of 1, 4, 8, 16, 24 and 32 bits) and icons (the
// largest image of the file, held as PNG or as a BMP picture with its mask).
vx::Result<RgbaImage> decode_bmp(std::span<const std::uint8_t> bytes);
vx::Result<RgbaImage> decode_ico(std::span<const std::uint8_t> bytes);

}  // namespace vx_core::export_
