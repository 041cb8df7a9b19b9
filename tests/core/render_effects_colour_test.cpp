#include <gtest/gtest.h>

#include "core/render/render.hpp"
#include "core/render/text.hpp"
#include "render_effects_fixture.hpp"

namespace vx_core::render::effects {
namespace {

TEST(Filter, EachKindOnChosenPixels) {
  struct Case {
    FilterKind kind;
    Rgba8 in, want;  // premultiplied
  };
  const Case cases[] = {
      {FilterKind::grayscale, {100, 150, 200, 255}, {141, 141, 141, 255}},
      {FilterKind::grayscale, {50, 75, 100, 128}, {70, 70, 70, 128}},
      {FilterKind::grayscale, {254, 254, 254, 255}, {254, 254, 254, 255}},
      {FilterKind::sepia, {10, 20, 30, 255}, {25, 22, 17, 255}},
      {FilterKind::sepia, {200, 200, 200, 255}, {255, 241, 187, 255}},
      {FilterKind::invert, {128, 128, 128, 128}, {0, 0, 0, 128}},
      {FilterKind::invert, {10, 20, 30, 255}, {245, 235, 225, 255}},
      // Luminance exactly 140 is black, 141 white.
      {FilterKind::black_and_white, {140, 140, 140, 255}, {0, 0, 0, 255}},
      {FilterKind::black_and_white, {141, 141, 141, 255}, {255, 255, 255, 255}},
      {FilterKind::blueprint, {100, 150, 200, 255}, {60, 123, 191, 255}},
      {FilterKind::vintage, {100, 100, 100, 255}, {114, 97, 68, 255}},
      // Transparent pixels are skipped.
      {FilterKind::invert, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const EffectResult r = apply(filled(3, 2, c.in), effect::Filter{c.kind});
    EXPECT_EQ(r.pixmap.pixel(2, 1), c.want) << static_cast<int>(c.kind);
    EXPECT_EQ(r.pixmap.width(), 3u);
  }
}

TEST(HslToRgb, KnownColours) {
  struct Case {
    float h, s, l;
    std::array<float, 3> rgb;
  };
  const Case cases[] = {
      {0, 1, 0.5f, {1, 0, 0}},
      {1.0f / 3, 1, 0.5f, {0, 1, 0}},
      {2.0f / 3, 1, 0.5f, {0, 0, 1}},
      {0.5f, 1, 0.5f, {0, 1, 1}},
      {0.25f, 0, 0.3f, {0.3f, 0.3f, 0.3f}},
      {0, 0.5f, 0.25f, {0.375f, 0.125f, 0.125f}},
      {0.0833333f, 1, 0.75f, {1, 0.75f, 0.5f}},
      // Green just past two thirds is p; red wrapped just past 0 rises.
      {0.68f, 1, 0.5f, {0.08f, 0, 1}},
  };
  for (const Case& c : cases) {
    const std::array<float, 3> got = hsl_to_rgb(c.h, c.s, c.l);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.rgb[i], 1e-4) << c.h << " " << i;
  }
}

TEST(ColorAdjust, ChosenPixels) {
  struct Case {
    effect::ColorAdjust adjust;
    Rgba8 in, want;
  };
  const Case cases[] = {
      // Contrast -100 leaves 0.5 + brightness in every channel.
      {{10, -100, 0, 0}, {30, 200, 90, 255}, {153, 153, 153, 255}},
      {{10, -300, 0, 0}, {30, 200, 90, 255}, {153, 153, 153, 255}},
      // Contrast 25: factor 1.5 about the middle.
      {{0, 25, 0, 0}, {100, 200, 128, 255}, {86, 236, 128, 255}},
      {{100, 0, 0, 0}, {0, 100, 200, 255}, {255, 255, 255, 255}},
      {{-100, 0, 0, 0}, {0, 100, 200, 255}, {0, 0, 0, 255}},
      // Hue half a turn takes red to cyan; a whole turn and more wraps.
      {{0, 0, 0, 180}, {255, 0, 0, 255}, {0, 255, 255, 255}},
      {{0, 0, 0, -180}, {255, 0, 0, 255}, {0, 255, 255, 255}},
      {{0, 0, 0, 480}, {255, 0, 0, 255}, {0, 255, 0, 255}},
      // Saturation -100 keeps the lightness only.
      {{0, 0, -100, 0}, {200, 100, 100, 255}, {150, 150, 150, 255}},
      // Half-transparent: un-premultiplied, changed, premultiplied again.
      {{0, 0, 0, 120}, {128, 0, 0, 128}, {0, 128, 0, 128}},
      {{50, 50, 50, 50}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const EffectResult r = apply(filled(2, 2, c.in), c.adjust);
    EXPECT_EQ(r.pixmap.pixel(1, 1), c.want) << c.adjust.brightness << " " << c.adjust.contrast
                                            << " " << c.adjust.saturation << " " << c.adjust.hue;
  }
  // All zero: unchanged, half-transparent pixels included.
  const Pixmap in = noise(16, 16, 6);
  EXPECT_EQ(apply(in, effect::ColorAdjust{0, 0, 0, 0}).pixmap, in);
  EXPECT_EQ(apply(in, effect::ColorAdjust{kNan, kNan, kNan, kNan}).pixmap, in);
}

TEST(Fade, SmoothstepFactorsPerSide) {
  // Size 10 on the left only: column x has u = (x + 0.5) / 10.
  const EffectResult r =
      apply(filled(20, 4, kWhite), effect::Fade{Sides{false, false, false, true}, 10});
  const std::pair<std::uint32_t, std::uint8_t> columns[] = {
      {0, 2}, {5, 147}, {9, 253}, {10, 255}, {19, 255}};
  for (const auto& [x, v] : columns) {
    EXPECT_EQ(r.pixmap.pixel(x, 2), (Rgba8{v, v, v, v})) << x;
  }
  // Every side: the corner takes the smallest factor; size below 1 acts as 1.
  const EffectResult all =
      apply(filled(10, 10, kWhite), effect::Fade{Sides{true, true, true, true}, 4});
  EXPECT_EQ(all.pixmap.pixel(0, 1).a, 11);  // left 0.5 / 4 below top 1.5 / 4
  EXPECT_EQ(all.pixmap.pixel(9, 5).a, 11);  // right 0.5 / 4
  EXPECT_EQ(all.pixmap.pixel(5, 8).a, 81);  // bottom 1.5 / 4
  EXPECT_EQ(all.pixmap.pixel(5, 5), kWhite);
  const EffectResult thin =
      apply(filled(3, 3, kWhite), effect::Fade{Sides{true, false, false, false}, kNan});
  EXPECT_EQ(thin.pixmap.pixel(1, 0).a, 128);  // u = 0.5
  EXPECT_EQ(thin.pixmap.pixel(1, 1), kWhite);
  const Pixmap in = noise(8, 8, 7);
  EXPECT_EQ(apply(in, effect::Fade{Sides{}, 4}).pixmap, in);
}

TEST(CaptureInfo, LinesInOrderAndTheDateAlone) {
  const CaptureMetadata meta = sample_meta();
  const CaptureInfoFields all{true, true, true, true, true, true, true};
  EXPECT_EQ(capture_info_lines(all, meta, 64, 32),
            (std::vector<std::string>{"1971-01-01 07:01:01", "Editor", "notes.txt",
                                      "Linux (x86_64)", "64 \u00d7 32 px", "ann"}));
  CaptureInfoFields some;
  some.dimensions = true;
  some.user = true;
  EXPECT_EQ(capture_info_lines(some, meta, 5, 7),
            (std::vector<std::string>{"5 \u00d7 7 px", "ann"}));
  // Nothing set, or only absent values: the date and time alone.
  EXPECT_EQ(capture_info_lines({}, meta, 5, 7), (std::vector<std::string>{"1971-01-01 07:01:01"}));
  CaptureInfoFields url_only;
  url_only.url = true;
  EXPECT_EQ(capture_info_lines(url_only, meta, 5, 7),
            (std::vector<std::string>{"1971-01-01 07:01:01"}));
  CaptureMetadata west = meta;
  west.created.offset_seconds = -6 * 3600;
  EXPECT_EQ(capture_info_lines({}, west, 5, 7), (std::vector<std::string>{"1970-12-31 23:01:01"}));
}

TEST(CaptureInfo, BarAboveOrBelowWithTheText) {
  const CaptureMetadata meta = sample_meta();
  TextStyle style;
  style.font = FontSpec{"Inter", 10, false, false, false, false};
  const float layout_h = text::layout_to_path("1971-01-01 07:01:01", style, true, 108)->height;
  const float bar = 12 + layout_h;  // padding 6 above and below
  const Color bg = Color::rgba(0, 0, 255, 255);
  const Color ink = Color::rgba(255, 0, 0, 255);
  const Pixmap in = noise(120, 20, 8);
  for (const CaptionPosition pos : {CaptionPosition::top, CaptionPosition::bottom}) {
    const EffectResult r = apply(in, effect::CaptureInfo{{}, pos, bg, ink, 10}, meta);
    ASSERT_EQ(r.pixmap.width(), 120u);
    ASSERT_EQ(r.pixmap.height(), static_cast<std::uint32_t>(std::ceil(20 + bar)));
    const bool top = pos == CaptionPosition::top;
    const auto image_y = static_cast<std::uint32_t>(top ? bar : 0);
    EXPECT_EQ(r.offset.x, 0.0f);
    EXPECT_EQ(r.offset.y, static_cast<float>(image_y));
    for (std::uint32_t y = 0; y < 20; ++y) {
      EXPECT_EQ(r.pixmap.pixel(7, y + image_y), in.pixel(7, y)) << y;
    }
    const std::uint32_t bar_y = top ? 0 : 20;
    EXPECT_EQ(r.pixmap.pixel(119, bar_y + 1), (Rgba8{0, 0, 255, 255}));
    // The text is drawn in its colour inside the padding.
    std::size_t inked = 0;
    for (std::uint32_t y = bar_y; y < bar_y + static_cast<std::uint32_t>(bar); ++y) {
      for (std::uint32_t x = 0; x < 120; ++x) {
        const Rgba8 p = r.pixmap.pixel(x, y);
        inked += p.r > 200 && p.b < 60;
        if (x < 5 || y < bar_y + 5) {
          EXPECT_EQ(p, (Rgba8{0, 0, 255, 255})) << x << "," << y;
        }
      }
    }
    EXPECT_GT(inked, 20u);
  }
  // The text wraps at the image width less the padding on both sides: an image just too narrow
  // for the line at that width gets a bar of two lines.
  TextStyle big = style;
  big.font.size = 20;
  const float line = text::layout_to_path("1971-01-01 07:01:01", big, false, 0)->width;
  const auto narrow = static_cast<std::uint32_t>(std::ceil(line)) + 24 - 6;
  const float wrapped =
      text::layout_to_path("1971-01-01 07:01:01", big, true, static_cast<float>(narrow) - 24)
          ->height;
  EXPECT_GT(wrapped, text::layout_to_path("1971-01-01 07:01:01", big, false, 0)->height);
  const EffectResult two = apply(
      noise(narrow, 20, 8), effect::CaptureInfo{{}, CaptionPosition::bottom, bg, ink, 20}, meta);
  EXPECT_EQ(two.pixmap.height(), static_cast<std::uint32_t>(std::ceil(20 + 24 + wrapped)));
  // A negative or NaN font size pads nothing and never cuts the image.
  for (const float size : {-40.0f, kNan}) {
    const EffectResult r =
        apply(in, effect::CaptureInfo{{}, CaptionPosition::top, bg, ink, size}, meta);
    EXPECT_GT(r.pixmap.height(), 20u);
    EXPECT_EQ(r.pixmap.pixel(7, 19 + static_cast<std::uint32_t>(r.offset.y)), in.pixel(7, 19));
  }
}

// The bar shows the pieces joined by a bullet between three spaces on each side, laid out by the
// text module at the padding: the bar's inside equals that layout drawn on the bar colour.
TEST(CaptureInfo, PiecesJoinedByTheBullet) {
  CaptureMetadata meta = sample_meta();
  CaptureInfoFields fields;
  fields.application = true;
  fields.os = true;
  const Color bg = Color::rgba(240, 240, 240, 255);
  const Color ink = Color::rgba(20, 20, 20, 255);
  const EffectResult r =
      apply(filled(300, 10, kWhite),
            effect::CaptureInfo{fields, CaptionPosition::bottom, bg, ink, 10}, meta);
  TextStyle style;
  style.font = FontSpec{"Inter", 10, false, false, false, false};
  const std::shared_ptr<const text::TextLayout> layout =
      text::layout_to_path("Editor   \u2022   Linux (x86_64)", style, true, 288);
  ASSERT_EQ(r.pixmap.height(), static_cast<std::uint32_t>(std::ceil(10 + 12 + layout->height)));
  Pixmap want = filled(300, r.pixmap.height(), {240, 240, 240, 255});
  text::draw_layout(want, *layout, 6, 16, cairo::Matrix::identity(), ink, std::nullopt, 1.0f);
  std::size_t inked = 0;
  for (std::uint32_t y = 11; y + 1 < r.pixmap.height(); ++y) {
    for (std::uint32_t x = 0; x < 300; ++x) {
      ASSERT_EQ(r.pixmap.pixel(x, y), want.pixel(x, y)) << x << "," << y;
      inked += want.pixel(x, y).r < 128;
    }
  }
  EXPECT_GT(inked, 20u);
}

bool red(Rgba8 p) {
  return p.r > 250 && p.g < 5 && p.a == 255;
}

TEST(Watermark, AnchoredWithAMargin) {
  // 1000 x 500 at bottom right: margin max(15, 4), so the 10 x 10 mark ends 15 pixels in.
  effect::Watermark e{watermark_source::Image{red_square(10), 1}, Anchor::bottom_right, 1, false,
                      false};
  const EffectResult r = apply(filled(1000, 500, kWhite), e);
  EXPECT_TRUE(red(r.pixmap.pixel(984, 484)));
  EXPECT_TRUE(red(r.pixmap.pixel(975, 475)));
  EXPECT_EQ(r.pixmap.pixel(985, 484), kWhite);
  EXPECT_EQ(r.pixmap.pixel(984, 485), kWhite);
  EXPECT_EQ(r.pixmap.pixel(974, 480), kWhite);
  // Top left on a small image: margin 4. Scale 0.5 halves the mark; opacity 0.5 blends it.
  e.anchor = Anchor::top_left;
  e.opacity = 0.5f;
  std::get<watermark_source::Image>(e.source).scale = 0.5f;
  const EffectResult small = apply(filled(40, 40, kWhite), e);
  expect_near(small.pixmap.pixel(6, 6), {255, 128, 128, 255}, 1, "blended");
  EXPECT_EQ(small.pixmap.pixel(9, 9), kWhite);
  EXPECT_EQ(small.pixmap.pixel(3, 3), kWhite);
}

TEST(Watermark, TiledRowsShiftByHalfAStep) {
  // 10 x 10 mark: steps 16 across and 25 down; rows at y = -10, 15, 40; odd rows start 8 on.
  effect::Watermark e{watermark_source::Image{red_square(10), 1}, Anchor::center, 1, false, true};
  const EffectResult r = apply(filled(60, 60, kWhite), e);
  struct Probe {
    std::uint32_t x, y;
    bool marked;
  };
  const Probe probes[] = {
      {0, 0, false},   {0, 20, true},   {7, 20, true},  {8, 20, false}, {14, 20, true},
      {23, 20, true},  {24, 20, false}, {6, 45, true},  {5, 45, false}, {15, 45, true},
      {16, 45, false}, {22, 45, true},  {6, 14, false}, {6, 25, false},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(red(r.pixmap.pixel(p.x, p.y)), p.marked) << p.x << "," << p.y;
  }
}

TEST(Watermark, UnderlayTextAndUnmakeableMarks) {
  effect::Watermark e{watermark_source::Image{red_square(10), 1}, Anchor::top_left, 1, true, false};
  // Behind an opaque image nothing shows; behind a transparent one the mark does.
  EXPECT_EQ(apply(filled(40, 40, kWhite), e).pixmap, filled(40, 40, kWhite));
  Pixmap holes = filled(40, 40, kWhite);
  holes.set_pixel(5, 5, kClear);
  EXPECT_TRUE(red(apply(std::move(holes), e).pixmap.pixel(5, 5)));
  // A text mark is drawn with the text module.
  effect::Watermark t{watermark_source::Text{"VX", Color::rgba(0, 0, 0, 255), 20}, Anchor::center,
                      1, false, false};
  const Pixmap text = apply(filled(80, 60, kWhite), t).pixmap;
  std::size_t dark = 0;
  for (std::uint32_t y = 0; y < 60; ++y) {
    for (std::uint32_t x = 0; x < 80; ++x) dark += text.pixel(x, y).r < 100;
  }
  EXPECT_GT(dark, 30u);
  // The text is set bold in the embedded family at the mark's size: at top left the mark lies at
  // the 4-pixel margin, a whole pixel, so the result is that picture placed there.
  t.anchor = Anchor::top_left;
  TextStyle bold;
  bold.font = FontSpec{"Inter", 20, true, false, false, false};
  bold.color = Color::rgba(0, 0, 0, 255);
  Pixmap want = filled(80, 60, kWhite);
  const Pixmap mark = text::render_to_pixmap("VX", bold).value();
  ASSERT_TRUE(want.draw([&](cairo::Context& cr) {
    EXPECT_TRUE(raster::draw_pixmap(cr, mark, cairo::Matrix::translation(4, 4), 1.0,
                                    cairo::Operator::over, cairo::Filter::nearest));
  }));
  EXPECT_EQ(apply(filled(80, 60, kWhite), t).pixmap, want);
  // A mark beyond what a pixmap holds leaves the image as it was.
  t.source = watermark_source::Text{"VX", Color::rgba(0, 0, 0, 255), 1e9f};
  EXPECT_EQ(apply(filled(8, 8, kWhite), t).pixmap, filled(8, 8, kWhite));
}

}  // namespace
}  // namespace vx_core::render::effects
