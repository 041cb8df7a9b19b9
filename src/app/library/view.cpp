#include "app/library/view.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/library/details.hpp"
#include "app/library/filter_list.hpp"
#include "app/library/grid.hpp"
#include "app/ui/saved_widths.hpp"

namespace vantelorix::library_view {
namespace {

constexpr const char* kNoLibrary =
    "The Library folder could not be opened. Check Preferences \xE2\x86\x92 Library.";
constexpr float kSplitter = 4.0f;

void no_library_message() {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 at = ImGui::GetCursorPos();
  const ImVec2 extent = ImGui::CalcTextSize(kNoLibrary);
  ImGui::SetCursorPos({at.x + std::max((avail.x - extent.x) * 0.5f, 0.0f),
                       at.y + std::max((avail.y - extent.y) * 0.5f, 0.0f)});
  ImGui::TextUnformatted(kNoLibrary);
}

// A child area of `width` x the available height with a 10-point margin and `fill`.
template <typename Body>
void panel(const char* id, float width, ui::Premul fill, const Body& body) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::to_imgui(fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10, 10});
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  const bool open =
      ImGui::BeginChild(id, {width, 0}, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  if (open) body();
  ImGui::EndChild();
}

// The width of a resizable side panel: kept by the toolkit under the panel's id while the
// program runs (keep_panel_width), starting from the width saved in an earlier run. Values, not
// references: the toolkit's storage moves its entries when it gains one.
float panel_width(const char* id, float initial) {
  return ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), ui::saved_width(id, initial));
}
void keep_panel_width(const char* id, float width) {
  ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), width);
}

// A thin handle dragged to resize the panel `panel` beside it; `sign` is +1 when dragging right
// widens. A dragged width is saved for the next run.
void splitter(const char* id, const char* panel, float& width, float sign, float max_width) {
  ImGui::InvisibleButton(id, {kSplitter, std::max(ImGui::GetContentRegionAvail().y, 1.0f)});
  if (ImGui::IsItemHovered() || ImGui::IsItemActive())
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  const bool dragged = ImGui::IsItemActive();
  if (dragged) width += sign * ImGui::GetIO().MouseDelta.x;
  width = std::clamp(width, kPanelMinWidth, std::max(max_width, kPanelMinWidth));
  if (dragged) ui::save_width(panel, width);
}

}  // namespace

void show(const LibraryState& state, std::vector<Tab>& tabs, services::Textures& textures,
          services::Launcher& launcher, std::vector<Action>& frame_actions) {
  const Colors c = current_colors();
  if (!state.library) {
    no_library_message();
    return;
  }
  vx_core::library::Library& library = *state.library;
  state.thumbnails.poll(textures);
  const float total = ImGui::GetContentRegionAvail().x;

  std::optional<LibraryItem> shown;
  if (!state.selection.empty()) {
    if (const LibraryItem* item = state.cache.find(library, state.selection.front())) shown = *item;
  }
  float left = panel_width("lib-sidebar", kFiltersWidth);
  float right = panel_width("lib-details", kDetailsWidth);
  // Widths kept from a wider window fit this one before anything is drawn: the filters keep
  // theirs while the central view and the details keep their least width, and the details take
  // what remains.
  const float details_least = shown ? kPanelMinWidth + kSplitter : 0.0f;
  left = std::clamp(left, kPanelMinWidth,
                    std::max(total - details_least - kSplitter - kPanelMinWidth, kPanelMinWidth));
  if (shown)
    right = std::clamp(right, kPanelMinWidth,
                       std::max(total - left - 2 * kSplitter - kPanelMinWidth, kPanelMinWidth));
  panel("lib-sidebar", left, c.background, [&] {
    ImGui::BeginChild("filters");
    filter_list(state.filter, state.cache.counts(library));
    ImGui::EndChild();
  });
  ImGui::SameLine(0, 0);
  const float right_taken = shown ? right + kSplitter : 0;
  splitter("lib-sidebar-edge", "lib-sidebar", left, 1,
           total - right_taken - kSplitter - kPanelMinWidth);
  ImGui::SameLine(0, 0);
  const float centre = std::max(ImGui::GetContentRegionAvail().x - right_taken, 1.0f);
  panel("lib-central", centre, c.content_fill, [&] {
    grid_panel({library, state.filter, state.sort, state.selection, state.thumb_size,
                state.thumbnails, tabs, launcher, c, frame_actions});
  });
  if (shown) {
    ImGui::SameLine(0, 0);
    splitter("lib-details-edge", "lib-details", right, -1,
             total - left - 2 * kSplitter - kPanelMinWidth);
    ImGui::SameLine(0, 0);
    panel("lib-details", right, c.background, [&] {
      details_pane(
          {*shown, state.selection, state.thumbnails, library, tabs, state.cache, launcher});
      // The pane came with the first click of a double click and now lies where its tile was.
      if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && !ImGui::IsAnyItemHovered()) {
        if (std::optional<std::string> id = double_click_opens())
          frame_actions.emplace_back(action::OpenCapture{std::move(*id)});
      }
    });
  }
  keep_panel_width("lib-sidebar", left);
  keep_panel_width("lib-details", right);
}

void select_all(const LibraryState& state) {
  if (!state.library) return;
  state.selection = all_ids(state.library->query(state.filter, state.sort));
}

void deselect_all(const LibraryState& state) {
  state.selection.clear();
}

}  // namespace vantelorix::library_view
