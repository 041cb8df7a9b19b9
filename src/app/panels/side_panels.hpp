#pragma once
// The side panels beside the canvas: "properties" (the tool options and style) at the right
// edge and "effects" left of it, each while its setting is on, the library view is not shown
// and the active tab is an image tab.

#include <vector>

#include <imgui.h>

#include "app/actions/action.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::panels {

inline constexpr float kPropertiesWidth = 290.0f;
inline constexpr float kEffectsWidth = 280.0f;

// Draws the panels that are shown into the right end of the area at `pos` of `size`; returns
// the width they took.
float side_panels(App& app, std::vector<Action>& actions, ImVec2 pos, ImVec2 size);

}  // namespace vantelorix::panels
