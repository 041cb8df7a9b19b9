/*
 * Looks up the objects named by a list of ids, either to delete them or to measure them together.
 */
#include "app/editor/selected.hpp"

#include <algorithm>

#include "core/geom.hpp"

namespace vantelorix::canvas {

bool delete_selected(vx_core::Document& doc, std::vector<std::uint64_t>& selected) {
  if (selected.empty()) return false;
  doc.push_undo("Delete");
  // This has to run before the removal, while the kinds of the selected objects can still be read.
  const bool had_step = std::any_of(doc.objects.begin(), doc.objects.end(), [&](const auto& o) {
    return std::holds_alternative<vx_core::StepObj>(o.kind) &&
           std::find(selected.begin(), selected.end(), o.id) != selected.end();
  });
  // The exchange empties the caller's selection and keeps the ids for the removal.
  const std::vector<std::uint64_t> ids = std::exchange(selected, {});
  doc.remove_objects(ids);
  if (had_step) doc.renumber_steps();
  return true;
}

std::optional<vx_core::Rect> selection_bounds(const vx_core::Document& doc,
                                              std::span<const std::uint64_t> selected) {
  std::optional<vx_core::Rect> out;
  for (const vx_core::Object& o : doc.objects) {
    // Ids without an object simply never match.
    if (std::find(selected.begin(), selected.end(), o.id) == selected.end()) continue;
    // Joining replaces an all-zero rectangle with the other one.
    out = out ? vx_core::geom::join(*out, o.visual_bounds()) : o.visual_bounds();
  }
  return out;
}

}  // namespace vantelorix::canvas
