/*
 * Lists captures as text rows in one child window, queuing an action for the clicked row instead
 * of opening it here.
 */
#include "app/library_view.hpp"

#include <imgui.h>

#include <string>

#include "app/app.hpp"

namespace vantelorix::library_view {

void show(App& app, std::vector<Action>& frame_actions) {
  ImGui::BeginChild("library-view", ImGui::GetContentRegionAvail());
  ImGui::TextUnformatted("Library");
  ImGui::Separator();
  if (!app.library) {
    ImGui::TextUnformatted("The library is not available.");
    // EndChild must follow BeginChild whatever that returned, so this early return makes its own
    // call.
    ImGui::EndChild();
    return;
  }
  const auto& items = app.library->query(vx_core::library::LibraryFilter{},
                                         vx_core::library::LibrarySort::newest_first);
  if (items.empty()) ImGui::TextUnformatted("No captures yet.");
  for (const vx_core::library::LibraryItem* item : items) {
    // ImGui hides the text after ## but hashes it, so captures sharing a display name keep
    // separate row ids.
    const std::string label = vx_core::library::display_name(*item) + "##" + item->id;
    if (ImGui::Selectable(label.c_str())) frame_actions.emplace_back(action::OpenCapture{item->id});
  }
  ImGui::EndChild();
}

}  // namespace vantelorix::library_view
