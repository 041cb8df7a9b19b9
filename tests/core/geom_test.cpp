/*
 * Checks the plane geometry helpers on small inputs whose results can be worked out by hand, from
 * bounding boxes and pixel rounding to curve sampling and polyline simplification. The tests share
 * no state and can run in any order. Most compare whole values exactly, because the inputs keep
 * the arithmetic exact; a float tolerance appears where a root or a rotation may round.
 */
#include "core/geom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vx_core::geom {
namespace {

TEST(Geom, BoundingRect) {
  EXPECT_EQ(bounding_rect(std::vector<Point>{}), (Rect{}));
  EXPECT_EQ(bounding_rect(std::vector<Point>{{3, 4}}), (Rect{3, 4, 0, 0}));
  const std::vector<Point> pts = {{3, 4}, {-1, 9}, {NAN, -50}, {7, NAN}};
  // NaN is skipped per coordinate, not per point: x comes from 3, -1 and 7, y from 4, 9 and -50,
  // so the sizes are 8 and 59.
  EXPECT_EQ(bounding_rect(pts), (Rect{-1, -50, 8, 59}));
}

TEST(Geom, Joins) {
  const Rect zero{};
  // An all-zero rectangle counts as nothing yet; otherwise the origin would stretch this join to
  // {0, 0, 6, 6}.
  EXPECT_EQ(join(zero, Rect{5, 5, 1, 1}), (Rect{5, 5, 1, 1}));
  EXPECT_EQ(join(Rect{0, 0, 2, 2}, Rect{5, 5, 1, 1}), (Rect{0, 0, 6, 6}));
  EXPECT_EQ(join(zero, Point{3, 4}), (Rect{3, 4, 0, 0}));
  EXPECT_EQ(join(Rect{1, 1, 1, 1}, Point{-1, 5}), (Rect{-1, 1, 3, 4}));
}

TEST(Geom, PixelRects) {
  // Edges round outwards: 10.2 to 15.3 covers pixels 10 to 16, hence width 6.
  EXPECT_EQ(to_pixel_rect({10.2f, 10.7f, 5.1f, 5.1f}), (PixelRect{10, 10, 6, 6}));
  EXPECT_EQ(to_pixel_rect({-0.5f, 2, 1, 1}), (PixelRect{-1, 2, 2, 1}));
  EXPECT_EQ(to_pixel_rect({NAN, NAN, NAN, NAN}), (PixelRect{0, 0, 0, 0}));
  EXPECT_EQ(to_pixel_rect({5, 5, -3, 2}), (PixelRect{5, 5, 0, 2}));
  const float big = 1e12f;
  // Both the left edge and the width saturate instead of wrapping.
  const PixelRect r = to_pixel_rect({-big, 0, 2 * big, 1});
  EXPECT_EQ(r.x, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(r.w, std::numeric_limits<std::uint32_t>::max());
}

TEST(Geom, Distances) {
  EXPECT_FLOAT_EQ(distance_to_segment({5, 3}, {0, 0}, {10, 0}), 3);
  // The foot of the perpendicular lies past the end, so the distance runs to (10, 0): a 3-4-5
  // triangle.
  EXPECT_FLOAT_EQ(distance_to_segment({13, 4}, {0, 0}, {10, 0}), 5);
  EXPECT_FLOAT_EQ(distance_to_segment({3, 4}, {0, 0}, {0, 0}), 5);
  EXPECT_TRUE(std::isinf(distance_to_polyline({0, 0}, std::vector<Point>{})));
  EXPECT_FLOAT_EQ(distance_to_polyline({3, 4}, std::vector<Point>{{0, 0}}), 5);
}

TEST(Geom, QuadBezierSamples) {
  const auto pts = sample_quad_bezier({0, 0}, {10, 20}, {20, 0});
  ASSERT_EQ(pts.size(), 33u);
  EXPECT_EQ(pts[0], (Point{0, 0}));
  EXPECT_EQ(pts[32], (Point{20, 0}));
  EXPECT_EQ(pts[16], (Point{10, 10}));
  // B(1/4) = 9/16 start + 6/16 control + 1/16 end.
  EXPECT_FLOAT_EQ(pts[8].x, 5);
  EXPECT_FLOAT_EQ(pts[8].y, 7.5f);
}

TEST(Geom, SimplifyPolyline) {
  const std::vector<Point> collinear = {{0, 0}, {5, 5}, {10, 10}};
  EXPECT_EQ(simplify_polyline(collinear, 0), (std::vector<Point>{{0, 0}, {10, 10}}));
  const std::vector<Point> bent = {{0, 0}, {5, 1}, {10, 0}};
  EXPECT_EQ(simplify_polyline(bent, 0.6f), bent);
  EXPECT_EQ(simplify_polyline(bent, 1.0f), (std::vector<Point>{{0, 0}, {10, 0}}));  // not > 1
  const std::vector<Point> two = {{0, 0}, {0, 0}};
  EXPECT_EQ(simplify_polyline(two, 5), two);
  // A closed loop measures from its first point; equally far points keep the lower index.
  const std::vector<Point> loop = {{0, 0}, {4, 0}, {0, 4}, {0, 0}};
  EXPECT_EQ(simplify_polyline(loop, 0.5f), loop);
  const std::vector<Point> tie = {{0, 0}, {2, 3}, {4, 3}, {6, 0}};
  // Both inner points are 3 from the chord. Once (2, 3) is kept, (4, 3) is only 1.2 from the
  // segment to (6, 0), so 2.9 drops it and 1.0 below keeps it.
  EXPECT_EQ(simplify_polyline(tie, 2.9f), (std::vector<Point>{{0, 0}, {2, 3}, {6, 0}}));
  EXPECT_EQ(simplify_polyline(tie, 1.0f), tie);
  EXPECT_EQ(simplify_polyline(tie, 3.1f), (std::vector<Point>{{0, 0}, {6, 0}}));
  // Zig-zag: every corner is kept, the collinear midpoints are dropped.
  const std::vector<Point> zig = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 0}, {5, 1}, {6, 2}};
  EXPECT_EQ(simplify_polyline(zig, 0), (std::vector<Point>{{0, 0}, {2, 2}, {4, 0}, {6, 2}}));
}

TEST(Geom, RotateAndNormalize) {
  const Point p = rotate_about({10, 0}, {0, 0}, static_cast<float>(M_PI / 2));
  EXPECT_NEAR(p.x, 0, 1e-5);
  EXPECT_NEAR(p.y, 10, 1e-5);  // clockwise on screen: +x turns to +y
  EXPECT_EQ(normalized({10, 10, -4, -6}), (Rect{6, 4, 4, 6}));
  EXPECT_EQ(grow({1, 1, 2, 2}, 1), (Rect{0, 0, 4, 4}));
}

}  // namespace
}  // namespace vx_core::geom
