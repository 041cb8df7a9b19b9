/*
 * Draws the Rotate Image and Step Value dialogs and applies them to the active tab's document.
 * Until the primary button or Enter confirms, only the dialog's own state changes. Step Value
 * holds an object id rather than a pointer, so its body looks the step up again and does nothing
 * if it is gone.
 */
#include "app/dialogs/rotate.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <numbers>
#include <string>

#include "app/dialogs/image_size.hpp"
#include "app/editor/tab.hpp"
#include "base/num.hpp"
#include "core/imageops.hpp"

namespace vantelorix::dialogs {

void body(editor::EditorTab* tab, vx_core::Color canvas_color, modal::RotateImage& dialog,
          std::vector<std::string>& toasts, bool& open) {
  heading("Rotate Image");
  ImGui::SetNextItemWidth(-1);
  ImGui::SliderFloat("##angle", &dialog.angle, -180.0f, 180.0f, "%.1f\u00b0",
                     ImGuiSliderFlags_AlwaysClamp);
  const ButtonRow row = button_row("Rotate");
  if (row.confirm) {
    if (tab != nullptr) {
      // The rotated picture's bounds, for the memory check before anything is made.
      const double radians = static_cast<double>(dialog.angle) * std::numbers::pi / 180.0;
      const double w = tab->document.base.width(), h = tab->document.base.height();
      // Absolute values, because either function can be negative between -180 and 180 degrees
      // while the two extents must add up.
      const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
      const auto side = [](double v) { return vx::sat_cast<std::uint64_t>(std::ceil(v) + 1.0); };
      // The bounds are w·|cos| + h·|sin| by w·|sin| + h·|cos|, rounded up plus one pixel: 800 ×
      // 600 at 45° gives 989.95 each way, so 991 × 991. On failure the early return keeps the
      // dialog open with its angle.
      if (!change_geometry(toasts, *tab, "Rotate", side(w * c + h * s), side(w * s + h * c), [&] {
            return vx_core::imageops::rotate_image(tab->document, dialog.angle, canvas_color);
          }))
        return;
    }
  }
  if (row.confirm || row.cancel) open = false;
}

void body(editor::EditorTab* tab, modal::StepValue& dialog, bool& open) {
  heading("Step Value");
  ImGui::TextUnformatted("Enter a number (1\u20139999) or letters (A\u2013ZZZZZ).");
  // Gives the focus to the next widget, so it has to come before the input field.
  ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##step", &dialog.text);
  const ButtonRow row = button_row("OK");
  if (row.confirm) {
    const vx_core::Object* object =
        tab != nullptr ? tab->document.find_object(dialog.object_id) : nullptr;
    const auto* step = object != nullptr ? std::get_if<vx_core::StepObj>(&object->kind) : nullptr;
    if (step != nullptr) {
      if (const std::optional<std::uint32_t> value =
              vx_core::step_sequence::parse(step->sequence, dialog.text)) {
        // Recorded before the value changes, and only once the text has parsed, so rejected text
        // adds no undo step.
        tab->document.push_undo("Step Value");
        tab->document.set_step_value(dialog.object_id, *value);
      }
    }
  }
  if (row.confirm || row.cancel) open = false;
}

void open_step_value(const editor::EditorTab* tab, std::optional<Modal>& modal, std::uint64_t id) {
  const vx_core::Object* object = tab != nullptr ? tab->document.find_object(id) : nullptr;
  const auto* step = object != nullptr ? std::get_if<vx_core::StepObj>(&object->kind) : nullptr;
  if (step == nullptr) return;
  // Written in the step's own sequence, the same one the body later parses with.
  modal = modal::StepValue{id, vx_core::step_sequence::format(step->sequence, step->value)};
}

}  // namespace vantelorix::dialogs
