#pragma once
// One finding of the Smart Redact dialog: a tick box of its own, the category in strong text,
// then the matched text.

#include <string_view>

namespace vantelorix::dialogs {

// Draws the row at the cursor, inside the finding's horizontal row; a click on the box flips
// `chosen` at once.
void redact_finding_row(std::string_view category, std::string_view text, bool& chosen);

}  // namespace vantelorix::dialogs
