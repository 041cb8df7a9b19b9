#pragma once
// Rotate Image turns the active image by a free angle; Step Value retypes one step marker's
// label. Each changes the document with one undo step.

#include <cstdint>
#include <vector>

#include "app/dialogs/modal.hpp"

namespace vantelorix::dialogs {

void body(App& app, modal::RotateImage& dialog, std::vector<Action>& frame_actions, bool& open);
void body(App& app, modal::StepValue& dialog, std::vector<Action>& frame_actions, bool& open);

// Opens Step Value on the step object `id` of the active image tab with its current label;
// nothing when that object is no step.
void open_step_value(App& app, std::uint64_t id);

}  // namespace vantelorix::dialogs
