#include "core/image.hpp"

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/pool.hpp"

namespace vx_core {
namespace {

// Pixel (x, y) holds (x, y, x + 10 y, 255), so every pixel is distinct and traceable.
RgbaImage numbered(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      img.set_pixel(x, y,
                    {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                     static_cast<std::uint8_t>(x + 10 * y), 255});
    }
  }
  return img;
}

RgbaImage row_of(std::initializer_list<std::uint8_t> values) {
  RgbaImage img(static_cast<std::uint32_t>(values.size()), 1);
  std::uint32_t x = 0;
  for (std::uint8_t v : values) img.set_pixel(x++, 0, {v, v, v, 255});
  return img;
}

std::vector<int> reds(const RgbaImage& img) {
  std::vector<int> out;
  for (std::uint32_t x = 0; x < img.width(); ++x) out.push_back(img.pixel(x, 0).r);
  return out;
}

// Images made by each constructor hold their own bytes: copies and assignments never share
// them, moves hand them over, and equality looks at size and bytes whatever the storage.
TEST(ImageStorage, EveryKindCopiesComparesAndMoves) {
  const RgbaImage filled(3, 2, {1, 2, 3, 4});
  // Checked pixel by pixel, so that bytes shared by mistake with `filled` cannot hide.
  const auto untouched = [](const RgbaImage& img) {
    bool all = img.width() == 3 && img.height() == 2;
    for (std::uint32_t y = 0; all && y < 2; ++y) {
      for (std::uint32_t x = 0; x < 3; ++x) all = all && img.pixel(x, y) == Rgba8{1, 2, 3, 4};
    }
    return all;
  };
  RgbaImage handed = RgbaImage::from_bytes(3, 2, std::vector<std::uint8_t>(24));
  RgbaImage unset = RgbaImage::for_overwrite(3, 2);
  ASSERT_EQ(unset.bytes().size(), 24u);
  EXPECT_EQ(unset.width(), 3u);
  EXPECT_EQ(unset.height(), 2u);
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 3; ++x) {
      unset.set_pixel(x, y, {1, 2, 3, 4});
      handed.set_pixel(x, y, {1, 2, 3, 4});
    }
  }
  EXPECT_EQ(unset, filled);
  EXPECT_EQ(handed, filled);
  EXPECT_EQ(RgbaImage(3, 2), RgbaImage::from_bytes(3, 2, std::vector<std::uint8_t>(24)));
  EXPECT_NE(RgbaImage(3, 2), RgbaImage(2, 3));
  EXPECT_NE(RgbaImage(3, 2), filled);

  for (const RgbaImage* original :
       {&filled, static_cast<const RgbaImage*>(&handed), static_cast<const RgbaImage*>(&unset)}) {
    RgbaImage copy = *original;
    copy.set_pixel(2, 1, {9, 9, 9, 9});
    EXPECT_TRUE(untouched(*original));
    EXPECT_EQ(copy.pixel(2, 1), (Rgba8{9, 9, 9, 9}));
    // Assigned over images of another size, of the same size of either kind, and of the other
    // shape with as many bytes: equal bytes reuse the target's storage, others get their own.
    RgbaImage targets[] = {RgbaImage(1, 1), RgbaImage(4, 3, {7, 7, 7, 7}),
                           RgbaImage(3, 2, {7, 7, 7, 7}),
                           RgbaImage::from_bytes(3, 2, std::vector<std::uint8_t>(24, 7)),
                           RgbaImage(2, 3, {7, 7, 7, 7})};
    for (RgbaImage& assigned : targets) {
      const bool same_bytes = assigned.bytes().size() == original->bytes().size();
      const std::uint8_t* storage = assigned.bytes().data();
      assigned = *original;
      EXPECT_TRUE(untouched(assigned)) << assigned.width() << "x" << assigned.height();
      EXPECT_EQ(assigned.bytes().data() == storage, same_bytes);
      assigned.set_pixel(0, 0, {8, 8, 8, 8});
      EXPECT_TRUE(untouched(*original));
      EXPECT_EQ(assigned.pixel(0, 0), (Rgba8{8, 8, 8, 8}));
    }

    RgbaImage source = *original;
    const std::uint8_t* bytes = source.bytes().data();
    RgbaImage moved = std::move(source);
    EXPECT_EQ(moved.bytes().data(), bytes);
    EXPECT_TRUE(source.bytes().empty());
    EXPECT_TRUE(untouched(moved));
    RgbaImage target(5, 5);
    target = std::move(moved);
    EXPECT_EQ(target.bytes().data(), bytes);
    EXPECT_TRUE(moved.bytes().empty());
    EXPECT_TRUE(untouched(target));
  }
  // Assigned to itself, by copy or by move, an image stays whole whatever holds its bytes.
  RgbaImage selves[] = {RgbaImage::from_bytes(3, 2, {filled.bytes().begin(), filled.bytes().end()}),
                        filled, unset};
  for (RgbaImage& self : selves) {
    const RgbaImage& alias = self;
    self = alias;
    EXPECT_TRUE(untouched(self));
    RgbaImage& moved_alias = self;
    self = std::move(moved_alias);
    EXPECT_TRUE(untouched(self));
  }
  EXPECT_TRUE(RgbaImage::for_overwrite(0, 7).empty());
  EXPECT_EQ(RgbaImage::for_overwrite(0, 7), RgbaImage(0, 7));
}

