#pragma once
// The side panels beside the canvas: "effects" at the right edge and "properties" (the tool
// options and style) left of it, each while its setting is on, the library view is not shown
// and the active tab is an image tab. The user resizes a panel by dragging its inner edge; the
// width is kept among the toolkit's saved settings, so it stays from frame to frame, while the
// panel is hidden and, through the window's state file, from one run to the next.

#include <vector>

#include <imgui.h>

#include "app/actions/action.hpp"
#include "app/panels/tool_options.hpp"
#include "app/services.hpp"
#include "core/style.hpp"
#include "settings/settings.hpp"

namespace vantelorix::panels {

struct SidePanelSpec {
  const char* id;
  float default_width;
  float min_width;
};

// In the order they are laid out: the first takes the outer edge.
inline constexpr SidePanelSpec kEffectsPanel{"effects", 280.0f, 96.0f};
inline constexpr SidePanelSpec kPropertiesPanel{"properties", 290.0f, 96.0f};

// How far into a panel from its inner edge the edge can be grabbed.
inline constexpr float kEdgeGrabWidth = 6.0f;

// The width a panel is laid out with: at least its minimum, and at most the width left to it
// (which wins when the two disagree, so that a panel never reaches past its area).
float clamp_panel_width(float width, float min_width, float available);

// The width while the inner edge is dragged: how far the pointer lies inside the panel's outer
// (right) edge, clamped like any other width; past the outer edge that is the minimum.
float dragged_panel_width(float pointer_x, float outer_x, float min_width, float available);

// What the panels draw and edit.
struct SidePanelsContext {
  editor::EditorTab* tab;  // the active image tab, none while the library view is shown
  settings::Settings& settings;
  vx_core::Tool tool;  // the current tool
  PanelState& state;
  services::Textures& textures;
};

// Draws the panels that are shown into the right end of the area at `pos` of `size`; returns
// the width they took.
float side_panels(const SidePanelsContext& in, std::vector<Action>& actions, ImVec2 pos,
                  ImVec2 size);

}  // namespace vantelorix::panels
