#pragma once
// The command line, as seen after the program name.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "core/image.hpp"

namespace vantelorix::cli {

struct WriteIcon {
  std::string path;
  std::uint32_t size = 512;
};
// Installs the bundled recognition models from a folder into the model folder.
struct InstallOcrModels {
  std::string source_dir;
};
struct CaptureHelper {
  std::string request_path;
};
struct PrintUsage {};
struct PrintVersion {};
// A normal start: the files to open, in order, and whether to start a capture.
struct Start {
  std::vector<std::string> files;
  bool capture = false;
};

using Command =
    std::variant<WriteIcon, InstallOcrModels, CaptureHelper, PrintUsage, PrintVersion, Start>;

inline constexpr const char* kUsage = "Usage: vantelorix [--capture] [FILES...]";
inline constexpr const char* kVersion = "Vantelorix 1.0.0";

// `args` excludes the program name.
Command parse(const std::vector<std::string>& args);

// A decimal u32 with an optional leading "+"; anything else, or an overflow, gives 512.
std::uint32_t parse_icon_size(const std::string& text);

// The SVG text of the application's picture (128 × 128 view box), also the tray icon's.
std::string_view icon_svg();

// The application icon as straight RGBA, size × size with the size clamped to 16..4096; opaque
// white when the picture cannot be rendered.
vx_core::RgbaImage app_icon(std::uint32_t size);

// Writes `app_icon(size)` to `path` in the format its extension names.
vx::Status write_icon(const std::filesystem::path& path, std::uint32_t size);

// Installs the models of `source_dir` that the model folder lacks and gives the line to print:
// "OCR models installed in <folder>", or "OCR models already present in <folder>" when there
// was nothing to install.
vx::Result<std::string> install_ocr_models(const std::filesystem::path& source_dir);

}  // namespace vantelorix::cli
