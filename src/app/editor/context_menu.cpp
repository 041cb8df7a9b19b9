/*
 * Draws the canvas popup's entries afresh on each call and turns a click into an action value
 * appended to the caller's vector; the tab is only read, so nothing in it changes while the menu
 * is being drawn. The outer function lays out the popup and nests the selected-object block, which
 * in turn nests the two submenu bodies. All of them share the one output vector, and the functions
 * keep no state between calls.
 */
#include "app/editor/context_menu.hpp"

#include <array>
#include <memory>

#include <imgui.h>

#include "app/editor/tools.hpp"

namespace vantelorix::canvas {
namespace {

// One item; a click appends the action and closes the menu (the whole menu from a submenu).
template <class A>
void item(std::vector<Action>& out, const char* label, bool enabled = true, A action = {}) {
  // MenuItem returns true only in the frame of the click and never for a disabled entry. Callers
  // that pass no action get a value-initialised A.
  if (ImGui::MenuItem(label, nullptr, false, enabled)) out.emplace_back(std::move(action));
}

}  // namespace

void arrange_menu(std::vector<Action>& out) {
  item<action::BringToFront>(out, "Bring to Front");
  item<action::BringForward>(out, "Bring Forward");
  item<action::SendBackward>(out, "Send Backward");
  item<action::SendToBack>(out, "Send to Back");
}

void align_menu(std::vector<Action>& out) {
  static constexpr std::array<const char*, 8> kLabels = {"Left",
                                                         "Center",
                                                         "Right",
                                                         "Top",
                                                         "Middle",
                                                         "Bottom",
                                                         "Distribute Horizontally",
                                                         "Distribute Vertically"};
  for (std::size_t i = 0; i < kLabels.size(); ++i) {
    // The label's index is cast straight to AlignKind, so the table must keep the order of that
    // enum: "Middle" at index 4 sends the kind with value 4.
    item(out, kLabels[i], true, action::Align{static_cast<AlignKind>(i)});
  }
}

void object_context_menu(std::vector<Action>& out, const editor::EditorTab& tab) {
  // ImGui wants EndMenu only after a BeginMenu that returned true, hence the call inside the
  // branch.
  if (ImGui::BeginMenu("Arrange")) {
    arrange_menu(out);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Align")) {
    align_menu(out);
    ImGui::EndMenu();
  }
  item<action::Flatten>(out, "Flatten");
  // What follows needs exactly one object. This also keeps front() away from an empty selection,
  // which context_menu does pass in.
  if (tab.selected.size() != 1) return;
  const vx_core::Object* object = tab.document.find_object(tab.selected.front());
  // A selected id may have no object in the document.
  if (object == nullptr) return;
  if (const std::optional<vx_core::Tool> tool = tool_of(*object)) {
    // The action owns a copy of the object, so it does not depend on the document's object still
    // being there when the list is processed.
    if (ImGui::MenuItem("Add to Quick Styles"))
      out.emplace_back(action::AddToQuickStyles{*tool, std::make_unique<vx_core::Object>(*object)});
    if (ImGui::MenuItem("Add to Favorites"))
      out.emplace_back(action::AddToFavorites{*tool, std::make_unique<vx_core::Object>(*object)});
  }
  // Label and payload come from the same flag: a locked object shows "Unlock" and sends
  // ToggleLock{false}.
  item(out, object->locked ? "Unlock" : "Lock", true, action::ToggleLock{!object->locked});
}

void context_menu(const editor::EditorTab& tab, std::vector<Action>& out) {
  const bool any = !tab.selected.empty();
  item<action::Cut>(out, "Cut", any);
  item<action::Copy>(out, "Copy");
  item<action::Paste>(out, "Paste");
  item<action::Duplicate>(out, "Duplicate", any);
  item<action::Delete>(out, "Delete", any);
  ImGui::Separator();
  // Greys out the whole block, submenus included. The early returns inside it leave only that
  // function, so EndDisabled is still reached.
  ImGui::BeginDisabled(!any);
  object_context_menu(out, tab);
  ImGui::EndDisabled();
  if (tab.pixel_selection) {
    ImGui::Separator();
    item<action::CropToSelection>(out, "Crop to Selection");
    item<action::DeletePixels>(out, "Delete Pixels");
    item<action::FillSelection>(out, "Fill Selection");
    item<action::BlurSelection>(out, "Blur Selection");
    item<action::InvertSelection>(out, "Invert Selection");
  }
  ImGui::Separator();
  item<action::SelectAll>(out, "Select All");
  item<action::GrabText>(out, "Grab Text");
  item<action::CopyAll>(out, "Copy All (flattened)");
}

}  // namespace vantelorix::canvas
