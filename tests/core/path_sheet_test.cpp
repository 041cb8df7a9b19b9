// Draws every shape, arrow head, dash pattern, gradient and a few callouts and badges onto one
// sheet and checks coverage at chosen points: well inside, well outside, and at the features
// that tell the outlines apart. No whole-image comparison, so anti-aliasing details don't matter.

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/raster.hpp"
#include "core/render/paths.hpp"

namespace vx_core::render {
namespace {

constexpr float kCell = 48.0f;
constexpr float kBox = 40.0f;

void fill(cairo::Context& cr, const std::optional<Path>& path, const paths::Shader& shader) {
  if (!path) return;
  cr.new_path();
  path->replay(cr);
  paths::set_source(cr, shader);
  cr.fill();
}

void stroke(cairo::Context& cr, const std::optional<Path>& path, float width, cairo::LineCap cap,
            const std::optional<std::vector<float>>& dash = std::nullopt) {
  if (!path) return;
  cr.new_path();
  path->replay(cr);
  cr.set_source_rgba(0, 0, 0, 1);
  cr.set_line_width(width);
  cr.set_line_cap(cap);
  cr.set_line_join(cairo::LineJoin::round);
  std::vector<double> d;
  if (dash) d.assign(dash->begin(), dash->end());
  cr.set_dash(d, 0);
  cr.stroke();
}

const paths::Shader kBlack = paths::SolidShader{{0, 0, 0, 1}};

// Top-left of the 40 × 40 box in sheet cell (column, row).
Point box(int col, int row) {
  return {col * kCell + 4, row * kCell + 4};
}

Rect box_rect(int col, int row) {
  return {box(col, row).x, box(col, row).y, kBox, kBox};
}

ArrowObj arrow_at(int col, int row, ArrowHead head) {
  ArrowObj a;
  const float y = row * kCell + 24.5f;
  // Half-pixel positions put the tip at a pixel centre, where the probes below sample.
  a.start = {col * kCell + 4.5f, y};
  a.end = {col * kCell + 36.5f, y};
  a.stroke = Stroke{Color{0, 0, 0, 255}, 2, DashStyle::solid};
  a.head_scale = 3;  // L = 10
  a.end_head = head;
  return a;
}

const std::vector<DashStyle> kDashes{DashStyle::solid, DashStyle::dash, DashStyle::dot,
                                     DashStyle::dash_dot, DashStyle::long_dash};
constexpr int kDashRow = 2;
constexpr int kGradientRow = kDashRow + 5;
constexpr int kCalloutRow = kGradientRow + 1;

const Color kRed{255, 0, 0, 255};
const Color kBlue{0, 0, 255, 255};
const Color kGreen{0, 255, 0, 255};

class PathSheet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sheet_ = Pixmap::create(13 * static_cast<std::uint32_t>(kCell),
                            (kCalloutRow + 1) * static_cast<std::uint32_t>(kCell))
                 .value();
    ASSERT_TRUE(sheet_->draw(draw_sheet));
  }
  static void TearDownTestSuite() { sheet_.reset(); }

