#pragma once
// The Image menu: size, turning and mirroring, text recognition, and new images made from
// several captures.

#include <vector>

#include "app/actions/action.hpp"

namespace vantelorix::menu {

void image_menu(std::vector<Action>& actions);

}  // namespace vantelorix::menu
