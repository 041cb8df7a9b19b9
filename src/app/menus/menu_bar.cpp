/*
 * Draws the main window's menu strip and hands each open menu to the function that fills it. The
 * panel function owns the ImGui bar container and its background colour, then calls the second
 * function, which expects a menu bar to be open already. A menu's body runs only in frames where
 * that menu is open, and is given just the parts of the state it needs.
 */
#include "app/menus/menu_bar.hpp"

#include <imgui.h>

#include "app/menus/capture_menu.hpp"
#include "app/menus/edit_menu.hpp"
#include "app/menus/file_menu.hpp"
#include "app/menus/help_menu.hpp"
#include "app/menus/image_menu.hpp"
#include "app/menus/share_menu.hpp"
#include "app/menus/tools_menu.hpp"
#include "app/menus/view_menu.hpp"
#include "app/ui/palette.hpp"

namespace vantelorix::menu {

void menu_bar_panel(const MenuBarState& state, std::vector<Action>& actions) {
  const ui::Premul fill = ui::panel_palette(ui::dark_mode()).slots[0];
  ImGui::PushStyleColor(ImGuiCol_MenuBarBg, ui::to_imgui(fill));
  const bool open = ImGui::BeginMainMenuBar();
  // Popped before the early return so the style stack stays balanced either way; BeginMainMenuBar
  // has already drawn the background.
  ImGui::PopStyleColor();
  // EndMainMenuBar may only follow a BeginMainMenuBar that returned true.
  if (!open) return;
  menu_bar(actions, state);
  ImGui::EndMainMenuBar();
}

void menu_bar(std::vector<Action>& actions, const MenuBarState& state) {
  if (ImGui::BeginMenu("File")) {
    file_menu(actions, state.settings.recent_files);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Edit")) {
    edit_menu(actions);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Capture")) {
    capture_menu(actions, state.settings.presets);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Image")) {
    image_menu(actions);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Tools")) {
    tools_menu(state.tool, actions);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("View")) {
    view_menu(actions);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Share")) {
    share_menu({state.settings, state.file_dialogs, state.modal, state.video}, actions);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Help")) {
    help_menu(actions, state.modal);
    ImGui::EndMenu();
  }
}

}  // namespace vantelorix::menu