  static void draw_sheet(cairo::Context& cr) {
    for (int k = 0; k <= static_cast<int>(ShapeKind::cross); ++k) {
      fill(cr, paths::shape(static_cast<ShapeKind>(k), box_rect(k, 0), 10), kBlack);
    }
    for (int h = 0; h <= static_cast<int>(ArrowHead::bar); ++h) {
      const ArrowObj a = arrow_at(h, 1, static_cast<ArrowHead>(h));
      const auto p = paths::arrow(a, 0);
      stroke(cr, p.body_stroke, 2, cairo::LineCap::round);
      fill(cr, p.heads_fill, kBlack);
      stroke(cr, p.heads_stroke, 2, cairo::LineCap::round);
    }
    for (std::size_t i = 0; i < kDashes.size(); ++i) {
      const float y = (kDashRow + static_cast<float>(i)) * kCell + 24;
      const std::vector<Point> line{{8, y}, {608, y}};
      const bool round = kDashes[i] == DashStyle::dot || kDashes[i] == DashStyle::dash_dot;
      stroke(cr, paths::polyline(line), 6, round ? cairo::LineCap::round : cairo::LineCap::butt,
             paths::dash_array(kDashes[i], 6));
    }
    const std::vector<GradientStop> red_blue{{0, kRed}, {1, kBlue}};
    const std::vector<Paint> paints{
        paint::Linear{red_blue, 0},      paint::Linear{red_blue, 90}, paint::Radial{red_blue},
        paint::Radial{{{0.5f, kGreen}}}, paint::Linear{{}, 0},        paint::Solid{kRed},
    };
    for (std::size_t i = 0; i < paints.size(); ++i) {
      const Rect r = box_rect(static_cast<int>(i), kGradientRow);
      const float opacity = i == 5 ? 0.5f : 1.0f;
      fill(cr, paths::rounded_rect(r, 0), paths::to_shader(paints[i], r, opacity));
    }
    // A gradient placed over a zero-width rectangle: its end points coincide.
    const Rect deg = box_rect(6, kGradientRow);
    fill(cr, paths::rounded_rect(deg, 0),
         paths::to_shader(paint::Linear{red_blue, 0}, {deg.x, deg.y, 0, kBox}, 1));

    const Rect c0 = box_rect(0, kCalloutRow);
    for (Path& p : paths::callout(CalloutShape::cloud, c0, {}, 0.3f, 0).pieces) fill(cr, p, kBlack);
    const Rect c1{box(1, kCalloutRow).x, box(1, kCalloutRow).y, 24, 24};
    const std::vector<Point> tail{{c1.x + 40, c1.y + 40}};
    for (Path& p : paths::callout(CalloutShape::rounded_rectangle, c1, tail, 0.3f, 4).pieces) {
      fill(cr, p, kBlack);
    }
    const Point pin{box(3, kCalloutRow).x + 20, box(3, kCalloutRow).y + 16};
    fill(cr, paths::step_badge(StepShape::pin, pin, 24), kBlack);
    const Rect u = box_rect(4, kCalloutRow);
    const std::vector<Point> lead{{u.x, u.y}};
    stroke(cr,
           paths::callout(CalloutShape::underline, {u.x + 10, u.y, 30, 30}, lead, 0.3f, 0).leader,
           2, cairo::LineCap::round);
  }

  static Rgba8 at(float x, float y) {
    return sheet_->pixel(static_cast<std::uint32_t>(std::floor(x)),
                         static_cast<std::uint32_t>(std::floor(y)));
  }
  static bool covered(float x, float y) { return at(x, y).a > 200; }
  static bool clear(float x, float y) { return at(x, y).a < 50; }

  static inline std::optional<Pixmap> sheet_;
};

TEST_F(PathSheet, EveryShapeCoversItsInsideAndLeavesItsOutside) {
  struct Probe {
    ShapeKind kind;
    std::vector<Point> in;   // in box units 0 .. 1
    std::vector<Point> out;  // likewise
  };
  const std::vector<Probe> probes{
      {ShapeKind::rectangle, {{0.5f, 0.5f}, {0.03f, 0.03f}, {0.97f, 0.97f}}, {{-0.05f, 0.5f}}},
      {ShapeKind::rounded_rectangle, {{0.5f, 0.5f}, {0.5f, 0.03f}}, {{0.02f, 0.02f}}},
      {ShapeKind::ellipse, {{0.5f, 0.5f}, {0.95f, 0.5f}}, {{0.1f, 0.1f}, {0.9f, 0.9f}}},
      {ShapeKind::triangle, {{0.5f, 0.8f}, {0.5f, 0.2f}}, {{0.1f, 0.1f}, {0.9f, 0.1f}}},
      {ShapeKind::right_triangle, {{0.2f, 0.8f}}, {{0.8f, 0.2f}}},
      {ShapeKind::diamond, {{0.5f, 0.5f}, {0.9f, 0.5f}}, {{0.1f, 0.1f}, {0.9f, 0.9f}}},
      {ShapeKind::pentagon, {{0.5f, 0.5f}, {0.5f, 0.1f}}, {{0.05f, 0.05f}, {0.5f, 0.97f}}},
      {ShapeKind::hexagon, {{0.5f, 0.5f}, {0.93f, 0.5f}}, {{0.5f, 0.02f}, {0.05f, 0.1f}}},
      {ShapeKind::octagon, {{0.5f, 0.5f}, {0.5f, 0.08f}}, {{0.05f, 0.05f}, {0.95f, 0.95f}}},
      {ShapeKind::star, {{0.5f, 0.5f}, {0.5f, 0.1f}}, {{0.5f, 0.85f}, {0.1f, 0.1f}}},
      {ShapeKind::heart, {{0.5f, 0.5f}, {0.25f, 0.25f}}, {{0.5f, 0.1f}, {0.05f, 0.9f}}},
      {ShapeKind::arrow_right, {{0.1f, 0.5f}, {0.9f, 0.5f}}, {{0.1f, 0.1f}, {0.1f, 0.9f}}},
      {ShapeKind::cross,
       {{0.5f, 0.5f}, {0.05f, 0.5f}, {0.5f, 0.05f}},
       {{0.1f, 0.1f}, {0.9f, 0.9f}}},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(static_cast<int>(p.kind));
    const Point o = box(static_cast<int>(p.kind), 0);
    for (Point q : p.in)
      EXPECT_TRUE(covered(o.x + q.x * kBox, o.y + q.y * kBox)) << q.x << "," << q.y;
    for (Point q : p.out)
      EXPECT_TRUE(clear(o.x + q.x * kBox, o.y + q.y * kBox)) << q.x << "," << q.y;
  }
}

