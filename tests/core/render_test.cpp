/*
 * Exercises render_region, render_flat and render_document, largely by producing one picture in
 * two ways and expecting no differing pixel: whole against quarters, hidden text against empty
 * text, nearly opaque against opaque. Several of these come with a counter-check that a real
 * change does show, so that two blank renders cannot pass. Tests that need an object count or a
 * refusal call render_region directly, since the fixture's region() draws all objects and reports
 * a failed render as a test failure. The tests share no state, so their order does not matter.
 */
#include "core/render/render.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "render_fixture.hpp"

namespace vx_core::render {
namespace {

using namespace testing;

// Equality holds only if an object's result does not depend on the region asked for: a blur or
// shadow near a cut has to take in what lies on the other side of it.
TEST(RenderRegion, QuartersJoinToTheWholeRender) {
  const Document d = every_kind(240, 160, 120, 80);
  const Pixmap all = whole(d);
  EXPECT_EQ(differing(joined_quarters(d, 120, 80), all), 0u);
  // Cuts through other places of the objects, and uneven quarters.
  EXPECT_EQ(differing(joined_quarters(d, 101, 67), all), 0u);
  // The document is still laid out around (120, 80), so moving only the cuts sends them through
  // other parts of the same objects.
  EXPECT_EQ(differing(joined_quarters(d, 133, 91), all), 0u);
  // A region reaching past the image shows the same pixels on the image.
  const Pixmap wider = region(d, {-7, -5, 260, 175});
  std::size_t off = 0;
  for (std::uint32_t y = 0; y < 160; ++y) {
    for (std::uint32_t x = 0; x < 240; ++x) off += !(wider.pixel(x + 7, y + 5) == all.pixel(x, y));
  }
  EXPECT_EQ(off, 0u);
  // Something of every object shows: the render is not the base image.
  Document bare = d;
  bare.objects.clear();
  // At least a quarter of the 38400 pixels, more than 9600, must change; without this the
  // comparisons above would also hold if no object were drawn.
  EXPECT_GT(differing(whole(bare), all), 240u * 160u / 4);
}

TEST(RenderRegion, OutsideTheBaseIsTransparentAndZeroSidesGiveOnePixel) {
  Document d = Document::create(flat_image(4, 4, {10, 20, 30, 255}));
  // The region starts 2 before the base, so the 4 × 4 base fills 2 to 5 of the 8 × 8 result and
  // both tested corners lie outside it.
  const Pixmap pm = region(d, {-2, -2, 8, 8});
  EXPECT_EQ(pm.pixel(0, 0), (Rgba8{}));
  EXPECT_EQ(pm.pixel(7, 7), (Rgba8{}));
  EXPECT_EQ(pm.pixel(2, 2), (Rgba8{10, 20, 30, 255}));
  // Only the zero side is raised to 1; the height of 3 stays.
  const Pixmap thin = region(d, {1, 1, 0, 3});
  EXPECT_EQ(thin.width(), 1u);
  EXPECT_EQ(thin.height(), 3u);
}

TEST(RenderRegion, CountHiddenAndExcludedObjects) {
  Document d = Document::create(flat_image(40, 10, {255, 255, 255, 255}));
  for (int i = 0; i < 4; ++i) {
    ShapeObj s;
    // Square i fills columns 10i to 10i + 9 and has id 10 + i, so one sample at 10i + 5 tells
    // whether it was drawn.
    s.rect = {i * 10.0f, 0, 10, 10};
    s.fill = Paint{paint::Solid{kBlack}};
    d.objects.push_back(make(s, 10 + i));
  }
  d.objects[1].hidden = true;
  const auto drawn = [&](const Pixmap& pm) {
    std::vector<bool> out;
    for (int i = 0; i < 4; ++i) out.push_back(pm.pixel(i * 10 + 5, 5).r == 0);
    return out;
  };
  const PixelRect all{0, 0, 40, 10};
  EXPECT_EQ(drawn(render_region(d, all, 0, {}).value()),
            (std::vector<bool>{false, false, false, false}));
  // The count takes the first three list entries, and the hidden one still uses up a place:
  // squares 0 and 2 show, and square 3 is not reached.
  EXPECT_EQ(drawn(render_region(d, all, 3, {}).value()),
            (std::vector<bool>{true, false, true, false}));
  RenderOptions options;
  // Exclusion goes by id, not by position: id 12 is the square at index 2.
  options.exclude = {12};
  EXPECT_EQ(drawn(render_region(d, all, 4, options).value()),
            (std::vector<bool>{true, false, false, true}));
}

TEST(RenderRegion, HideTextOfKeepsBubbleAndBorder) {
  Document d = Document::create(flat_image(120, 60, {255, 255, 255, 255}));
  CalloutObj c;
  c.rect = {10, 5, 100, 40};
  c.tails = {{20, 58}};
  c.text = "WWWW";
  c.text_style.font.size = 20;
  c.fill = Paint{paint::Solid{Color::hex(0x90CAF9)}};
  c.stroke = stroke(kBlack, 2);
  d.objects.push_back(make(c, 5));
  TextObj t;
  t.rect = {0, 0, 120, 60};
  t.text = "i";
  t.border = stroke(Color::hex(0xFF0000), 1);
  d.objects.push_back(make(t, 6));
  RenderOptions hide;
  // Names the callout only. The text object with id 6 must keep its letter, or the result would
  // differ from the emptied copy, where that letter is still drawn.
  hide.hide_text_of = 5;
  Document emptied = d;
  // Works on a copy, so d keeps its text for the comparison that proves the letters were visible
  // at all.
  std::get<CalloutObj>(emptied.objects[0].kind).text.clear();
  const Pixmap hidden = whole(d, hide);
  EXPECT_EQ(differing(hidden, whole(emptied)), 0u);
  EXPECT_GT(differing(hidden, whole(d)), 20u);
  // The bubble is still filled.
  EXPECT_EQ(hidden.pixel(60, 12), (Rgba8{0x90, 0xCA, 0xF9, 255}));
}

TEST(RenderComposite, OpacityAndShadows) {
  const auto one = [](Object o) {
    Document d = Document::create(flat_image(40, 40, {255, 255, 255, 255}));
    d.objects.push_back(std::move(o));
    return whole(d);
  };
  ShapeObj s;
  s.rect = {10, 10, 10, 10};
  s.fill = Paint{paint::Solid{kBlack}};
  Object o = make(s, 1);
  o.opacity = 0.5f;
  // Half of black over white is 127.5, so either rounding is accepted.
  EXPECT_NEAR(one(o).pixel(15, 15).r, 128, 1);
  o.opacity = 0.9995f;
  EXPECT_EQ(one(o).pixel(15, 15).r, 0);
  // NaN has to count as fully opaque, not as invisible.
  o.opacity = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(one(o).pixel(15, 15).r, 0);
  // Just below 1 draws straight onto the canvas: exactly the opaque picture, edges included.
  const auto over_noise = [](float opacity) {
    // Noise below and fractional edges make small rounding changes visible, which a flat base and
    // whole pixels could hide. The ellipse covers about 466 pixels, and an opacity of 0.99 must
    // alter more than 100 of them.
    Document d = Document::create(noise_image(40, 40, 8));
    ShapeObj e;
    e.shape = ShapeKind::ellipse;
    e.rect = {5.3f, 6.7f, 27, 22};
    e.fill = Paint{paint::Solid{Color::hex(0x2E7D32)}};
    Object eo = make(e, 1);
    eo.opacity = opacity;
    d.objects.push_back(eo);
    return whole(d);
  };
  EXPECT_EQ(differing(over_noise(0.9995f), over_noise(1.0f)), 0u);
  EXPECT_GT(differing(over_noise(0.99f), over_noise(1.0f)), 100u);

  // A hard shadow: the silhouette moved by the rounded offset (4, -3).
  o.opacity = 1;
  o.shadow = Shadow{Color::rgba(255, 0, 0, 255), 3.5f, -2.5f, 0};
  const Pixmap hard = one(o);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Halves round away from zero, 3.5 to 4 and -2.5 to -3. The object at columns and rows 10 to
      // 19 thus throws its shadow on columns 14 to 23 and rows 7 to 16. The object is tested first
      // because it covers the shadow where they overlap.
      const bool object = x >= 10 && x < 20 && y >= 10 && y < 20;
      const bool shadow = x >= 14 && x < 24 && y >= 7 && y < 17;
      const Rgba8 want = object   ? Rgba8{0, 0, 0, 255}
                         : shadow ? Rgba8{255, 0, 0, 255}
                                  : Rgba8{255, 255, 255, 255};
      ASSERT_EQ(hard.pixel(x, y), want) << x << "," << y;
    }
  }
  // Opacity 0 hides the shadow too.
  o.opacity = 0;
  o.shadow->blur = 4;
  Document blank = Document::create(flat_image(40, 40, {255, 255, 255, 255}));
  EXPECT_EQ(differing(one(o), whole(blank)), 0u);
}

