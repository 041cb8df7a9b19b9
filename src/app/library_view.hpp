#pragma once
// The library view as far as this build has it: the captures outside the trash, newest first,
// one row each; a click opens the capture in the editor.

#include <vector>

#include "app/actions/action.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::library_view {

void show(App& app, std::vector<Action>& frame_actions);

}  // namespace vantelorix::library_view
