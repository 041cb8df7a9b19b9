#pragma once
// The command entry of the menus: a label with the command's shortcut text at the right edge,
// which appends its action and closes the menu it is in when clicked.

#include <string>
#include <string_view>
#include <vector>

#include "app/actions/action.hpp"

namespace vantelorix::menu {

// The menus' "Cmd+" shortcut texts as this platform shows them: every "Cmd+" becomes "Ctrl+",
// matched case-sensitively left to right; everything else is copied unchanged.
std::string shortcut_display(std::string_view shortcut);

// One menu entry: `label` (shown exactly, "#" included), then, when `shortcut_text` is not
// empty, a flexible gap and that text in the weak text colour. True when clicked this frame;
// a click also closes the enclosing menu. Drawn disabled, it never reports a click. Its id is
// the label's: callers listing entries that may share a label push an id of their own.
bool entry(std::string_view label, std::string_view shortcut_text, bool selected = false);

// An entry for a command: its shortcut is given in the "Cmd+" form; a click appends `action`
// to `actions`, otherwise the action is dropped.
void item(std::string_view label, std::string_view shortcut, std::vector<Action>& actions,
          Action action);

}  // namespace vantelorix::menu
