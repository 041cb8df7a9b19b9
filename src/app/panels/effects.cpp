/*
 * Shows the document's list of whole-image effects and applies edits to it. In each frame the
 * panel copies the list, lets the supplied editor and the row buttons work on the copy or note a
 * request, and then hands the outcome to one function that changes the document. That function
 * also decides when an undo step is due, so that a slider drag makes one step and not one per
 * frame. Whether the current drag has its step is kept in ImGui's storage between frames.
 */
#include "app/panels/effects.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/ui/theme.hpp"
#include "core/style.hpp"

namespace vantelorix::panels {
namespace {

// Indexed by the variant's alternative, so the order must match the order of kinds in the variant.
constexpr std::string_view kLabels[] = {
    "Border",           "Shadow", "Edges",        "Perspective", "Reflection", "Color Filter",
    "Color Adjustment", "Fade",   "Capture Info", "Watermark",   "Page Curl",  "Corner Rounding",
};
// Catches a missing or extra label, but not two labels in the wrong order.
static_assert(std::size(kLabels) == std::variant_size_v<vx_core::Effect>);

bool any_pointer_held() {
  const ImGuiIO& io = ImGui::GetIO();
  return std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool b) { return b; });
}

void heading(const char* text) {
  ImGui::PushFont(ui::bold_font(15.0f));
  ImGui::TextUnformatted(text);
  ImGui::PopFont();
}

void dimmed(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

}  // namespace

std::string_view effect_label(const vx_core::Effect& effect) {
  return kLabels[effect.index()];
}

void add_effect(vx_core::Document& doc, vx_core::Effect effect) {
  // Edited as a copy, so the document still holds the old list when the undo step is recorded.
  std::vector<vx_core::Effect> effects = doc.effects;
  const auto same = std::find_if(effects.begin(), effects.end(), [&](const vx_core::Effect& e) {
    return e.index() == effect.index();
  });
  // At most one effect of the added kind results from an add to a list without duplicates: adding
  // a border to border, shadow replaces the first entry and keeps its place.
  if (same != effects.end()) {
    *same = std::move(effect);
  } else {
    effects.push_back(std::move(effect));
  }
  doc.push_undo("Add Effect");
  doc.effects = std::move(effects);
  doc.mark_all_dirty();
}

// A drag that changes a value over 30 frames records its step in the first and just writes the
// list in the other 29. The first unchanged frame with no button held clears the flag for the next
// drag.
void apply_list_edit(vx_core::Document& doc, ListEdit edit, bool pointer_held,
                     bool& gesture_recorded) {
  bool removed = false;
  if (edit.remove && *edit.remove < edit.effects.size()) {
    edit.effects.erase(edit.effects.begin() + static_cast<std::ptrdiff_t>(*edit.remove));
    edit.changed = removed = true;
  }
  // Checked against the list after any removal, so the index is in range for the swap; the first
  // entry has nothing above it.
  if (edit.move_up && *edit.move_up > 0 && *edit.move_up < edit.effects.size()) {
    std::swap(edit.effects[*edit.move_up], edit.effects[*edit.move_up - 1]);
    edit.changed = true;
  }
  if (!edit.changed) {
    if (!pointer_held) gesture_recorded = false;
    return;
  }
  // Changes without a held pointer, such as keyboard input or a button that acts on release, get a
  // step of their own, and so does a removal.
  if (!pointer_held || removed) {
    doc.push_undo("Edit Effect");
  } else if (!gesture_recorded) {
    doc.push_undo("Edit Effect");
    gesture_recorded = true;
  }
  doc.effects = std::move(edit.effects);
  doc.mark_all_dirty();
}

void remove_all_effects(vx_core::Document& doc) {
  doc.push_undo("Remove Effects");
  doc.effects.clear();
  doc.mark_all_dirty();
}

void add_effect_buttons(vx_core::Document& doc) {
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const ImGuiStyle& style = ImGui::GetStyle();
  bool first = true;
  for (vx_core::effect::Preset& preset : vx_core::effect::presets()) {
    // Worked out as ImGui sizes a button, text plus padding on both sides, because the wrap is
    // decided before the button is drawn.
    const float width = ImGui::CalcTextSize(preset.label.c_str()).x + style.FramePadding.x * 2;
    if (!first) {
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    }
    first = false;
    if (ImGui::Button(preset.label.c_str())) add_effect(doc, std::move(preset.effect));
  }
}

// Notes the request without acting on it: erasing or swapping inside the caller's loop would shift
// the entries still to be drawn.
void effect_row_buttons(std::size_t index, std::optional<std::size_t>& remove,
                        std::optional<std::size_t>& move_up) {
  if (ImGui::Button("Remove")) remove = index;
  if (index > 0) {
    ImGui::SameLine();
    if (ImGui::Button("Move up")) move_up = index;
  }
}

void effects_panel(vx_core::Document& doc, std::span<const vx_core::Color> my_colors,
                   const EffectEditor& editor) {
  heading("Effects");
  dimmed("Effects apply to the whole image and stay editable.");
  ImGui::Dummy({0, 4});
  add_effect_buttons(doc);
  ImGui::Separator();

  ListEdit edit{doc.effects};
  ImGui::PushID("fx");
  for (std::size_t i = 0; i < edit.effects.size(); ++i) {
    // The section's open state belongs to its position in the list.
    ImGui::PushID(static_cast<int>(i));
    // ImGui makes the id from the part starting at ###, so a different title at this position
    // keeps the section's state.
    const std::string title = std::string(effect_label(edit.effects[i])) + "###section";
    if (ImGui::CollapsingHeader(title.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
      // With no editor supplied, the section still offers its row buttons.
      if (editor && editor(edit.effects[i], my_colors)) edit.changed = true;
      effect_row_buttons(i, edit.remove, edit.move_up);
    }
    ImGui::PopID();
  }
  ImGui::PopID();
  // Whether the gesture under way has its undo step, kept in the toolkit's memory.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID gesture = ImGui::GetID("fx-gesture");
  bool recorded = storage->GetBool(gesture);
  // Called in frames without an edit too, since that is when the gesture flag gets cleared.
  apply_list_edit(doc, std::move(edit), any_pointer_held(), recorded);
  storage->SetBool(gesture, recorded);

  // Reads the list after the edit is applied, so the button goes away in the frame that removes
  // the last effect.
  if (!doc.effects.empty()) {
    ImGui::Separator();
    if (ImGui::Button("Remove all effects")) remove_all_effects(doc);
  }
}

}  // namespace vantelorix::panels
