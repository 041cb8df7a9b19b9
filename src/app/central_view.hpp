#pragma once
// The central area of the main window: the library view while it is asked for, else the
// active tab (the canvas of an image tab, the video view of a video tab), else the start
// panel. After the canvas it carries out the requests the canvas left in its tab.

#include <vector>

#include "app/actions/action.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::central_view {

// Draws into the current window's remaining content region.
void show(App& app, std::vector<Action>& frame_actions);

}  // namespace vantelorix::central_view
