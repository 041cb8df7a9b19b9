#pragma once
// The Keyboard Shortcuts reference card: a fixed table from the global capture keys through the
// editor's commands and tool letters to the canvas gestures.

#include <string>
#include <vector>

#include "app/dialogs/modal.hpp"

struct ImGuiContext;

namespace vantelorix::dialogs {

struct ShortcutRow {
  std::string description;
  std::string keys;
  friend bool operator==(const ShortcutRow&, const ShortcutRow&) = default;
};

// The 29 rows, in display order, with the key texts as this platform writes them.
std::vector<ShortcutRow> shortcut_rows();

// Takes only the toolkit context, for its Escape key.
void body(ImGuiContext* ctx, modal::KeyboardShortcuts& dialog, std::vector<Action>& frame_actions,
          bool& open);

}  // namespace vantelorix::dialogs
