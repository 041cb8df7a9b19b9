#pragma once
// About (the product, its version and platform, the notice of the embedded font) and Message
// (a title and a text with "OK"), both read-only.

#include <vector>

#include "app/dialogs/modal.hpp"

namespace vantelorix::dialogs {

void body(App& app, modal::About& dialog, std::vector<Action>& frame_actions, bool& open);
void body(App& app, modal::Message& dialog, std::vector<Action>& frame_actions, bool& open);

}  // namespace vantelorix::dialogs
