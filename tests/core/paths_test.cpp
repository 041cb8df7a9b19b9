#include <cmath>
#include <limits>

#include <cairo.h>
#include <gtest/gtest.h>

#include "core/render/path.hpp"

namespace vx_core::render {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Surface {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(s);
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
};

TEST(Path, DropsNonFinitePointsAndKeepsTheRest) {
  Path p;
  p.move_to(kNan, 1);
  p.line_to(1, 1);  // no current point: starts the sub-path
  p.line_to(kInf, 2);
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
  EXPECT_TRUE(a.transform(Transform::translate(10, 20) * Transform::scale(2, 3)));
  EXPECT_EQ(a.bounds(), (PathBounds{10, 20, 14, 26}));
  const Path before = a;
  Transform bad = Transform::identity();
  bad.xx = kNan;
  EXPECT_FALSE(a.transform(bad));
  EXPECT_EQ(a, before);
  // Results beyond the float range are clamped, never infinite.
  EXPECT_TRUE(a.transform(Transform::scale(1e300, 1)));
  EXPECT_TRUE(std::isfinite(a.bounds()->right));
}

TEST(Path, RefusesSingularMatricesBeforeCairoSeesThem) {
  Surface s;
  EXPECT_FALSE(set_cairo_matrix(s.cr, Transform::scale(0, 1)));
  EXPECT_FALSE(set_cairo_matrix(s.cr, Transform::scale(1e-20, 1e-20)));
  Transform nan = Transform::identity();
  nan.x0 = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(set_cairo_matrix(s.cr, nan));
  EXPECT_FALSE(apply_cairo_transform(s.cr, Transform::scale(1, 0)));
  EXPECT_EQ(cairo_status(s.cr), CAIRO_STATUS_SUCCESS);
  EXPECT_TRUE(apply_cairo_transform(s.cr, Transform::scale(2, 2)));
  cairo_matrix_t m;
  cairo_get_matrix(s.cr, &m);
  EXPECT_EQ(m.xx, 2.0);
}

TEST(Path, ReplayClampsHugeCoordinatesAndStillFillsTheVisiblePart) {
  Surface s;
  Path p;
  p.move_to(-3e30f, -3e30f);
  p.line_to(3e30f, -3e30f);
  p.line_to(3e30f, 3e30f);
  p.line_to(-3e30f, 3e30f);
  p.close();
  ASSERT_TRUE(set_cairo_matrix(s.cr, Transform::scale(1e6, 1e6)));
  p.replay(s.cr);
  cairo_set_source_rgb(s.cr, 1, 0, 0);
  cairo_fill(s.cr);
  EXPECT_EQ(cairo_status(s.cr), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(s.s);
  const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s.s));
  EXPECT_EQ(px[8 * 16 + 8], 0xffff0000u);
}

}  // namespace
}  // namespace vx_core::render
