#pragma once
// Unsaved Changes (save all and quit, quit anyway, or stay) and Allow Screen Recording (what the
// X server needs before other windows can be captured, and a restart to pick up the change).

#include <vector>

#include "app/dialogs/modal.hpp"

struct ImGuiContext;

namespace vantelorix::dialogs {

// What these dialogs change of the application: the two quit flags, and the toolkit context
// that the close command goes to.
struct QuitState {
  ImGuiContext* ctx = nullptr;
  bool& quit_requested;
  bool& quit_confirmed;
};

void body(QuitState app, modal::UnsavedChanges& dialog, std::vector<Action>& frame_actions,
          bool& open);
void body(QuitState app, modal::AllowScreenRecording& dialog, std::vector<Action>& frame_actions,
          bool& open);

}  // namespace vantelorix::dialogs
