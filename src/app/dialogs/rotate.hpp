#pragma once
// Rotate Image turns the active image by a free angle; Step Value retypes one step marker's
// label. Each changes the document with one undo step.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/modal.hpp"

namespace vantelorix::dialogs {

// Both work on `tab`, the active image tab (none without one). Rotate Image fills the corners
// with `canvas_color`; a failure is appended to `toasts`.
void body(editor::EditorTab* tab, vx_core::Color canvas_color, modal::RotateImage& dialog,
          std::vector<std::string>& toasts, bool& open);
void body(editor::EditorTab* tab, modal::StepValue& dialog, bool& open);

// Opens Step Value in `modal` on the step object `id` of the active image tab with its current
// label; nothing when that object is no step.
void open_step_value(const editor::EditorTab* tab, std::optional<Modal>& modal, std::uint64_t id);

}  // namespace vantelorix::dialogs
