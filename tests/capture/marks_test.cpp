#include "capture/video/marks.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vx_capture::video::marks {
namespace {

using vx_core::Color;
using vx_core::Rgba8;
using vx_core::RgbaImage;

ScreenDrawStroke mark(MarkKind kind, std::vector<StrokePoint> points, float width,
                      float opacity = 1.0f, Color color = Color::rgb(255, 0, 0)) {
  ScreenDrawStroke s;
  s.kind = kind;
  s.points = std::move(points);
  s.width = width;
  s.opacity = opacity;
  s.color = color;
  return s;
}

std::optional<MarkLayer> render(std::vector<ScreenDrawStroke> strokes, float scale = 1.0f) {
  return render_marks(strokes, 200, 100, scale);
}

TEST(Marks, PaintAlphaFollowsOpacityColourAndKind) {
  struct Case {
    const char* name;
    MarkKind kind;
    float opacity;
    std::uint8_t color_alpha;
    int painted;  // alpha in the middle of the line; -1: invisible
  };
  const Case cases[] = {
      {"pen at half opacity", MarkKind::pen, 0.5f, 255, 128},
      {"highlighter", MarkKind::highlighter, 1.0f, 255, 115},
      {"opacity above 1", MarkKind::pen, 1.5f, 255, 255},
      {"colour alpha", MarkKind::pen, 1.0f, 51, 51},
      {"faint pen", MarkKind::pen, 0.006f, 255, 2},
      {"faint highlighter", MarkKind::highlighter, 0.006f, 255, -1},  // 0.0027
      {"negative opacity", MarkKind::pen, -1.0f, 255, -1},
      {"NaN opacity", MarkKind::pen, std::numeric_limits<float>::quiet_NaN(), 255, -1},
  };
  for (const Case& c : cases) {
    const auto layer = render(
        {mark(c.kind, {{20, 50}, {120, 50}}, 8, c.opacity, Color::rgba(255, 0, 0, c.color_alpha))});
    if (c.painted < 0) {
      EXPECT_FALSE(layer) << c.name;
      continue;
    }
    ASSERT_TRUE(layer) << c.name;
    EXPECT_NEAR(layer->pixmap.pixel(70, 50).a, c.painted, 1) << c.name;
    EXPECT_EQ(layer->pixmap.pixel(70, 50).r, layer->pixmap.pixel(70, 50).a) << c.name;
  }
}

TEST(Marks, DirtyBoxGrowsByMarginAndHalfLineThenScales) {
  // Pen of width 4: grown by 2 + 2.
  auto layer = render({mark(MarkKind::pen, {{10, 10}, {20, 30}, {15, 12}}, 4)});
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->dirty, (MarkBox{6, 6, 24, 34}));
  layer = render({mark(MarkKind::pen, {{10, 10}, {20, 30}}, 4)}, 1.5f);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->dirty, (MarkBox{9, 9, 36, 51}));
  // Highlighter of width 2: line 6, grown by 2 + 3; NaN points are left out of the box.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  layer = render({mark(MarkKind::highlighter, {{50, 40}, {nan, 90}, {60, nan}}, 2)});
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->dirty, (MarkBox{45, 35, 65, 95}));
  // Arrow of width 2, 0.5 long: nothing drawn, but grown by 2 × 3.5 + 12 + 1 all the same.
  layer = render({mark(MarkKind::arrow, {{100, 50}, {100.5f, 50}}, 2)});
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->dirty, (MarkBox{80, 30, 121, 70}));
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 0; x < 200; ++x) ASSERT_EQ(layer->pixmap.pixel(x, y).a, 0);
  }
  // Clamped to the frame; two marks join.
  layer = render({mark(MarkKind::pen, {{-50, -50}}, 1), mark(MarkKind::pen, {{190, 95}}, 1)});
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->dirty, (MarkBox{0, 0, 193, 98}));
  // A mark whose x are all NaN adds nothing to the box, but it still counts as visible.
  layer = render({mark(MarkKind::pen, {{nan, 5}}, 1), mark(MarkKind::pen, {{30, 30}}, 2)});
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->dirty, (MarkBox{27, 27, 33, 33}));
}

