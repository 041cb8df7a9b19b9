/*
 * Turns the export formats into selectable rows, with format_label supplying the text for each
 * row.
 */
#include "app/menus/format_picker.hpp"

#include <imgui.h>

#include <array>
#include <string>

namespace vantelorix::ui {
namespace {

using vx_core::ExportFormat;

// Sets the order of the rows. A format missing here is not offered, even if format_label knows it.
constexpr std::array<ExportFormat, 9> kFormats{
    ExportFormat::png, ExportFormat::jpeg, ExportFormat::gif,
    ExportFormat::bmp, ExportFormat::tiff, ExportFormat::webp,
    ExportFormat::ico, ExportFormat::pdf,  ExportFormat::project};

}  // namespace

std::string_view format_label(ExportFormat format) {
  switch (format) {
    case ExportFormat::png:
      return "PNG";
    case ExportFormat::jpeg:
      return "JPEG";
    case ExportFormat::gif:
      return "GIF";
    case ExportFormat::bmp:
      return "BMP";
    case ExportFormat::tiff:
      return "TIFF";
    case ExportFormat::webp:
      return "WebP";
    case ExportFormat::ico:
      return "ICO";
    case ExportFormat::pdf:
      return "PDF";
    case ExportFormat::project:
      return "Vantelorix Project";
  }
  // Reached only for a value matching no case; without a default label, compilers can warn about
  // an unhandled enumerator.
  return "PNG";
}

void format_picker(ExportFormat& format) {
  for (const ExportFormat f : kFormats) {
    // A string_view need not end in a null character, which c_str() guarantees.
    const std::string label(format_label(f));
    if (ImGui::Selectable(label.c_str(), format == f)) format = f;
  }
}

}  // namespace vantelorix::ui
