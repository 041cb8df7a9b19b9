/*
 * Maps export formats to their stored names and file extensions and back, all from one constant
 * table. Going from a format to text indexes the table by the enum value; going from text to a
 * format scans the rows and gives nothing when none matches.
 */
#include "core/export_format.hpp"

#include <array>
#include <string>

#include "base/utf8.hpp"

namespace vx_core {

namespace {

struct FormatRow {
  ExportFormat format;
  std::string_view name;
  std::string_view extension;
  std::string_view other_extension;  // empty: none
};

constexpr std::array<FormatRow, 9> kFormats = {{
    {ExportFormat::png, "png", "png", ""},
    {ExportFormat::jpeg, "jpeg", "jpg", "jpeg"},
    {ExportFormat::gif, "gif", "gif", ""},
    {ExportFormat::bmp, "bmp", "bmp", ""},
    {ExportFormat::tiff, "tiff", "tiff", "tif"},
    {ExportFormat::webp, "webp", "webp", ""},
    {ExportFormat::ico, "ico", "ico", ""},
    {ExportFormat::pdf, "pdf", "pdf", ""},
    {ExportFormat::project, "project", "vxproj", ""},
}};

// The rows must stand in the order of ExportFormat, and the argument must be one of its nine
// enumerators, since the value is used directly as the index.
const FormatRow& row(ExportFormat format) {
  return kFormats[static_cast<std::size_t>(format)];
}

}  // namespace

std::string_view format_name(ExportFormat format) {
  return row(format).name;
}

// The match is exact: "PNG" and "jpg" give nothing, because the stored names are "png" and "jpeg".
std::optional<ExportFormat> format_from_name(std::string_view name) {
  for (const FormatRow& r : kFormats) {
    if (r.name == name) return r.format;
  }
  return std::nullopt;
}

std::string_view format_extension(ExportFormat format) {
  return row(format).extension;
}

std::optional<ExportFormat> format_from_path(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // The last dot counts: "a.b.JPG" gives "JPG", which is folded to "jpg" and found in the jpeg
  // row.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (ext.empty() || !vx::utf8::valid(ext)) return std::nullopt;
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const FormatRow& r : kFormats) {
    if (ext == r.extension || (!r.other_extension.empty() && ext == r.other_extension)) {
      return r.format;
    }
  }
  return std::nullopt;
}

}  // namespace vx_core