TEST(Marks, NothingVisibleInsideTheFrameGivesNoLayer) {
  EXPECT_FALSE(render({}));
  EXPECT_FALSE(render({mark(MarkKind::pen, {}, 4)}));
  EXPECT_FALSE(render({mark(MarkKind::pen, {{500, 500}, {600, 600}}, 4)}));
  EXPECT_FALSE(render({mark(MarkKind::rectangle, {{-90, 10}, {-30, 20}}, 4)}));
  const std::vector<ScreenDrawStroke> one = {mark(MarkKind::pen, {{10, 10}}, 4)};
  EXPECT_FALSE(render_marks(one, 0, 100, 1.0f));
  EXPECT_FALSE(render_marks(one, 100, 0, 1.0f));
  EXPECT_FALSE(render_marks(one, 536870912, 1, 1.0f));
  EXPECT_FALSE(render_marks(one, 100, 100, std::numeric_limits<float>::quiet_NaN()));
}

TEST(Marks, DotsAreRoundForPensAndSquareForHighlighters) {
  // Both 12 wide: the pen's dot is a disc of radius 6, the highlighter's a 12 × 12 square.
  const auto pen = render({mark(MarkKind::pen, {{50, 50}}, 12)});
  const auto hl = render({mark(MarkKind::highlighter, {{50, 50}}, 4)});
  ASSERT_TRUE(pen && hl);
  EXPECT_EQ(pen->pixmap.pixel(50, 50).a, 255);
  EXPECT_EQ(pen->pixmap.pixel(55, 55).a, 0);  // corner, 7.8 from the centre
  EXPECT_EQ(hl->pixmap.pixel(50, 50).a, 115);
  EXPECT_EQ(hl->pixmap.pixel(55, 55).a, 115);
  EXPECT_EQ(hl->pixmap.pixel(57, 50).a, 0);
}

TEST(Marks, ArrowHeadsFollowTheLineWidth) {
  // Width 2: head 12 long (base at x = 108), 13.2 wide; the shaft is 2 wide.
  auto layer = render({mark(MarkKind::arrow, {{20, 50}, {120, 50}}, 2)});
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->pixmap.pixel(108, 44).a, 255);  // half height 6.3 at x = 108.5
  EXPECT_EQ(layer->pixmap.pixel(106, 44).a, 0);    // before the head: shaft only
  EXPECT_EQ(layer->pixmap.pixel(60, 50).a, 255);
  EXPECT_EQ(layer->pixmap.pixel(60, 47).a, 0);
  EXPECT_EQ(layer->pixmap.pixel(122, 50).a, 0);
  // Width 10: head 35 long (base at x = 85), spread 19.25.
  layer = render({mark(MarkKind::arrow, {{20, 50}, {120, 50}}, 10)});
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->pixmap.pixel(87, 33).a, 255);
  EXPECT_EQ(layer->pixmap.pixel(83, 40).a, 0);
}

TEST(Marks, BoxesAndEllipses) {
  // Coinciding points: a 1 × 1 box outline, stroked 2 wide, covers 49 ... 52.
  auto layer = render({mark(MarkKind::rectangle, {{50, 50}, {50, 50}}, 2)});
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->pixmap.pixel(50, 49).a, 255);
  EXPECT_EQ(layer->pixmap.pixel(50, 51).a, 255);
  EXPECT_EQ(layer->pixmap.pixel(52, 50).a, 0);
  // The box takes the first and last points in either order; the middle ones do not count.
  layer = render({mark(MarkKind::rectangle, {{100, 80}, {0, 0}, {40, 20}}, 2)});
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->pixmap.pixel(40, 20).a, 255);
  EXPECT_EQ(layer->pixmap.pixel(70, 20).a, 255);
  EXPECT_EQ(layer->pixmap.pixel(30, 10).a, 0);
  EXPECT_EQ(layer->pixmap.pixel(70, 50).a, 0);
  // The ellipse inscribed in (40, 20) ... (100, 80): its sides touch the box's middles, its
  // curve stays off the box's corners.
  layer = render({mark(MarkKind::ellipse, {{40, 20}, {100, 80}}, 2)});
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->pixmap.pixel(40, 49).a, 255);
  EXPECT_EQ(layer->pixmap.pixel(70, 79).a, 255);
  EXPECT_EQ(layer->pixmap.pixel(41, 21).a, 0);
  EXPECT_EQ(layer->pixmap.pixel(70, 50).a, 0);
}

