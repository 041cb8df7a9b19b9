#pragma once
// Batch Convert Images converts a list of chosen files into one format on a background job;
// Export writes the active document once, in a chosen format, to a file chosen in a save
// dialog, through a temporary sibling renamed over the target.

#include <filesystem>
#include <optional>
#include <vector>

#include "app/dialogs/modal.hpp"
#include "base/error.hpp"

namespace vantelorix::dialogs {

// The state each opening starts from: Export from the settings' format and quality.
modal::Export open_export(const App& app);

// Writes the document of `tab` in the dialog's format to `target`. A target that is the tab's
// own file is refused unless the format is the file's own, so an export never turns the
// source into another format under its name.
vx::Status export_to(const editor::EditorTab& tab, const modal::Export& dialog,
                     const vx_core::RgbaImage& rendered, const std::filesystem::path& target);

void body(App& app, modal::BatchConvert& dialog, std::vector<Action>& frame_actions, bool& open);
void body(App& app, modal::Export& dialog, std::vector<Action>& frame_actions, bool& open);

}  // namespace vantelorix::dialogs