// Parts of a megabyte and more are copied in bands on the pool: every row still comes from its
// place, whether the part is clipped, full width or a single column.
TEST(ImageCopy, LargeSubImagesCopyEveryRow) {
  std::mt19937 rng(11);
  std::vector<std::uint8_t> bytes(std::size_t{1300} * 700 * 4);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
  const RgbaImage img = RgbaImage::from_bytes(1300, 700, std::move(bytes));
  struct Case {
    std::uint32_t x, y, w, h;
  };
  for (const Case& c : {Case{7, 3, 1201, 640}, Case{0, 0, 1300, 700}, Case{250, 100, 2000, 2000},
                        Case{1299, 0, 5, 700}}) {
    const RgbaImage part = image::sub_image(img, c.x, c.y, c.w, c.h);
    ASSERT_EQ(part.width(), std::min(c.w, 1300 - c.x));
    ASSERT_EQ(part.height(), std::min(c.h, 700 - c.y));
    for (std::uint32_t y = 0; y < part.height(); ++y) {
      const auto want = img.row(c.y + y).subspan(std::size_t{c.x} * 4, part.stride());
      ASSERT_TRUE(std::equal(want.begin(), want.end(), part.row(y).begin()))
          << c.x << "," << c.y << " row " << y;
    }
  }
}

