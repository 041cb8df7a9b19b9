/*
 * Gives the helper's small ImGui windows one shared look: `begin` pushes a colour and two style
 * variables before opening the window over the main viewport, and `end` closes it and pops them,
 * so the two belong in pairs within one frame.
 */
#include "app/capture/panel.hpp"

#include <algorithm>
#include <limits>

#include "app/ui/theme.hpp"

namespace vantelorix::capture::panel {

void begin(const char* name) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(37, 38, 41, 255));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10.0f, 8.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  ImGui::Begin(
      name, nullptr,
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
}

void end() {
  ImGui::End();
  // Two variables and one colour, matching the pushes in `begin`; a push added there needs its pop
  // here.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

void strong_text(const char* text, float size) {
  ImGui::PushFont(ui::bold_font(size));
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

bool filled_button(const char* label, ImU32 fill) {
  // One fill for the idle, hovered and pressed states, so the button keeps its colour under the
  // pointer.
  ImGui::PushStyleColor(ImGuiCol_Button, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
  ImGui::PushFont(ui::bold_font(14.0f));
  const bool clicked = ImGui::Button(label);
  ImGui::PopFont();
  ImGui::PopStyleColor(4);
  return clicked;
}

int clamp_int(std::int64_t v) {
  // Limits before the cast: 3,000,000,000 becomes 2,147,483,647 instead of wrapping to a negative
  // number.
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace vantelorix::capture::panel