TEST_F(PathSheet, EveryHeadHasItsOwnSilhouette) {
  // Whole-pixel offsets from the tip, which sits at a pixel centre; the shaft is 2 wide.
  struct Probe {
    ArrowHead head;
    std::vector<Point> in;
    std::vector<Point> out;
  };
  const std::vector<Probe> probes{
      {ArrowHead::none, {{-2, 0}}, {{2, 0}, {-5, 3}}},
      {ArrowHead::arrow, {{-2, 0}, {-8, 2}, {-9, 2}}, {{-2, -4}, {2, 0}}},
      // The swept head's notch leaves the barbs apart where a plain head is solid.
      {ArrowHead::swept, {{-2, 0}, {-5, 2}}, {{-9, 2}, {-9, -2}, {2, 0}}},
      {ArrowHead::open, {{-1, 0}, {-5, 2}}, {{-8, 2}, {-8, -2}}},
      {ArrowHead::circle, {{3, 0}, {0, -3}}, {{4, 3}, {6, 0}}},
      {ArrowHead::square, {{3, 3}, {-3, -3}}, {{5, 0}, {0, 5}}},
      {ArrowHead::diamond, {{3, 0}, {0, 2}}, {{3, 3}, {-3, -3}}},
      {ArrowHead::bar, {{0, 4}, {0, -4}}, {{-3, 4}, {0, 7}}},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(static_cast<int>(p.head));
    const ArrowObj a = arrow_at(static_cast<int>(p.head), 1, p.head);
    for (Point q : p.in) EXPECT_TRUE(covered(a.end.x + q.x, a.end.y + q.y)) << q.x << "," << q.y;
    for (Point q : p.out) EXPECT_TRUE(clear(a.end.x + q.x, a.end.y + q.y)) << q.x << "," << q.y;
  }
}

TEST_F(PathSheet, DashPatternsAlternate) {
  // Width 6 from x = 8: offsets along the line that must be ink and that must be gaps.
  struct Probe {
    DashStyle dash;
    std::vector<float> ink;
    std::vector<float> gap;
  };
  const std::vector<Probe> probes{
      {DashStyle::solid, {1, 30, 300, 590}, {}},
      {DashStyle::dash, {9, 36, 39}, {24, 54}},            // 18 on, 12 off
      {DashStyle::dot, {0, 12, 24}, {6, 18}},              // round dots every 12
      {DashStyle::dash_dot, {9, 27, 45}, {22.5f, 31.5f}},  // 18, 9, dot, 9
      {DashStyle::long_dash, {18, 51, 60}, {40, 45}},      // 36 on, 15 off
  };
  for (std::size_t i = 0; i < probes.size(); ++i) {
    SCOPED_TRACE(static_cast<int>(probes[i].dash));
    const float y = (kDashRow + static_cast<float>(i)) * kCell + 24;
    for (float d : probes[i].ink) EXPECT_TRUE(covered(8 + d + 0.5f, y)) << d;
    for (float d : probes[i].gap) EXPECT_TRUE(clear(8 + d + 0.5f, y)) << d;
  }
}

