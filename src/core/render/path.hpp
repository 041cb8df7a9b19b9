#pragma once
// The vector path value: sub-paths of move, line, cubic and close segments in image pixels
// (32-bit floats), with its bounds, affine transforms, appending, and replay onto a Cairo
// context. Shape outlines, arrows, strokes and glyph outlines are all built into this type.
//
// Non-finite coordinates never enter a path (the segment is dropped), and replay clamps every
// point in device space, so that nothing a path holds can overflow Cairo's fixed-point range.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/cairo.hpp"
#include "core/document/values.hpp"

namespace vx_core::render {

// Path points are plain image-pixel points.
using PathPoint = Point;

// Axis-aligned box given by its edges; right >= left and bottom >= top.
struct PathBounds {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  friend bool operator==(const PathBounds&, const PathBounds&) = default;
};

enum class PathVerb : std::uint8_t { move, line, cubic, close };

class Path {
 public:
  // Starts a new sub-path. A non-finite point is dropped, leaving no current point.
  void move_to(float x, float y);
  // Without a current point (at the start, or after a dropped move) this starts a sub-path
  // instead; after close it continues from the closed sub-path's start, as Cairo does.
  void line_to(float x, float y);
  // A quadratic segment, stored as the equivalent cubic.
  void quad_to(float cx, float cy, float x, float y);
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  // Closes the current sub-path; does nothing without one.
  void close();

  void move_to(PathPoint p) { move_to(p.x, p.y); }
  void line_to(PathPoint p) { line_to(p.x, p.y); }

  // True when the path has no segments at all.
  bool empty() const { return verbs_.empty(); }
  std::span<const PathVerb> verbs() const { return verbs_; }
  // One point per move and line, three per cubic (two controls and the end), none per close.
  std::span<const PathPoint> points() const { return points_; }
  std::size_t subpath_count() const;

  // The box of every point, control points included; none for an empty path.
  std::optional<PathBounds> bounds() const;

  // Maps every point; a matrix that is not finite leaves the path unchanged and gives false.
  // Results beyond the float range are clamped to it.
  bool transform(const cairo::Matrix& m);
  // Adds the other path's sub-paths after this one's.
  void append(const Path& other);

  // Adds the path to the context's current path, under the context's current matrix, through
  // the context's guards (points clamped to the device box; nothing while a refused transform
  // is in force).
  void replay(cairo::Context& cr) const;

  friend bool operator==(const Path&, const Path&) = default;

 private:
  std::vector<PathVerb> verbs_;
  std::vector<PathPoint> points_;
  bool has_current_ = false;
  bool open_subpath_ = false;
  PathPoint subpath_start_;
};

}  // namespace vx_core::render
