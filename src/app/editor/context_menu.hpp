#pragma once
// The canvas's right-click menu: clipboard and edit commands, the block that acts on the
// selected objects (arrange, align, flatten, quick style, favourite, lock), the pixel-selection
// commands while pixels are selected, and the whole-image commands. Items only append their
// action to the frame's list and close the menu.

#include <vector>

#include "app/actions/action.hpp"
#include "app/editor/tab.hpp"

namespace vantelorix::canvas {

// The menu's contents, drawn into the popup opened for the canvas.
void context_menu(const editor::EditorTab& tab, std::vector<Action>& menu_actions);

// The block for the selected objects, drawn inside the canvas menu.
void object_context_menu(std::vector<Action>& menu_actions, const editor::EditorTab& tab);
void arrange_menu(std::vector<Action>& menu_actions);
void align_menu(std::vector<Action>& menu_actions);

}  // namespace vantelorix::canvas
