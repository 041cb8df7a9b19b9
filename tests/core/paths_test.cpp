/*
 * Checks the path builder and the functions that turn shapes, callouts, badges, arrows, strokes,
 * dashes and paints into outlines or shader values. Nearly all of it compares stored verbs and
 * points against numbers worked out by hand, so the order of points, the starting vertex and the
 * direction round a contour count as part of the result. Only one test rasterises, to see what
 * huge coordinates do once they reach Cairo. The small helpers copy out points, compare them
 * within a tolerance and build arrows; the tests share no mutable state and can run in any order.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/raster.hpp"
#include "core/render/path.hpp"
#include "core/render/paths.hpp"

namespace vx_core::render {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The rejected move leaves no current point, so the first finite line becomes a move to (1, 1).
// Segments dropped later leave the current point there, and the line to (5, 1) continues from it.
TEST(Path, DropsNonFinitePointsAndKeepsTheRest) {
  Path p;
  p.move_to(kNan, 1);
  p.line_to(1, 1);  // no current point: starts the sub-path
  p.line_to(kInf, 2);
  // One bad control point drops the whole segment, including its finite end: (4, 4) must not show
  // up in the points or stretch the bounds below y = 1.
  p.cubic_to(2, 2, kNan, 3, 4, 4);
  p.line_to(5, 1);
  p.close();
  ASSERT_EQ(p.verbs().size(), 3u);
  EXPECT_EQ(p.verbs()[0], PathVerb::move);
  EXPECT_EQ(p.verbs()[1], PathVerb::line);
  EXPECT_EQ(p.verbs()[2], PathVerb::close);
  EXPECT_EQ(p.points()[0], (PathPoint{1, 1}));
  EXPECT_EQ(p.points()[1], (PathPoint{5, 1}));
  EXPECT_EQ(p.bounds(), (PathBounds{1, 1, 5, 1}));
}

// The line after the close first inserts a move, giving move, line, close, move, line. A close
// stores no point, so the inserted move is verb 3 but point 2, and it repeats the sub-path's start
// (1, 2).
TEST(Path, LineAfterCloseStartsAtTheClosedSubpathsStart) {
  Path p;
  p.move_to(1, 2);
  p.line_to(3, 4);
  p.close();
  p.line_to(5, 6);
  ASSERT_EQ(p.subpath_count(), 2u);
  EXPECT_EQ(p.verbs()[3], PathVerb::move);
  EXPECT_EQ(p.points()[2], (PathPoint{1, 2}));
}

// Each cubic control lies two thirds of the way from its end point to the quadratic control (3,
// 6): from (0, 0) that gives (2, 4), and from (6, 0) it gives (4, 4). Point 0 is the move, so the
// controls are points 1 and 2.
TEST(Path, QuadraticBecomesTheEquivalentCubic) {
  Path p;
  p.move_to(0, 0);
  p.quad_to(3, 6, 6, 0);
  ASSERT_EQ(p.verbs()[1], PathVerb::cubic);
  EXPECT_FLOAT_EQ(p.points()[1].x, 2);
  EXPECT_FLOAT_EQ(p.points()[1].y, 4);
  EXPECT_FLOAT_EQ(p.points()[2].x, 4);
  EXPECT_FLOAT_EQ(p.points()[2].y, 4);
}

TEST(Path, TransformAndAppend) {
  Path a;
  a.move_to(1, 0);
  a.line_to(2, 0);
  Path b;
  b.move_to(0, 1);
  b.line_to(0, 2);
  a.append(b);
  EXPECT_EQ(a.subpath_count(), 2u);
  // The right-hand matrix applies first: (2, 0) scales to (4, 0) and moves to (14, 20), while (0,
  // 2) scales to (0, 6) and moves to (10, 26). With the factors swapped the offsets would be
  // scaled too and the bounds would differ.
  EXPECT_TRUE(a.transform(cairo::Matrix::translation(10, 20) * cairo::Matrix::scaling(2, 3)));
  EXPECT_EQ(a.bounds(), (PathBounds{10, 20, 14, 26}));
  const Path before = a;
  cairo::Matrix bad;
  bad.xx = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(a.transform(bad));
  // A refused matrix must leave the path untouched rather than half transformed, hence the
  // comparison with a whole copy taken before the call.
  EXPECT_EQ(a, before);
  // Results beyond the float range are clamped, never infinite.
  EXPECT_TRUE(a.transform(cairo::Matrix::scaling(1e300, 1)));
  EXPECT_TRUE(std::isfinite(a.bounds()->right));
}

// A square far larger than Cairo's fixed-point range, under a large scale: clamped before it
// reaches Cairo, it still covers the whole pixmap.
TEST(Path, ReplayClampsHugeCoordinatesAndStillFillsTheVisiblePart) {
  Path p;
  p.move_to(-3e30f, -3e30f);
  p.line_to(3e30f, -3e30f);
  p.line_to(3e30f, 3e30f);
  p.line_to(-3e30f, 3e30f);
  p.close();
  auto pm = Pixmap::create(16, 16);
  ASSERT_TRUE(pm);
  ASSERT_TRUE(pm->draw([&](cairo::Context& cr) {
    // An ASSERT that fails in here returns from the lambda only, not from the test around it.
    ASSERT_TRUE(cr.scale(1e6, 1e6));
    p.replay(cr);
    cr.set_source_rgba(1, 0, 0, 1);
    cr.fill();
    EXPECT_TRUE(cr.ok());
  }));
  EXPECT_EQ(pm->pixel(8, 8), (Rgba8{255, 0, 0, 255}));
  // The corner pixel is probed as well as the centre, since a badly clamped square could still
  // cover the middle.
  EXPECT_EQ(pm->pixel(0, 15), (Rgba8{255, 0, 0, 255}));
}

// ---- shapes, callouts, badges, area outlines ----

std::vector<PathPoint> pts(const Path& p) {
  return {p.points().begin(), p.points().end()};
}

void expect_points(const Path& p, const std::vector<PathPoint>& want, float tol = 1e-5f) {
  // The size check comes first because the loop indexes both lists by the expected length. On a
  // mismatch it returns from this helper only, and the calling test carries on.
  ASSERT_EQ(p.points().size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(p.points()[i].x, want[i].x, tol) << "point " << i;
    EXPECT_NEAR(p.points()[i].y, want[i].y, tol) << "point " << i;
  }
}

// Move, lines, close: the polygon outline the vertices describe.
void expect_polygon(const Path& p, const std::vector<PathPoint>& want, float tol = 1e-5f) {
  // For n vertices this expects one move, n - 1 lines and a close. The last vertex must therefore
  // not repeat the first, as the close draws that edge.
  std::vector<PathVerb> verbs{PathVerb::move};
  for (std::size_t i = 1; i < want.size(); ++i) verbs.push_back(PathVerb::line);
  verbs.push_back(PathVerb::close);
  EXPECT_EQ(std::vector<PathVerb>(p.verbs().begin(), p.verbs().end()), verbs);
  expect_points(p, want, tol);
}

TEST(ShapePaths, PolygonVertexTable) {
  // The vertices are listed in the order the outline stores them, so a shape that starts elsewhere
  // or runs the other way fails even if it would fill the same area.
  struct Case {
    ShapeKind kind;
    Rect rect;
    std::vector<PathPoint> vertices;
  };
  // The regular polygons sit on the ellipse inscribed in the box and differ in start angle: the
  // pentagon starts at the top, the hexagon at the right, the octagon 22.5° past the right. For
  // the block arrow, 100 × 60 gives a head of min(40, 60) = 40, so its shoulders are at x = 60.
  // The cross in 100 × 50 has arms 0.3 × 50 = 15 thick, hence 42.5 to 57.5 across and 17.5 to 32.5
  // down.
  const std::vector<Case> cases{
      {ShapeKind::triangle, {10, 20, 40, 30}, {{30, 20}, {50, 50}, {10, 50}}},
      {ShapeKind::right_triangle, {10, 20, 40, 30}, {{10, 20}, {50, 50}, {10, 50}}},
      {ShapeKind::diamond, {10, 20, 40, 30}, {{30, 20}, {50, 35}, {30, 50}, {10, 35}}},
      {ShapeKind::pentagon,
       {0, 0, 1, 1},
       {{0.5f, 0},
        {0.9755283f, 0.3454915f},
        {0.7938926f, 0.9045085f},
        {0.2061074f, 0.9045085f},
        {0.02447173f, 0.3454915f}}},
      {ShapeKind::hexagon,
       {0, 0, 2, 2},
       {{2, 1},
        {1.5f, 1 + 0.8660254f},
        {0.5f, 1 + 0.8660254f},
        {0, 1},
        {0.5f, 1 - 0.8660254f},
        {1.5f, 1 - 0.8660254f}}},
      {ShapeKind::octagon,
       {0, 0, 1, 1},
       {{0.5f + 0.4619398f, 0.5f + 0.1913417f},
        {0.5f + 0.1913417f, 0.5f + 0.4619398f},
        {0.5f - 0.1913417f, 0.5f + 0.4619398f},
        {0.5f - 0.4619398f, 0.5f + 0.1913417f},
        {0.5f - 0.4619398f, 0.5f - 0.1913417f},
        {0.5f - 0.1913417f, 0.5f - 0.4619398f},
        {0.5f + 0.1913417f, 0.5f - 0.4619398f},
        {0.5f + 0.4619398f, 0.5f - 0.1913417f}}},
      // The block arrow's head is min(0.4 W, H) long: 20 in a 100 × 20 box.
      {ShapeKind::arrow_right,
       {0, 0, 100, 20},
       {{0, 5}, {80, 5}, {80, 0}, {100, 10}, {80, 20}, {80, 15}, {0, 15}}},
      {ShapeKind::arrow_right,
       {0, 0, 100, 60},
       {{0, 15}, {60, 15}, {60, 0}, {100, 30}, {60, 60}, {60, 45}, {0, 45}}},
      // Arms 0.3 m thick.
      {ShapeKind::cross,
       {0, 0, 100, 50},
       {{42.5f, 0},
        {57.5f, 0},
        {57.5f, 17.5f},
        {100, 17.5f},
        {100, 32.5f},
        {57.5f, 32.5f},
        {57.5f, 50},
        {42.5f, 50},
        {42.5f, 32.5f},
        {0, 32.5f},
        {0, 17.5f},
        {42.5f, 17.5f}}},
  };
  for (const Case& c : cases) {
    // The point checks fail inside a shared helper, so the trace is what tells which kind was
    // being tested.
    SCOPED_TRACE(static_cast<int>(c.kind));
    const auto p = paths::shape(c.kind, c.rect, 0);
    ASSERT_TRUE(p);
    expect_polygon(*p, c.vertices);
  }
}

// Vertices are 36° apart, starting at the top. The outer radius is 0.5 and the inner one 0.45 of
// it, 0.225, so vertex 1 lies at x = 0.5 + 0.225 × cos 54° = 0.632 and y = 0.5 - 0.225 × sin 54° =
// 0.318.
TEST(ShapePaths, StarAlternatesOuterAndInnerVertices) {
  const auto p = paths::shape(ShapeKind::star, {0, 0, 1, 1}, 0);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->points().size(), 10u);
  EXPECT_NEAR(p->points()[0].x, 0.5f, 1e-6f);
  EXPECT_NEAR(p->points()[0].y, 0.0f, 1e-6f);
  EXPECT_NEAR(p->points()[1].x, 0.6322517f, 1e-6f);
  EXPECT_NEAR(p->points()[1].y, 0.3179712f, 1e-6f);
  for (std::size_t k = 0; k < 10; ++k) {
    const float dx = p->points()[k].x - 0.5f, dy = p->points()[k].y - 0.5f;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), k % 2 == 0 ? 0.5f : 0.225f, 1e-6f);
  }
}

TEST(ShapePaths, HeartOuterControlsReachFivePercentOutside) {
  const auto p = paths::shape(ShapeKind::heart, {0, 0, 200, 100}, 0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->points()[0], (PathPoint{100, 95}));
  EXPECT_EQ(p->verbs().size(), 6u);  // move, four cubics, close
  // The bounds pass the left and right sides by 0.05 × 200 = 10, so code that sizes a buffer from
  // the rectangle alone would be too narrow for these bounds. The top stays at 0 and the lowest
  // point is the start, at 0.95 of the height.
  const PathBounds b = *p->bounds();
  EXPECT_FLOAT_EQ(b.left, -10);
  EXPECT_FLOAT_EQ(b.right, 210);
  EXPECT_FLOAT_EQ(b.top, 0);
  EXPECT_FLOAT_EQ(b.bottom, 95);
}

TEST(ShapePaths, NegativeSizeGivesTheNormalisedOutline) {
  // The loop relies on the kinds being numbered from 0 without gaps and on cross being the last; a
  // kind added after it would not be covered here.
  for (int k = 0; k <= static_cast<int>(ShapeKind::cross); ++k) {
    const auto kind = static_cast<ShapeKind>(k);
    SCOPED_TRACE(k);
    // Width -100 from x = 110 and height -50 from y = 70 span 10 to 110 and 20 to 70, the same box
    // as the plain rectangle. Whole paths are compared, so the flipped one must also keep the same
    // start and direction instead of being mirrored.
    const auto flipped = paths::shape(kind, {110, 70, -100, -50}, 8);
    const auto plain = paths::shape(kind, {10, 20, 100, 50}, 8);
    ASSERT_TRUE(flipped && plain);
    EXPECT_EQ(*flipped, *plain);
  }
}

TEST(ShapePaths, DegenerateAndBadRectangles) {
  // Zero width still gives a 0.01-pixel outline.
  for (ShapeKind kind : {ShapeKind::rectangle, ShapeKind::ellipse}) {
    const auto p = paths::shape(kind, {5, 5, 0, 10}, 0);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->bounds()->width(), 0.01f, 1e-6f);
  }
  // A non-finite coordinate gives no path for every kind, never a partial outline.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (int k = 0; k <= static_cast<int>(ShapeKind::cross); ++k) {
    SCOPED_TRACE(k);
    const auto kind = static_cast<ShapeKind>(k);
    EXPECT_FALSE(paths::shape(kind, {nan, 0, 10, 10}, 2));
    EXPECT_FALSE(paths::shape(kind, {0, 0, 10, inf}, 2));
  }
  // A rectangle whose size does not fit in a float is not valid.
  const float big = std::numeric_limits<float>::max();
  EXPECT_FALSE(paths::shape(ShapeKind::rectangle, {0, 0, big, 10}, 0));
  EXPECT_FALSE(paths::shape(ShapeKind::ellipse, {0, 0, 10, big}, 0));
  // A NaN width keeps the left edge and floors the size.
  const auto p = paths::shape(ShapeKind::rectangle, {4, 0, nan, 10}, 0);
  // A NaN size is treated differently from a NaN origin: the origin cannot be replaced and gives
  // no path, while the size falls back to the minimum.
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bounds()->left, 4);
}

TEST(RoundedRect, RadiusRules) {
  // Radius 0 and negative radii give the plain rectangle.
  for (float r : {0.0f, -5.0f}) {
    const auto p = paths::shape(ShapeKind::rounded_rectangle, {0, 0, 40, 20}, r);
    ASSERT_TRUE(p);
    // Without a radius there must be no corner curves at all, just the four vertices, not curves
    // of zero length.
    expect_polygon(*p, {{0, 0}, {40, 0}, {40, 20}, {0, 20}});
  }
  // A radius above half the smaller side is clamped: a stadium with straight top and bottom.
  const auto s = paths::rounded_rect({0, 0, 40, 20}, 100);
  ASSERT_TRUE(s);
  // A move, four sides, four corner curves and the close make ten verbs. The count stays at ten
  // here even though the clamp to 20 / 2 = 10 shrinks the left and right sides to nothing.
  ASSERT_EQ(s->verbs().size(), 10u);
  EXPECT_EQ(s->points()[0], (PathPoint{10, 0}));
  EXPECT_EQ(s->points()[1], (PathPoint{30, 0}));
  EXPECT_EQ(s->points()[4], (PathPoint{40, 10}));  // end of the first corner
  EXPECT_EQ(s->points()[5], (PathPoint{40, 10}));  // no straight right side
  // Clockwise from the start of the top edge; the corner controls sit at kappa.
  const auto r = paths::rounded_rect({0, 0, 100, 50}, 10);
  ASSERT_TRUE(r);
  // The first corner starts at (90, 0) and its control lies 0.5522848 × 10 further along the top
  // edge, the usual factor for a quarter circle drawn as a cubic.
  EXPECT_NEAR(r->points()[2].x, 90 + 5.522848f, 1e-4f);
  EXPECT_EQ(r->points()[2].y, 0);
  // Pushing adds one contour to the caller's path; a bad rectangle adds nothing.
  Path builder;
  paths::push_rounded_rect(builder, {0, 0, 10, 10}, 2);
  paths::push_rounded_rect(builder, {std::numeric_limits<float>::infinity(), 0, 10, 10}, 2);
  paths::push_rounded_rect(builder, {20, 0, 10, 10}, 0);
  // The infinite rectangle in the middle is skipped without disturbing the contour before it or
  // blocking the one after it.
  EXPECT_EQ(builder.subpath_count(), 2u);
}

// With the centre at (30, 30) and radii 20 and 10, the outline is a move and four cubics. Each
// cubic adds three points, so the quarter ends are points 3, 6 and 9. With y pointing down, going
// from the right to the bottom is clockwise.
TEST(Oval, StartsRightAndRunsClockwise) {
  const auto p = paths::oval({10, 20, 40, 20});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->points()[0], (PathPoint{50, 30}));
  EXPECT_EQ(p->points()[3], (PathPoint{30, 40}));  // first quarter ends at the bottom
  EXPECT_EQ(p->points()[6], (PathPoint{10, 30}));
  EXPECT_EQ(p->points()[9], (PathPoint{30, 20}));
  EXPECT_EQ(*p->bounds(), (PathBounds{10, 20, 50, 40}));
}

TEST(Polygon, EmptyAndNonFinite) {
  EXPECT_FALSE(paths::polygon({}));
  // One bad vertex rejects the polygon as a whole. The path builder by itself would drop only that
  // point and leave a different shape from the one asked for.
  const std::vector<Point> bad{{0, 0}, {std::numeric_limits<float>::quiet_NaN(), 1}, {2, 2}};
  EXPECT_FALSE(paths::polygon(bad));
  const std::vector<Point> tri{{0, 0}, {4, 0}, {0, 4}};
  const auto p = paths::polygon(tri);
  ASSERT_TRUE(p);
  expect_polygon(*p, {{0, 0}, {4, 0}, {0, 4}});
}

TEST(CalloutPaths, PuffRadiiFollowTheFixedJitter) {
  // Radii of the ten puffs as shares of the shorter side, 100 here. They are written out so that a
  // change to the jitter, which would alter the look of clouds, fails the test.
  const std::vector<float> factors{0.2673068f, 0.2219921f, 0.232208f,  0.2305524f, 0.2488769f,
                                   0.2524308f, 0.2570893f, 0.2607912f, 0.2279782f, 0.2492752f};
  const auto c = paths::callout(CalloutShape::cloud, {0, 0, 200, 100}, {}, 0.3f, 0);
  ASSERT_EQ(c.pieces.size(), 11u);
  EXPECT_FALSE(c.leader);
  // The body is the oval inset by 0.12 m.
  EXPECT_EQ(*c.pieces[0].bounds(), (PathBounds{12, 12, 188, 88}));
  for (std::size_t i = 0; i < 10; ++i) {
    const PathBounds b = *c.pieces[i + 1].bounds();
    const float r = factors[i] * 100;
    EXPECT_NEAR(b.width(), 2 * r, 1e-3f) << i;
    const float th = 0.3f + static_cast<float>(i) * 6.2831855f / 10.0f;
    // The puffs are 36° apart from a phase of 0.3 radians, each pulled in by 0.8 of its own
    // radius. For puff 0 the radius is 26.73, so its centre is at x = 100 + cos 0.3 × (100 -
    // 21.38), about 175.1, and y = 50 + sin 0.3 × (50 - 21.38), about 58.5.
    EXPECT_NEAR((b.left + b.right) / 2, 100 + std::cos(th) * (100 - 0.8f * r), 1e-3f) << i;
    EXPECT_NEAR((b.top + b.bottom) / 2, 50 + std::sin(th) * (50 - 0.8f * r), 1e-3f) << i;
  }
}

TEST(CalloutPaths, PieceCounts) {
  // Both of these tails end outside the 100 × 80 box, while the next one ends inside it. Most of
  // the shapes tested give an inside tail no piece; the arrow box still does.
  const std::vector<Point> two{{300, 300}, {-50, 40}};
  const std::vector<Point> in{{50, 50}};
  struct Case {
    CalloutShape shape;
    // The span only refers to the two vectors above, so they have to stay alive and unchanged
    // while the table is in use.
    std::span<const Point> tails;
    std::size_t pieces;
  };
  // A cloud is its body and ten puffs, 11 pieces. A thought callout adds three bubbles per tail,
  // the other filled shapes add one triangle per tail, and the underline has no filled piece, only
  // a leader.
  const std::vector<Case> cases{
      {CalloutShape::thought, two, 11 + 6}, {CalloutShape::cloud, in, 11},
      {CalloutShape::cloud, two, 13},       {CalloutShape::rounded_rectangle, in, 1},
      {CalloutShape::rectangle, two, 3},    {CalloutShape::ellipse, two, 3},
      {CalloutShape::pill, two, 3},         {CalloutShape::arrow_box, in, 2},
      {CalloutShape::underline, two, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shape));
    const auto out = paths::callout(c.shape, {0, 0, 100, 80}, c.tails, 0.3f, 6);
    EXPECT_EQ(out.pieces.size(), c.pieces);
    EXPECT_EQ(out.leader.has_value(), c.shape == CalloutShape::underline);
  }
}

TEST(CalloutPaths, TailTriangles) {
  // A tail to the right of a 100 × 80 box: half base 0.5 × 0.3 × 80 = 12 across the direction.
  const std::vector<Point> tail{{200, 40}};
  auto c = paths::callout(CalloutShape::rounded_rectangle, {0, 0, 100, 80}, tail, 0.3f, 5);
  ASSERT_EQ(c.pieces.size(), 2u);
  // The base passes through the centre of the box, (50, 40), at right angles to the direction of
  // the tail. The points run base, tip, base, so the tip is the middle one.
  expect_polygon(c.pieces[1], {{50, 52}, {200, 40}, {50, 28}});
  // arrow_box caps the base at 0.95 m, not 2.6 × 0.5 m.
  c = paths::callout(CalloutShape::arrow_box, {0, 0, 100, 80}, tail, 0.5f, 5);
  ASSERT_EQ(c.pieces.size(), 2u);
  // 2.6 × 0.5 = 1.3 exceeds the cap, so the half base is 0.5 × 0.95 × 80 = 38.
  expect_polygon(c.pieces[1], {{50, 40 + 38}, {200, 40}, {50, 40 - 38}});
  // A tail at the centre of an arrow box: a zero-area vertical segment through the centre,
  // half base 0.5 × 0.78 × 80.
  const std::vector<Point> centre{{50, 40}};
  c = paths::callout(CalloutShape::arrow_box, {0, 0, 100, 80}, centre, 0.3f, 5);
  ASSERT_EQ(c.pieces.size(), 2u);
  // The factor 0.78 is 2.6 × 0.3, below the cap this time. A tail at the centre has no direction,
  // so the base is placed as if the tail pointed along x, which avoids dividing by a zero length.
  expect_polygon(c.pieces[1], {{50, 40 + 31.2f}, {50, 40}, {50, 40 - 31.2f}}, 1e-4f);
  // A bad tail loses only its own piece.
  const std::vector<Point> mixed{{std::numeric_limits<float>::quiet_NaN(), 0}, {200, 40}};
  c = paths::callout(CalloutShape::ellipse, {0, 0, 100, 80}, mixed, 0.3f, 5);
  EXPECT_EQ(c.pieces.size(), 2u);
  // A bad rectangle loses the body but keeps nothing built from it either.
  c = paths::callout(CalloutShape::rectangle, {0, 0, std::numeric_limits<float>::infinity(), 80},
                     tail, 0.3f, 5);
  EXPECT_TRUE(c.pieces.empty());
}

TEST(CalloutPaths, ThoughtBubblesRunTowardsTheTail) {
  const std::vector<Point> tail{{150, 40}};
  const auto c = paths::callout(CalloutShape::thought, {0, 0, 100, 80}, tail, 0.3f, 0);
  ASSERT_EQ(c.pieces.size(), 14u);
  // Shares of the way from the centre (50, 40) to the tail tip, 100 away: the bubbles sit at x =
  // 112.5, 130 and 146. The radii below are shares of the shorter side, 80, and shrink towards the
  // tip: 12.8, 8.8 and 5.6.
  const float along[] = {0.625f, 0.8f, 0.96f};
  const float radius[] = {0.16f, 0.11f, 0.07f};
  for (int i = 0; i < 3; ++i) {
    const PathBounds b = *c.pieces[11 + i].bounds();
    EXPECT_NEAR((b.left + b.right) / 2, 50 + along[i] * 100, 1e-4f);
    EXPECT_NEAR((b.top + b.bottom) / 2, 40, 1e-4f);
    EXPECT_NEAR(b.width(), 2 * radius[i] * 80, 1e-4f);
  }
}

TEST(CalloutPaths, UnderlineLeaders) {
  const std::vector<Point> tails{{-20, 120}, {130, -10}};
  const auto c = paths::callout(CalloutShape::underline, {0, 0, 100, 80}, tails, 0.3f, 0);
  EXPECT_TRUE(c.pieces.empty());
  ASSERT_TRUE(c.leader);
  EXPECT_EQ(c.leader->subpath_count(), 2u);
  // The leader is meant to be stroked, so its sub-paths stay open; a close would draw an extra
  // edge back to the tail.
  EXPECT_EQ(std::count(c.leader->verbs().begin(), c.leader->verbs().end(), PathVerb::close), 0);
  // Each sub-path runs from the tail to the bottom corner on its side and then along the whole
  // bottom edge. The tail at x = -20 therefore meets (0, 80) first, and the one at x = 130 meets
  // (100, 80) first.
  expect_points(*c.leader, {{-20, 120}, {0, 80}, {100, 80}, {130, -10}, {100, 80}, {0, 80}});
  EXPECT_FALSE(paths::callout(CalloutShape::underline, {0, 0, 100, 80}, {}, 0.3f, 0).leader);
}

TEST(StepBadge, Outlines) {
  const auto pin = paths::step_badge(StepShape::pin, {100, 80}, 40);
  ASSERT_TRUE(pin);
  ASSERT_EQ(pin->subpath_count(), 2u);
  const auto p = pts(*pin);
  // Oval (13 points), then the triangle with its tip down-left at (74, 106).
  ASSERT_EQ(p.size(), 16u);
  // The tip is 1.3 times the radius of 20 away on each axis, 26 left and 26 down. The base ends
  // lie 14 from the centre along the other diagonal, and 14 / √2 = 9.8995, so the base stays
  // inside the oval and the two contours overlap.
  EXPECT_NEAR(p[14].x, 74, 1e-4f);
  EXPECT_NEAR(p[14].y, 106, 1e-4f);
  EXPECT_NEAR(p[13].x, 100 + 9.899496f, 1e-4f);
  EXPECT_NEAR(p[15].y, 80 - 9.899496f, 1e-4f);

  const auto d = paths::step_badge(StepShape::diamond, {100, 80}, 40);
  ASSERT_TRUE(d);
  // The diamond reaches 0.6 of the size, 24, from its centre, further than the 20 of the square
  // below.
  expect_polygon(*d, {{100, 56}, {124, 80}, {100, 104}, {76, 80}}, 1e-4f);
  const auto sq = paths::step_badge(StepShape::square, {100, 80}, 40);
  ASSERT_TRUE(sq);
  EXPECT_EQ(*sq->bounds(), (PathBounds{80, 60, 120, 100}));
  const auto rs = paths::step_badge(StepShape::rounded_square, {100, 80}, 40);
  ASSERT_TRUE(rs);
  EXPECT_NEAR(rs->points()[0].x, 80 + 8.8f, 1e-4f);  // radius 0.22 S
  EXPECT_FALSE(
      paths::step_badge(StepShape::circle, {std::numeric_limits<float>::quiet_NaN(), 0}, 4));
}

TEST(MaskShape, RoundedRadiusIsClampedToFourToForty) {
  const auto small = paths::mask_shape(AreaShape::rounded_rectangle, {0, 0, 20, 20});
  ASSERT_TRUE(small);
  // The box starts at x = 0, so the x of the first point, where the top edge begins after the
  // corner, is the radius itself. That makes it enough to read the lower and the upper limit here.
  EXPECT_FLOAT_EQ(small->points()[0].x, 4);
  const auto large = paths::mask_shape(AreaShape::rounded_rectangle, {0, 0, 1000, 600});
  ASSERT_TRUE(large);
  EXPECT_FLOAT_EQ(large->points()[0].x, 40);
  const auto flipped = paths::mask_shape(AreaShape::ellipse, {100, 60, -100, -60});
  ASSERT_TRUE(flipped);
  EXPECT_EQ(*flipped->bounds(), (PathBounds{0, 0, 100, 60}));
}

// ---- arrows ----

ArrowObj make_arrow(Point a, Point b, float width, ArrowHead start, ArrowHead end,
                    ArrowStyle style = ArrowStyle::uniform, float head_scale = 1.0f) {
  // The control point is not set here, which gives a straight arrow; the curved case sets it on
  // the returned object.
  ArrowObj o;
  o.start = a;
  o.end = b;
  o.stroke = Stroke{Color{0, 0, 0, 255}, width, DashStyle::solid};
  o.start_head = start;
  o.end_head = end;
  o.head_scale = head_scale;
  o.style = style;
  return o;
}

float dist(PathPoint a, PathPoint b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

TEST(ArrowPaths, StraightArrowWithEndHead) {
  const auto a =
      paths::arrow(make_arrow({100, 200}, {300, 120}, 4, ArrowHead::none, ArrowHead::arrow), 0);
  ASSERT_TRUE(a.body_stroke && a.heads_fill);
  EXPECT_FALSE(a.body_fill);
  EXPECT_FALSE(a.heads_stroke);
  // The expected points are built from the unit vector of the arrow's direction. The expected head
  // lengths in these tests all fit L = 4 + width × head_scale, here 4 + 4 × 1 = 8.
  const float len = std::hypot(200.0f, 80.0f);
  const PathPoint u{200 / len, -80 / len};
  // L = 8: tip at the end, base 8 back and 8 wide.
  const auto head = pts(*a.heads_fill);
  ASSERT_EQ(head.size(), 3u);
  EXPECT_EQ(head[0], (PathPoint{300, 120}));
  EXPECT_NEAR(dist(head[1], head[2]), 8, 1e-4f);
  const PathPoint mid{(head[1].x + head[2].x) / 2, (head[1].y + head[2].y) / 2};
  EXPECT_NEAR(mid.x, 300 - 8 * u.x, 1e-4f);
  EXPECT_NEAR(mid.y, 120 - 8 * u.y, 1e-4f);
  // The shaft stops 0.8 L = 6.4 before the tip.
  const auto shaft = pts(*a.body_stroke);
  ASSERT_EQ(shaft.size(), 2u);
  // An end without a head is not shortened, so the shaft starts exactly at the arrow's start.
  EXPECT_EQ(shaft[0], (PathPoint{100, 200}));
  // The head's base is 8 back from the tip but the shaft ends only 6.4 back, so the two overlap by
  // 1.6 and no gap can show between them.
  EXPECT_NEAR(shaft[1].x, 300 - 6.4f * u.x, 1e-3f);
  EXPECT_NEAR(shaft[1].y, 120 - 6.4f * u.y, 1e-3f);
}

TEST(ArrowPaths, HeadKindTable) {
  // A horizontal arrow 100 long, width 2, head_scale 3: L = 10.
  struct Case {
    ArrowHead head;
    float inset;
    bool filled;
    PathBounds bounds;
  };
  // The inset is how far the shaft stops before the end point. Arrow and swept heads have their
  // tip there, whereas circle, square and diamond are centred on it and so reach past x = 100.
  // Open and bar heads have no filled area to hide the shaft's end, so their inset is 0.
  const std::vector<Case> cases{
      {ArrowHead::arrow, 8.0f, true, {90, -5, 100, 5}},
      {ArrowHead::swept, 5.5f, true, {90, -5.25f, 100, 5.25f}},
      {ArrowHead::open, 0.0f, false, {90, -5, 100, 5}},
      {ArrowHead::bar, 0.0f, false, {100, -5, 100, 5}},
      {ArrowHead::circle, 3.0f, true, {96, -4, 104, 4}},
      {ArrowHead::square, 3.0f, true, {96.2f, -3.8f, 103.8f, 3.8f}},
      {ArrowHead::diamond, 3.0f, true, {95, -3.5f, 105, 3.5f}},
      {ArrowHead::none, 0.0f, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.head));
    const auto a = paths::arrow(
        make_arrow({0, 0}, {100, 0}, 2, ArrowHead::none, c.head, ArrowStyle::uniform, 3), 0);
    ASSERT_TRUE(a.body_stroke);
    EXPECT_NEAR(a.body_stroke->points().back().x, 100 - c.inset, 1e-4f);
    const bool any = c.head != ArrowHead::none;
    EXPECT_EQ(a.heads_fill.has_value(), any && c.filled);
    EXPECT_EQ(a.heads_stroke.has_value(), any && !c.filled);
    const auto& group = c.filled ? a.heads_fill : a.heads_stroke;
    // This has to come before the bounds are read: for no head the chosen group is an empty
    // optional.
    if (!any) continue;
    const PathBounds b = *group->bounds();
    EXPECT_NEAR(b.left, c.bounds.left, 1e-4f);
    EXPECT_NEAR(b.top, c.bounds.top, 1e-4f);
    EXPECT_NEAR(b.right, c.bounds.right, 1e-4f);
    EXPECT_NEAR(b.bottom, c.bounds.bottom, 1e-4f);
    // Open heads stay open; filled polygons are closed.
    const bool closed =
        std::count(group->verbs().begin(), group->verbs().end(), PathVerb::close) > 0;
    EXPECT_EQ(closed, c.filled);
  }
  // The swept head is notched at 0.62 L.
  const auto s = paths::arrow(
      make_arrow({0, 0}, {100, 0}, 2, ArrowHead::none, ArrowHead::swept, ArrowStyle::uniform, 3),
      0);
  // Point 2 is the notch, at 100 - 6.2 = 93.8. The swept shaft ends at 94.5, just past the notch,
  // so the notch does not open a gap. Changing either factor alone can break that.
  EXPECT_NEAR(s.heads_fill->points()[2].x, 93.8f, 1e-4f);
  EXPECT_NEAR(s.heads_fill->points()[2].y, 0, 1e-4f);
}

TEST(ArrowPaths, StartHeadComesFirstAndPointsBackwards) {
  const auto a =
      paths::arrow(make_arrow({0, 0}, {100, 0}, 2, ArrowHead::arrow, ArrowHead::circle), 0);
  ASSERT_TRUE(a.heads_fill);
  ASSERT_EQ(a.heads_fill->subpath_count(), 2u);
  const auto p = pts(*a.heads_fill);
  EXPECT_EQ(p[0], (PathPoint{0, 0}));
  // The head at the start has its tip on the start point and its base inside the arrow, at x = 6.
  // The triangle takes points 0 to 2, so point 4 already belongs to the circle.
  EXPECT_FLOAT_EQ(p[1].x, 6);  // L = 6, pointing out of the start towards -x
  EXPECT_GT(p[4].x, 90);       // then the circle at the end
}

TEST(ArrowPaths, ShortAndDegenerateArrows) {
  // 10 pixels with two arrow heads: each inset capped at 4.5, leaving a 1-pixel shaft.
  auto a = paths::arrow(make_arrow({0, 0}, {10, 0}, 4, ArrowHead::arrow, ArrowHead::arrow), 0);
  ASSERT_TRUE(a.body_stroke);
  // At this width an arrow head would pull the shaft back by 6.4 at both ends, more than the 10
  // available, and the shaft would run backwards. The cap is 0.45 of the length, 4.5.
  expect_points(*a.body_stroke, {{4.5f, 0}, {5.5f, 0}});
  // Start equals end: a zero-length shaft and both heads along +x.
  a = paths::arrow(make_arrow({50, 50}, {50, 50}, 4, ArrowHead::arrow, ArrowHead::arrow), 0);
  ASSERT_TRUE(a.body_stroke && a.heads_fill);
  // With no length there is no direction to normalise, so +x is used instead. Both tips are at x =
  // 50 and both bases 8 back, at 42; the start head does not turn round as it does on a longer
  // arrow.
  expect_points(*a.body_stroke, {{50, 50}, {50, 50}});
  const auto h = pts(*a.heads_fill);
  ASSERT_EQ(h.size(), 6u);
  EXPECT_FLOAT_EQ(h[1].x, 42);
  EXPECT_FLOAT_EQ(h[4].x, 42);
  // A curved arrow whose control equals its start: the start head points along +x, the end
  // head along the curve's end tangent.
  ArrowObj c = make_arrow({0, 0}, {100, 100}, 4, ArrowHead::arrow, ArrowHead::arrow);
  // A control point on the start makes the tangent there zero while the one at the end still runs
  // along the diagonal. The start head therefore falls back to +x, with its base at x = -8 and
  // corners 4 to either side.
  c.control = Point{0, 0};
  a = paths::arrow(c, 0);
  ASSERT_TRUE(a.heads_fill && a.body_stroke);
  EXPECT_FLOAT_EQ(a.heads_fill->points()[1].x, -8);
  EXPECT_FLOAT_EQ(a.heads_fill->points()[1].y, 4);
  // Eight back along the diagonal and four across it: 100 - 12 / √2, about 91.5.
  EXPECT_NEAR(a.heads_fill->points()[4].x, 100 - 8 / std::sqrt(2.0f) - 4 / std::sqrt(2.0f), 1e-4f);
  EXPECT_GT(a.body_stroke->points().size(), 20u) << "the shaft follows the sampled curve";
  // head_scale below 1 acts as 1.
  const auto half = paths::arrow(
      make_arrow({0, 0}, {100, 0}, 4, ArrowHead::arrow, ArrowHead::bar, ArrowStyle::uniform, 0.5f),
      0);
  const auto one = paths::arrow(
      make_arrow({0, 0}, {100, 0}, 4, ArrowHead::arrow, ArrowHead::bar, ArrowStyle::uniform, 1), 0);
  EXPECT_EQ(*half.heads_fill, *one.heads_fill);
  EXPECT_EQ(*half.heads_stroke, *one.heads_stroke);
  EXPECT_EQ(*half.body_stroke, *one.body_stroke);
  // A bar on a 10-pixel line: half length max(0.5 × 14, 15) = 15.
  a = paths::arrow(make_arrow({0, 0}, {100, 0}, 10, ArrowHead::none, ArrowHead::bar), 0);
  ASSERT_TRUE(a.heads_stroke);
  expect_points(*a.heads_stroke, {{100, 15}, {100, -15}});
  // Non-finite ends give no shaft and no heads, never a partial outline.
  a = paths::arrow(make_arrow({std::numeric_limits<float>::quiet_NaN(), 0}, {10, 0}, 4,
                              ArrowHead::arrow, ArrowHead::arrow),
                   0);
  EXPECT_FALSE(a.body_stroke || a.heads_fill || a.heads_stroke || a.body_fill);
}

TEST(ArrowPaths, TaperedShaftWidensFromThreeTenthsToFullWidth) {
  const auto a = paths::arrow(
      make_arrow({0, 0}, {100, 0}, 10, ArrowHead::none, ArrowHead::none, ArrowStyle::tapered), 0);
  EXPECT_FALSE(a.body_stroke);
  ASSERT_TRUE(a.body_fill);
  // The width grows from 0.3 × 10 = 3 to 10, so the half widths are 1.5 and 5. A stroke has one
  // width along its length, which is why this style gives a fill and no stroked body.
  expect_polygon(*a.body_fill, {{0, 1.5f}, {100, 5}, {100, -5}, {0, -1.5f}});
}

TEST(ArrowPaths, SketchResamplesWithARepeatableWobble) {
  const auto short_arrow = paths::arrow(
      make_arrow({0, 0}, {20, 0}, 2, ArrowHead::none, ArrowHead::none, ArrowStyle::sketch), 7);
  ASSERT_TRUE(short_arrow.body_stroke);
  EXPECT_EQ(short_arrow.body_stroke->points().size(), 5u);
  const auto long_arrow = paths::arrow(
      make_arrow({0, 0}, {3000, 0}, 2, ArrowHead::none, ArrowHead::none, ArrowStyle::sketch), 7);
  // At the usual step of 6 this line would need 500 steps; the limit is 400, which bounds the work
  // for very long arrows.
  EXPECT_EQ(long_arrow.body_stroke->points().size(), 401u);

  const std::vector<Point> line{{0, 0}, {60, 0}, {60, 60}};
  const auto a = paths::sketch_points(line, 3, 11);
  // The same points and seed must give the same wobble, otherwise a sketched arrow would change
  // shape each time it is redrawn.
  EXPECT_EQ(a, paths::sketch_points(line, 3, 11));
  EXPECT_NE(a, paths::sketch_points(line, 3, 12));
  ASSERT_EQ(a.size(), 21u);  // 120 / 6 = 20 steps
  EXPECT_EQ(a.front(), (Point{0, 0}));
  EXPECT_NEAR(a.back().x, 60, 1e-4f);
  EXPECT_NEAR(a.back().y, 60, 1e-4f);
  float most = 0;
  for (const Point& p : a) {
    // The line has a horizontal leg on y = 0 and a vertical one on x = 60, so the smaller of the
    // two distances is taken as the point's offset.
    const float off = std::fmin(std::fabs(p.y), std::fabs(p.x - 60));
    most = std::max(most, off);
    EXPECT_LE(off, 3.0f + 1e-4f);
  }
  EXPECT_GT(most, 0.1f) << "the wobble moves points off the line";
  // Sample 3 of 20: the wobble formula at h = 18, on the first segment (normal (0, 1)).
  const float phi = 11 * 0.37f;
  const float mu = 18.0f / 40;
  // The weights 0.5, 0.3 and 0.2 add up to 1, so this sample can move by at most 3 × 0.75 = 2.25.
  // Here phi = 4.07 and mu = 0.45 give about -0.39, applied along the normal, so x stays at 18.
  const float wob = (0.5f * std::sin(2.1f * mu + phi) + 0.3f * std::sin(4.7f * mu + 1.3f * phi) +
                     0.2f * std::sin(9.3f * mu + 2.1f * phi)) *
                    3 * 0.75f;
  EXPECT_NEAR(a[3].x, 18, 1e-4f);
  EXPECT_NEAR(a[3].y, wob, 1e-4f);
  EXPECT_TRUE(paths::sketch_points({}, 3, 1).empty());
}

// ---- strokes and polylines ----

TEST(StrokePaths, DotLineAndCurve) {
  EXPECT_FALSE(paths::stroke({}));
  const std::vector<Point> one{{5, 5}};
  auto p = paths::stroke(one);
  ASSERT_TRUE(p);
  // The tiny second point gives the path a length, so a single click drawn with round caps shows
  // as a dot.
  expect_points(*p, {{5, 5}, {5.01f, 5.01f}});
  const std::vector<Point> two{{0, 0}, {10, 0}};
  p = paths::stroke(two);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->verbs()[1], PathVerb::line);
  const std::vector<Point> four{{0, 0}, {12, 0}, {12, 12}, {0, 12}};
  p = paths::stroke(four);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->verbs().size(), 4u);
  EXPECT_EQ(std::count(p->verbs().begin(), p->verbs().end(), PathVerb::cubic), 3);
  const auto q = pts(*p);
  // The curve passes through every point; end controls use the repeated end points.
  EXPECT_EQ(q[3], (PathPoint{12, 0}));
  EXPECT_EQ(q[6], (PathPoint{12, 12}));
  EXPECT_EQ(q[9], (PathPoint{0, 12}));
  // Each control is a sixth of the vector between the neighbouring points away from its own point.
  // The first uses its own point as the missing neighbour: (12 - 0) / 6 = 2. The second is (12, 0)
  // - (12, 12) / 6 = (10, -2).
  EXPECT_EQ(q[1], (PathPoint{2, 0}));
  EXPECT_EQ(q[2], (PathPoint{10, -2}));
  EXPECT_EQ(q[8], (PathPoint{2, 12}));
}

TEST(StrokePaths, PolylineAndTrim) {
  EXPECT_FALSE(paths::polyline({}));
  const std::vector<Point> one{{5, 5}};
  auto p = paths::polyline(one);
  ASSERT_TRUE(p);
  expect_points(*p, {{5, 5}, {5.01f, 5}});

  const std::vector<Point> line{{0, 0}, {10, 0}, {10, 10}};
  EXPECT_EQ(paths::trim_start(line, 0), line);
  EXPECT_EQ(paths::trim_start(line, -3), line);
  EXPECT_EQ(paths::trim_start(line, 4), (std::vector<Point>{{4, 0}, {10, 0}, {10, 10}}));
  // The first segment uses up 10 of the 15, and the remaining 5 are cut from the second, so the
  // corner itself is gone.
  EXPECT_EQ(paths::trim_start(line, 15), (std::vector<Point>{{10, 5}, {10, 10}}));
  // The line is only 20 long. Trimming more than that leaves the last point rather than an empty
  // list.
  EXPECT_EQ(paths::trim_start(line, 25), (std::vector<Point>{{10, 10}}));
  EXPECT_TRUE(paths::trim_start({}, 2).empty());
}

TEST(DashArray, PatternTable) {
  using V = std::vector<float>;
  EXPECT_FALSE(paths::dash_array(DashStyle::solid, 4));
  EXPECT_EQ(paths::dash_array(DashStyle::dash, 4), (V{12, 8}));
  // The on-length of 0.01 is almost nothing: round caps turn it into a dot as wide as the line.
  // With butt caps the dots would all but vanish.
  EXPECT_EQ(paths::dash_array(DashStyle::dot, 4), (V{0.01f, 8}));
  EXPECT_EQ(paths::dash_array(DashStyle::dash_dot, 4), (V{12, 6, 0.01f, 6}));
  EXPECT_EQ(paths::dash_array(DashStyle::long_dash, 4), (V{24, 10}));
  // Never below the pattern of a 1-pixel line, and always finite.
  EXPECT_EQ(paths::dash_array(DashStyle::dash, 0.5f), (V{3, 2}));
  EXPECT_EQ(paths::dash_array(DashStyle::dash, std::numeric_limits<float>::quiet_NaN()), (V{3, 2}));
  // An infinite width has to be limited before it is multiplied, since infinite dash lengths are
  // of no use to the code that draws them.
  const auto wild = paths::dash_array(DashStyle::long_dash, std::numeric_limits<float>::infinity());
  ASSERT_TRUE(wild);
  for (float v : *wild) EXPECT_TRUE(std::isfinite(v));
}

// ---- paints ----

TEST(Shader, SolidColourWithOpacity) {
  const auto s = paths::to_shader(paint::Solid{Color{255, 0, 51, 255}}, {}, 0.5f);
  const auto* solid = std::get_if<paths::SolidShader>(&s);
  ASSERT_TRUE(solid);
  // The combined alpha is rounded to a whole step of 255 before it becomes a fraction, so half
  // opacity gives 128 / 255 and not exactly 0.5.
  EXPECT_DOUBLE_EQ(solid->color.a, 128 / 255.0);  // round(127.5)
  EXPECT_DOUBLE_EQ(solid->color.r, 1.0);
  EXPECT_DOUBLE_EQ(solid->color.b, 0.2);
  for (float o : {-1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const auto t = paths::to_shader(paint::Solid{Color{0, 0, 0, 255}}, {}, o);
    EXPECT_EQ(std::get<paths::SolidShader>(t).color.a, 0.0);
  }
  // Opacity above 1 acts as 1, so the colour's own alpha of 200 comes through unchanged.
  const auto full = paths::to_shader(paint::Solid{Color{0, 0, 0, 200}}, {}, 7);
  EXPECT_DOUBLE_EQ(std::get<paths::SolidShader>(full).color.a, 200 / 255.0);
}

TEST(Shader, LinearGradientSpansTheRectangleAlongItsAngle) {
  const std::vector<GradientStop> stops{{0, Color{255, 0, 0, 255}}, {1, Color{0, 0, 255, 255}}};
  auto s = paths::to_shader(paint::Linear{stops, 45}, {0, 0, 100, 50}, 1);
  auto* lin = std::get_if<paths::LinearShader>(&s);
  ASSERT_TRUE(lin);
  // Half of 100 × cos 45° + 50 × sin 45°, about 53.03, measured from the centre (50, 25). That is
  // the length at which the box's opposite corners fall exactly on the first and the last stop.
  const float a = (70.71068f + 35.35534f) / 2;
  EXPECT_NEAR(dist(lin->start, {50, 25}), a, 1e-3f);
  EXPECT_NEAR(dist(lin->end, {50, 25}), a, 1e-3f);
  EXPECT_GT(lin->end.x, lin->start.x);
  EXPECT_GT(lin->end.y, lin->start.y);
  s = paths::to_shader(paint::Linear{stops, 0}, {10, 20, 100, 50}, 1);
  // The pointer is fetched again after each assignment because the variant may now hold another
  // kind of shader; get_if then gives null and the assertion stops the test.
  lin = std::get_if<paths::LinearShader>(&s);
  ASSERT_TRUE(lin);
  EXPECT_NEAR(lin->start.x, 10, 1e-4f);
  EXPECT_NEAR(lin->end.x, 110, 1e-4f);
  s = paths::to_shader(paint::Linear{stops, 90}, {10, 20, 100, 50}, 1);
  lin = std::get_if<paths::LinearShader>(&s);
  ASSERT_TRUE(lin);
  EXPECT_NEAR(lin->start.y, 20, 1e-4f);
  EXPECT_NEAR(lin->end.y, 70, 1e-4f);
  // Stop positions are clamped and a non-finite one becomes 0; opacity reaches every stop.
  const std::vector<GradientStop> odd{{-2, Color{0, 0, 0, 255}},
                                      {std::numeric_limits<float>::quiet_NaN(), Color{}},
                                      {3, Color{0, 0, 0, 255}}};
  s = paths::to_shader(paint::Radial{odd}, {0, 0, 10, 10}, 0.5f);
  const auto* rad = std::get_if<paths::RadialShader>(&s);
  ASSERT_TRUE(rad);
  ASSERT_EQ(rad->stops.size(), 3u);
  EXPECT_EQ(rad->stops[0].offset, 0.0);
  EXPECT_EQ(rad->stops[1].offset, 0.0);
  EXPECT_EQ(rad->stops[2].offset, 1.0);
  EXPECT_DOUBLE_EQ(rad->stops[2].color.a, 128 / 255.0);
}

TEST(Shader, DegenerateGradientsBecomeSolid) {
  const Color red{255, 0, 0, 255};
  // The first stop is placed at 0.3 rather than 0 so that the fallback must pick the first stop
  // itself, whatever its position.
  const std::vector<GradientStop> stops{{0.3f, red}, {1, Color{0, 0, 255, 255}}};
  struct Case {
    Paint paint;
    Rect rect;
    paths::ShaderColor want;
  };
  // There are three ways to a solid colour: no stops gives opaque black, one stop gives its own
  // colour, and a gradient line that is too short or not finite gives the first stop's colour.
  const std::vector<Case> cases{
      {paint::Radial{{}}, {0, 0, 10, 10}, {0, 0, 0, 1}},
      {paint::Linear{{}, 30}, {0, 0, 10, 10}, {0, 0, 0, 1}},
      {paint::Radial{{{0.5f, red}}}, {0, 0, 10, 10}, {1, 0, 0, 1}},
      {paint::Linear{{{0.5f, red}}, 0}, {0, 0, 10, 10}, {1, 0, 0, 1}},
      // Coinciding end points: zero width along the gradient's direction.
      {paint::Linear{stops, 0}, {5, 5, 0, 40}, {1, 0, 0, 1}},
      {paint::Linear{stops, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 10, 10}, {1, 0, 0, 1}},
      {paint::Linear{stops, std::numeric_limits<float>::infinity()}, {0, 0, 10, 10}, {1, 0, 0, 1}},
      {paint::Radial{stops}, {std::numeric_limits<float>::infinity(), 0, 10, 10}, {1, 0, 0, 1}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto s = paths::to_shader(cases[i].paint, cases[i].rect, 1);
    const auto* solid = std::get_if<paths::SolidShader>(&s);
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid->color, cases[i].want);
  }
  // A zero-size radial gradient keeps a radius of at least 1.
  const auto s = paths::to_shader(paint::Radial{stops}, {5, 5, 0, 0}, 1);
  ASSERT_TRUE(std::holds_alternative<paths::RadialShader>(s));
  // Unlike a linear gradient across zero width, this one stays a gradient, because the minimum
  // radius still gives the stops a distance to spread over.
  EXPECT_EQ(std::get<paths::RadialShader>(s).radius, 1.0f);
}

}  // namespace
}  // namespace vx_core::render
