/*
 * Builds the View menu from fixed entries, each queuing one action when clicked. The shortcut
 * texts are for display only: key presses are matched against the table in shortcuts.cpp, so a
 * changed binding has to be changed in both places.
 */
#include "app/menus/view_menu.hpp"

#include <imgui.h>

#include "app/menus/item.hpp"

namespace vantelorix::menu {

void view_menu(std::vector<Action>& actions) {
  item("Library", "Cmd+1", actions, action::ShowLibrary{});
  item("Editor", "", actions, action::ShowEditor{});
  ImGui::Separator();
  // Shown as "Ctrl++": only the prefix is replaced.
  item("Zoom In", "Cmd++", actions, action::ZoomIn{});
  item("Zoom Out", "Cmd+-", actions, action::ZoomOut{});
  item("Actual Size", "Cmd+0", actions, action::ActualSize{});
  item("Zoom to Fit", "Cmd+Shift+0", actions, action::ZoomToFit{});
  ImGui::Separator();
  item("Show/Hide Effects", "Cmd+2", actions, action::ToggleEffects{});
  item("Show/Hide Properties", "Cmd+3", actions, action::ToggleProperties{});
  item("Show/Hide Sidebar", "Cmd+Alt+T", actions, action::ToggleSidebar{});
  item("Next Capture", "Cmd+]", actions, action::NextCapture{});
  item("Previous Capture", "Cmd+[", actions, action::PreviousCapture{});
}

}  // namespace vantelorix::menu
