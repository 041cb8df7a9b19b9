#pragma once
// The Help menu: one entry per help article, titled by the article itself, that opens it in
// the help window.

#include <vector>

#include "app/actions/action.hpp"

namespace vantelorix::menu {

void help_menu(std::vector<Action>& actions);

}  // namespace vantelorix::menu
