#pragma once
// The layout rows of the "Create Image from Template" dialog: one selectable row per built-in
// layout, greyed while too few captures are chosen for it.

#include <string>

#include "core/templates.hpp"

namespace vantelorix::dialogs {

// "Name — Description", selected when `chosen_id` is the layout's id; a click on an enabled
// row makes its id the chosen one. A disabled row is greyed and ignores the pointer. The
// dialog enables a row when at least the layout's `min_images` captures are chosen.
void template_choice_row(bool enabled, std::string& chosen_id,
                         const vx_core::templates::Template& layout);

}  // namespace vantelorix::dialogs
