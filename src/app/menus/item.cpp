#include "app/menus/item.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

namespace vantelorix::menu {
namespace {

// The gap kept between a label and its shortcut text when the menu is at its narrowest.
constexpr float kShortcutGap = 20.0f;

ImVec2 text_size(std::string_view text) {
  if (text.empty()) return ImVec2(0.0f, ImGui::GetFontSize());
  // Labels are shown whole: no "##" id suffix is hidden.
  return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
}

}  // namespace

std::string shortcut_display(std::string_view shortcut) {
  constexpr std::string_view kCmd = "Cmd+";
  std::string out;
  out.reserve(shortcut.size() + 4);
  while (!shortcut.empty()) {
    if (shortcut.starts_with(kCmd)) {
      out += "Ctrl+";
      shortcut.remove_prefix(kCmd.size());
    } else {
      out += shortcut.front();
      shortcut.remove_prefix(1);
    }
  }
  return out;
}

bool entry(std::string_view label, std::string_view shortcut_text, bool selected) {
  const ImVec2 label_size = text_size(label);
  const ImVec2 shortcut_size = text_size(shortcut_text);
  const float width =
      label_size.x + (shortcut_text.empty() ? 0.0f : kShortcutGap + shortcut_size.x);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool clicked =
      ImGui::Selectable("##entry", selected,
                        ImGuiSelectableFlags_SpanAvailWidth | ImGuiSelectableFlags_SelectOnRelease |
                            ImGuiSelectableFlags_SetNavIdOnHover,
                        ImVec2(width, label_size.y));
  ImGui::PopID();
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), label.data(),
                   label.data() + label.size());
  // Drawn by hand, the texts are handed to the toolkit's text capture as its own widgets do.
  if (GImGui->LogEnabled) ImGui::LogRenderedText(&pos, label.data(), label.data() + label.size());
  if (!shortcut_text.empty()) {
    // At the right edge of the menu, so every label stays left-aligned.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const ImVec2 at(std::max(pos.x + label_size.x + kShortcutGap, right - shortcut_size.x), pos.y);
    painter->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), shortcut_text.data(),
                     shortcut_text.data() + shortcut_text.size());
    if (GImGui->LogEnabled)
      ImGui::LogRenderedText(&at, shortcut_text.data(),
                             shortcut_text.data() + shortcut_text.size());
  }
  return clicked;
}

void item(std::string_view label, std::string_view shortcut, std::vector<Action>& actions,
          Action action) {
  if (entry(label, shortcut_display(shortcut))) actions.push_back(std::move(action));
}

}  // namespace vantelorix::menu
