#pragma once
// Pictures decoded from lossy 8 × 8 block compression (JPEG): the quantised blocks ring around
// every glyph edge, faint ripples the recognition models read as strokes. They are found by
// their block grid and smoothed with an edge-keeping filter before recognition.

#include <cstdint>
#include <span>
#include <vector>

#include "ocr/engine.hpp"

namespace vx_ocr::ringing {

// What marks the grey of a picture bears of block compression.
struct BlockMarks {
  // Blocks that are not flat on the grid where the fewest are, against the median of the 64
  // grids: below 1 where edges' ripples stop at block boundaries, near 1 for drawn screens.
  float grid_share = 1.0f;
  // In the blocks that are not flat on that grid, pixels a little off their block's median
  // (1 to 6 levels) per pixel far off it (24 or more): ripples around the ink. Drawn text has
  // few such pixels, only at its antialiased edges. Left 0 where the grid share is too high.
  float ripples_per_ink = 0.0f;
};

BlockMarks block_marks(RgbView rgb);

// Whether the marks are those of block compression: a grid of its own and ripples around the
// ink. Photos and grain ripple everywhere, on no grid.
bool block_compressed(const BlockMarks& marks);

// Smooths a block-compressed picture in place and returns it as it was, to fit the boxes to
// the ink as drawn; any other picture is left alone and nothing is returned.
std::vector<std::uint8_t> smooth_block_ringing(std::span<std::uint8_t> rgb, std::uint32_t width,
                                               std::uint32_t height);

}  // namespace vx_ocr::ringing
