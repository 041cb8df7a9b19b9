/*
 * Names and stores styles in the settings, and turns a picture file into a source for stamps. The
 * file's extension decides the path: SVG stays text, while other formats are decoded to pixels at
 * once. A source from `stamp_source_from_file` fits `set_stamp_source`, which puts it in the Stamp
 * tool's current style.
 */
#include "app/actions/styles.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/export/decode.hpp"
#include "core/export_format.hpp"

namespace vantelorix::styles {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::app_actions";

// An SVG stamp is kept whole in every document it is placed in: a generous bound, but a bound.
constexpr std::uint64_t kMaxSvgBytes = std::uint64_t{64} << 20;

bool has_svg_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // `std::tolower` is undefined for negative values, hence the unsigned char for bytes above 127.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".svg";
}

}  // namespace

std::string add_to_quick_styles(settings::Settings& settings, vx_core::Tool tool,
                                vx_core::Object proto) {
  std::vector<vx_core::QuickStyle>& list = settings.quick_styles[tool];
  // The number comes from the length, not from names in use: with three styles the next is "Custom
  // 4", and after one is removed it is "Custom 4" again.
  std::string name = fmt::format("Custom {}", list.size() + 1);
  list.push_back({name, std::move(proto)});
  return name;
}

std::string add_to_favorites(settings::Settings& settings, vx_core::Tool tool,
                             vx_core::Object proto) {
  std::string name = fmt::format("Favorite {}", settings.favorites.size() + 1);
  settings.favorites.push_back({tool, {name, std::move(proto)}});
  return name;
}

std::optional<vx_core::StampSource> stamp_source_from_file(const std::filesystem::path& path) {
  if (has_svg_extension(path)) {
    vx::Result<std::vector<std::uint8_t>> bytes = vx::fs::read_file(path, kMaxSvgBytes);
    if (!bytes) {
      vx::log::warn(kLogTarget, "import stamp {}: {}", path.string(), bytes.error());
      return std::nullopt;
    }
    std::string text(bytes->begin(), bytes->end());
    // Only the encoding is checked here, not whether the text is a well-formed SVG.
    if (!vx::utf8::valid(text)) return std::nullopt;
    return vx_core::stamp_source::Svg{std::move(text)};
  }
  const std::optional<vx_core::ExportFormat> format = vx_core::format_from_path(path);
  vx::Result<std::vector<std::uint8_t>> bytes =
      vx::fs::read_file(path, vx_core::export_::kMaxImageFileBytes);
  // An unreadable file or an unknown extension ends here without a log line; only a failed decode
  // is logged.
  if (!bytes || !format) return std::nullopt;
  vx::Result<vx_core::RgbaImage> image = vx_core::export_::decode_image(*bytes, *format);
  if (!image) {
    vx::log::warn(kLogTarget, "import stamp {}: {}", path.string(), image.error());
    return std::nullopt;
  }
  return vx_core::stamp_source::Image{vx_core::ImageRef::create(std::move(*image))};
}

void set_stamp_source(settings::Settings& settings, vx_core::StampSource source) {
  std::optional<vx_core::Object> style = settings.current_style(vx_core::Tool::stamp);
  // With no current style for the Stamp tool there is nothing to hold the source, and the settings
  // stay as they are.
  if (!style) return;
  if (auto* stamp = std::get_if<vx_core::StampObj>(&style->kind)) stamp->source = std::move(source);
  // `style` is a local object, so the change counts only once it is stored back.
  settings.set_current_style(vx_core::Tool::stamp, std::move(*style));
}

}  // namespace vantelorix::styles
