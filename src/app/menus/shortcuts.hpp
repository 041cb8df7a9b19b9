#pragma once
// The in-window keyboard shortcuts: a fixed table of key combinations and the commands they
// give, and the step at the start of every frame that turns this frame's key presses into
// actions on the frame's action list.

#include <vector>

#include <SDL_keycode.h>
#include <imgui.h>

#include "app/actions/action.hpp"
#include "app/ui/keys.hpp"

namespace vantelorix::shortcuts {

struct ShortcutBinding {
  ui::Modifiers modifiers;
  SDL_Keycode key = SDLK_UNKNOWN;  // the logical key
  Action action;
};

// The 38 bindings in table order, as a new list.
std::vector<ShortcutBinding> table();

// Appends, in this order: Copy, Cut and Paste for the clipboard keys; the action of every
// binding whose combination was pressed, bindings with more of Alt, Ctrl and Shift tried first,
// each press taken by the first binding it matches; Select Tool for Alt and a tool's letter.
// While a text field has the keyboard focus the clipboard keys, the tool letters and the Undo,
// Redo, Select All and Deselect All bindings are left to it.
void step(ImGuiContext* ctx, std::vector<Action>& frame_actions);

}  // namespace vantelorix::shortcuts
