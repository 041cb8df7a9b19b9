#pragma once
// About (the product, its version and platform, the notice of the embedded font) and Message
// (a title and a text with "OK"), both read-only.

#include "app/dialogs/modal.hpp"

namespace vantelorix::dialogs {

void body(modal::About& dialog, bool& open);
void body(modal::Message& dialog, bool& open);

}  // namespace vantelorix::dialogs
