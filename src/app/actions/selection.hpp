#pragma once
// The selection commands of an editor tab: selecting objects and pixels, inverting, selecting by
// kind, working on the pixel selection (fill, delete, blur) and locking; and the small
// selection helpers other commands share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor/tab.hpp"
#include "core/document.hpp"
#include "core/imageops/edits.hpp"
#include "core/style.hpp"

namespace vantelorix::selection {

// The display name of an object's kind: "Line" for an arrow without heads, "Cursor" for a cursor
// image, otherwise the kind ("Arrow", "Shape", "Text", …).
std::string_view kind_name(const vx_core::Object& object);

// The tab's selected objects in document (drawing) order, each once.
std::vector<const vx_core::Object*> selected_objects(const editor::EditorTab& tab);

// Select All in the editor: the whole image with a pixel-selection tool, else every unlocked
// object in document order.
void select_all(editor::EditorTab& tab, vx_core::Tool tool);
// Inverts the pixel selection (nothing selected counts as an empty selection); an inverted mask
// that selects nothing leaves the tab without one.
void invert(editor::EditorTab& tab);
// Selects every object whose kind name is `name`, locked ones too.
void select_of_kind(editor::EditorTab& tab, std::string_view name);
// "Fill Selection": paints the selected pixels; false without a pixel selection.
bool fill_selection(editor::EditorTab& tab, const vx_core::Paint& paint);
// "Delete Pixels": clears the selected pixels and drops the selection; false without one.
bool delete_pixels(editor::EditorTab& tab, vx_core::imageops::HoleFill fill);
// "Blur Selection": a copy of `proto` over the selection's bounds is added and selected, and
// the pixel selection goes; false without one.
bool blur_selection(editor::EditorTab& tab, vx_core::Object proto);
// Sets the locked flag of the selected objects (no undo step); locking empties the selection.
void set_locked(editor::EditorTab& tab, bool locked);

// The text when something is left after trimming white space at both ends.
std::optional<std::string> non_blank_text(std::optional<std::string> text);

}  // namespace vantelorix::selection
