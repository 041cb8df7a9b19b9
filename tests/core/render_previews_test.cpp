// Object thumbnails and samples, and the shared-image pixmap cache.

#include "core/render/previews.hpp"

#include <array>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "core/render/image_cache.hpp"
#include "render_fixture.hpp"

namespace vx_core::render {
namespace {

using namespace testing;

Object square(Rect r, Color c) {
  ShapeObj s;
  s.rect = r;
  s.fill = Paint{paint::Solid{c}};
  return make(s, 9);  // visual bounds: the rectangle grown by 4
}

TEST(RenderThumbnail, ShrinksToFitAndCentres) {
  // Visual bounds 400 × 100 in a 104 × 44 box: scale 0.25, drawn 100 × 25 at (2, 9.5).
  const RgbaImage big =
      render_object_thumbnail(square({4, 4, 392, 92}, kBlack), 104, 44, std::nullopt).value();
  ASSERT_EQ(big.width(), 104u);
  ASSERT_EQ(big.height(), 44u);
  EXPECT_EQ(big.pixel(52, 22), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(big.pixel(4, 12), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(big.pixel(52, 9).a, 0);
  EXPECT_EQ(big.pixel(52, 34).a, 0);
  EXPECT_EQ(big.pixel(1, 22).a, 0);
  EXPECT_EQ(big.pixel(102, 22).a, 0);
  // 10 × 10 visual bounds keep their size, centred, over the background.
  const RgbaImage small =
      render_object_thumbnail(square({4, 4, 2, 2}, kBlack), 104, 44, Color::hex(0x336699)).value();
  EXPECT_EQ(small.pixel(51, 21), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(small.pixel(52, 22), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(small.pixel(50, 22), (Rgba8{0x33, 0x66, 0x99, 255}));
  EXPECT_EQ(small.pixel(0, 0), (Rgba8{0x33, 0x66, 0x99, 255}));
}

TEST(RenderThumbnail, ShadowsAreaObjectsAndRefusals) {
  Object shadowed = square({0, 0, 40, 40}, Color::hex(0xFFFFFF));
  shadowed.shadow = Shadow{Color::rgba(255, 0, 0, 255), 10, 10, 0};
  const RgbaImage s = render_object_thumbnail(shadowed, 200, 200, std::nullopt).value();
  std::size_t red = 0;
  for (std::uint32_t y = 0; y < 200; ++y) {
    for (std::uint32_t x = 0; x < 200; ++x) red += s.pixel(x, y) == Rgba8{255, 0, 0, 255};
  }
  EXPECT_GT(red, 300u);
  // Without pixels below, a solid blur still fills its shape; a gaussian one shows nothing.
  BlurObj b;
  b.rect = {0, 0, 30, 30};
  b.mode = blur_mode::Solid{Color::hex(0x00FF00)};
  EXPECT_EQ(render_object_thumbnail(make(b, 1), 40, 40, std::nullopt)->pixel(20, 20),
            (Rgba8{0, 255, 0, 255}));
  b.mode = blur_mode::Gaussian{};
  const RgbaImage nothing = render_object_thumbnail(make(b, 1), 40, 40, std::nullopt).value();
  EXPECT_EQ(nothing, RgbaImage(40, 40));
  EXPECT_FALSE(render_object_thumbnail(shadowed, 0, 40, std::nullopt));
  EXPECT_FALSE(render_object_thumbnail(shadowed, 40, 0, std::nullopt));
  EXPECT_FALSE(render_object_thumbnail(shadowed, Pixmap::kMaxWidth + 1, 1, std::nullopt));
  EXPECT_FALSE(render_object_thumbnail(square({0, 0, 1e12f, 10}, kBlack), 40, 40, std::nullopt));
}

TEST(RenderSample, MockScreenshotWithTheObjectOnIt) {
  SpotlightObj none;  // no dim, no blur, no outline: the mock screenshot alone
  const RgbaImage plain = render_object_sample(make(none, 1), 100, 40).value();
  ASSERT_EQ(plain.width(), 100u);
  ASSERT_EQ(plain.height(), 40u);
  EXPECT_EQ(plain.pixel(50, 2), (Rgba8{60, 64, 72, 255}));     // title bar, rows 0 ... 10 at 2x
  EXPECT_EQ(plain.pixel(75, 20), (Rgba8{52, 120, 246, 255}));  // block, columns 120 ... 179
  EXPECT_EQ(plain.pixel(95, 20), (Rgba8{250, 250, 250, 255}));
  EXPECT_EQ(plain.pixel(10, 11), (Rgba8{40, 40, 40, 255}));  // first text line, rows 20 ... 24
  // A blur object blurs the mock screenshot inside 0.06 W ... 0.66 W, 0.22 H ... 0.82 H.
  BlurObj b;
  b.mode = blur_mode::Gaussian{};
  b.intensity = 60;
  const RgbaImage blurred = render_object_sample(make(b, 1), 100, 40).value();
  EXPECT_NE(blurred.pixel(10, 11), plain.pixel(10, 11));
  EXPECT_EQ(blurred.pixel(80, 30), plain.pixel(80, 30));
  EXPECT_EQ(blurred.pixel(50, 2), plain.pixel(50, 2));
  EXPECT_TRUE(render_object_sample(make(b, 1), 0, 40).value().empty());
  EXPECT_FALSE(render_object_sample(make(b, 1), 1u << 20, 1u << 20));
}

// The smallest box (x0, y0, x1, y1, inclusive) around the pixels within 40 of `c` in every
// colour channel; x0 > x1 when there are none.
std::array<int, 4> box_of(const RgbaImage& img, Rgba8 c) {
  std::array<int, 4> box{1 << 20, 1 << 20, -1, -1};
  const auto near = [](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}) <= 40; };
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      const Rgba8 p = img.pixel(x, y);
      if (!near(p.r, c.r) || !near(p.g, c.g) || !near(p.b, c.b)) continue;
      box = {std::min(box[0], int(x)), std::min(box[1], int(y)), std::max(box[2], int(x)),
             std::max(box[3], int(y))};
    }
  return box;
}

// The geometry of a 300 × 60 sample, drawn at 600 × 120: where each text line ends, and where
// each kind of object is placed (measured at half size, so within a pixel).
TEST(RenderSample, LinesAndPlacements) {
  SpotlightObj none;
  const RgbaImage plain = render_object_sample(make(none, 1), 300, 60).value();
  // Lines 8 rows thick every 16 rows from row 30, from column 50 to 50 + p% of 600.
  const int ends[] = {50 + 288, 50 + 240, 50 + 312, 50 + 180, 50 + 264, 50 + 288};
  for (int i = 0; i < 6; ++i) {
    const auto row = static_cast<std::uint32_t>((30 + 16 * i + 4) / 2);
    int first = -1, last = -1;
    for (std::uint32_t x = 0; x < 300; ++x) {
      if (plain.pixel(x, row).b >= 100) continue;  // not text: background or block
      if (first < 0) first = int(x);
      last = int(x);
    }
    EXPECT_NEAR(first, 25, 1) << "line " << i;
    EXPECT_NEAR(last, ends[i] / 2 - 1, 1) << "line " << i;
    // The gap below it is blank (the last one lies below the picture).
    const auto gap = static_cast<std::uint32_t>((30 + 16 * i + 12) / 2);
    if (i < 5) {
      EXPECT_EQ(plain.pixel(30, gap), (Rgba8{250, 250, 250, 255})) << "line " << i;
    }
  }

  const Stroke red{Color::rgb(255, 0, 0), 6};
  BlurObj blur;
  blur.mode = blur_mode::Solid{Color::rgb(0, 255, 0)};
  SpotlightObj spot;
  spot.stroke = red;
  MagnifyObj magnify;
  magnify.stroke = red;
  magnify.zoom = 2;
  const struct {
    const char* what;
    ObjectKind kind;
    Rgba8 colour;
    // The first and last pixels at half size, of the rectangle grown by 1.5 for a stroke.
    std::array<double, 4> box;
  } cases[] = {
      {"blur", blur, {0, 255, 0, 255}, {18, 13.2, 198 - 1, 49.2 - 1}},
      {"spotlight", spot, {255, 0, 0, 255}, {84 - 1.5, 18 - 1.5, 216 + 0.5, 43.2 + 0.5}},
      {"magnify", magnify, {255, 0, 0, 255}, {107.4 - 1.5, 14.4 - 1.5, 144.6 + 0.5, 51.6 + 0.5}},
  };
  for (const auto& c : cases) {
    const std::array<int, 4> got =
        box_of(render_object_sample(make(c.kind, 1), 300, 60).value(), c.colour);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.box[k], 1.0) << c.what << " side " << k;
  }
}

TEST(RenderImageCache, SharedPixelsShareOneCopy) {
  const ImageRef a = ImageRef::create(noise_image(30, 20, 1));
  const ImageRef copy = a;
  const ImageRef same_pixels = ImageRef::create(noise_image(30, 20, 1));
  const std::shared_ptr<const Pixmap> pa = image_pixmap(a);
  ASSERT_TRUE(pa);
  EXPECT_EQ(*pa, raster::image_to_pixmap(*a.image).value());
  EXPECT_EQ(image_pixmap(copy), pa);
  EXPECT_NE(image_pixmap(same_pixels), pa);
  EXPECT_FALSE(image_pixmap(ImageRef{}));

  // Concurrent first users all get the one conversion.
  const ImageRef fresh = ImageRef::create(noise_image(300, 200, 2));
  std::vector<std::shared_ptr<const Pixmap>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = image_pixmap(fresh); });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& p : seen) EXPECT_EQ(p, seen[0]);

  // Bounded, and copies of images that are gone are dropped.
  std::vector<ImageRef> many;
  for (int i = 0; i < 80; ++i) {
    many.push_back(ImageRef::create(RgbaImage(4, 4, {1, 2, 3, 255})));
    image_pixmap(many.back());
  }
  EXPECT_LE(image_cache_stats().entries, kImageCacheEntries);
  many.clear();
  const ImageRef last = ImageRef::create(RgbaImage(4, 4));
  image_pixmap(last);
  EXPECT_LE(image_cache_stats().entries, 8u);
}

}  // namespace
}  // namespace vx_core::render
