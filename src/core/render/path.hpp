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

typedef struct _cairo cairo_t;

namespace vx_core::render {

struct PathPoint {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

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

// An affine map in Cairo's matrix layout: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
struct Transform {
  double xx = 1.0, yx = 0.0, xy = 0.0, yy = 1.0, x0 = 0.0, y0 = 0.0;

  static Transform identity() { return {}; }
  static Transform translate(double dx, double dy) { return {1.0, 0.0, 0.0, 1.0, dx, dy}; }
  static Transform scale(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
  // Turns by `radians`; with y pointing down a positive angle turns clockwise on screen.
  static Transform rotate(double radians);

  // The product A * B applies B first, then A.
  friend Transform operator*(const Transform& a, const Transform& b);
  PathPoint apply(PathPoint p) const;

  // Finite entries and a determinant far enough from 0 that the inverse is finite too; Cairo
  // puts a context into a permanent error state when handed anything else.
  bool invertible() const;
  std::optional<Transform> inverse() const;

  friend bool operator==(const Transform&, const Transform&) = default;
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

  // Maps every point; a transform that is not finite leaves the path unchanged and gives
  // false. Results beyond the float range are clamped to it.
  bool transform(const Transform& t);
  // Adds the other path's sub-paths after this one's.
  void append(const Path& other);

  // Adds the path to the context's current path, under the context's current matrix.
  // Points far outside the device range are clamped to it first; a context already in an
  // error state is left alone.
  void replay(cairo_t* cr) const;

  friend bool operator==(const Path&, const Path&) = default;

 private:
  std::vector<PathVerb> verbs_;
  std::vector<PathPoint> points_;
  bool has_current_ = false;
  bool open_subpath_ = false;
  PathPoint subpath_start_;
};

// Sets the context's matrix to `t` when `t` is invertible and returns whether it did; a
// singular or non-finite matrix is refused before Cairo sees it.
bool set_cairo_matrix(cairo_t* cr, const Transform& t);
// Multiplies `t` onto the context's matrix (applied to user coordinates first), refusing
// products that are not invertible.
bool apply_cairo_transform(cairo_t* cr, const Transform& t);

}  // namespace vx_core::render