TEST(Marks, ScaleWidensLinesAndMovesPoints) {
  // Width 3 at scale 2: rows 37 ... 42 around y = 40, from x = 20 to 120.
  const auto layer = render({mark(MarkKind::pen, {{10, 20}, {60, 20}}, 3)}, 2.0f);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->pixmap.pixel(50, 37).a, 255);
  EXPECT_EQ(layer->pixmap.pixel(50, 42).a, 255);
  EXPECT_EQ(layer->pixmap.pixel(50, 36).a, 0);
  EXPECT_EQ(layer->pixmap.pixel(50, 43).a, 0);
  EXPECT_EQ(layer->pixmap.pixel(119, 40).a, 255);
  EXPECT_EQ(layer->pixmap.pixel(124, 40).a, 0);
  EXPECT_EQ(layer->pixmap.pixel(30, 20).a, 0);
}

TEST(MarkLayerComposite, SourceOverInsideTheDirtyBoxOnly) {
  MarkLayer layer{vx_core::Pixmap::create(4, 3).value(), {1, 0, 3, 3}};
  layer.pixmap.set_pixel(1, 0, {128, 0, 0, 128});  // premultiplied half red
  layer.pixmap.set_pixel(2, 0, {10, 20, 30, 255});
  layer.pixmap.set_pixel(3, 0, {255, 255, 255, 255});  // outside the dirty box
  layer.pixmap.set_pixel(2, 1, {255, 255, 255, 200});
  layer.pixmap.set_pixel(1, 2, {0, 0, 0, 254});
  RgbaImage frame(4, 3, {100, 100, 100, 255});
  frame.set_pixel(1, 2, {127, 127, 127, 255});
  frame.set_pixel(2, 0, {0, 0, 0, 0});
  frame.set_pixel(1, 1, {7, 8, 9, 0});
  layer.composite(frame);
  // (100 × 127 + 127) / 255 = 50, plus the layer.
  EXPECT_EQ(frame.pixel(1, 0), (Rgba8{178, 50, 50, 255}));
  EXPECT_EQ(frame.pixel(2, 0), (Rgba8{10, 20, 30, 255}));
  EXPECT_EQ(frame.pixel(3, 0), (Rgba8{100, 100, 100, 255}));
  EXPECT_EQ(frame.pixel(1, 1), (Rgba8{7, 8, 9, 0}));
  // (100 × 55 + 127) / 255 = 22, 22 + 255 limited to 255.
  EXPECT_EQ(frame.pixel(2, 1), (Rgba8{255, 255, 255, 255}));
  // (127 × 1 + 127) / 255 is just below 1.
  EXPECT_EQ(frame.pixel(1, 2), (Rgba8{0, 0, 0, 255}));

  RgbaImage other(5, 2, {1, 2, 3, 4});
  const RgbaImage before = other;
  layer.composite(other);
  EXPECT_EQ(other, before);
}

TEST(MarkLayerComposite, RenderedMarksLandOnTheFrame) {
  const auto layer = render({mark(MarkKind::pen, {{20, 50}, {120, 50}}, 8)});
  ASSERT_TRUE(layer);
  RgbaImage frame(200, 100, {0, 0, 0, 0});
  layer->composite(frame);
  EXPECT_EQ(frame.pixel(70, 50), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(frame.pixel(70, 60), (Rgba8{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vx_capture::video::marks