TEST(RenderComposite, BlurredShadowReachesAcrossTiles) {
  Document d = Document::create(noise_image(100, 80, 3));
  ShapeObj s;
  s.shape = ShapeKind::ellipse;
  s.rect = {30, 25, 30, 25};
  s.fill = Paint{paint::Solid{Color::hex(0x3949AB)}};
  Object o = make(s, 1);
  o.shadow = Shadow{Color::rgba(0, 0, 0, 255), -9.0f, 7.0f, 12.0f};
  o.opacity = 0.7f;
  d.objects.push_back(o);
  const Pixmap all = whole(d);
  // The ellipse spans 30 to 60 by 25 to 50, and its shadow before blurring 21 to 51 by 32 to 57.
  // The cut at (50, 40) goes through both. The cuts at (28, 20) and (62, 58) miss the ellipse,
  // leaving quarters that hold shadow or its blurred fringe without the object, and these must
  // still draw it.
  for (const auto& [cx, cy] : {std::pair{50u, 40u}, std::pair{28u, 20u}, std::pair{62u, 58u}}) {
    EXPECT_EQ(differing(joined_quarters(d, cx, cy), all), 0u) << cx << "," << cy;
  }
}

TEST(RenderDocument, FlatAndDocumentImages) {
  Document d = every_kind(64, 48, 32, 24);
  const RgbaImage flat = render_flat(d).value();
  EXPECT_EQ(flat, raster::pixmap_to_image(whole(d)));
  // Holds because every_kind adds no effects; with effects in the document the two need not agree.
  EXPECT_EQ(render_document(d).value(), flat);
  EXPECT_EQ(flat.width(), 64u);
  EXPECT_EQ(flat.height(), 48u);
}

