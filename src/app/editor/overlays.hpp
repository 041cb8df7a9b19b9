#pragma once
// What the canvas paints over the image each frame: the frames and handles of the selected
// objects, the group box, the preview of the drag under way, the polygon being clicked, the pixel
// selection with its marching ants, the crop shade and the measurement label; then the pointer
// previews (brush outlines, the ghost step badge). Nothing here changes the tab.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <imgui.h>

#include "app/editor/tab.hpp"
#include "app/editor/view.hpp"
#include "core/style.hpp"
#include "settings/settings.hpp"

namespace vantelorix::canvas {

inline constexpr ImU32 kSelectionBlue = IM_COL32(10, 132, 255, 255);

// How many edge squares of a pixel selection's outline are drawn: every k-th of n with
// k = max(1, n / 20000); none above 59,999 edge pixels or for a plain rectangle.
struct OutlinePlan {
  std::size_t step = 1;
  bool draw = true;
};
OutlinePlan outline_plan(std::size_t edge_pixels, const vx_core::Selection& selection);

// The edge of the pixel selection last drawn, kept while the selection stays the same: finding
// the edge reads every pixel of the mask, too slow for each frame of the moving ants.
struct OutlineCache {
  std::optional<vx_core::Selection> of;  // the selection the edge belongs to
  std::vector<vx_core::OutlinePoint> edge;
  OutlinePlan plan;
  std::uint64_t computed = 0;  // how often the edge was found
};
// The cache for `selection`, found again only when the selection differs from the cached one.
const OutlineCache& cached_outline(OutlineCache& cache, const vx_core::Selection& selection);

struct OverlayInput {
  const editor::EditorTab& tab;
  const ViewTransform& view;
  const settings::Settings& settings;
  vx_core::Tool tool;
  double time = 0.0;  // seconds of the input clock
  bool pointer_inside = false;
  ImVec2 pointer;                   // screen points
  OutlineCache* outline = nullptr;  // none: the edge is found for this frame alone
};

// Paints the overlays in their order. True while a pixel selection is shown: its ants move, so
// the frame asks for a repaint soon.
bool paint_overlays(ImDrawList* dl, const OverlayInput& in);

// The brush outlines of Pen, Highlighter and Eraser and the Step tool's ghost badge.
void paint_pointer_previews(ImDrawList* dl, const OverlayInput& in);

// The measurement label of a Create or Resize drag: an arrow's length and angle ("120 px  45°"),
// other kinds their width and height ("200 × 100"); none for other drags.
std::optional<std::string> measurement(const editor::EditorTab& tab);

}  // namespace vantelorix::canvas
