#pragma once
// The grid of the library view's central panel: the toolbar row, then the captures that pass
// the filter as tiles with a thumbnail, a two-line caption and kind and flag badges. Only the
// rows in view are built. Clicks select (Ctrl toggles, Shift adds the range from the last
// selected), a double click opens the capture in a tab, a right click opens the item menu.
// At most 8 thumbnails are asked of the loader per frame.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/actions/action.hpp"
#include "app/library/colors.hpp"
#include "app/library/thumbnails.hpp"
#include "app/services.hpp"
#include "app/tabs.hpp"
#include "core/library.hpp"

namespace vantelorix::library_view {

using vx_core::library::LibraryItem;

inline constexpr std::size_t kLoadsPerFrame = 8;
inline constexpr float kTileGap = 12.0f;

struct GridGeometry {
  std::size_t columns = 1;
  std::size_t rows = 0;
  float tile_height = 0;  // H = 0.75 S + 46; the tile itself is H - 8 high
  float pitch = 0;        // H plus the vertical item spacing
};

// For `count` items in `available_width` at tile width `size`.
GridGeometry grid_geometry(float available_width, float size, std::size_t count, float spacing_y);

// The rows built for a visible part from `top` to `bottom` (list coordinates): [first, end).
struct RowRange {
  std::size_t first = 0, end = 0;
};
RowRange visible_rows(float top, float bottom, float pitch, std::size_t rows);

// The parts of a tile whose top-left corner is `min`.
struct TileRects {
  ImRect tile, box, badge, flag;
  ImVec2 name_center, size_center;
};
TileRects tile_rects(ImVec2 min, float size);

// A texture of `texture_size` pixels centred in `box`, scaled down to fit, never enlarged.
ImRect fitted_image(const ImRect& box, ImVec2 texture_size);

// The kind badge's text: "GIF", the duration of a video, none for an image.
std::optional<std::string> badge_text(const LibraryItem& item);

// A click on items[clicked] with the modifiers held changes the selection.
void click_select(std::vector<std::string>& selection, std::span<const LibraryItem* const> items,
                  std::size_t clicked, bool ctrl, bool shift);

// In a frame where a double click ends: the capture whose tile its first click selected, which
// the double click opens wherever its second click landed. None in other frames, or when the
// first click was not on a tile.
std::optional<std::string> double_click_opens();

// Every id of the items, in their order (Select All).
std::vector<std::string> all_ids(std::span<const LibraryItem* const> items);

struct GridInputs {
  vx_core::library::Library& library;
  const vx_core::library::LibraryFilter& filter;
  vx_core::library::LibrarySort& sort;
  std::vector<std::string>& selection;
  float& thumb_size;
  ThumbnailCache& thumbnails;
  std::vector<Tab>& tabs;
  services::Launcher& launcher;
  const Colors& colors;
  std::vector<Action>& actions;
};

// The body of the central panel for one frame: the query, the toolbar row, a separator and
// the grid or the empty hint.
void grid_panel(const GridInputs& in);

// "No captures here yet. Press Capture to take one." centred in the rest of the panel.
void empty_hint();

}  // namespace vantelorix::library_view