TEST_F(PathSheet, GradientsAndTheirFallbacks) {
  const auto px = [](int col, float u, float v) {
    const Point o = box(col, kGradientRow);
    return at(o.x + u * kBox, o.y + v * kBox);
  };
  // Linear at 0° runs left to right, at 90° top to bottom; both pad beyond their ends.
  EXPECT_GT(px(0, 0.02f, 0.5f).r, 240);
  EXPECT_GT(px(0, 0.98f, 0.5f).b, 240);
  EXPECT_NEAR(px(0, 0.5f, 0.5f).r, px(0, 0.5f, 0.5f).b, 12);
  EXPECT_GT(px(1, 0.5f, 0.02f).r, 240);
  EXPECT_GT(px(1, 0.5f, 0.98f).b, 240);
  // Radial: the first stop at the centre, the last beyond radius 20 in the corners.
  EXPECT_GT(px(2, 0.5f, 0.5f).r, 240);
  EXPECT_EQ(px(2, 0.02f, 0.02f), (Rgba8{0, 0, 255, 255}));
  // One stop paints its colour everywhere; no stops paint opaque black.
  for (float u : {0.02f, 0.5f, 0.98f}) {
    EXPECT_EQ(px(3, u, u), (Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(px(4, u, u), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(px(6, u, u), (Rgba8{255, 0, 0, 255})) << "coinciding ends: the first stop";
  }
  // Half opacity on an opaque colour: alpha 128, premultiplied.
  EXPECT_EQ(px(5, 0.5f, 0.5f), (Rgba8{128, 0, 0, 128}));
}

TEST_F(PathSheet, CalloutsAndBadges) {
  const Point c = box(0, kCalloutRow);
  EXPECT_TRUE(covered(c.x + 20, c.y + 20));
  EXPECT_TRUE(covered(c.x + 20, c.y + 2)) << "a puff reaches beyond the inset body";
  const Point t = box(1, kCalloutRow);
  EXPECT_TRUE(covered(t.x + 30, t.y + 30)) << "on the tail towards its tip";
  EXPECT_TRUE(clear(t.x + 30, t.y + 10));
  const Point pin{box(3, kCalloutRow).x + 20, box(3, kCalloutRow).y + 16};
  EXPECT_TRUE(covered(pin.x - 13, pin.y + 13)) << "the pin points down-left";
  EXPECT_TRUE(clear(pin.x + 10, pin.y + 10));
  const Point u = box(4, kCalloutRow);
  EXPECT_TRUE(covered(u.x + 25, u.y + 30)) << "the leader runs along the bottom edge";
  EXPECT_TRUE(clear(u.x + 25, u.y + 15));
}

// Bad geometry and transforms never reach Cairo in a form that puts the context into its
// error state: later drawing on the same context still works.
TEST(PathSheetInput, BadInputLeavesTheContextUsable) {
  auto pm = Pixmap::create(32, 32);
  ASSERT_TRUE(pm);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float huge = 1e30f;
  ASSERT_TRUE(pm->draw([&](cairo::Context& cr) {
    cr.save();
    EXPECT_FALSE(cr.scale(0, 1));
    fill(cr, paths::shape(ShapeKind::rectangle, {0, 0, 32, 32}, 0), kBlack);
    cr.restore();
    EXPECT_TRUE(cr.ok());

    EXPECT_FALSE(paths::shape(ShapeKind::star, {nan, 0, 10, 10}, 0));
    EXPECT_FALSE(paths::oval({0, 0, std::numeric_limits<float>::infinity(), 4}));
    // Huge but finite outlines and gradients are clamped and still draw their visible part.
    fill(cr, paths::shape(ShapeKind::triangle, {-huge, -huge, 2 * huge, 2 * huge}, 0),
         paths::to_shader(paint::Linear{{{0, kRed}, {1, kBlue}}, 30},
                          {-huge, -huge, 2 * huge, 2 * huge}, 1));
    fill(cr, paths::rounded_rect({0, 16, 32, 16}, huge),
         paths::to_shader(paint::Radial{{{0, kGreen}, {1, kGreen}}}, {0, 0, huge, huge}, 1));
    // A hand-made gradient that to_shader would never give still sets a usable source.
    fill(cr, paths::rounded_rect({0, 0, 4, 4}, 0),
         paths::LinearShader{{nan, 0}, {4, 0}, {{0, {1, 1, 1, 1}}, {1, {0, 0, 0, 1}}}});
    EXPECT_TRUE(cr.ok());
  }));
  EXPECT_EQ(pm->pixel(1, 1), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(pm->pixel(16, 24), (Rgba8{0, 255, 0, 255}));
  EXPECT_GT(pm->pixel(16, 8).a, 250);
}

}  // namespace
}  // namespace vx_core::render
