#pragma once
// Image export: a finished picture scaled and encoded into a file format, written through a
// temporary sibling renamed over the target, and free names for new files.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/export_format.hpp"
#include "core/image.hpp"

namespace vx_core::export_ {

struct ExportOptions {
  Color background{255, 255, 255, 255};  // transparency is flattened onto it for JPEG and BMP
  float scale = 1.0f;
  std::uint8_t jpeg_quality = 90;  // 0 counts as 1, above 100 as 100
  std::uint8_t pdf_page = 0;       // PdfPage: 0 the image's size, 1 Letter, 2 (or more) A4
};

// Packed 8-bit RGB, rows top to bottom.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;
};

// Each pixel over the background's red, green and blue: (1 - a) * B + C * a, a = A / 255,
// rounded half away from zero.
RgbImage flatten_on_background(const RgbaImage& image, Color background);

// The image resized by the options' scale (Lanczos 3; a scale within 0.001 of 1 keeps it).
vx::Result<RgbaImage> scale_image(const RgbaImage& image, float scale);

// The whole file of that format, of the image scaled by the options first; project files go
// through project::save.
vx::Result<std::vector<std::uint8_t>> encode_image(const RgbaImage& image, ExportFormat format,
                                                   const ExportOptions& options);

// Writes the image in the format of the path's extension, through a temporary sibling renamed
// over the target, so that a failed export leaves an existing file as it was.
vx::Status save_image(const RgbaImage& image, const std::filesystem::path& target,
                      const ExportOptions& options);

// The first of "<stem>.<ext>", "<stem> 2.<ext>", "<stem> 3.<ext>", ... that does not exist in
// the folder.
std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view stem,
                                  std::string_view extension);

}  // namespace vx_core::export_
