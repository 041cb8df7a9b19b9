#pragma once
// Geometry helpers on points and rectangles in image pixels.

#include <span>
#include <vector>

#include "core/document/values.hpp"

namespace vx_core::geom {

// (0, 0, 0, 0) for no points; otherwise the smallest rectangle holding them. Coordinates that
// are not numbers are ignored.
Rect bounding_rect(std::span<const Point> points);
// Join of two rectangles; a first rectangle of exactly (0, 0, 0, 0) gives the second.
Rect join(Rect a, Rect b);
// Join of a rectangle and a point; an all-zero rectangle gives the empty rectangle at the point.
Rect join(Rect a, Point p);
// The rectangle grown by d on every side.
Rect grow(Rect r, float d);
// The same rectangle with non-negative width and height.
Rect normalized(Rect r);
// Integer pixels covering the rectangle: floor of the left and top, ceil of the right and
// bottom, saturated to 32 bits (NaN gives 0).
PixelRect to_pixel_rect(Rect r);
// The distance from p to the segment a-b (a segment of squared length <= 2^-23 measures from a).
float distance_to_segment(Point p, Point a, Point b);
// The distance from p to the polyline; infinite for no points.
float distance_to_polyline(Point p, std::span<const Point> points);
// B(i / 32) for i = 0 .. 32 of the quadratic Bézier curve.
std::vector<Point> sample_quad_bezier(Point start, Point control, Point end);
// Ramer-Douglas-Peucker: the points that lie farther than epsilon from the simplified line, and
// both ends. Lists of at most two points come back unchanged.
std::vector<Point> simplify_polyline(std::span<const Point> points, float epsilon);
// p turned by `angle` radians (clockwise on screen) about `center`.
Point rotate_about(Point p, Point center, float angle);

}  // namespace vx_core::geom
