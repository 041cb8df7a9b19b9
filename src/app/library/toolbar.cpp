/*
 * Draws the row above the library grid: item count, sort order, thumbnail size and the buttons
 * that act on the selection. The set of bulk buttons is worked out from the view and the number of
 * selected items, drawn from the right edge inwards, and the one clicked is run only after all are
 * drawn. Library changes are saved at once, whereas anything that concerns tabs or new images is
 * queued as an action. Sort order, thumbnail size and selection are edited in place through
 * references.
 */
#include "app/library/toolbar.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/icons.hpp"
#include "app/library/edits.hpp"

namespace vantelorix::library_view {
namespace {

using vx_core::library::LibrarySort;

constexpr LibrarySort kSorts[] = {LibrarySort::newest_first, LibrarySort::oldest_first,
                                  LibrarySort::name, LibrarySort::size};

// "Create" followed by the toolkit's own drop-down arrow, drawn: the UI font has no small
// down-pointing triangle.
constexpr const char* kCreate = "Create";
constexpr float kArrowScale = 0.6f;

// Adds up the label, the gap, the arrow and the padding on both sides. create_button() and the
// right-to-left placement both use it, so the button fills exactly the space set aside for it.
float create_width() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::CalcTextSize(kCreate).x + style.ItemInnerSpacing.x +
         ImGui::GetFontSize() * kArrowScale + style.FramePadding.x * 2;
}

bool create_button() {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The label is aligned left because centring it in the widened button would push it into the
  // room kept for the arrow.
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, {0.0f, 0.5f});
  const bool clicked = ImGui::Button(kCreate, {create_width(), 0});
  ImGui::PopStyleVar();
  // The toolkit centres the arrow half a font size right of the corner it is given and half
  // the arrow's size below it.
  const ImVec2 max = ImGui::GetItemRectMax();
  const float h = ImGui::GetFontSize();
  const ImVec2 centre{max.x - style.FramePadding.x - h * kArrowScale * 0.5f,
                      (ImGui::GetItemRectMin().y + max.y) * 0.5f};
  ImGui::RenderArrow(ImGui::GetWindowDrawList(),
                     {centre.x - h * 0.5f, centre.y - h * 0.5f * kArrowScale},
                     ImGui::GetColorU32(ImGuiCol_Text), ImGuiDir_Down, kArrowScale);
  return clicked;
}

// Draws one bulk button; whether it was clicked.
bool draw_button(BulkButton button, std::vector<Action>& actions) {
  const auto icon = [](icons::Icon i, const char* tip) {
    return icons::icon_button(i, false, 26, tip).clicked;
  };
  switch (button) {
    case BulkButton::empty_trash:
      return ImGui::Button("Empty Trash");
    case BulkButton::restore:
      return ImGui::Button("Restore");
    case BulkButton::trash:
      return icon(icons::Icon::Trash, "Move to Trash");
    case BulkButton::flag:
      return icon(icons::Icon::Flag, "Flag / unflag");
    case BulkButton::reveal:
      return icon(icons::Icon::Folder, "Reveal in folder");
    case BulkButton::open:
      return ImGui::Button("Open");
    case BulkButton::create:
      // The popup is opened and begun under the same ID scope, the one bulk_actions() pushes for
      // this button; moving either call out of it would stop the menu from appearing.
      if (create_button()) ImGui::OpenPopup("lib-create");
      if (ImGui::BeginPopup("lib-create")) {
        create_menu(actions);
        ImGui::EndPopup();
      }
      // The menu queues its own actions, so the button never reports a click and run_bulk() is not
      // reached for it.
      return false;
  }
  return false;
}

}  // namespace

std::string_view sort_label(LibrarySort sort) {
  switch (sort) {
    case LibrarySort::newest_first:
      return "Newest first";
    case LibrarySort::oldest_first:
      return "Oldest first";
    case LibrarySort::name:
      return "Name";
    case LibrarySort::size:
      return "Size";
  }
  return "Newest first";
}

void sort_options(LibrarySort& sort) {
  for (const LibrarySort s : kSorts) {
    // Passing data() to ImGui needs a terminating null, which holds because sort_label() returns
    // only string literals.
    if (ImGui::Selectable(sort_label(s).data(), sort == s)) sort = s;
  }
}

// The order is from right to left on screen, so the first entry ends up at the right edge. With
// two items selected in the normal view, the trash button is rightmost and Create leftmost; with
// one selected, Create is absent.
std::vector<BulkButton> bulk_buttons(bool trash_view, std::size_t selected) {
  if (trash_view) {
    if (selected == 0) return {BulkButton::empty_trash};
    return {BulkButton::empty_trash, BulkButton::restore};
  }
  if (selected == 0) return {};
  std::vector<BulkButton> out = {BulkButton::trash, BulkButton::flag, BulkButton::reveal,
                                 BulkButton::open};
  if (selected >= 2) out.push_back(BulkButton::create);
  return out;
}

