#pragma once
// Finding a widget of the headless harness by its id: the first point over which the toolkit
// reports it hovered.

#include <functional>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/imgui_harness.hpp"

namespace vx_test {

// The id `label` gets in the harness window under the pushed numbers `scopes`.
inline ImGuiID harness_id(const char* label, std::initializer_list<int> scopes = {}) {
  ImGuiWindow* w = ImGui::FindWindowByName("harness");
  ImGuiID seed = w != nullptr ? w->ID : 0;
  for (int s : scopes) seed = ImHashData(&s, sizeof(int), seed);
  return ImHashStr(label, 0, seed);
}

// Moves to `at`, then presses and releases there over separate frames.
inline void click_at(ImGuiHarness& h, ImVec2 at, const std::function<void()>& body) {
  h.click(at, body);
}

inline std::optional<ImVec2> find_widget(ImGuiHarness& h, ImGuiID id,
                                         const std::function<void()>& body, float step_x = 8,
                                         float step_y = 4) {
  const ImVec2 display = h.io().DisplaySize;
  for (float y = 1; y < display.y; y += step_y) {
    for (float x = 2; x < display.x; x += step_x) {
      h.move({x, y});
      h.frame(body);
      if (h.ctx()->HoveredId == id) return ImVec2(x, y);
    }
  }
  return std::nullopt;
}

}  // namespace vx_test
