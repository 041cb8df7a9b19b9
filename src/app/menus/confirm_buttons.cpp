#include "app/menus/confirm_buttons.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/ui/theme.hpp"

namespace vantelorix::dialog {
namespace {

// A press among this frame's key events, whatever the modifiers and whichever widget has the
// keyboard focus: a text field that takes Enter does not keep it from the dialog.
bool key_pressed(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  return index >= 0 && ImGui::GetIO().KeysDownDuration[index] == 0.0f;
}

}  // namespace

void confirm_buttons(std::string_view confirm_label, bool& confirmed, bool& cancelled) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string label(confirm_label);
  ImFont* bold = ui::bold_font(ImGui::GetFontSize());
  ImGui::PushFont(bold);
  const ImVec2 text = ImGui::CalcTextSize(label.c_str());
  ImGui::PopFont();
  const ImVec2 confirm_size(std::max(80.0f, text.x + style.FramePadding.x * 2),
                            std::max(26.0f, text.y + style.FramePadding.y * 2));
  const float cancel_w = ImGui::CalcTextSize("Cancel").x + style.FramePadding.x * 2;
  // Right to left: the confirm button ends at the right edge, "Cancel" stands before it.
  const float right = ImGui::GetWindowContentRegionMax().x;
  const float start = right - confirm_size.x - style.ItemSpacing.x - cancel_w;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), start));
  const float row_y = ImGui::GetCursorPosY();
  const float cancel_h = ImGui::GetFrameHeight();
  ImGui::SetCursorPosY(row_y + (confirm_size.y - cancel_h) * 0.5f);
  if (ImGui::Button("Cancel")) cancelled = true;
  ImGui::SameLine();
  ImGui::SetCursorPosY(row_y);
  ImGui::PushFont(bold);
  if (ImGui::Button(label.c_str(), confirm_size)) confirmed = true;
  ImGui::PopFont();
  if (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) confirmed = true;
  if (key_pressed(ImGuiKey_Escape)) cancelled = true;
}

}  // namespace vantelorix::dialog
