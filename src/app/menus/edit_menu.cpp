/*
 * Lays out the editing commands as a fixed list of entries, each pairing a label and its shortcut
 * text with the action queued in the caller's list. Nothing is edited while the menu is drawn. The
 * second argument is empty where an entry shows no shortcut.
 */
#include "app/menus/edit_menu.hpp"

#include <imgui.h>

#include "app/menus/item.hpp"

namespace vantelorix::menu {

void edit_menu(std::vector<Action>& actions) {
  item("Undo", "Cmd+Z", actions, action::Undo{});
  item("Redo", "Cmd+Shift+Z", actions, action::Redo{});
  ImGui::Separator();
  item("Cut", "Cmd+X", actions, action::Cut{});
  item("Copy", "Cmd+C", actions, action::Copy{});
  item("Copy All", "Cmd+Alt+C", actions, action::CopyAll{});
  item("Paste", "Cmd+V", actions, action::Paste{});
  item("Duplicate", "Cmd+Shift+D", actions, action::Duplicate{});
  item("Delete", "", actions, action::Delete{});
  ImGui::Separator();
  item("Select All", "Cmd+A", actions, action::SelectAll{});
  item("Deselect All", "Cmd+D", actions, action::DeselectAll{});
  item("Invert Selection", "Cmd+Shift+I", actions, action::InvertSelection{});
  ImGui::Separator();
  // Front to back as the user thinks of the stacking order, not in the commands' own order.
  if (ImGui::BeginMenu("Arrange")) {
    // Each stacking step is an action type of its own, without a payload.
    item("Bring to Front", "", actions, action::BringToFront{});
    item("Bring Forward", "", actions, action::BringForward{});
    item("Send Backward", "", actions, action::SendBackward{});
    item("Send to Back", "", actions, action::SendToBack{});
    // EndMenu belongs inside the if: ImGui allows it only after a BeginMenu that returned true.
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Align")) {
    // All eight entries share one action type and differ only in the AlignKind they carry, so
    // label and kind must be kept in step by hand.
    item("Left", "", actions, action::Align{AlignKind::left});
    item("Center", "", actions, action::Align{AlignKind::center});
    item("Right", "", actions, action::Align{AlignKind::right});
    item("Top", "", actions, action::Align{AlignKind::top});
    item("Middle", "", actions, action::Align{AlignKind::middle});
    item("Bottom", "", actions, action::Align{AlignKind::bottom});
    item("Distribute Horizontally", "", actions, action::Align{AlignKind::distribute_horizontally});
    item("Distribute Vertically", "", actions, action::Align{AlignKind::distribute_vertically});
    ImGui::EndMenu();
  }
  item("Flatten", "Cmd+Shift+T", actions, action::Flatten{});
  item("Flatten All", "", actions, action::FlattenAll{});
}

}  // namespace vantelorix::menu
