#pragma once
// The one open dialog and the layer that draws it: a centred box over a dimmed backdrop that
// takes every click outside it. Opening a dialog replaces the one open; Escape or a click on
// the backdrop closes it without applying anything.

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "app/actions/action.hpp"
#include "app/workers/model_download.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::dialogs {

namespace modal {
// Closing the program would lose the changes of `count` documents.
struct UnsavedChanges {
  std::uint64_t count = 0;
};
}  // namespace modal
using Modal = std::variant<modal::UnsavedChanges, modal::TextRecognitionSetup>;

struct ButtonRow {
  bool confirm = false;  // the primary button, or Enter pressed this frame
  bool cancel = false;   // "Cancel", or Escape pressed this frame
};
// The row at the foot of a dialog, right to left: the primary button (at least 80 × 26
// points), then "Cancel".
ButtonRow button_row(std::string_view primary);

// Takes the dialog out of `app.modal`, draws it in the modal area "vx-modal" and puts it back
// unless it closed or another dialog was opened meanwhile.
void show_layer(App& app, std::vector<Action>& frame_actions);

// The body of a dialog; clears `open` to close it.
void show(App& app, Modal& modal, std::vector<Action>& frame_actions, bool& open);

}  // namespace vantelorix::dialogs
