#pragma once
// Opening image files: the decoder of each format, picked by the file's extension, and the size
// rule every decoder applies before it allocates pixels.

#include <cstdint>
#include <span>

#include "base/error.hpp"
#include "core/export_format.hpp"
#include "core/image.hpp"

namespace vx_core::export_ {

// The largest image file that is read whole for decoding.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{1} << 30;
// Pixels any file may claim whatever its size; beyond them a file must hold at least one byte
// for every `pixels_per_byte` pixels it claims.
inline constexpr std::uint64_t kFreeDecodePixels = std::uint64_t{1} << 26;

// Refuses a claimed size without pixels, above kMaxImagePixels, or larger than `file_bytes`
// bytes of a format packing at most `pixels_per_byte` pixels a byte could hold (beyond the free
// allowance). Called with the header's numbers, before anything is allocated.
vx::Status check_decode_size(std::uint64_t width, std::uint64_t height, std::uint64_t file_bytes,
                             std::uint64_t pixels_per_byte);

// Decodes a PNG, JPEG, GIF, BMP, TIFF, WebP or icon file to straight RGBA8.
vx::Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes, ExportFormat format);

// BMP files (uncompressed and bit-field forms of 1, 4, 8, 16, 24 and 32 bits) and icons (the
// largest image of the file, held as PNG or as a BMP picture with its mask).
vx::Result<RgbaImage> decode_bmp(std::span<const std::uint8_t> bytes);
vx::Result<RgbaImage> decode_ico(std::span<const std::uint8_t> bytes);

}  // namespace vx_core::export_
