// Drawing of the object kinds that paint something of their own.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/render/stamps.hpp"
#include "render_fixture.hpp"

namespace vx_core::render {
namespace {

using namespace testing;

// Takes the base by value, so a test can pass the same image again. The objects replace the list
// as they are, ids included.
Pixmap on(RgbaImage base, std::vector<Object> objects) {
  Document d = Document::create(std::move(base));
  d.objects = std::move(objects);
  return whole(d);
}

RgbaImage white(std::uint32_t w, std::uint32_t h) {
  return flat_image(w, h, {255, 255, 255, 255});
}

Object filled_shape(Rect r, Color c) {
  ShapeObj s;
  s.rect = r;
  s.fill = Paint{paint::Solid{c}};
  return make(s, 1);
}

// Counts pixels with any alpha, so it says something only about a pixmap that started transparent;
// over an opaque base it would count the whole area.
std::size_t inked(const Pixmap& p) {
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < p.height(); ++y) {
    for (std::uint32_t x = 0; x < p.width(); ++x) n += p.pixel(x, y).a > 0;
  }
  return n;
}

// The first pair describes one rectangle twice: 40 - 30 = 10 and 50 - 20 = 30 give the left and
// top edges of the positive form.
TEST(RenderObjects, ShapesNormaliseAndTurnAboutTheirCentre) {
  EXPECT_EQ(differing(on(white(60, 60), {filled_shape({40, 50, -30, -20}, kBlack)}),
                      on(white(60, 60), {filled_shape({10, 30, 30, 20}, kBlack)})),
            0u);
  Object turned = filled_shape({10, 25, 40, 10}, kBlack);
  // The box covers 10 to 50 across and 25 to 35 down, with its centre at (30, 30). After a quarter
  // turn it covers 25 to 35 across and 10 to 50 down, so (30, 12) and (30, 47) turn black and (14,
  // 30), inside before the turn, is white.
  turned.rotation = std::numbers::pi_v<float> / 2;
  const Pixmap out = on(white(60, 60), {turned});
  EXPECT_EQ(out.pixel(30, 12), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(out.pixel(30, 47), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(out.pixel(14, 30), (Rgba8{255, 255, 255, 255}));
  // Arrows do not turn.
  ArrowObj a;
  a.start = {10, 30};
  a.end = {50, 30};
  a.stroke = stroke(kBlack, 4);
  Object arrow = make(a, 2);
  const Pixmap straight = on(white(60, 60), {arrow});
  arrow.rotation = 1.0f;
  EXPECT_EQ(differing(on(white(60, 60), {arrow}), straight), 0u);
}

TEST(RenderObjects, ZeroWidthOutlines) {
  Object shape = filled_shape({10, 10, 30, 30}, Color::hex(0x00FF00));
  // std::get throws unless the kind holds a ShapeObj, which filled_shape guarantees. A shape
  // outline of width 0 must leave no trace, unlike the text border below.
  std::get<ShapeObj>(shape.kind).stroke = stroke(kBlack, 0);
  EXPECT_EQ(differing(on(white(50, 50), {shape}),
                      on(white(50, 50), {filled_shape({10, 10, 30, 30}, Color::hex(0x00FF00))})),
            0u);
  // A text border of width 0 is a hairline.
  TextObj t;
  t.rect = {10, 10, 30, 30};
  t.border = stroke(kBlack, 0);
  EXPECT_GT(differing(on(white(50, 50), {make(t, 1)}), on(white(50, 50), {})), 20u);
}

TEST(RenderObjects, TextRunsOverItsRectangle) {
  TextObj t;
  t.rect = {10, 10, 100, 10};
  t.padding = 20;  // more than half the height: a box 1 pixel high
  t.text = "Overflowing text";
  t.style.font.size = 16;
  const Pixmap out = on(white(140, 80), {make(t, 1)});
  std::size_t below = 0;
  // The rectangle ends at row 20, so dark pixels from row 36 down come from text running well past
  // its bottom edge.
  for (std::uint32_t y = 36; y < 80; ++y) {
    for (std::uint32_t x = 0; x < 140; ++x) below += out.pixel(x, y).r < 128;
  }
  EXPECT_GT(below, 20u);
}

TEST(RenderObjects, StampsTintAndSize) {
  StampObj s;
  s.rect = {4, 4, 32, 32};
  s.source = stamp_source::Builtin{std::string(stamps::catalogue()[0].id)};
  // The tint's alpha of 7 must be ignored. If it were applied, no pixel would reach the alpha of
  // 32 required below and seen would stay 0.
  s.tint = Color::rgba(0, 128, 255, 7);
  Pixmap pm = Pixmap::create(40, 40).value();
  draw_object(pm, 0, 0, make(s, 1), std::nullopt, 0);
  std::size_t seen = 0;
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) {
      const Rgba8 p = pm.pixel(x, y);
      // Channels are stored multiplied by alpha, so the checks divide it out again. At alpha 32
      // one channel step is worth about 8, giving a rounding error of up to 4, just within the
      // tolerance of 5; fainter pixels would exceed it.
      if (p.a < 32) continue;
      ++seen;
      ASSERT_EQ(p.r, 0);
      ASSERT_NEAR(p.g * 255.0 / p.a, 128, 5);
      ASSERT_NEAR(p.b * 255.0 / p.a, 255, 5);
    }
  }
  EXPECT_GT(seen, 100u);
  // Narrower than a pixel: nothing.
  s.rect = {4, 4, 0.9f, 30};
  Pixmap none = Pixmap::create(40, 40).value();
  draw_object(none, 0, 0, make(s, 1), std::nullopt, 0);
  EXPECT_EQ(inked(none), 0u);
}

TEST(RenderObjects, ImagesAtOwnSizeFlippedAndScaled) {
  const RgbaImage picture = noise_image(10, 8, 3);
  ImageObj o;
  o.image = ImageRef::create(picture);
  o.rect = {5, 6, 10, 8};
  Pixmap pm = Pixmap::create(30, 30).value();
  draw_object(pm, 0, 0, make(o, 1), std::nullopt, 0);
  const Pixmap src = raster::image_to_pixmap(picture).value();
  for (std::uint32_t y = 0; y < 8; ++y) {
    // Exact equality: at its own size on whole pixels the image must be copied without resampling.
    // The expected side passes through image_to_pixmap so that both are in pixmap form.
    for (std::uint32_t x = 0; x < 10; ++x) ASSERT_EQ(pm.pixel(x + 5, y + 6), src.pixel(x, y));
  }
  // Both flips together equal a half turn: the pixel at (0, 0) comes from (9, 7).
  o.flip_h = o.flip_v = true;
  Pixmap flipped = Pixmap::create(30, 30).value();
  draw_object(flipped, 0, 0, make(o, 1), std::nullopt, 0);
  const Pixmap turned = raster::image_to_pixmap(image::rotate180(picture)).value();
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x)
      ASSERT_EQ(flipped.pixel(x + 5, y + 6), turned.pixel(x, y));
  }
  // Twice the size is sampled smoothly, not by repeating pixels.
  o.flip_h = o.flip_v = false;
  o.rect = {0, 0, 20, 16};
  Pixmap big = Pixmap::create(30, 30).value();
  draw_object(big, 0, 0, make(o, 1), std::nullopt, 0);
  std::size_t repeats = 0;
  // Each pair (x, x + 1) with even x falls on one source pixel at double size. Repeating pixels
  // would make all 48 pairs equal, 8 in each of 6 rows; fewer than 10 may be.
  for (std::uint32_t y = 2; y < 14; y += 2) {
    for (std::uint32_t x = 2; x < 18; x += 2) repeats += big.pixel(x, y) == big.pixel(x + 1, y);
  }
  EXPECT_LT(repeats, 10u);
}

