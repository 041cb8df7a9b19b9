// Blur, magnify and spotlight objects over the pixels below them.

#include <cmath>

#include <gtest/gtest.h>

#include "core/render/objects.hpp"
#include "core/render/paths.hpp"
#include "render_fixture.hpp"

namespace vx_core::render {
namespace {

using namespace testing;

// List order is paint order: an area object works on the base image plus the objects listed before
// it, so tests that mix objects depend on the order given here.
Document with(RgbaImage base, std::vector<Object> objects) {
  Document d = Document::create(std::move(base));
  d.objects = std::move(objects);
  return d;
}

// The id is always 1, even when a test puts two of these in one document. Solid ignores the
// strength here as far as the checks go, but the argument still has to be given.
Object blur_object(Rect r, BlurMode mode, float intensity, AreaShape shape = AreaShape::rectangle) {
  BlurObj b;
  b.rect = r;
  b.mode = mode;
  b.intensity = intensity;
  b.shape = shape;
  return make(b, 1);
}

TEST(RenderBlur, EveryModeHidesThePixelsBelow) {
  const RgbaImage noise = noise_image(120, 80, 11);
  const Pixmap base = raster::image_to_pixmap(noise).value();
  const BlurMode modes[] = {blur_mode::Gaussian{}, blur_mode::Pixelate{}, blur_mode::Frosted{},
                            blur_mode::Solid{Color::hex(0x102030)}};
  // The same area is tried with each mode at intensity 100. Pixels are compared with the untouched
  // noise, so the inside must change everywhere and the outside nowhere.
  for (const BlurMode& mode : modes) {
    const Pixmap out = whole(with(noise, {blur_object({20, 20, 60, 40}, mode, 100)}));
    std::size_t survivors = 0;
    for (std::uint32_t y = 0; y < 80; ++y) {
      for (std::uint32_t x = 0; x < 120; ++x) {
        const Rgba8 a = out.pixel(x, y);
        const Rgba8 b = base.pixel(x, y);
        if (x >= 20 && x < 80 && y >= 20 && y < 60) {
          // A pixel survives when red, green and blue all match the original. Alpha is left out,
          // because an opaque result over an opaque image would say nothing about hiding.
          survivors += a.r == b.r && a.g == b.g && a.b == b.b;
        } else {
          ASSERT_EQ(a, b) << "outside the area at " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(survivors, 0u) << mode.index();
    if (std::holds_alternative<blur_mode::Solid>(mode)) {
      EXPECT_EQ(out.pixel(50, 40), (Rgba8{0x10, 0x20, 0x30, 255}));
    }
  }
}

TEST(RenderBlur, StrengthFromIntensity) {
  const RgbaImage noise = noise_image(90, 70, 5);
  const Rect r{30, 25, 30, 20};
  // Intensity 0 still blurs with sigma 1.24 over a backdrop of the rectangle grown by 3σ + 2.
  const Pixmap weak = whole(with(noise, {blur_object(r, blur_mode::Gaussian{}, 0)}));
  // Worked size of the backdrop: 3 x 1.24 + 2 = 5.72, so x runs from 24.28 to 65.72 and y from
  // 19.28 to 50.72. Rounded outwards that is 24 to 66 and 19 to 51, a 42 x 32 crop at (24, 19).
  // The crop must match, since the blur near its edges depends on where the pixels end.
  Pixmap expected = raster::image_to_pixmap(image::sub_image(noise, 24, 19, 42, 32)).value();
  raster::gaussian_blur(expected.data(), expected.width(), expected.height(), 1.24f);
  for (std::uint32_t y = 25; y < 45; ++y) {
    for (std::uint32_t x = 30; x < 60; ++x)
      ASSERT_EQ(weak.pixel(x, y), expected.pixel(x - 24, y - 19));
  }
  // From 100 on the blur is the same (sigma 25).
  EXPECT_EQ(differing(whole(with(noise, {blur_object(r, blur_mode::Gaussian{}, 100)})),
                      whole(with(noise, {blur_object(r, blur_mode::Gaussian{}, 400)}))),
            0u);
  // A frosted blur is lighter than a gaussian one over a dark image.
  RgbaImage dark = noise;
  // This loop runs over raw bytes and cannot tell colour from alpha, so alpha values below 255 are
  // divided too. The next loop makes the pixels opaque again.
  for (std::uint8_t& b : dark.bytes()) b = b == 255 ? b : b / 5;
  for (std::uint32_t y = 0; y < dark.height(); ++y) {
    for (std::uint32_t x = 0; x < dark.width(); ++x) {
      Rgba8 p = dark.pixel(x, y);
      p.a = 255;
      dark.set_pixel(x, y, p);
    }
  }
  const Pixmap g = whole(with(dark, {blur_object(r, blur_mode::Gaussian{}, 50)}));
  const Pixmap f = whole(with(dark, {blur_object(r, blur_mode::Frosted{}, 50)}));
  // Over an equal blurred value v the cover adds (255 - v) x 110 / 255. That is more than 60 while
  // v stays below about 116, which the darkening above is there to ensure.
  EXPECT_GT(f.pixel(45, 35).r, g.pixel(45, 35).r + 60);
  // The milky cover is white at alpha 110: over black it leaves 110 in every channel.
  const Pixmap milky =
      whole(with(flat_image(90, 70, {0, 0, 0, 255}), {blur_object(r, blur_mode::Frosted{}, 0)}));
  EXPECT_NEAR(milky.pixel(45, 35).r, 110, 1);
  EXPECT_EQ(milky.pixel(45, 35).a, 255);
}

TEST(RenderBlur, PixelateBlocksLieOnTheImageGrid) {
  const RgbaImage noise = noise_image(120, 60, 9);
  // Intensity 50 gives 18-pixel blocks; two objects side by side share one grid.
  const Pixmap out = whole(with(noise, {blur_object({5, 5, 40, 50}, blur_mode::Pixelate{}, 50),
                                        blur_object({45, 5, 70, 50}, blur_mode::Pixelate{}, 50)}));
  // Blocks start at multiples of 18, not at the object's corner: counted from x = 5 a block would
  // end at 22 and this check would fail. The block from 18 to 35 lies wholly in the first object.
  for (std::uint32_t y = 18; y < 36; ++y) {
    for (std::uint32_t x = 18; x < 36; ++x) ASSERT_EQ(out.pixel(x, y), out.pixel(18, 18));
    // The block from 54 to 71 lies in the second object, which starts at x = 45. Blocks counted
    // from there would change at 63.
    for (std::uint32_t x = 54; x < 72; ++x) ASSERT_EQ(out.pixel(x, y), out.pixel(54, 18));
  }
  // Neighbours across the grid lines at 36, 54 and 72 must differ. Without these checks one flat
  // colour over the whole area would pass.
  EXPECT_NE(out.pixel(35, 20), out.pixel(36, 20));
  EXPECT_NE(out.pixel(53, 20), out.pixel(54, 20));
  EXPECT_NE(out.pixel(71, 20), out.pixel(72, 20));
  EXPECT_NE(out.pixel(20, 35), out.pixel(20, 36));
}

TEST(RenderBlur, EllipseHasSoftEdgesAndLeavesTheCorners) {
  const RgbaImage noise = noise_image(80, 80, 4);
  const Pixmap base = raster::image_to_pixmap(noise).value();
  const Pixmap out =
      whole(with(noise, {blur_object({10, 10, 60, 60}, blur_mode::Solid{Color::hex(0x000000)}, 0,
                                     AreaShape::ellipse)}));
  // The ellipse has its centre at (40, 40) and radius 30. Pixel (12, 12) is about 39 away, so it
  // is inside the rectangle but outside the shape.
  EXPECT_EQ(out.pixel(12, 12), base.pixel(12, 12));
  EXPECT_EQ(out.pixel(40, 40), (Rgba8{0, 0, 0, 255}));
  std::size_t partial = 0;
  for (std::uint32_t x = 0; x < 80; ++x) {
    const Rgba8 p = out.pixel(x, 40);
    const Rgba8 b = base.pixel(x, 40);
    // A partial pixel is neither the original nor full black. Row 40 crosses the outline twice,
    // which is why at least two are expected.
    partial += !(p == b) && !(p == Rgba8{0, 0, 0, 255});
  }
  EXPECT_GE(partial, 2u);
}

TEST(RenderMagnify, EnlargesAboutTheCentreAndDrawsTheBorderOnTop) {
  RgbaImage img = flat_image(200, 200, {255, 255, 255, 255});
  for (std::uint32_t y = 90; y < 100; ++y) {
    for (std::uint32_t x = 90; x < 100; ++x) img.set_pixel(x, y, {255, 0, 0, 255});
  }
  MagnifyObj m;
  m.rect = {50, 50, 100, 100};
  m.zoom = 2;
  m.stroke = stroke(Color::hex(0x0000FF), 4);
  const Pixmap out = whole(with(img, {make(m, 1)}));
  // Image pixel p shows at c + 2 (p - c): the red square covers 80 ... 99.
  EXPECT_EQ(out.pixel(83, 83), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(out.pixel(96, 96), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(out.pixel(78, 90), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(out.pixel(70, 70), (Rgba8{255, 255, 255, 255}));
  // x = 49 is left of the rectangle, so the stroke has to reach beyond the edge it follows.
  EXPECT_EQ(out.pixel(49, 100), (Rgba8{0, 0, 255, 255}));  // the border
  // Zoom 0.5 acts as zoom 1: the pixels below at their own size.
  m.zoom = 0.5f;
  // The border has to go before the comparison, as it would change pixels even at zoom 1.
  m.stroke.reset();
  EXPECT_EQ(differing(whole(with(img, {make(m, 1)})), raster::image_to_pixmap(img).value()), 0u);
  // Without a backdrop (a thumbnail) only the border is drawn.
  Pixmap alone = Pixmap::create(200, 200).value();
  m.stroke = stroke(Color::hex(0x0000FF), 4);
  draw_object(alone, 0, 0, make(m, 1), std::nullopt, 0);
  EXPECT_EQ(alone.pixel(100, 100).a, 0);
  EXPECT_EQ(alone.pixel(49, 100), (Rgba8{0, 0, 255, 255}));
}

// The id 0 is a placeholder: callers either set their own id afterwards or take just the kind.
Object spotlight(Rect r, Color dim, float blur) {
  SpotlightObj s;
  s.rect = r;
  s.dim = dim;
  s.blur = blur;
  return make(s, 0);
}

TEST(RenderSpotlight, UnionIsLitFirstDimAndLargestBlurWin) {
  const RgbaImage white = flat_image(100, 60, {255, 255, 255, 255});
  Object a = spotlight({10, 10, 30, 30}, Color::rgba(0, 0, 0, 128), 0);
  Object b = spotlight({30, 10, 30, 30}, Color::rgba(255, 0, 0, 255), 0);
  a.id = 1;
  b.id = 2;
  const Pixmap out = whole(with(white, {a, b}));
  // The three columns lie in the first area alone, in the overlap from 30 to 40, and in the second
  // area alone.
  for (const std::uint32_t x : {15u, 35u, 55u}) {
    EXPECT_EQ(out.pixel(x, 25), (Rgba8{255, 255, 255, 255})) << x;
  }
  // The first dim, black at alpha 128, leaves 255 x 127 / 255 = 127. Had the opaque red of the
  // second been used, this would be pure red.
  EXPECT_EQ(out.pixel(80, 50), (Rgba8{127, 127, 127, 255}));

  // The blur outside is the larger one, used as sigma; 0.2 does not blur.
  const RgbaImage noise = noise_image(100, 60, 2);
  Pixmap blurred = raster::image_to_pixmap(noise).value();
  raster::gaussian_blur(blurred.data(), 100, 60, 2.0f);
  // Replacing just the kind keeps the ids 1 and 2 set above.
  a.kind = std::get<SpotlightObj>(spotlight({10, 10, 30, 30}, kTransparent, 2).kind);
  b.kind = std::get<SpotlightObj>(spotlight({30, 10, 30, 30}, kTransparent, 0.5f).kind);
  const Pixmap soft = whole(with(noise, {a, b}));
  EXPECT_EQ(soft.pixel(80, 50), blurred.pixel(80, 50));
  EXPECT_EQ(soft.pixel(5, 5), blurred.pixel(5, 5));
  EXPECT_EQ(soft.pixel(25, 25), raster::image_to_pixmap(noise).value().pixel(25, 25));
  b.kind = std::get<SpotlightObj>(spotlight({30, 10, 30, 30}, kTransparent, 0.2f).kind);
  EXPECT_EQ(differing(whole(with(noise, {b})), raster::image_to_pixmap(noise).value()), 0u);
}

TEST(RenderSpotlight, OutlineOnlyAndListOrder) {
  const RgbaImage white = flat_image(100, 60, {255, 255, 255, 255});
  const Pixmap plain = raster::image_to_pixmap(white).value();
  Object outlined = spotlight({20, 20, 40, 20}, kTransparent, 0);
  std::get<SpotlightObj>(outlined.kind).stroke = stroke(kBlack, 2);
  outlined.id = 3;
  const Pixmap only = whole(with(white, {outlined}));
  // A stroke of width 2 along a perimeter of 120 touches about 240 pixels, so 100 is a loose lower
  // bound.
  EXPECT_GT(differing(only, plain), 100u);
  EXPECT_EQ(only.pixel(40, 30), plain.pixel(40, 30));
  EXPECT_EQ(only.pixel(80, 50), plain.pixel(80, 50));
  EXPECT_EQ(only.pixel(20, 30), (Rgba8{0, 0, 0, 255}));

  // Objects before the spotlight are dimmed outside it, objects after it are not.
  ShapeObj box;
  box.rect = {70, 40, 20, 15};
  box.fill = Paint{paint::Solid{Color::hex(0x00FF00)}};
  Object before = make(box, 4);
  Object after = make(box, 5);
  // This box is also outside the light, so its place in the list is the one reason it stays
  // undimmed.
  std::get<ShapeObj>(after.kind).rect = {5, 40, 10, 10};
  Object light = spotlight({20, 20, 40, 20}, Color::rgba(0, 0, 0, 128), 0);
  light.id = 6;
  const Pixmap out = whole(with(white, {before, light, after}));
  EXPECT_EQ(out.pixel(80, 45), (Rgba8{0, 127, 0, 255}));
  EXPECT_EQ(out.pixel(10, 45), (Rgba8{0, 255, 0, 255}));

  // A hidden first spotlight leaves the next one to act; an excluded one dims nothing.
  Object hidden = spotlight({0, 0, 100, 60}, Color::rgba(255, 0, 0, 255), 0);
  hidden.id = 7;
  hidden.hidden = true;
  const Pixmap second = whole(with(white, {hidden, before, light}));
  EXPECT_EQ(second.pixel(80, 45), (Rgba8{0, 127, 0, 255}));
  EXPECT_EQ(second.pixel(5, 5), (Rgba8{127, 127, 127, 255}));
  hidden.hidden = false;
  RenderOptions options;
  // Exclusion goes by object id, and 7 is the spotlight that is no longer hidden. The result must
  // equal the hidden case.
  options.exclude = {7};
  const Pixmap excluded = whole(with(white, {hidden, before, light}), options);
  EXPECT_EQ(differing(excluded, second), 0u);
  // With both spotlights excluded no light is left, so the image must not be dimmed at all.
  options.exclude = {6, 7};
  EXPECT_EQ(whole(with(white, {hidden, light}), options).pixel(5, 5), (Rgba8{255, 255, 255, 255}));
}

TEST(RenderSpotlight, AddedCoverageIsTheSaturatedSumOfWholeMasks) {
  // Overlapping, touching, half off the target and wholly off it, on a target whose top-left is
  // image pixel (7, 5): adding each area into its own box only gives the whole masks' sum.
  const Pixmap target = Pixmap::create(90, 70).value();
  const struct {
    AreaShape shape;
    Rect rect;
  } areas[] = {
      {AreaShape::ellipse, {10, 10, 40, 30}},     {AreaShape::rectangle, {20.5f, 15, 30, 30}},
      {AreaShape::ellipse, {20, 12, 35, 33}},     {AreaShape::rounded_rectangle, {80, 60, 50, 40}},
      {AreaShape::rectangle, {-30, -20, 45, 35}}, {AreaShape::ellipse, {300, 300, 20, 20}}};
  GrayImage added(90, 70);
  std::vector<int> sum(90 * 70, 0);
  for (const auto& a : areas) {
    const std::optional<Path> shape = paths::mask_shape(a.shape, a.rect);
    ASSERT_TRUE(shape);
    ASSERT_TRUE(add_coverage(added, target, 7, 5, *shape));
    const std::optional<GrayImage> one = coverage_mask(target, 7, 5, *shape);
    ASSERT_TRUE(one);
    // The sum is capped after each area, for example 200 + 100 gives 255. Coverage is never
    // negative, so capping at every step equals capping once at the end.
    for (std::size_t k = 0; k < sum.size(); ++k) sum[k] = std::min(255, sum[k] + one->bytes()[k]);
  }
  std::size_t lit = 0, off = 0;
  for (std::size_t k = 0; k < sum.size(); ++k) {
    off += added.bytes()[k] != sum[k];
    // Fully lit pixels are counted so that two empty masks cannot pass as equal.
    lit += sum[k] == 255;
  }
  EXPECT_EQ(off, 0u);
  EXPECT_GT(lit, 1500u);
}

TEST(RenderSpotlight, ManyLightsOverTilesMatchTheWholeRender) {
  const RgbaImage base = noise_image(160, 120, 5);
  Document d = Document::create(base);
  for (int i = 0; i < 40; ++i) {
    SpotlightObj s;
    // The lights form 8 columns and 5 rows. Columns are 11 apart and 14.5 wide, so neighbours
    // overlap; rows are 23 apart and at most 11 high, so they do not touch. The first row and
    // column start outside the image.
    s.rect = {-10.0f + 11 * (i % 8), -6.0f + 23 * (i / 8), 14.5f, 9.0f + i % 3};
    s.shape = i % 2 ? AreaShape::ellipse : AreaShape::rectangle;
    s.dim = Color::rgba(0, 0, 40, 150);
    // One light out of 40 asks for a blur. As the largest blur wins, every tile has to use 3, even
    // one that this light does not reach.
    s.blur = i == 17 ? 3.0f : 0.0f;
    d.objects.push_back(make(s, 1 + i));
  }
  const Pixmap all = whole(d);
  EXPECT_EQ(differing(joined_quarters(d, 53, 61), all), 0u);
  EXPECT_GT(differing(all, raster::image_to_pixmap(base).value()), 5000u);
}

TEST(RenderAreas, StackedBlursAcrossATileEdgeMatchTheWholeRender) {
  Document d = Document::create(noise_image(160, 120, 21));
  for (int i = 0; i < 12; ++i) {
    BlurObj b;
    b.rect = {40.0f + 3 * i, 30.0f + 2 * i, 60, 40};
    b.mode = i % 3 == 0 ? BlurMode{blur_mode::Pixelate{}} : BlurMode{blur_mode::Gaussian{}};
    b.intensity = 10.0f + 7 * i;
    b.shape = i % 2 ? AreaShape::ellipse : AreaShape::rounded_rectangle;
    d.objects.push_back(make(b, 1 + i));
    // A magnifier follows every fourth blur, at i = 3, 7 and 11, and enlarges the blurs already
    // stacked below it. Its ids start at 103, clear of the blur ids 1 to 12.
    if (i % 4 == 3) {
      MagnifyObj m;
      m.rect = {60.0f + i, 50, 30, 30};
      m.zoom = 3;
      d.objects.push_back(make(m, 100 + i));
    }
  }
  const Pixmap all = whole(d);
  EXPECT_EQ(differing(joined_quarters(d, 80, 60), all), 0u);
  EXPECT_EQ(differing(joined_quarters(d, 67, 71), all), 0u);
}

TEST(RenderAreas, BackdropRectangles) {
  BlurObj b;
  // Negative sizes run back from the corner: this is the area {30, 30, 20, 10}, which the expected
  // values start from.
  b.rect = {50, 40, -20, -10};
  b.mode = blur_mode::Gaussian{};
  b.intensity = 50;  // sigma 13: reach 41
  Object o = make(b, 1);
  const std::optional<Rect> r = backdrop_rect(o);
  ASSERT_TRUE(r);
  // The reach is 3 x 13 + 2 = 41 on each side, so x is -11 and the width 20 + 2 x 41 = 102.
  EXPECT_FLOAT_EQ(r->x, 30 - 41.0f);
  EXPECT_FLOAT_EQ(r->w, 20 + 82.0f);
  std::get<BlurObj>(o.kind).mode = blur_mode::Pixelate{};
  // Pixelate needs no pixels beyond its own area, so the result is the rectangle with its sizes
  // made positive.
  EXPECT_EQ(backdrop_rect(o), (Rect{30, 30, 20, 10}));
  MagnifyObj m;
  m.rect = {0, 0, 100, 100};
  m.zoom = 2;
  o.kind = m;
  // Zoom 2 shows the middle half, 25 to 75, and a margin of 2 on each side makes it 23 to 77.
  EXPECT_EQ(backdrop_rect(o), (Rect{23, 23, 54, 54}));
  o.hidden = true;
  EXPECT_FALSE(backdrop_rect(o));
  // Shown again, so that the missing backdrop below comes from the spotlight kind and not from
  // hiding.
  o.hidden = false;
  o.kind = SpotlightObj{};
  EXPECT_FALSE(backdrop_rect(o));
}

}  // namespace
}  // namespace vx_core::render
