#pragma once
// Drawing of one annotation object's kind onto a pixmap: geometry, fills, strokes, text and
// pictures, and the blur and magnifier areas that sample the pixels below them. Opacity,
// shadows and spotlights are applied around this by the document renderer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cairo.hpp"
#include "core/document.hpp"
#include "core/raster.hpp"
#include "core/render/path.hpp"

namespace vx_core::render {

// What lies below an object that samples it (blur and magnify objects): the base image and the
// objects before it, with `pixmap`'s top-left pixel at image position (x, y).
struct Backdrop {
  std::shared_ptr<const Pixmap> pixmap;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The rasteriser stroke of an outline: width at least 0.1, miter limit 4, round joins, round
// caps for dotted styles and `default_cap` otherwise, and the dash pattern of the style.
struct StrokeStyle {
  double width = 0.1;
  cairo::LineCap cap = cairo::LineCap::butt;
  cairo::LineJoin join = cairo::LineJoin::round;
  double miter_limit = 4.0;
  std::vector<double> dashes;  // empty: solid
};
StrokeStyle outline_stroke(float width, DashStyle dash, cairo::LineCap default_cap);
// Makes the style the context's line style.
void apply_stroke_style(cairo::Context& cr, const StrokeStyle& style);

// The rectangle with non-negative width and height; a corner whose far side is not a number
// keeps its own coordinate.
Rect normalized_rect(Rect r);

// The object's visual bounds as drawn: those of the object with its rectangle normalised, since a
// rectangle being dragged out backwards (negative width or height) is drawn normalised.
Rect drawn_bounds(const Object& object);

// The strength t (0.01 ... 1) of a blur object from its intensity in percent (NaN counts as the
// weakest), and the Gaussian sigma 1 + 24 t of its gaussian and frosted modes.
float blur_strength(float intensity);
float blur_sigma(float intensity);

// Runs `draw` for the target pixels that the image rectangle `area` covers, on a context whose
// user space is image coordinates (the target's top-left pixel being image pixel (origin_x,
// origin_y)). The drawing goes through pixmaps aligned to a fixed grid of image pixels, so the
// rasteriser sees the same surfaces whatever the target: a tile shows exactly the pixels of the
// whole image. Failures are logged and leave the drawing out.
void draw_in_blocks(Pixmap& target, std::int32_t origin_x, std::int32_t origin_y, Rect area,
                    const std::function<void(cairo::Context&)>& draw);
// The coverage (0 ... 255) of the image-coordinate path over the target's pixels, non-zero rule,
// anti-aliased, one byte per target pixel in row order; made on the same grid.
std::optional<GrayImage> coverage_mask(const Pixmap& target, std::int32_t origin_x,
                                       std::int32_t origin_y, const Path& path);
// Adds the coverage of the path into `mask` (one byte per target pixel), saturating at 255, over
// the part of the target the path can touch only: uniting many small areas costs their own boxes,
// not a whole-target pass each. False when the coverage could not be made.
bool add_coverage(GrayImage& mask, const Pixmap& target, std::int32_t origin_x,
                  std::int32_t origin_y, const Path& path);

// Draws the text laid out in `box` (wrapped at its width, aligned by the style) onto the target
// whose top-left pixel is image pixel (origin_x, origin_y), under `transform` (applied to image
// coordinates first, e.g. an object's rotation). Not clipped to the box.
void draw_text(Pixmap& target, std::int32_t origin_x, std::int32_t origin_y,
               const cairo::Matrix& transform, Rect box, std::string_view text,
               const TextStyle& style);

// Draws the object's kind onto `target`, whose top-left pixel is image pixel (origin_x,
// origin_y). Opacity and shadow are not applied; spotlights draw nothing here. Never fails:
// whatever cannot be drawn is left out.
void draw_object(Pixmap& target, std::int32_t origin_x, std::int32_t origin_y, const Object& object,
                 const std::optional<Backdrop>& backdrop, std::uint32_t index);

}  // namespace vx_core::render