TEST(ImageCopy, SubImagesReplaceAndOverlayClip) {
  const RgbaImage img = numbered(6, 5);
  const RgbaImage sub = image::sub_image(img, 2, 1, 3, 2);
  ASSERT_EQ(sub.width(), 3u);
  ASSERT_EQ(sub.height(), 2u);
  EXPECT_EQ(sub.pixel(0, 0), img.pixel(2, 1));
  EXPECT_EQ(sub.pixel(2, 1), img.pixel(4, 2));
  const RgbaImage clipped = image::sub_image(img, 4, 3, 10, 10);
  EXPECT_EQ(clipped.width(), 2u);
  EXPECT_EQ(clipped.height(), 2u);
  // Every kept pixel, not only the corners, comes from its place in the source.
  for (const auto& [part, x0, y0] : {std::tuple{&sub, 2u, 1u}, std::tuple{&clipped, 4u, 3u}}) {
    for (std::uint32_t y = 0; y < part->height(); ++y) {
      for (std::uint32_t x = 0; x < part->width(); ++x) {
        EXPECT_EQ(part->pixel(x, y), img.pixel(x0 + x, y0 + y)) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(image::sub_image(img, 9, 9, 2, 2).empty());

  RgbaImage dst(4, 4, {1, 1, 1, 1});
  const RgbaImage src(3, 3, {200, 100, 50, 0});
  image::replace(dst, src, -1, 2);
  EXPECT_EQ(dst.pixel(0, 2), (Rgba8{200, 100, 50, 0}));  // no blending: alpha 0 copied too
  EXPECT_EQ(dst.pixel(1, 3), (Rgba8{200, 100, 50, 0}));
  EXPECT_EQ(dst.pixel(2, 2), (Rgba8{1, 1, 1, 1}));
  EXPECT_EQ(dst.pixel(0, 1), (Rgba8{1, 1, 1, 1}));
  RgbaImage untouched(4, 4, {1, 1, 1, 1});
  image::replace(untouched, src, std::numeric_limits<std::int64_t>::min(), 0);
  image::replace(untouched, src, 0, std::numeric_limits<std::int64_t>::max());
  image::overlay(untouched, src, 4, 0);
  EXPECT_EQ(untouched, RgbaImage(4, 4, {1, 1, 1, 1}));
}

TEST(ImageCopy, OverlayBlendsStraightAlpha) {
  struct Case {
    Rgba8 dst, src, out;
  };
  const Case cases[] = {
      {{0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},
      {{0, 0, 255, 255}, {255, 0, 0, 0}, {0, 0, 255, 255}},
      {{0, 0, 255, 255}, {9, 8, 7, 255}, {9, 8, 7, 255}},
      // Over a transparent pixel the source comes out unchanged.
      {{0, 0, 0, 0}, {200, 100, 51, 77}, {200, 100, 51, 77}},
      {{0, 0, 0, 128}, {255, 255, 255, 128}, {170, 170, 170, 192}},
      // Exact ties in single precision, 126.5 and 128.5, round away from zero.
      {{254, 1, 254, 2}, {0, 255, 0, 2}, {127, 129, 127, 4}},
  };
  for (const Case& c : cases) {
    RgbaImage dst(2, 1, c.dst);
    image::overlay(dst, RgbaImage(1, 1, c.src), 1, 0);
    EXPECT_EQ(dst.pixel(1, 0), c.out) << int{c.src.a} << " over " << int{c.dst.a};
    EXPECT_EQ(dst.pixel(0, 0), c.dst);
  }
}

TEST(ImageTurns, FlipsAndQuarterTurnsMovePixels) {
  const RgbaImage img = numbered(3, 2);
  const RgbaImage cw = image::rotate90(img);
  ASSERT_EQ(cw.width(), 2u);
  ASSERT_EQ(cw.height(), 3u);
  // Source (x, y) lands at (H - 1 - y, x).
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(cw.pixel(1 - y, x), img.pixel(x, y));
  }
  const RgbaImage ccw = image::rotate270(img);
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(ccw.pixel(y, 2 - x), img.pixel(x, y));
  }
  EXPECT_EQ(image::flip_horizontal(img).pixel(0, 1), img.pixel(2, 1));
  EXPECT_EQ(image::flip_vertical(img).pixel(2, 0), img.pixel(2, 1));
  EXPECT_EQ(image::rotate180(img), image::flip_vertical(image::flip_horizontal(img)));
  EXPECT_EQ(image::rotate90(image::rotate90(img)), image::rotate180(img));
  EXPECT_EQ(image::rotate270(image::rotate90(img)), img);

  GrayImage g(3, 2);
  g.set_pixel(2, 0, 7);
  EXPECT_EQ(image::rotate90(g).pixel(1, 2), 7);
  EXPECT_EQ(image::flip_horizontal(g).pixel(0, 0), 7);
  EXPECT_EQ(image::sub_image(g, 1, 0, 2, 1).pixel(1, 0), 7);
}

TEST(ImageResize, FiltersWeighTheSourcePixels) {
  const RgbaImage row = row_of({0, 100, 200, 255});
  EXPECT_EQ(reds(image::resize(row, 2, 1, image::Filter::nearest).value()),
            (std::vector<int>{100, 255}));
  EXPECT_EQ(reds(image::resize(row_of({10, 20}), 5, 1, image::Filter::nearest).value()),
            (std::vector<int>{10, 10, 20, 20, 20}));
  // Shrinking by 2 widens the triangle to 2 pixels: weights 3/7, 3/7, 1/7 around 0.5.
  EXPECT_EQ(reds(image::resize(row, 2, 1, image::Filter::triangle).value()),
            (std::vector<int>{71, 209}));
  EXPECT_EQ(reds(image::resize(row_of({0, 255}), 4, 1, image::Filter::triangle).value()),
            (std::vector<int>{0, 64, 191, 255}));
  // Lanczos rings at a hard edge; the overshoot is clamped, never wrapped.
  const std::vector<int> l =
      reds(image::resize(row_of({0, 0, 0, 0, 255, 255, 255, 255}), 16, 1, image::Filter::lanczos3)
               .value());
  for (std::size_t i = 0; i < 7; ++i) EXPECT_LT(l[i], 40) << i;
  for (std::size_t i = 9; i < 16; ++i) EXPECT_GT(l[i], 215) << i;
  EXPECT_EQ(l[15], 255);
  // The Gaussian filter is a blur, unlike Catmull-Rom: a step keeps no hard edge.
  const std::vector<int> g =
      reds(image::resize(row_of({0, 0, 0, 0, 255, 255, 255, 255}), 16, 1, image::Filter::gaussian)
               .value());
  EXPECT_GT(g[6], 0);
  EXPECT_LT(g[9], 255);
}

// Both kernels pinned exactly, along rows and along columns. The expected values come from
// the kernel definitions evaluated in double precision (Lanczos3 sinc(x) sinc(x / 3) on
// |x| < 3; Gaussian exp(-x^2 / 0.5), support 3; taps centred at (o + 0.5) W / w, the kernel
// widened by the ratio when shrinking, weights normalised), each at least 0.015 away from a
// rounding boundary.
TEST(ImageResize, Lanczos3AndGaussianKernelsGiveExactValues) {
  struct Case {
    image::Filter filter;
    std::vector<std::uint8_t> row;
    std::vector<int> out;
  };
  const std::vector<std::uint8_t> four = {10, 200, 30, 255};
  const std::vector<std::uint8_t> eight = {0, 0, 40, 255, 255, 90, 0, 180};
  const Case cases[] = {
      {image::Filter::lanczos3, four, {84, 160}},
      {image::Filter::lanczos3,
       eight,
       {2, 0, 2, 0, 9, 88, 207, 255, 255, 221, 138, 42, 0, 42, 142, 207}},
      {image::Filter::gaussian, four, {97, 149}},
      {image::Filter::gaussian,
       eight,
       {0, 0, 1, 11, 37, 95, 199, 247, 249, 212, 130, 73, 30, 50, 132, 171}},
  };
  for (const Case& c : cases) {
    const auto n = static_cast<std::uint32_t>(c.row.size());
    const auto m = static_cast<std::uint32_t>(c.out.size());
    RgbaImage row(n, 1);
    RgbaImage column(1, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      row.set_pixel(i, 0, {c.row[i], c.row[i], c.row[i], 255});
      column.set_pixel(0, i, {c.row[i], c.row[i], c.row[i], 255});
    }
    EXPECT_EQ(reds(image::resize(row, m, 1, c.filter).value()), c.out)
        << static_cast<int>(c.filter) << " " << n << " to " << m;
    const RgbaImage col = image::resize(column, 1, m, c.filter).value();
    std::vector<int> down;
    for (std::uint32_t i = 0; i < m; ++i) down.push_back(col.pixel(0, i).r);
    EXPECT_EQ(down, c.out) << static_cast<int>(c.filter) << " column " << n << " to " << m;
  }
}

TEST(ImageResize, KeepsUniformColourSizesAndResults) {
  const RgbaImage uniform(7, 5, {30, 60, 90, 120});
  for (auto f : {image::Filter::nearest, image::Filter::triangle, image::Filter::gaussian,
                 image::Filter::lanczos3}) {
    for (auto [w, h] : {std::pair{3u, 11u}, std::pair{14u, 2u}, std::pair{1u, 1u}}) {
      const RgbaImage out = image::resize(uniform, w, h, f).value();
      EXPECT_EQ(out, RgbaImage(w, h, {30, 60, 90, 120})) << static_cast<int>(f) << " " << w;
    }
  }
  const RgbaImage img = numbered(9, 6);
  EXPECT_EQ(image::resize(img, 9, 6, image::Filter::lanczos3).value(), img);
  EXPECT_TRUE(image::resize(img, 0, 6, image::Filter::triangle).value().empty());
  EXPECT_FALSE(image::resize(img, 1 << 20, 1 << 20, image::Filter::triangle).has_value());

  // The pool splits rows without changing a byte.
  RgbaImage noise(64, 48);
  std::mt19937 rng(4);
  for (auto& b : noise.bytes()) b = static_cast<std::uint8_t>(rng());
  const RgbaImage pooled = image::resize(noise, 23, 71, image::Filter::lanczos3).value();
  vx::pool::SerialScope serial;
  EXPECT_EQ(image::resize(noise, 23, 71, image::Filter::lanczos3).value(), pooled);

  GrayImage gray(4, 1, 50);
  gray.set_pixel(3, 0, 250);
  const GrayImage half = image::resize(gray, 2, 1, image::Filter::nearest).value();
  EXPECT_EQ(half.pixel(0, 0), 50);
  EXPECT_EQ(half.pixel(1, 0), 250);
}

TEST(ImageThumbnail, AveragesEachSourcePixelIntoOneOutputPixel) {
  RgbaImage img(6, 3);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      const auto v = static_cast<std::uint8_t>(x < 3 ? 10 * (x + y) : 200);
      img.set_pixel(x, y, {v, v, v, 255});
    }
  }
  const RgbaImage t = image::thumbnail(img, 2, 1).value();
  EXPECT_EQ(t.pixel(0, 0), (Rgba8{20, 20, 20, 255}));
  EXPECT_EQ(t.pixel(1, 0), (Rgba8{200, 200, 200, 255}));
  // 5 pixels into 2: columns 0-2 and 3-4.
  const RgbaImage odd = image::thumbnail(row_of({0, 3, 6, 100, 101}), 2, 1).value();
  EXPECT_EQ(reds(odd), (std::vector<int>{3, 101}));  // 100.5 rounds up
  EXPECT_EQ(image::thumbnail(row_of({7, 9}), 4, 1).value().width(), 4u);
  EXPECT_TRUE(image::thumbnail(img, 0, 0).value().empty());
}

