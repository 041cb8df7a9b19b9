#pragma once
// The popup body of every combo box that chooses an export format.

#include <string_view>

#include "core/export_format.hpp"

namespace vantelorix::ui {

// "PNG", "JPEG", "GIF", "BMP", "TIFF", "WebP", "ICO", "PDF", "Vantelorix Project".
std::string_view format_label(vx_core::ExportFormat format);

// One selectable entry per format in format order, the bound value's entry selected; a click
// stores its format and closes the combo box.
void format_picker(vx_core::ExportFormat& format);

}  // namespace vantelorix::ui
