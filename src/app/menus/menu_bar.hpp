#pragma once
// The menu bar along the top of the main window: File, Edit, Capture, Image, Tools, View,
// Share and Help, always all eight and always enabled. Entries only append actions to the
// frame's action list; Share may also change the settings, Help the open dialog.

#include <optional>
#include <vector>

#include "app/actions/action.hpp"
#include "app/menus/share_menu.hpp"

namespace vantelorix::menu {

// What the menus read and change: the settings (recent files, presets, Share's programs), the
// current tool, the open dialog (Help and Share open theirs), and whether a video tab is active.
struct MenuBarState {
  settings::Settings& settings;
  services::FileDialogs& file_dialogs;
  std::optional<dialogs::Modal>& modal;
  vx_core::Tool tool;
  bool video = false;
};

// The bar itself, drawn before any other panel of the frame; it takes the top of the window.
void menu_bar_panel(const MenuBarState& state, std::vector<Action>& actions);

// The eight menus inside an open menu-bar container.
void menu_bar(std::vector<Action>& actions, const MenuBarState& state);

}  // namespace vantelorix::menu
