#pragma once
// The Tools menu: every editor tool in tool order, the current one shown selected, each with
// "Alt+" and its key letter when it has one.

#include <string>
#include <vector>

#include "app/actions/action.hpp"
#include "core/style.hpp"

namespace vantelorix::menu {

// "Alt+A" for the arrow; empty for the tools without a key letter.
std::string tool_shortcut(vx_core::Tool tool);

void tools_menu(vx_core::Tool current, std::vector<Action>& actions);

}  // namespace vantelorix::menu