// Whole factors, blocks beyond 16-bit sums and reciprocal divisors, uneven blocks and growing
// axes all give the rounded mean of the blocks [ceil(o W / w), ceil((o + 1) W / w)), worked
// out here in integers.
TEST(ImageThumbnail, EveryReductionIsTheRoundedMeanOfItsBlock) {
  RgbaImage img(150, 90);
  std::mt19937 rng(7);
  for (auto& b : img.bytes()) b = static_cast<std::uint8_t>(rng());
  // A growing axis repeats the pixel under the output pixel's start.
  const auto block = [](std::uint64_t o, std::uint64_t src, std::uint64_t dst) {
    const std::uint64_t first = (o * src + dst - 1) / dst;
    const std::uint64_t end = ((o + 1) * src + dst - 1) / dst;
    if (end == first) return std::pair{o * src / dst, o * src / dst + 1};
    return std::pair{first, end};
  };
  for (auto [w, h] :
       {std::pair{75u, 45u}, std::pair{50u, 30u}, std::pair{37u, 45u}, std::pair{15u, 9u},
        std::pair{3u, 2u}, std::pair{1u, 1u}, std::pair{61u, 17u}, std::pair{150u, 90u}}) {
    const RgbaImage t = image::thumbnail(img, w, h).value();
    ASSERT_EQ(t.width(), w);
    for (std::uint32_t oy = 0; oy < h; ++oy) {
      const auto [y0, y1] = block(oy, 90, h);
      for (std::uint32_t ox = 0; ox < w; ++ox) {
        const auto [x0, x1] = block(ox, 150, w);
        std::uint64_t sum[4] = {};
        for (auto y = y0; y < y1; ++y) {
          for (auto x = x0; x < x1; ++x) {
            const Rgba8 p = img.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            sum[0] += p.r;
            sum[1] += p.g;
            sum[2] += p.b;
            sum[3] += p.a;
          }
        }
        const std::uint64_t n = (x1 - x0) * (y1 - y0);
        const auto mean = [&](int c) { return static_cast<std::uint8_t>((sum[c] + n / 2) / n); };
        ASSERT_EQ(t.pixel(ox, oy), (Rgba8{mean(0), mean(1), mean(2), mean(3)}))
            << w << "x" << h << " at " << ox << "," << oy;
      }
    }
  }
  const RgbaImage pooled = image::thumbnail(img, 50, 30).value();
  vx::pool::SerialScope serial;
  EXPECT_EQ(image::thumbnail(img, 50, 30).value(), pooled);
}

}  // namespace
}  // namespace vx_core
