#pragma once
// Unsaved Changes (save all and quit, quit anyway, or stay) and Allow Screen Recording (what the
// X server needs before other windows can be captured, and a restart to pick up the change).

#include <vector>

#include "app/dialogs/modal.hpp"

namespace vantelorix::dialogs {

void body(App& app, modal::UnsavedChanges& dialog, std::vector<Action>& frame_actions, bool& open);
void body(App& app, modal::AllowScreenRecording& dialog, std::vector<Action>& frame_actions,
          bool& open);

}  // namespace vantelorix::dialogs
