#pragma once
// The pair of buttons at the foot of a modal dialog: the confirm button at the right edge, in
// bold and at least 80 × 26 points, and "Cancel" to its left. Enter and Escape count wherever
// the keyboard focus is in the dialog.

#include <string_view>

namespace vantelorix::dialog {

// Sets `confirmed` on a click of the confirm button or a press of Enter this frame, and
// `cancelled` on a click of "Cancel" or a press of Escape; it never clears either.
void confirm_buttons(std::string_view confirm_label, bool& confirmed, bool& cancelled);

}  // namespace vantelorix::dialog
