#pragma once
// Batch Convert Images converts a list of chosen files into one format on a background job;
// Export writes the active document once, in a chosen format, to a file chosen in a save
// dialog, through a temporary sibling renamed over the target.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/modal.hpp"
#include "app/workers/batch_convert.hpp"
#include "base/error.hpp"

namespace vantelorix::services {
class FileDialogs;
}
namespace vantelorix::settings {
struct Settings;
}

namespace vantelorix::dialogs {

// The state each opening starts from: Export from the settings' format and quality.
modal::Export open_export(const settings::Settings& settings);

// Writes the document of `tab` in the dialog's format to `target`. A target that is the tab's
// own file is refused unless the format is the file's own, so an export never turns the
// source into another format under its name.
vx::Status export_to(const editor::EditorTab& tab, const modal::Export& dialog,
                     const vx_core::RgbaImage& rendered, const std::filesystem::path& target);

// Both read `tab`, the active image tab (none without one), and choose files through `dialogs`.
// Batch Convert gives the job to start once it is confirmed, with the effects of `tab` when
// asked; Export appends its outcome to `toasts`.
std::optional<workers::BatchConvertJob> body(services::FileDialogs& dialogs,
                                             const editor::EditorTab* tab,
                                             const settings::Settings& settings,
                                             modal::BatchConvert& dialog, bool& open);
void body(services::FileDialogs& dialogs, const editor::EditorTab* tab,
          const settings::Settings& settings, modal::Export& dialog,
          std::vector<std::string>& toasts, bool& open);

}  // namespace vantelorix::dialogs
