#pragma once
// The capture window's Effects, Share and Open in cells: a working preset's effect list and
// share destinations shown as removable buttons with an "Add…" menu each, and the choice of
// where a capture opens. They edit the preset in the frame of the click and keep no state.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.hpp"
#include "settings/presets.hpp"

namespace vantelorix::capture::capture_window {

// "Border", "Shadow", ..., "Corner Rounding": one label per effect kind.
std::string_view effect_label(const vx_core::Effect& effect);

// Removes every entry equal to `value`, keeping the others in order.
void remove_effect(std::vector<vx_core::Effect>& list, const vx_core::Effect& value);
void remove_share(std::vector<settings::ShareDestination>& list,
                  const settings::ShareDestination& value);

// The destinations the share menu adds, in its order: File (with the preferences' folder and
// file pattern, PNG, no asking), Clipboard, Email, Print, Show in Folder.
std::vector<settings::ShareDestination> share_menu_items(
    const std::optional<std::filesystem::path>& default_save_folder,
    const std::string& file_pattern);

void add_effect_menu(std::vector<vx_core::Effect>& list);
void add_share_menu(std::vector<settings::ShareDestination>& list,
                    const std::optional<std::filesystem::path>& default_save_folder,
                    const std::string& file_pattern);

void effects_row(std::vector<vx_core::Effect>& list);
void share_row(std::vector<settings::ShareDestination>& list,
               const std::optional<std::filesystem::path>& default_save_folder,
               const std::string& file_pattern);
// True when a click changed the choice.
bool open_in_row(settings::OpenIn& open_in);

}  // namespace vantelorix::capture::capture_window
