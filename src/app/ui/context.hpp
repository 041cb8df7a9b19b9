#pragma once
// Makes a given ImGui context current for a scope and restores the previous one afterwards,
// so helpers that take a context work whichever context the caller has current.

#include <imgui.h>

namespace vantelorix::ui {

class ContextScope {
 public:
  explicit ContextScope(ImGuiContext* ctx) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(ctx);
  }
  ~ContextScope() { ImGui::SetCurrentContext(previous_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ImGuiContext* previous_;
};

}  // namespace vantelorix::ui