void run_bulk(BulkButton button, std::vector<std::string>& selection,
              vx_core::library::Library& library, services::Launcher& launcher,
              std::vector<Action>& actions) {
  switch (button) {
    case BulkButton::empty_trash:
      library.empty_trash();
      save_if_changed(library);
      selection.clear();
      return;
    case BulkButton::restore:
      restore_items(library, selection);
      save_if_changed(library);
      selection.clear();
      return;
    case BulkButton::trash:
      trash_items(library, selection);
      save_if_changed(library);
      // Queued before the selection is cleared, while it still holds the ids whose tabs should
      // close.
      actions.emplace_back(action::CloseTabsFor{selection});
      selection.clear();
      return;
    case BulkButton::flag:
      // The selection is kept here, so flagging can be undone with a second click.
      flag_or_unflag(library, selection);
      save_if_changed(library);
      return;
    case BulkButton::reveal:
      // front() needs a non-empty selection, which holds because bulk_buttons() offers this button
      // only when something is selected. With several selected, only the first is revealed.
      if (const vx_core::library::LibraryItem* item = library.find(selection.front())) {
        if (const auto path = library.item_path(*item)) (void)launcher.reveal(*path);
      }
      return;
    case BulkButton::open:
      for (const std::string& id : selection) actions.emplace_back(action::OpenCapture{id});
      return;
    case BulkButton::create:
      return;
  }
}

void bulk_actions(bool trash_view, std::vector<std::string>& selection,
                  vx_core::library::Library& library, services::Launcher& launcher,
                  std::vector<Action>& actions) {
  const std::vector<BulkButton> buttons = bulk_buttons(trash_view, selection.size());
  // Right to left: each button is placed left of the one drawn before it.
  const ImGuiStyle& style = ImGui::GetStyle();
  // The right edge of the free space. With an edge of 600, spacing 8 and two icon buttons 26 wide,
  // the first lands at 574 and the second at 540.
  float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  const float y = ImGui::GetCursorPosY();
  const float row_height = ImGui::GetFrameHeight();
  std::optional<BulkButton> chosen;
  for (const BulkButton b : buttons) {
    float width = 26;
    float height = 26;
    switch (b) {
      case BulkButton::empty_trash:
        // Button() sizes itself as its text plus the frame padding on both sides; the same sum is
        // needed here, since the position must be known before the button is drawn. A changed
        // label has to be changed in both places.
        width = ImGui::CalcTextSize("Empty Trash").x + style.FramePadding.x * 2;
        height = row_height;
        break;
      case BulkButton::restore:
        width = ImGui::CalcTextSize("Restore").x + style.FramePadding.x * 2;
        height = row_height;
        break;
      case BulkButton::open:
        width = ImGui::CalcTextSize("Open").x + style.FramePadding.x * 2;
        height = row_height;
        break;
      case BulkButton::create:
        width = create_width();
        height = row_height;
        break;
      default:
        break;
    }
    right -= width;
    // Centres a button lower than the row; one that is taller starts at the row's top instead of
    // rising above it.
    ImGui::SetCursorPos({right, y + std::max((row_height - height) * 0.5f, 0.0f)});
    ImGui::PushID(static_cast<int>(b));
    if (draw_button(b, actions) && !chosen) chosen = b;
    ImGui::PopID();
    right -= style.ItemSpacing.x;
  }
  // Runs after the loop because it may clear the selection that decided which buttons are shown.
  if (chosen) run_bulk(*chosen, selection, library, launcher, actions);
}

void create_menu(std::vector<Action>& actions) {
  if (ImGui::Selectable("Combine Images")) actions.emplace_back(action::CombineImages{});
  if (ImGui::Selectable("Image from Template\xE2\x80\xA6"))
    actions.emplace_back(action::CreateFromTemplate{});
  if (ImGui::Selectable("Video from Images\xE2\x80\xA6"))
    actions.emplace_back(action::CreateVideoFromImages{});
}

void toolbar(const ToolbarInputs& in) {
  const float y = ImGui::GetCursorPosY();
  ImGui::AlignTextToFramePadding();
  ImGui::TextDisabled("%s", fmt::format("{} items", in.items.size()).c_str());
  ImGui::SameLine();
  ImGui::TextDisabled("|");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(140);
  if (ImGui::BeginCombo("##lib-sort", sort_label(in.sort).data())) {
    sort_options(in.sort);
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110);
  ImGui::SliderFloat("Size", &in.thumb_size, 100, 320, "%.0f");
  // ImGui lets the user type a value into a slider, and without a clamping flag that value may lie
  // outside the range, so it is limited again here.
  in.thumb_size = std::clamp(in.thumb_size, 100.0f, 320.0f);
  ImGui::SameLine();
  // The buttons are placed relative to the current cursor, so it goes back to the top of the row
  // first.
  ImGui::SetCursorPosY(y);
  bulk_actions(in.trash_view, in.selection, in.library, in.launcher, in.actions);
  // The buttons leave the cursor at whichever was drawn last, or nowhere useful when there are
  // none. It is set to the bottom of the row, and the empty item makes ImGui register that
  // position in the window's extent.
  ImGui::SetCursorPosY(y + ImGui::GetFrameHeight());
  ImGui::Dummy({0, 0});
}

}  // namespace vantelorix::library_view
