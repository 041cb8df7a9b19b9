/*
 * Lists the tools as menu entries and queues the clicked one; the highlight follows the tool
 * passed in.
 */
#include "app/menus/tools_menu.hpp"

#include <optional>

#include "app/menus/item.hpp"

namespace vantelorix::menu {

std::string tool_shortcut(vx_core::Tool tool) {
  const std::optional<char> letter = vx_core::tool::letter(tool);
  // Given an empty text, entry draws no shortcut.
  return letter ? std::string("Alt+") + *letter : std::string();
}

void tools_menu(vx_core::Tool current, std::vector<Action>& actions) {
  for (const vx_core::Tool tool : vx_core::tool::all()) {
    if (entry(vx_core::tool::label(tool), tool_shortcut(tool), tool == current))
      actions.emplace_back(action::SelectTool{tool});
  }
}

}  // namespace vantelorix::menu
