#pragma once
// The frames of the sidebar, the toolbar and the style bar: each picks the panel palette of
// the current mode every frame and hands it to the bodies the panels supply, so the panels
// follow a change of mode on the next frame with no state of their own.

#include <functional>

#include "app/ui/palette.hpp"

namespace vantelorix::ui {

using PanelBody = std::function<void(const PanelPalette&)>;

// Header "sidebar-header" (56 points, inner margin 12 left and right), footer
// "sidebar-footer" (40 points, inner margin 6) and the list between them, all filled with
// palette slot 2.
void sidebar_panel_layout(const PanelBody& header, const PanelBody& list, const PanelBody& footer);

// The toolbar from left to right in all of the available space.
void toolbar_panel_layout(const PanelBody& toolbar);

// The style bar's contents in one row, centred vertically in the panel.
void style_bar_panel_body(const PanelBody& contents);

}  // namespace vantelorix::ui
