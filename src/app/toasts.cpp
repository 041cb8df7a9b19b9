/*
 * Keeps a caller-owned list of timed messages and draws them as a stack of rounded boxes. Expiry
 * is checked only when the list is drawn, so old entries stay until the next frame, and both
 * functions need times from the same clock.
 */
#include "app/toasts.hpp"

#include <imgui.h>

#include <algorithm>

namespace vantelorix::toasts {

void add(std::vector<Toast>& toasts, double now, std::string text) {
  toasts.push_back({std::move(text), now + kLifetime});
}

bool show(std::vector<Toast>& toasts, double now) {
  if (toasts.empty()) return false;
  std::erase_if(toasts, [now](const Toast& t) { return t.expires_at <= now; });
  if (toasts.empty()) return false;

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The pivot (0.5, 1) pins the bottom centre, so the stack grows upwards as toasts are added.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y - 140.0f), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // The tooltip layer: above panels and windows, never dragged, never taking input.
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  ImGui::Begin("toasts", nullptr, kFlags);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  for (const Toast& toast : toasts) {
    const ImVec2 text = ImGui::CalcTextSize(toast.text.c_str());
    // Twice the text's offset below: 14 on each side, 8 above and below.
    const ImVec2 size(text.x + 28.0f, text.y + 16.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    draw->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), IM_COL32(0, 0, 0, 220), 8.0f);
    draw->AddText(ImVec2(p.x + 14.0f, p.y + 8.0f), IM_COL32(255, 255, 255, 255),
                  toast.text.c_str());
    // Draw list calls take no layout space; this moves the cursor down and lets the window size
    // itself to the boxes.
    ImGui::Dummy(size);
    ImGui::Dummy(ImVec2(0, 4.0f));
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  return true;
}

}  // namespace vantelorix::toasts