TEST(RenderObjects, HighlighterMultiplies) {
  RgbaImage img = white(40, 20);
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 20; x < 40; ++x) img.set_pixel(x, y, {0, 0, 0, 255});
  }
  HighlighterObj h;
  h.mode = HighlighterMode::rectangle;
  h.points = {{2, 2}, {38, 18}};
  h.color = Color::hex(0xFFEB3B);
  Object one = make(h, 1);
  const Pixmap out = on(img, {one});
  // White times the colour is the colour itself, and black stays black, where ordinary painting
  // would have covered it with yellow. A second pass takes blue from 59 to about 59 × 59 / 255 =
  // 14.
  EXPECT_EQ(out.pixel(10, 10), (Rgba8{0xFF, 0xEB, 0x3B, 255}));
  EXPECT_EQ(out.pixel(30, 10), (Rgba8{0, 0, 0, 255}));
  Object two = one;
  two.id = 2;
  const Pixmap twice = on(img, {one, two});
  EXPECT_LT(twice.pixel(10, 10).b, out.pixel(10, 10).b);
}

TEST(RenderObjects, StepBadgeLabelFitsTheBadge) {
  StepObj s;
  s.center = {30, 30};
  s.size = 40;
  s.value = 7;
  s.fill = Paint{paint::Solid{Color::hex(0xD32F2F)}};
  s.text_color = kWhite;
  const Pixmap seven = on(white(60, 60), {make(s, 1)});
  // The label is drawn in white inside the red badge.
  std::size_t label = 0;
  for (std::uint32_t y = 15; y < 45; ++y) {
    // Green tells label from badge, whose own green is 0x2F = 47. The extreme corners of this
    // square lie about 20.5 from the centre, just off the badge of radius 20, but they add only a
    // handful of pixels against the 20 to be exceeded.
    for (std::uint32_t x = 15; x < 45; ++x) label += seven.pixel(x, y).g > 200;
  }
  EXPECT_GT(label, 20u);
  // An unset family draws as "Inter".
  StepObj inter = s;
  inter.font_family = "Inter";
  EXPECT_EQ(differing(on(white(60, 60), {make(inter, 1)}), seven), 0u);
  // A long label shrinks to fit 0.78 of the badge (31.2 pixels about the centre).
  s.value = 88888;
  const Pixmap wide = on(white(60, 60), {make(s, 1)});
  std::size_t ink = 0;
  for (std::uint32_t y = 0; y < 60; ++y) {
    for (std::uint32_t x = 0; x < 60; ++x) {
      // The label may span 30 ± 15.6, about 14.4 to 45.6, so outside columns 13 to 47 no white is
      // allowed. The distance limit of 19 leaves out the white base and the softened rim of the
      // badge. Counting ink as well shows that the label shrank and did not vanish.
      if (x < 13 || x > 47) {
        ASSERT_FALSE(wide.pixel(x, y).g > 200 && wide.pixel(x, y).r > 200 &&
                     std::hypot(x - 30.0, y - 30.0) < 19)
            << x << "," << y;
      }
      ink += wide.pixel(x, y).g > 200 && wide.pixel(x, y).r > 200 &&
             std::hypot(x - 30.0, y - 30.0) < 19;
    }
  }
  EXPECT_GT(ink, 20u);
}

}  // namespace
}  // namespace vx_core::render
