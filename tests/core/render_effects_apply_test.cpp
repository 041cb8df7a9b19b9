#include <gtest/gtest.h>

#include "core/render/render.hpp"
#include "core/render/text.hpp"
#include "render_effects_fixture.hpp"

namespace vx_core::render::effects {
namespace {

TEST(PageCurl, CutShadowAndFlap) {
  // 100 x 100, size 200: s = 60, the tip at (55.2, 55.2).
  const EffectResult r =
      apply(filled(100, 100, kWhite), effect::PageCurl{PageCurlCorner::top_left, 200});
  EXPECT_EQ(r.pixmap.width(), 100u);
  EXPECT_EQ(r.offset.x, 0.0f);
  EXPECT_EQ(r.pixmap.pixel(1, 1), kClear);
  EXPECT_EQ(r.pixmap.pixel(56, 1), kClear);
  // The flap's gradient: 0.12 of the way from the fold to the tip.
  expect_near(r.pixmap.pixel(30, 35), {206, 206, 206, 255}, 2, "flap");
  // The shadow beyond the tip: black at alpha 70 over white.
  expect_near(r.pixmap.pixel(56, 56), {185, 185, 185, 255}, 1, "shadow");
  EXPECT_EQ(r.pixmap.pixel(80, 80), kWhite);
  // The shadow is the flap moved by 2: its tip at (57.2, 57.2) barely touches pixel (57, 57).
  EXPECT_GE(r.pixmap.pixel(57, 57).r, 245);
  EXPECT_EQ(r.pixmap.pixel(62, 1), kWhite);
  // The other corners mirror it.
  struct Case {
    PageCurlCorner corner;
    std::uint32_t cut_x, cut_y, flap_x, flap_y;
  };
  const Case cases[] = {{PageCurlCorner::top_right, 98, 1, 69, 35},
                        {PageCurlCorner::bottom_left, 1, 98, 30, 64},
                        {PageCurlCorner::bottom_right, 98, 98, 69, 64}};
  for (const Case& c : cases) {
    const Pixmap p = apply(filled(100, 100, kWhite), effect::PageCurl{c.corner, 200}).pixmap;
    EXPECT_EQ(p.pixel(c.cut_x, c.cut_y), kClear) << static_cast<int>(c.corner);
    EXPECT_NEAR(p.pixel(c.flap_x, c.flap_y).r, 206, 3) << static_cast<int>(c.corner);
    EXPECT_EQ(p.pixel(1, 1).a + p.pixel(98, 1).a + p.pixel(1, 98).a + p.pixel(98, 98).a, 3 * 255);
  }
  // A size below 4 folds 4 pixels; an image too small for that is left alone.
  const EffectResult tiny =
      apply(filled(50, 50, kWhite), effect::PageCurl{PageCurlCorner::top_left, 0});
  EXPECT_EQ(tiny.pixmap.pixel(0, 0), kClear);
  EXPECT_EQ(tiny.pixmap.pixel(2, 0), kClear);
  EXPECT_EQ(tiny.pixmap.pixel(8, 8), kWhite);
  EXPECT_EQ(apply(filled(6, 6, kWhite), effect::PageCurl{PageCurlCorner::top_left, 9}).pixmap,
            filled(6, 6, kWhite));
}

TEST(RoundCorners, CutsTheCornersOnly) {
  const EffectResult r = apply(filled(100, 60, kWhite), effect::RoundCorners{20});
  EXPECT_EQ(r.pixmap.pixel(0, 0), kClear);
  EXPECT_EQ(r.pixmap.pixel(1, 1), kClear);
  EXPECT_EQ(r.pixmap.pixel(99, 59), kClear);
  EXPECT_EQ(r.pixmap.pixel(0, 30), kWhite);
  EXPECT_EQ(r.pixmap.pixel(50, 0), kWhite);
  EXPECT_EQ(r.pixmap.pixel(50, 30), kWhite);
  // A radius beyond half the shorter side acts as that half: a semicircle at each end.
  const Pixmap pill = apply(filled(100, 60, kWhite), effect::RoundCorners{1000}).pixmap;
  EXPECT_EQ(pill.pixel(5, 5), kClear);
  EXPECT_EQ(pill.pixel(30, 1), kWhite);
  EXPECT_GT(pill.pixel(0, 29).a, 200);
  // 0.01 and less, and NaN, keep square corners.
  const Pixmap in = noise(10, 10, 9);
  for (const float radius : {0.01f, 0.0f, -5.0f, kNan}) {
    EXPECT_EQ(apply(in, effect::RoundCorners{radius}).pixmap, in) << radius;
  }
}

// Every effect on a 1 x 1 image and with hostile numbers: a sound result or an error, never a
// crash or an allocation beyond the raster limit.
TEST(ApplyEffect, DegenerateInputsAndHugeOutputs) {
  const ImageRef mark = red_square(3);
  const auto every = [&](float v) {
    return std::vector<Effect>{
        effect::Border{Color::rgba(1, 2, 3, 255), v},
        effect::Shadow{Color::rgba(0, 0, 0, 255), v, v, v, v},
        effect::Edges{EdgeStyle::torn, Sides{true, true, true, true}, v, 3},
        effect::Perspective{v, v},
        effect::Reflection{v, v, v},
        effect::Filter{FilterKind::sepia},
        effect::ColorAdjust{v, v, v, v},
        effect::Fade{Sides{true, true, true, true}, v},
        effect::CaptureInfo{CaptureInfoFields{true, true, true, true, true, true, true},
                            CaptionPosition::bottom, Color::rgba(0, 0, 0, 255),
                            Color::rgba(255, 255, 255, 255), v},
        effect::Watermark{watermark_source::Image{mark, v}, Anchor::center, v, false, true},
        effect::Watermark{watermark_source::Text{"x", Color::rgba(0, 0, 0, 255), v}, Anchor::bottom,
                          v, true, false},
        effect::PageCurl{PageCurlCorner::bottom_right, v},
        effect::RoundCorners{v},
    };
  };
  for (const float v : {0.0f, 1.0f, -1.0f, kNan, kInf, -kInf, 1e30f, -1e30f, 3e9f}) {
    for (const Effect& e : every(v)) {
      for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{7u, 3u}}) {
        vx::Result<EffectResult> r = apply_effect(noise(w, h, 10), e, sample_meta());
        if (!r) continue;  // refused: the output would pass the raster limit
        const std::uint64_t pixels = std::uint64_t{r->pixmap.width()} * r->pixmap.height();
        EXPECT_LE(pixels, Pixmap::kMaxPixels);
        // Only a perspective can make the picture narrower.
        if (!std::holds_alternative<effect::Perspective>(e)) {
          EXPECT_GE(r->pixmap.width(), w) << e.index() << " " << v;
        }
      }
    }
  }
  // A negative blur takes the padding away: the silhouette lands far outside and is dropped.
  const EffectResult away =
      apply(filled(3, 3, kWhite), effect::Shadow{Color::rgba(0, 0, 0, 255), 1, 1e30f, 0, -1e30f});
  EXPECT_EQ(away.pixmap, filled(3, 3, kWhite));
  // Outputs beyond the limit are errors.
  const Effect refused[] = {
      effect::Border{Color::rgba(1, 2, 3, 255), 1e30f},
      effect::Border{Color::rgba(1, 2, 3, 255), 40000},
      effect::Shadow{Color::rgba(0, 0, 0, 255), 1, 1e9f, 0, 0},
      effect::Shadow{Color::rgba(0, 0, 0, 255), 1, -1e30f, 0, 0},
      effect::Reflection{1, 1, 2e9f},
      effect::CaptureInfo{{},
                          CaptionPosition::top,
                          Color::rgba(0, 0, 0, 255),
                          Color::rgba(255, 255, 255, 255),
                          1e12f},
  };
  for (const Effect& e : refused) {
    EXPECT_FALSE(apply_effect(noise(4, 4, 11), e, sample_meta())) << e.index();
  }
}

