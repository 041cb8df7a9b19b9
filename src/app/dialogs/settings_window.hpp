#pragma once
// The Preferences window's content: six tabs of rows, each control writing straight into the
// application's settings in the frame the user changes it.

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/dialogs/modal.hpp"
#include "app/services.hpp"
#include "settings/settings.hpp"

namespace vx_core::library {
class Library;
}

namespace vantelorix::settings_window {

// The tab bar, the selected tab's page in a scroll area, then the switch of `library` to a newly
// chosen library folder.
void show(settings::Settings& settings, services::FileDialogs& dialogs,
          std::optional<vx_core::library::Library>& library, dialogs::PreferencesTab& tab);

// "General", "Capture", "Editor", "Output", "Library", "Shortcuts".
void tab_bar(dialogs::PreferencesTab& tab);

// The rows of one tab over the edited settings; the folder choosers go through `dialogs`. A
// library folder chosen in this frame comes back in `library_root`.
void page(settings::Settings& settings, services::FileDialogs& dialogs, dialogs::PreferencesTab tab,
          std::optional<std::filesystem::path>& library_root);

// A preset's hotkey from the typed text: trimmed, none when nothing is left.
std::optional<std::string> hotkey_from_text(std::string_view text);

// "Reset Quick Styles": the built-in quick styles of every tool, and no current styles.
void reset_quick_styles(settings::Settings& settings);

}  // namespace vantelorix::settings_window
