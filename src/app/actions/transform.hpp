#pragma once
// The editor commands that reshape the whole image or rearrange the selected objects: turns,
// flips, Expand Canvas, the four arrange commands, Flatten, Crop to Selection, Trim, alignment
// and distribution, and the zoom ladder. Each records its one undo step before it changes the
// document; the caller has already checked that an image tab is active.

#include <cstdint>

#include "app/actions/action.hpp"
#include "app/editor/tab.hpp"
#include "core/document/values.hpp"

namespace vantelorix::transform {

enum class Geometry : std::uint8_t {
  rotate_clockwise,
  rotate_counterclockwise,
  rotate_180,
  flip_horizontal,
  flip_vertical,
};

enum class Arrange : std::uint8_t { to_front, to_back, forward, backward };

// A turn or flip of the base image and every object ("Rotate", "Flip"); afterwards the view
// fits again and the pixel selection and crop rectangle are gone.
void apply_geometry(editor::EditorTab& tab, Geometry geometry);
// Grows the canvas to hold every visible object, the new area in `fill` ("Expand Canvas"). The
// step is recorded even when nothing sticks out.
void expand_canvas(editor::EditorTab& tab, vx_core::Color fill);
// Restacks the selected objects; false, with no undo step, when none is selected.
bool arrange(editor::EditorTab& tab, Arrange kind);
// Burns the selected objects (all of them when none is selected, or with `all`) into the base
// image under "Flatten" or "Flatten All" and empties the selection. A render that fails leaves
// the document, its undo history and the selection as they were and returns false.
bool flatten(editor::EditorTab& tab, bool all);
// Crops to the pixel selection's bounds, else to the selected objects' visual bounds widened to
// whole pixels ("Crop to Selection"); false when there is neither.
bool crop_to_selection(editor::EditorTab& tab);
// Removes uniform borders within a tolerance of 8 ("Trim"); false, leaving the history as it
// was, when there is none.
bool trim(editor::EditorTab& tab);
// Lines up or spreads the selected objects by their visual bounds ("Align"); false, with no
// undo step, for fewer than two.
bool align_selected(editor::EditorTab& tab, AlignKind kind);

// The next zoom of the ladder up or down from `zoom`; beyond 16 comes 32, below 0.05 comes 0.02.
float zoom_step(float zoom, bool up);

}  // namespace vantelorix::transform
