/*
 * Computes bounds, distances, curve samples and simplified lines for points and rectangles held as
 * floats. The functions share no state. Rectangles are a corner plus a size, and the joins turn
 * them into edges and back. The distance to a segment is the base on which both the distance to a
 * polyline and its simplification rest.
 */
#include "core/geom.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/num.hpp"

namespace vx_core::geom {

namespace {
// Segments shorter than this (squared) count as their first point.
constexpr float kTinySquared = 1.0f / 8388608.0f;  // 2^-23

bool is_zero(Rect r) {
  return r.x == 0.0f && r.y == 0.0f && r.w == 0.0f && r.h == 0.0f;
}

Rect from_edges(float l, float t, float r, float b) {
  return {l, t, r - l, b - t};
}
}  // namespace

Rect bounding_rect(std::span<const Point> points) {
  if (points.empty()) return {};
  // fmin and fmax return the other operand when one is NaN, so the first real coordinate replaces
  // the start value. The axes are independent: a point (NaN, 5) still counts for y.
  float minx = NAN, miny = NAN, maxx = NAN, maxy = NAN;
  for (const Point& p : points) {
    minx = std::fmin(minx, p.x);
    maxx = std::fmax(maxx, p.x);
    miny = std::fmin(miny, p.y);
    maxy = std::fmax(maxy, p.y);
  }
  if (std::isnan(minx)) minx = maxx = 0.0f;
  if (std::isnan(miny)) miny = maxy = 0.0f;
  return from_edges(minx, miny, maxx, maxy);
}

Rect join(Rect a, Rect b) {
  // Only a is tested: joining {2, 2, 1, 1} with an all-zero b stretches the result to {0, 0, 3,
  // 3}.
  if (is_zero(a)) return b;
  return from_edges(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x + a.w, b.x + b.w),
                    std::fmax(a.y + a.h, b.y + b.h));
}

Rect join(Rect a, Point p) {
  if (is_zero(a)) return {p.x, p.y, 0.0f, 0.0f};
  return from_edges(std::fmin(a.x, p.x), std::fmin(a.y, p.y), std::fmax(a.x + a.w, p.x),
                    std::fmax(a.y + a.h, p.y));
}

// A negative d shrinks the rectangle and can turn its size negative: {10, 10, 4, 4} with d = -3
// gives {13, 13, -2, -2}.
Rect grow(Rect r, float d) {
  return {r.x - d, r.y - d, r.w + 2.0f * d, r.h + 2.0f * d};
}

Rect normalized(Rect r) {
  return {std::min(r.x, r.x + r.w), std::min(r.y, r.y + r.h), std::fabs(r.w), std::fabs(r.h)};
}

PixelRect to_pixel_rect(Rect r) {
  const auto left = vx::sat_floor<std::int32_t>(r.x);
  const auto top = vx::sat_floor<std::int32_t>(r.y);
  const auto right = vx::sat_ceil<std::int32_t>(r.x + r.w);
  const auto bottom = vx::sat_ceil<std::int32_t>(r.y + r.h);
  // The difference can reach 2^32 - 1, which overflows a signed 32-bit value but fits the unsigned
  // result. A negative size ends as 0, so a flipped rectangle has to go through normalized first.
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{right} - left, 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t{bottom} - top, 0);
  return {left, top, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

float distance_to_segment(Point p, Point a, Point b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  // Returning here also keeps a zero length out of the division below.
  if (len2 <= kTinySquared) return std::hypot(p.x - a.x, p.y - a.y);
  // t is the place of the nearest point along the segment, held between its ends. For p (5, 4), a
  // (0, 0) and b (2, 0) it is 10 / 4 = 2.5, cut to 1, and the distance is measured from b: 5.
  const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

float distance_to_polyline(Point p, std::span<const Point> points) {
  if (points.empty()) return std::numeric_limits<float>::infinity();
  if (points.size() == 1) return std::hypot(p.x - points[0].x, p.y - points[0].y);
  float best = std::numeric_limits<float>::infinity();
  for (std::size_t i = 1; i < points.size(); ++i) {
    best = std::fmin(best, distance_to_segment(p, points[i - 1], points[i]));
  }
  return best;
}

std::vector<Point> sample_quad_bezier(Point start, Point control, Point end) {
  std::vector<Point> out;
  out.reserve(33);
  for (int i = 0; i <= 32; ++i) {
    // i / 32 is exact in a float, so t reaches 0 and 1 exactly and the samples begin at start and
    // finish at end. At i = 16 the weights are 0.25, 0.5 and 0.25.
    const float t = static_cast<float>(i) / 32.0f;
    const float u = 1.0f - t;
    const float a = u * u;
    const float b = 2.0f * u * t;
    const float c = t * t;
    out.push_back(
        {a * start.x + b * control.x + c * end.x, a * start.y + b * control.y + c * end.y});
  }
  return out;
}

std::vector<Point> simplify_polyline(std::span<const Point> points, float epsilon) {
  if (points.size() <= 2) return {points.begin(), points.end()};
  std::vector<bool> keep(points.size(), false);
  keep.front() = keep.back() = true;
  // Index ranges still to be examined, on an explicit stack so that a long line does not deepen
  // the call stack.
  std::vector<std::pair<std::size_t, std::size_t>> work{{0, points.size() - 1}};
  while (!work.empty()) {
    const auto [s, e] = work.back();
    work.pop_back();
    float far = -1.0f;
    std::size_t j = s;
    for (std::size_t i = s + 1; i < e; ++i) {
      const float d = distance_to_segment(points[i], points[s], points[e]);
      if (d > far) {
        far = d;
        j = i;
      }
    }
    // j now lies strictly between s and e, so both halves are shorter and the loop ends.
    // Neighbouring s and e have no point between them and leave j at s.
    if (j != s && far > epsilon) {
      keep[j] = true;
      work.emplace_back(s, j);
      work.emplace_back(j, e);
    }
  }
  std::vector<Point> out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (keep[i]) out.push_back(points[i]);
  }
  return out;
}

Point rotate_about(Point p, Point center, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float dx = p.x - center.x;
  const float dy = p.y - center.y;
  // With y pointing down, a quarter turn about the origin takes (1, 0) to (0, 1), which is below
  // it.
  return {center.x + c * dx - s * dy, center.y + s * dx + c * dy};
}

}  // namespace vx_core::geom
