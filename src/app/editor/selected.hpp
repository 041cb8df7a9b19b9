#pragma once
// Operations on the selected objects of an editor tab, shared by the canvas and the commands.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/document.hpp"

namespace vantelorix::canvas {

// Deletes the selected objects with the undo step "Delete" and empties the selection; the
// remaining steps are renumbered when a step was among them. False, with no undo step, when
// nothing is selected.
bool delete_selected(vx_core::Document& doc, std::vector<std::uint64_t>& selected);

// The rectangle enclosing the visual bounds of the selected objects; none when no selected id
// names an object. Objects with all-zero bounds do not stretch it to the origin.
std::optional<vx_core::Rect> selection_bounds(const vx_core::Document& doc,
                                              std::span<const std::uint64_t> selected);

}  // namespace vantelorix::canvas
