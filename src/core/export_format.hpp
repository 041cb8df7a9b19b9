#pragma once
// The output formats, in their stored order, with the names the settings store and the file
// extensions they are known by.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vx_core {

enum class ExportFormat : std::uint8_t { png, jpeg, gif, bmp, tiff, webp, ico, pdf, project };

// The stored name ("png", "jpeg", ..., "project").
std::string_view format_name(ExportFormat format);
std::optional<ExportFormat> format_from_name(std::string_view name);
// The extension given to new files: "png", "jpg", "gif", "bmp", "tiff", "webp", "ico", "pdf",
// "vxproj".
std::string_view format_extension(ExportFormat format);
// The format the last path component's extension names (ASCII letters folded; "jpg"/"jpeg",
// "tif"/"tiff" both known). A name without an extension, an empty extension, a name whose only
// dot leads it (".png") or an extension that is not UTF-8 names none.
std::optional<ExportFormat> format_from_path(const std::filesystem::path& path);

}  // namespace vx_core
