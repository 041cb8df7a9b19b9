#pragma once
// A style edited in the properties panel or the style bar reaches the tool's current style
// and the selected objects here, and one press-and-drag gesture becomes one undo step
// "Change Properties".

#include "core/document.hpp"
#include "settings/settings.hpp"

namespace vantelorix::editor {
struct EditorTab;
}

namespace vantelorix::panels {

// For a drawing tool, its current style (a copy of the prototype when it has none) takes the
// prototype's style. With `apply_to_selection` and a tab, the first change of a gesture
// (`edit_open` false) records "Change Properties" and opens the gesture; then the first
// selected object becomes the prototype (keeping its id), the other selected objects of the
// prototype's kind take its style, and each changed object's old and new areas are redrawn
// (the whole canvas for a spotlight). The caller closes the gesture on a frame with no change
// and no pointer button held.
void apply_style_change(bool& edit_open, editor::EditorTab* tab, settings::Settings& settings,
                        vx_core::Tool tool, bool apply_to_selection, const vx_core::Object& proto);

// Whether any pointer button of the current context is held.
bool pointer_button_held();

}  // namespace vantelorix::panels
