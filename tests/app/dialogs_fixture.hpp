#pragma once
// Shared by the dialog tests: image tabs and steps in a headless application, the open
// dialog, and where the pointer finds a widget of it.

#include <cstdint>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/actions/action.hpp"
#include "app/dialogs/modal.hpp"
#include "support/app_fakes.hpp"

namespace vx_test::dialog_tests {

using vantelorix::App;
using vantelorix::editor::EditorTab;
namespace action = vantelorix::action;
namespace dialogs = vantelorix::dialogs;
namespace modal = vantelorix::dialogs::modal;

inline EditorTab& add_tab(App& app, std::uint32_t w = 8, std::uint32_t h = 6) {
  app.add_tab(std::make_unique<EditorTab>(
      EditorTab::create(vx_core::Document::create(vx_core::RgbaImage(w, h, {1, 2, 3, 255})))));
  EditorTab& tab = *app.active_editor();
  tab.document.undo_steps.clear();
  tab.view.fit_pending = false;
  return tab;
}

inline std::uint64_t add_step(EditorTab& tab, vx_core::StepSequence sequence, std::uint32_t value) {
  vx_core::StepObj step;
  step.center = {4, 3};
  step.size = 4;
  step.value = value;
  step.sequence = sequence;
  vx_core::Object object;
  object.kind = step;
  return *tab.document.add_object(object);
}

template <typename T>
T& open_dialog(App& app) {
  EXPECT_TRUE(app.modal);
  return std::get<T>(*app.modal);
}

// Where the pointer finds the widget `label` of the open dialog; none when it is not there.
inline std::optional<ImVec2> dialog_widget(vx_test::AppHarness& h, const char* label) {
  const ImGuiWindow* box = ImGui::FindWindowByName("vx-modal");
  if (box == nullptr) return std::nullopt;
  const ImGuiID id = ImHashStr(label, 0, box->ID);
  const ImRect area = box->Rect();
  for (float y = area.Min.y + 2; y < area.Max.y; y += 4) {
    for (float x = area.Min.x + 2; x < area.Max.x; x += 8) {
      h.io().MousePos = {x, y};
      h.frame();
      if (h.app().ctx->HoveredId == id) return ImVec2(x, y);
    }
  }
  return std::nullopt;
}

}  // namespace vx_test::dialog_tests