TEST(RenderFailures, RefusalsAreErrors) {
  Document d = Document::create(flat_image(4, 4, {1, 2, 3, 255}));
  // One pixel too wide, though tiny in area. The next request is for 2^40 pixels, a product that
  // would wrap to 0 in 32 bits, so the size has to be worked out in wider arithmetic.
  EXPECT_FALSE(render_region(d, {0, 0, Pixmap::kMaxWidth + 1, 1}, 0, {}));
  EXPECT_FALSE(render_region(d, {0, 0, 1u << 20, 1u << 20}, 0, {}));
  EXPECT_FALSE(render_region(d, {0, 0, 4294967295u, 4294967295u}, 0, {}));
  Document with_effect = d;
  // The document itself is tiny and renders without trouble; the refusal has to come from the
  // effect, whose width of 1e30 no raster can hold.
  with_effect.effects.push_back(effect::Border{kBlack, 1e30f});
  EXPECT_FALSE(render_document(with_effect));
}

// Every number of every kind set to a hostile value: nothing crashes, and the render finishes
// without allocating beyond the raster limit (which would be refused, or be seen as a hang).
TEST(RenderFailures, NonFiniteAndHugeValuesNeverCrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN fails each ordered comparison, so a plain range check can miss it. 3e9 fits an unsigned
  // 32-bit integer but not a signed one, and 65536 converts without trouble yet dwarfs the image.
  const float bad[] = {nan, inf, -inf, 1e30f, -1e30f, 3e9f, 65536.0f};
  const Document proto = every_kind(64, 48, 32, 24);
  for (const float v : bad) {
    Document d = proto;
    for (Object& o : d.objects) {
      std::visit(
          [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            // Chosen by whether the member exists, so a kind that gains a rect, corner_radius or
            // padding is covered without a change here. The fields tested by type have to be
            // listed by hand.
            if constexpr (requires { k.rect; }) k.rect = {v, v, v, v};
            if constexpr (std::is_same_v<K, ArrowObj>) {
              k.end = {v, v};
              k.stroke.width = v;
              k.head_scale = v;
            }
            if constexpr (std::is_same_v<K, PenObj> || std::is_same_v<K, HighlighterObj>) {
              // Added after the sound points, so the path runs from ordinary coordinates to a
              // hostile one.
              k.points.push_back({v, v});
            }
            if constexpr (std::is_same_v<K, HighlighterObj>) k.width = v;
            if constexpr (std::is_same_v<K, StepObj>) k.size = v;
            if constexpr (std::is_same_v<K, BlurObj>) k.intensity = v;
            if constexpr (std::is_same_v<K, MagnifyObj>) k.zoom = v;
            if constexpr (std::is_same_v<K, SpotlightObj>) k.blur = v;
            if constexpr (requires { k.corner_radius; }) k.corner_radius = v;
            if constexpr (requires { k.padding; }) k.padding = v;
          },
          o.kind);
      o.rotation = v;
      o.opacity = v;
      o.shadow = Shadow{Color::rgba(0, 0, 0, 128), v, v, v};
    }
    // Only success is checked, not pixels. The second call asks for the lower right quarter, which
    // takes the same values through a region with an offset.
    EXPECT_TRUE(render_region(d, {0, 0, 64, 48}, d.objects.size(), {})) << v;
    EXPECT_TRUE(render_region(d, {32, 24, 32, 24}, d.objects.size(), {})) << v;
    // Only the shadows left hostile, the geometry sound.
    Document shadows = proto;
    // Broken geometry may keep an object from being drawn at all, and its shadow with it. Sound
    // shapes make sure that the shadow values themselves are put to use.
    for (Object& o : shadows.objects) {
      o.opacity = v;
      o.shadow = Shadow{Color::rgba(0, 0, 0, 128), v, -v, v};
    }
    EXPECT_TRUE(render_region(shadows, {16, 12, 32, 24}, shadows.objects.size(), {})) << v;
  }
}

}  // namespace
}  // namespace vx_core::render
