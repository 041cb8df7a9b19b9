#pragma once
// The Edit menu: undo and redo, the clipboard, duplicating and deleting, selecting, the
// Arrange and Align submenus and flattening. It reads no state: the dispatcher decides what
// each command means for the active tab.

#include <vector>

#include "app/actions/action.hpp"

namespace vantelorix::menu {

void edit_menu(std::vector<Action>& actions);

}  // namespace vantelorix::menu
