#pragma once
// The Share menu, shared by the menu bar and the toolbar's "Share…" popup: the destinations a
// capture is sent to, the "Open With" programs, upload, and the animated-GIF export of a video
// or the Export dialog of an image.

#include <optional>
#include <string_view>
#include <vector>

#include "app/actions/action.hpp"
#include "app/services.hpp"
#include "settings/settings.hpp"

namespace vantelorix::dialogs {
struct Modal;
}

namespace vantelorix::menu {

// Programs the "Open With" list keeps, the most recently chosen first.
inline constexpr std::size_t kMaxSharePrograms = 8;

// What the Share menu reads and changes.
struct ShareMenuState {
  settings::Settings& settings;
  services::FileDialogs& file_dialogs;
  std::optional<dialogs::Modal>& modal;  // "FTP / SFTP…" opens its dialog here
  bool video = false;                    // the active tab is a video
};

void share_menu(const ShareMenuState& state, std::vector<Action>& actions);

// The programs chosen before, by display name, then "Choose Application…": a native open
// dialog whose choice goes first in the list (settings saved at once) and is opened at once.
void open_with_menu(settings::Settings& settings, services::FileDialogs& dialogs,
                    std::vector<Action>& actions);

// Puts `program` first in `programs`: equal entries (byte for byte) go, and the list keeps at
// most kMaxSharePrograms entries.
void remember_program(std::vector<std::string>& programs, const std::string& program);

// The popup `popup_id`, when it is open, with the Share menu's entries; the toolbar opens it.
void show_menu(const char* popup_id, const ShareMenuState& state, std::vector<Action>& actions);

}  // namespace vantelorix::menu
