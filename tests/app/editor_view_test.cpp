/*
 * Pins down the arithmetic between the editor's stored view and the screen. A CanvasView holds
 * zoom, pan and a pending-fit flag; resolve_fit and zoom_about change it, and transform_for turns
 * it into the scale and origin used to map points both ways. The expected numbers are worked out
 * by hand, so a change of margin, rounding or clamping shows up here.
 */
#include "app/editor/view.hpp"

#include <numbers>

#include <gtest/gtest.h>

namespace {

using vantelorix::canvas::CanvasView;
using vx_core::Point;
namespace canvas = vantelorix::canvas;

TEST(EditorView, FitResolvesOnlyWithRoom) {
  struct Case {
    float area_w, area_h;
    bool cap;
    bool resolved;
    float zoom;
  };
  // The fit takes 40 off each side length before dividing, so 1000 leaves 960. A width of 50
  // leaves 10, which is too little, while 51 leaves 11 and resolves.
  const Case cases[] = {
      {1000, 800, true, true, 1.0f},   // a small image stays at actual size
      {1000, 800, false, true, 4.8f},  // min(960 / 200, 760 / 100)
      {50, 800, false, false, 3.0f},   // too narrow: still pending
      {51, 800, false, true, 0.055f},  // 11 / 200
      {30, 20, false, false, 3.0f},    // pending, untouched
  };
  for (const Case& c : cases) {
    // The odd zoom and pan make an untouched view distinguishable from one that was reset.
    CanvasView v{3.0f, {12, -7}, true};
    EXPECT_EQ(canvas::resolve_fit(v, c.area_w, c.area_h, 200, 100, 1.0f, c.cap), c.resolved);
    EXPECT_NEAR(v.zoom, c.zoom, 1e-6f) << c.area_w;
    EXPECT_EQ(v.fit_pending, !c.resolved);
    if (c.resolved) {
      EXPECT_EQ(v.pan, (Point{0, 0}));
    }
  }
  // Huge images fit no lower than the smallest zoom.
  CanvasView v;
  // Width allows only 60 / 1,000,000 = 0.00006, far below the limit.
  ASSERT_TRUE(canvas::resolve_fit(v, 100, 100, 1'000'000, 10, 1.0f, true));
  EXPECT_EQ(v.zoom, canvas::kMinZoom);
}

TEST(EditorView, OriginFallsOnPhysicalPixelsAndTransformsInvert) {
  CanvasView v{1.5f, {0.3f, 0.1f}, false};
  const auto t = canvas::transform_for(v, {400.25f, 300.0f}, 101, 51, 2.0f);
  // Zoom counts physical pixels per image pixel; at 2 pixels per point, 1.5 becomes 0.75 points.
  EXPECT_FLOAT_EQ(t.scale, 0.75f);
  // (400.25 + 0.3 - 101 × 0.75 / 2) × 2 = 725.35 rounds to 725.
  EXPECT_FLOAT_EQ(t.origin.x, 362.5f);
  EXPECT_FLOAT_EQ(t.origin.y, 281.0f);  // (300.1 - 19.125) × 2 = 561.95 → 562
  const Point img{10.5f, 7.25f};
  const Point s = t.to_screen(img);
  EXPECT_FLOAT_EQ(s.x, 362.5f + 10.5f * 0.75f);
  const Point back = t.to_image(s);
  EXPECT_FLOAT_EQ(back.x, img.x);
  EXPECT_FLOAT_EQ(back.y, img.y);
  EXPECT_FLOAT_EQ(t.hit_tolerance(), 8.0f);
  EXPECT_FLOAT_EQ(t.screen_point(), 1.0f / 0.75f);
}

TEST(EditorView, ZoomAboutKeepsThePixelUnderThePointerAndClamps) {
  const Point centre{500, 400};
  const Point pointer{620, 330};
  struct Case {
    float zoom, factor, expected;
  };
  // The last two cases hit the limits: 0.03 × 0.1 = 0.003 is raised to 0.02, and 20 × 4 = 80 is
  // cut to 32.
  const Case cases[] = {{1.0f, 1.25f, 1.25f}, {0.03f, 0.1f, 0.02f}, {20.0f, 4.0f, 32.0f}};
  for (const Case& c : cases) {
    CanvasView v{c.zoom, {33, -12}, false};
    const auto old_t = canvas::transform_for(v, centre, 640, 480, 1.0f);
    const auto before = old_t.to_image(pointer);
    canvas::zoom_about(v, c.factor, pointer, centre, 1.0f);
    EXPECT_FLOAT_EQ(v.zoom, c.expected);
    const auto t = canvas::transform_for(v, centre, 640, 480, 1.0f);
    const auto after = t.to_image(pointer);
    // Within the half physical pixel that rounding the origin moves it, before and after.
    const float slack = 0.5f / old_t.scale + 0.5f / t.scale + 1e-3f;
    // In the first case the slack is 0.5 / 1 + 0.5 / 1.25 + 0.001 = 0.901 image pixels.
    EXPECT_NEAR(after.x, before.x, slack);
    EXPECT_NEAR(after.y, before.y, slack);
  }
}

TEST(EditorView, RotatedRectTurnsOnlyRotatableKinds) {
  canvas::ViewTransform t{1.0f, 2.0f, {100, 50}};
  const std::array<Point, 4> corners = {Point{0, 0}, Point{20, 0}, Point{20, 10}, Point{0, 10}};
  vx_core::ShapeObj box;
  box.rect = {0, 0, 20, 10};
  vx_core::Object shape;
  shape.kind = box;
  shape.rotation = std::numbers::pi_v<float> / 2.0f;
  // A quarter turn (clockwise on screen) about (10, 5) sends the top-left corner to (15, -5).
  const auto turned = canvas::rotated_rect(corners, t, shape);
  // Corners turn in image space before they are mapped, so (15, -5) lands at (130, 40) with scale
  // 2 and origin (100, 50).
  EXPECT_NEAR(turned[0].x, 100 + 15 * 2, 1e-4f);
  EXPECT_NEAR(turned[0].y, 50 - 5 * 2, 1e-4f);
  // Blur areas never turn; their corners are only mapped.
  vx_core::BlurObj area;
  area.rect = {0, 0, 20, 10};
  vx_core::Object blur;
  blur.kind = area;
  blur.rotation = 1.0f;
  const auto mapped = canvas::rotated_rect(corners, t, blur);
  EXPECT_EQ(mapped[2], (Point{140, 70}));
}

}  // namespace
