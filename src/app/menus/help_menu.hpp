#pragma once
// The Help menu: one entry per help article, titled by the article itself, that opens it in
// the help window; then the Keyboard Shortcuts and About dialogs, which it opens itself.

#include <optional>
#include <vector>

#include "app/actions/action.hpp"
#include "app/dialogs/modal.hpp"

namespace vantelorix::menu {

// Opening a dialog replaces the one open in `modal`.
void help_menu(std::vector<Action>& actions, std::optional<dialogs::Modal>& modal);

}  // namespace vantelorix::menu
