#pragma once
// The View menu: library or editor, zoom, the panels shown, and stepping between captures. Its
// entries read no state: the panel toggles carry no check mark.

#include <vector>

#include "app/actions/action.hpp"

namespace vantelorix::menu {

void view_menu(std::vector<Action>& actions);

}  // namespace vantelorix::menu
