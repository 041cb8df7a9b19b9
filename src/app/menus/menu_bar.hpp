#pragma once
// The menu bar along the top of the main window: File, Edit, Capture, Image, Tools, View,
// Share and Help, always all eight and always enabled. Entries only append actions to the
// frame's action list; Share may also change the settings, Help the open dialog.

#include <vector>

#include "app/actions/action.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::menu {

// The bar itself, drawn before any other panel of the frame; it takes the top of the window.
void menu_bar_panel(App& app, std::vector<Action>& actions);

// The eight menus inside an open menu-bar container.
void menu_bar(std::vector<Action>& actions, App& app);

}  // namespace vantelorix::menu
