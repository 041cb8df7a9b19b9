#pragma once
// Unsaved Changes (save all and quit, quit anyway, or stay) and Allow Screen Recording (what the
// X server needs before other windows can be captured, and a restart to pick up the change).

#include <optional>
#include <vector>

#include "app/dialogs/modal.hpp"
#include "app/tabs.hpp"

struct ImGuiContext;

namespace vantelorix::dialogs {

// What quitting from a dialog changes: the App's flags, and the close command sent to the
// window of `ctx`.
struct QuitFlags {
  ImGuiContext* ctx;
  bool& requested;  // the close quits, never hiding in the notification area
  bool& confirmed;  // the close goes ahead with nothing asked
};

// Quitting counts the documents of `tabs` that neither a file nor the library keeps. Closing
// one tab (`dialog.tab`) gives the user's word in `answer`.
void body(const std::vector<Tab>& tabs, const QuitFlags& quit, modal::UnsavedChanges& dialog,
          std::vector<Action>& frame_actions, std::optional<CloseAnswer>& answer, bool& open);
void body(const QuitFlags& quit, modal::AllowScreenRecording& dialog, bool& open);

}  // namespace vantelorix::dialogs
