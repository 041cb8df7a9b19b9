#pragma once
// Colour, size and weight of recognised text, estimated from the pixels under its box.

#include "core/document/values.hpp"
#include "core/image.hpp"

namespace vx_ocr {

struct TextStyleEstimate {
  vx_core::Color text_color;
  vx_core::Color background_color;
  float size = 0.0f;
  bool bold = false;
  friend bool operator==(const TextStyleEstimate&, const TextStyleEstimate&) = default;
};

}  // namespace vx_ocr

namespace vx_ocr::style {

// The background is the dominant colour of the box's border, the text the dominant colour of
// the pixels far from it; the size comes from the rows of ink down to the baseline and the
// weight from the widths of the strokes. Degenerate boxes get black on white at 0.75 of the
// box height, not bold.
TextStyleEstimate estimate_text_style(const vx_core::RgbaImage& image, vx_core::Rect box);

}  // namespace vx_ocr::style
