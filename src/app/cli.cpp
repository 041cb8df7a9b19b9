/*
 * Turns the arguments into one `Command` value and supplies the work behind the icon and model
 * commands. `parse` only decides and has no effects, so its caller carries out the result. The
 * icon is rendered from the embedded SVG text at the size asked for, which `app_icon` limits, so a
 * parsed size need not be in range.
 */
#include "app/cli.hpp"

#include <algorithm>
#include <charconv>

#include "core/export/images.hpp"
#include "core/raster.hpp"
#include "core/render/stamps.hpp"
#include "ocr/models.hpp"
#include "ocr/models/install.hpp"

namespace vantelorix::cli {
namespace {

constexpr std::string_view kIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">)"
    R"(<rect x="4" y="4" width="120" height="120" rx="28" ry="28" fill="#E23B2E"/>)"
    R"(<path d="M34 50 V36 H50 M78 36 H94 V50 M94 78 V94 H78 M50 94 H34 V78" fill="none" )"
    R"(stroke="#FFFFFF" stroke-width="9" stroke-linecap="round" stroke-linejoin="round"/>)"
    R"(<circle cx="64" cy="65" r="13" fill="#FFFFFF"/></svg>)";

}  // namespace

std::string_view icon_svg() {
  return kIconSvg;
}

vx_core::RgbaImage app_icon(std::uint32_t size) {
  // A size of 0 becomes 16 and 10000 becomes 4096, so the fallback image below also has a usable
  // size.
  size = std::clamp<std::uint32_t>(size, 16, 4096);
  std::optional<vx_core::Pixmap> pixmap = vx_core::render::render_svg(kIconSvg, size, size);
  if (!pixmap) return vx_core::RgbaImage(size, size, {255, 255, 255, 255});
  return vx_core::raster::pixmap_to_image(*pixmap);
}

vx::Status write_icon(const std::filesystem::path& path, std::uint32_t size) {
  return vx_core::export_::save_image(app_icon(size), path, {});
}

vx::Result<std::string> install_ocr_models(const std::filesystem::path& source_dir) {
  const std::filesystem::path folder = vx_ocr::models::models_dir();
  std::vector<std::string> installed = VX_TRY(vx_ocr::models::install_bundled(source_dir, folder));
  return fmt::format("OCR models {} in {}", installed.empty() ? "already present" : "installed",
                     folder.string());
}

std::uint32_t parse_icon_size(const std::string& text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // `from_chars` takes no leading "+", hence the removal above of a single one: "+64" gives 64,
  // while "++64" stops here with 512.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return 512;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: "64px" stops at "p" and gives 512, as does "5000000000", which
  // overflows 32 bits.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 512;
  return value;
}

Command parse(const std::vector<std::string>& args) {
  if (args.size() >= 2) {
    if (args[0] == "--write-icon") {
      return WriteIcon{args[1], args.size() >= 3 ? parse_icon_size(args[2]) : 512};
    }
    if (args[0] == "--install-ocr-models") return InstallOcrModels{args[1]};
    if (args[0] == "--capture-helper") return CaptureHelper{args[1]};
  }
  Start start;
  for (const std::string& arg : args) {
    // The first of these options to appear decides, and the files gathered so far are dropped.
    if (arg == "-h" || arg == "--help") return PrintUsage{};
    if (arg == "--version") return PrintVersion{};
    if (arg == "--capture") {
      start.capture = true;
    } else {
      start.files.push_back(arg);
    }
  }
  return start;
}

}  // namespace vantelorix::cli
