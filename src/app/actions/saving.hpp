#pragma once
// Saving, exporting as a guide and adding captures: the filters the save dialogs offer, and
// the name a new file is suggested under. The commands themselves are members of the
// application object (`App::add_capture`, `App::save_as`, `App::export_guide`).

#include <string>
#include <vector>

#include "app/services.hpp"
#include "core/document.hpp"
#include "settings/settings.hpp"

namespace vantelorix::saving {

// Save As: PNG first, then the project and the other image formats.
const std::vector<services::FileFilter>& save_filters();
// Export as Guide: web page, Word, PowerPoint, Markdown.
const std::vector<services::FileFilter>& guide_filters();

// "<expanded file pattern>.png": Save As always suggests a PNG, whatever the default format.
std::string suggested_save_name(const vx_core::Document& document,
                                const settings::Settings& settings);

// The guide's title from the chosen file: the name before its last dot (a name whose only dot
// leads it is kept whole), invalid text replaced; "Guide" without a file name.
std::string guide_title(const std::filesystem::path& target);

}  // namespace vantelorix::saving
