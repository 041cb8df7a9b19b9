/*
 * Draws the Effects, Share and Open in cells and applies each click straight to the caller's list
 * or value. The two list cells go through `removable_list`, which is handed a label function, a
 * remove function and a menu that appends to the same list. The Open in cell compares its three
 * choices with the current value instead, and reports a change to its caller.
 */
#include "app/capture/preset_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "core/style.hpp"

namespace vantelorix::capture::capture_window {
namespace {

namespace share = settings::share_destination;

// A button per entry of a copy of the list, so a removal shows from the next frame; then the
// "Add…" menu.
template <class T, class Label, class Remove, class Menu>
void removable_list(std::vector<T>& list, const char* menu_id, Label label, Remove remove,
                    Menu menu) {
  // `remove` takes its value from the copy too: std::erase given a reference into the list itself
  // would compare against an element it is overwriting.
  const std::vector<T> shown = list;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // The index keeps ids apart when two entries have the same label, since ImGui derives a
    // button's id from its text.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Button((std::string(label(shown[i])) + " \u2715").c_str())) remove(list, shown[i]);
    ImGui::PopID();
    // The cell wraps onto a further line when the next button would not fit.
    const float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + 90.0f;
    // 90 is a fixed allowance for the next button, not its measured width. With the content edge
    // at 400 and a spacing of 8, a button ending at 290 gives 388 and the row goes on; one ending
    // at 310 gives 408 and it wraps. After the last entry the test places the "Add…" button.
    if (next < ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
  }
  // Opened and begun at the same level of the id stack, outside the loop's PushID, so that both
  // calls mean the same popup.
  if (ImGui::Button("Add\u2026")) ImGui::OpenPopup(menu_id);
  if (ImGui::BeginPopup(menu_id)) {
    menu();
    ImGui::EndPopup();
  }
}

}  // namespace

std::string_view effect_label(const vx_core::Effect& effect) {
  static constexpr std::array<std::string_view, 12> kLabels = {
      "Border",           "Shadow", "Edges",        "Perspective", "Reflection", "Color Filter",
      "Color Adjustment", "Fade",   "Capture Info", "Watermark",   "Page Curl",  "Corner Rounding"};
  // Checks the count only; the labels must also stand in the order of the variant's alternatives,
  // as `index()` picks them.
  static_assert(std::variant_size_v<vx_core::Effect> == kLabels.size());
  return kLabels[effect.index()];
}

void remove_effect(std::vector<vx_core::Effect>& list, const vx_core::Effect& value) {
  std::erase(list, value);
}

void remove_share(std::vector<settings::ShareDestination>& list,
                  const settings::ShareDestination& value) {
  std::erase(list, value);
}

std::vector<settings::ShareDestination> share_menu_items(
    const std::optional<std::filesystem::path>& default_save_folder,
    const std::string& file_pattern) {
  share::File file;
  if (default_save_folder) file.folder = default_save_folder->string();
  file.pattern = file_pattern;
  file.format = vx_core::ExportFormat::png;
  file.ask = false;
  return {file, share::Clipboard{}, share::Email{}, share::Print{}, share::Reveal{}};
}

void add_effect_menu(std::vector<vx_core::Effect>& list) {
  for (vx_core::effect::Preset& preset : vx_core::effect::presets()) {
    if (ImGui::Button(std::string(effect_label(preset.effect)).c_str())) {
      list.push_back(std::move(preset.effect));
      ImGui::CloseCurrentPopup();
    }
  }
}

void add_share_menu(std::vector<settings::ShareDestination>& list,
                    const std::optional<std::filesystem::path>& default_save_folder,
                    const std::string& file_pattern) {
  for (settings::ShareDestination& item : share_menu_items(default_save_folder, file_pattern)) {
    if (ImGui::Button(share::label(item).c_str())) {
      list.push_back(std::move(item));
      ImGui::CloseCurrentPopup();
    }
  }
}

void effects_row(std::vector<vx_core::Effect>& list) {
  removable_list(list, "cw-add-effect", effect_label, remove_effect,
                 [&] { add_effect_menu(list); });
}

void share_row(std::vector<settings::ShareDestination>& list,
               const std::optional<std::filesystem::path>& default_save_folder,
               const std::string& file_pattern) {
  removable_list(list, "cw-add-share", share::label, remove_share,
                 [&] { add_share_menu(list, default_save_folder, file_pattern); });
}

bool open_in_row(settings::OpenIn& open_in) {
  struct Choice {
    const char* label;
    settings::OpenIn value;
  };
  static constexpr std::array<Choice, 3> kChoices = {
      {{"Editor", settings::OpenIn::editor},
       {"Library only", settings::OpenIn::library_only},
       {"Don't open", settings::OpenIn::none}}};
  bool changed = false;
  for (std::size_t i = 0; i < kChoices.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const bool selected = open_in == kChoices[i].value;
    // The text's own size keeps a choice from spanning the whole cell, which leaves room for the
    // others beside it. A click on the current choice is not counted as a change.
    if (ImGui::Selectable(kChoices[i].label, selected, 0, ImGui::CalcTextSize(kChoices[i].label)) &&
        !selected) {
      open_in = kChoices[i].value;
      changed = true;
    }
  }
  return changed;
}

}  // namespace vantelorix::capture::capture_window
