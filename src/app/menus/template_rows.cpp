/*
 * Draws one selectable row for a layout and writes its id to the caller's string on a click; the
 * row keeps no state of its own.
 */
#include "app/menus/template_rows.hpp"

#include <imgui.h>

namespace vantelorix::dialogs {

void template_choice_row(bool enabled, std::string& chosen_id,
                         const vx_core::templates::Template& layout) {
  const std::string id(layout.id);
  // Scoping by layout id keeps rows apart even if their labels are equal.
  ImGui::PushID(id.c_str());
  ImGui::BeginDisabled(!enabled);
  const std::string label = std::string(layout.name) + " \u2014 " + std::string(layout.description);
  // The dialog stays open: a choice only moves the highlight.
  if (ImGui::Selectable(label.c_str(), chosen_id == layout.id,
                        ImGuiSelectableFlags_DontClosePopups))
    chosen_id = id;
  ImGui::EndDisabled();
  ImGui::PopID();
}

}  // namespace vantelorix::dialogs