TEST(ApplyEffects, OffsetsAddUpInOrder) {
  const std::vector<Effect> list = {
      effect::Border{Color::rgba(0, 0, 0, 255), 3},
      effect::Shadow{Color::rgba(0, 0, 0, 255), 1, -4, -2, 0},
      effect::Reflection{1, 1, 0},
      effect::CaptureInfo{{},
                          CaptionPosition::bottom,
                          Color::rgba(0, 0, 0, 255),
                          Color::rgba(255, 255, 255, 255),
                          10},
  };
  const Pixmap in = noise(10, 8, 12);
  const EffectResult r = apply_effects(in, list, sample_meta()).value();
  EXPECT_EQ(r.offset.x, 7.0f);
  EXPECT_EQ(r.offset.y, 5.0f);
  EXPECT_EQ(r.pixmap.width(), 20u);
  EXPECT_EQ(r.pixmap.pixel(8, 5), in.pixel(1, 0));
  EXPECT_EQ(r.pixmap.pixel(16, 11), in.pixel(9, 6));
  // The order matters: a border after the shadow frames the shadow too.
  const std::vector<Effect> swapped = {list[1], list[0]};
  const EffectResult s = apply_effects(in, swapped, sample_meta()).value();
  EXPECT_EQ(r.pixmap.pixel(19, 0), kClear);
  EXPECT_EQ(s.pixmap.pixel(19, 0), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(s.offset.x, 7.0f);
  EXPECT_EQ(apply_effects(in, {}, sample_meta()).value().pixmap, in);
}

TEST(RenderDocument, AppliesTheEffectsInOrder) {
  Document d = Document::create(RgbaImage(10, 6, Rgba8{255, 255, 255, 255}));
  ShapeObj s;
  s.rect = {2, 2, 3, 2};
  s.fill = Paint{paint::Solid{Color::rgba(0, 0, 255, 255)}};
  Object o;
  o.id = 1;
  o.kind = s;
  d.objects.push_back(o);
  d.effects = {effect::Border{Color::rgba(255, 0, 0, 255), 2}, effect::Reflection{1, 1, 1}};
  const RgbaImage flat = render_flat(d).value();
  const RgbaImage out = render_document(d).value();
  ASSERT_EQ(out.width(), 14u);
  ASSERT_EQ(out.height(), 10u + 1 + 10);
  EXPECT_EQ(out.pixel(0, 0), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(out.pixel(5, 5), flat.pixel(3, 3));
  EXPECT_EQ(out.pixel(5, 5), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(out.pixel(5, 10), (Rgba8{0, 0, 0, 0}));
  // The first reflection row mirrors the frame's last row.
  EXPECT_EQ(out.pixel(5, 11), (Rgba8{255, 0, 0, 255}));
  // The other order reflects the bare image and frames both.
  std::swap(d.effects[0], d.effects[1]);
  const RgbaImage swapped = render_document(d).value();
  EXPECT_EQ(swapped.width(), 14u);
  EXPECT_EQ(swapped.height(), 6u + 1 + 6 + 4);
  EXPECT_EQ(swapped.pixel(5, 2 + 6), (Rgba8{0, 0, 0, 0}));
}

// The pixels below a magnifier reach at most 64 pixels beyond the base image: past that the
// magnifier has nothing to show, and its area becomes transparent. The same holds for a region
// that holds the whole sampling rectangle (a copy of the canvas) and for a tile that does not
// (the objects below drawn afresh).
TEST(RenderBackdrop, ClampedSixtyFourPixelsOutsideTheBase) {
  struct Case {
    const char* side;
    Rect shape, lens;
    PixelRect region, tile;
    Point inside, outside;  // image pixels
  };
  const Case cases[] = {
      {"right",
       {80, 0, 60, 30},
       {85, 5, 40, 20},
       {0, 0, 160, 30},
       {100, 0, 60, 30},
       {103, 15},
       {104, 15}},
      {"left",
       {-100, 0, 60, 30},
       {-95, 5, 40, 20},
       {-120, 0, 160, 30},
       {-66, 0, 10, 30},
       {-64, 15},
       {-65, 15}},
      {"top",
       {0, -100, 40, 60},
       {5, -95, 30, 40},
       {0, -120, 40, 160},
       {0, -66, 40, 10},
       {20, -64},
       {20, -65}},
      {"bottom",
       {0, 70, 40, 60},
       {5, 75, 30, 40},
       {0, 0, 40, 160},
       {0, 90, 40, 30},
       {20, 93},
       {20, 94}},
  };
  for (const Case& c : cases) {
    Document d = Document::create(RgbaImage(40, 30, Rgba8{255, 255, 255, 255}));
    ShapeObj s;
    s.rect = c.shape;
    s.fill = Paint{paint::Solid{Color::rgba(255, 0, 0, 255)}};
    MagnifyObj m;
    m.rect = c.lens;
    m.zoom = 1;
    Object a, b;
    a.id = 1;
    a.kind = s;
    b.id = 2;
    b.kind = m;
    d.objects = {a, b};
    for (const PixelRect region : {c.region, c.tile}) {
      const auto at = [&](const Pixmap& pm, Point p) {
        return pm.pixel(static_cast<std::uint32_t>(static_cast<std::int32_t>(p.x) - region.x),
                        static_cast<std::uint32_t>(static_cast<std::int32_t>(p.y) - region.y));
      };
      const Pixmap pm = render_region(d, region, 2, {}).value();
      EXPECT_EQ(at(pm, c.inside), (Rgba8{255, 0, 0, 255})) << c.side << " " << region.x;
      EXPECT_EQ(at(pm, c.outside), kClear) << c.side << " " << region.x;
      // Without the magnifier the shape is there.
      EXPECT_EQ(at(render_region(d, region, 1, {}).value(), c.outside), (Rgba8{255, 0, 0, 255}))
          << c.side << " " << region.x;
    }
  }
}

}  // namespace
}  // namespace vx_core::render::effects
