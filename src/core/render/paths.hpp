#pragma once
// Outlines of the document's drawable kinds as vector paths: shapes, callout bubbles with their
// tails, step badges, area outlines, rounded rectangles and ovals; the path set of an arrow, pen
// stroke curves, dash patterns, and the paint (solid or gradient) of a fill.
//
// Every builder is a pure function of its arguments. A builder that cannot build a path (empty
// input, a non-finite coordinate, an invalid rectangle) returns no path, and the caller draws
// nothing for that piece.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/document.hpp"
#include "core/render/path.hpp"

namespace vx_core::render::paths {

// The closed outline of a shape object, on the normalised rectangle.
std::optional<Path> shape(ShapeKind kind, Rect rect, float corner_radius);

struct CalloutPaths {
  // Closed pieces whose union is the bubble with its tails: fill each, outline each.
  std::vector<Path> pieces;
  // Open path to stroke only; only underline callouts have one.
  std::optional<Path> leader;
};
CalloutPaths callout(CalloutShape shape, Rect rect, std::span<const Point> tails, float tail_width,
                     float corner_radius);

// The outline of a step marker of diameter `size` around `center`.
std::optional<Path> step_badge(StepShape shape, Point center, float size);
// The outline of a blur, magnify or spotlight area.
std::optional<Path> mask_shape(AreaShape shape, Rect rect);

// Adds one closed rounded-rectangle contour, clockwise from the start of the top edge, on the
// rectangle as given (not normalised). Adds nothing when the rectangle cannot be built.
void push_rounded_rect(Path& builder, Rect rect, float radius);
std::optional<Path> rounded_rect(Rect rect, float radius);
// The inscribed ellipse, at least 0.01 pixels in each direction.
std::optional<Path> oval(Rect rect);
// The closed polygon through the points.
std::optional<Path> polygon(std::span<const Point> points);

// The path set of an arrow: the shaft, stroked (uniform, sketch) or filled (tapered), and the
// heads, split into filled and stroked ones; the start head's sub-path comes first.
struct ArrowPaths {
  std::optional<Path> body_stroke;
  std::optional<Path> body_fill;
  std::optional<Path> heads_fill;
  std::optional<Path> heads_stroke;
};
// The seed feeds the sketch wobble only.
ArrowPaths arrow(const ArrowObj& arrow, std::uint32_t seed);

// The smooth curve (uniform Catmull-Rom) through the points of a pen or highlighter stroke.
std::optional<Path> stroke(std::span<const Point> points);
// The open polyline; a single point becomes a 0.01-pixel segment so a round cap shows a dot.
std::optional<Path> polyline(std::span<const Point> points);
// The polyline shortened at its start by the distance `d` measured along it.
std::vector<Point> trim_start(std::span<const Point> points, float d);
// The polyline resampled about every 6 pixels (at most 401 points) with a hand-drawn wobble.
std::vector<Point> sketch_points(std::span<const Point> points, float amplitude,
                                 std::uint32_t seed);

// Dash and gap lengths starting with a dash, applied from offset 0; none for solid lines.
std::optional<std::vector<float>> dash_array(DashStyle dash, float width);

// A straight colour with channels in 0 .. 1.
struct ShaderColor {
  double r = 0.0, g = 0.0, b = 0.0, a = 1.0;
  friend bool operator==(const ShaderColor&, const ShaderColor&) = default;
};
struct ShaderStop {
  double offset = 0.0;
  ShaderColor color;
  friend bool operator==(const ShaderStop&, const ShaderStop&) = default;
};
struct SolidShader {
  ShaderColor color;
  friend bool operator==(const SolidShader&, const SolidShader&) = default;
};
// Gradients pad: outside the first and last stop the end colours continue. Both hold at least
// two stops and finite, non-degenerate geometry (anything else becomes a solid shader).
struct LinearShader {
  PathPoint start;
  PathPoint end;
  std::vector<ShaderStop> stops;
  friend bool operator==(const LinearShader&, const LinearShader&) = default;
};
struct RadialShader {
  PathPoint center;
  float radius = 1.0f;
  std::vector<ShaderStop> stops;
  friend bool operator==(const RadialShader&, const RadialShader&) = default;
};
using Shader = std::variant<SolidShader, LinearShader, RadialShader>;

// The paint of a fill placed over `rect` (the gradients span it), with `opacity` applied to
// every colour.
Shader to_shader(const Paint& paint, Rect rect, float opacity);
// Makes the shader the context's source. Anti-aliasing and the blend mode are the context's.
// A gradient without two stops or with unusable geometry paints its first stop's colour (or
// opaque black), as to_shader() would have made it.
void set_source(cairo::Context& cr, const Shader& shader);

}  // namespace vx_core::render::paths
