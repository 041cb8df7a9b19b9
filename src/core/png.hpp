#pragma once
// PNG reading through libpng and writing, for straight RGBA8 images. libpng reports errors by
// longjmp; that stays inside this module, which hands back error values.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "core/image.hpp"

namespace vx_core::png {

// Decodes any PNG colour type and bit depth to straight RGBA8 (palette, grey and tRNS
// expanded, 16-bit channels reduced to their high byte, no gamma change). Dimensions are
// checked against kMaxImagePixels, and against what the compressed data could possibly hold,
// before libpng sets up its rows and before the pixels are allocated.
vx::Result<RgbaImage> decode(std::span<const std::uint8_t> bytes);

// The signature and the header chunk: the bytes largest_file_bytes reads.
inline constexpr std::size_t kHeaderBytes = 33;
// Room for the chunks beside the image data (palette, colour profile, text).
inline constexpr std::uint64_t kAncillaryBytes = std::uint64_t{4} << 20;

// The most bytes a file with this start (at least kHeaderBytes of it) may take: its rows
// stored without compression, the chunk and zlib framing around them and kAncillaryBytes.
// Refuses what does not start as a PNG and a header beyond kMaxImagePixels.
vx::Result<std::uint64_t> largest_file_bytes(std::span<const std::uint8_t> head);

// Encodes an RGBA8 PNG (non-interlaced) at a zlib level 0 ... 9; an empty image is refused.
// Bands of rows are filtered and deflated on the worker pool and joined into one zlib stream.
vx::Result<std::vector<std::uint8_t>> encode(const RgbaImage& image, int compression_level = 6);
// The same with bands of `band_rows` rows (at least 1): `encode` picks about 1 MiB of rows.
vx::Result<std::vector<std::uint8_t>> encode_in_bands(const RgbaImage& image, int compression_level,
                                                      std::uint32_t band_rows);

// The largest PNG file read_file takes.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

vx::Result<RgbaImage> read_file(const std::filesystem::path& path);
// Writes through a temporary sibling renamed over the target (vx::fs::write_atomic); a new
// file is readable by everyone.
vx::Status write_file(const std::filesystem::path& path, const RgbaImage& image);

}  // namespace vx_core::png
