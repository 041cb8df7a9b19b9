/*
 * Draws the pane for one item and carries its edits to the library. The widgets of `details_pane`
 * change local copies of the tags, flag and name. Tags and flag are compared with the item to see
 * whether there is something to store, then applied to the selection and saved together. The name
 * goes through `rename`, which also updates open video tabs.
 */
#include "app/library/details.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/actions/share.hpp"
#include "app/library/edits.hpp"
#include "app/library/grid.hpp"
#include "app/library/labels.hpp"
#include "app/panels/doc_info.hpp"
#include "app/util.hpp"
#include "core/json/datetime.hpp"

namespace vantelorix::library_view {

std::vector<std::pair<std::string, std::string>> meta_rows(
    const LibraryItem& item, std::optional<std::uintmax_t> file_size) {
  // Facts the item lacks get no row, so row positions vary. The pane knows the address row by its
  // key "URL", which must stay the same in both places.
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back("Name", vx_core::library::display_name(item));
  rows.emplace_back("Type", fmt::format("{} ({})", kind_name(item.kind),
                                        vx_core::capture_type::display_name(item.capture_type)));
  rows.emplace_back("Size", size_label(item.width, item.height));
  if (item.duration_secs > 0) rows.emplace_back("Duration", duration_label(item.duration_secs));
  const auto c = vx_core::json::civil(item.created);
  rows.emplace_back("Captured", fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month,
                                            c.day, c.hour, c.minute, c.second));
  if (item.app_name) rows.emplace_back("Application", *item.app_name);
  if (item.window_title) rows.emplace_back("Window", *item.window_title);
  if (item.url) rows.emplace_back("URL", *item.url);
  if (file_size) rows.emplace_back("File size", util::format_size(*file_size));
  return rows;
}

void rename(vx_core::library::Library& library, std::vector<Tab>& tabs, const std::string& id,
            const std::string& text) {
  rename_item(library, id, text);
  const LibraryItem* item = library.find(id);
  if (item == nullptr) return;
  // Read back after the edit, so that an emptied name gives the tabs whatever name the library
  // shows without one.
  const std::string title = vx_core::library::display_name(*item);
  for (Tab& tab : tabs) {
    if (VideoTab* video = as_video(tab); video != nullptr && video->library_id == id)
      video->display_name = title;
  }
}

void details_pane(const DetailsInputs& in) {
  const LibraryItem& item = in.item;
  ImGui::PushFont(ImGui::GetFont());
  ImGui::SetWindowFontScale(1.25f);
  ImGui::TextUnformatted("Details");
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  if (const Thumbnail* thumb = in.thumbnails.find(item.id)) {
    const float w = thumb->size.x, h = thumb->size.y;
    // Fits the width and 200 points of height without enlarging. A 320 by 180 thumbnail with 240
    // free gets min(0.75, 1.11, 1) = 0.75 and is drawn 240 by 135. The lower bound of 1 avoids a
    // division by zero.
    const float scale = std::min(
        {ImGui::GetContentRegionAvail().x / std::max(w, 1.0f), 200.0f / std::max(h, 1.0f), 1.0f});
    ImGui::Image(thumb->texture->id(), {w * scale, h * scale});
  }
  if (ImGui::BeginTable("lib-meta", 2, ImGuiTableFlags_RowBg)) {
    for (const auto& [key, value] : meta_rows(item, in.cache.file_size(in.library, item))) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(key.c_str());
      ImGui::TableNextColumn();
      if (key == "URL") {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        // Passed through "%s" so that percent signs, common in addresses, are not read as format
        // codes.
        ImGui::TextWrapped("%s", value.c_str());
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // Only a web address is handed on: the text comes from the capture's file.
        if (ImGui::IsItemClicked()) (void)share::open_web_address(in.launcher, value);
      } else {
        ImGui::TextWrapped("%s", value.c_str());
      }
    }
    ImGui::EndTable();
  }
  ImGui::Separator();
  std::vector<std::string> tags = item.tags;
  bool flagged = item.flagged;
  // Ties the widgets' state to this item, so an edit under way does not carry over when another
  // item is shown.
  ImGui::PushID(item.id.c_str());
  // The editor comes first because the call itself draws it and changes `tags`. The comparison
  // then ignores an edit that ends in the same list.
  const bool tags_changed = panels::tag_editor(tags) && tags != item.tags;
  ImGui::Checkbox("Flagged", &flagged);
  const bool flag_changed = flagged != item.flagged;
  // `item` is a copy, so `item.tags` still holds the old list while the library's items change.
  if (tags_changed) apply_tag_edit(in.library, in.selection, item.tags, tags);
  if (flag_changed) set_flagged(in.library, in.selection, flagged);
  if (tags_changed || flag_changed) save_if_changed(in.library);

  std::string name = item.name.value_or("");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Name");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-1);
  // True on each change of the text, so the name is stored with every keystroke.
  if (ImGui::InputText("##name", &name)) rename(in.library, in.tabs, item.id, name);
  ImGui::PopID();
}

}  // namespace vantelorix::library_view
