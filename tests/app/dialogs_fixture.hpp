#pragma once
// Shared by the dialog tests: image tabs and steps in a headless application, the open
// dialog, where the pointer finds a widget of it, the last toast, and a picture that shows any
// flip or shift.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// A tab of one colour, its history empty.
inline EditorTab& add_filled_tab(App& app, std::uint32_t w, std::uint32_t h, vx_core::Rgba8 fill) {
  app.add_tab(std::make_unique<EditorTab>(
      EditorTab::create(vx_core::Document::create(vx_core::RgbaImage(w, h, fill)))));
  EditorTab& tab = *app.active_editor();
  tab.document.undo_steps.clear();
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

inline std::string last_toast(App& app) {
  return app.toasts.empty() ? std::string() : app.toasts.back().text;
}

// A picture whose every pixel differs from its neighbours, so that a flip, a shift or a
// scaling shows in the comparison.
inline vx_core::RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
  vx_core::RgbaImage image(w, h, {});
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      image.set_pixel(
          x, y,
          {static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
           static_cast<std::uint8_t>(60 + (x + y) % 3 * 40), 255});
  return image;
}

}  // namespace vx_test::dialog_tests
