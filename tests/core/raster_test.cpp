/*
 * Exercises the raster operations and the Cairo wrapper through two kinds of check: small cases
 * with results worked out by hand, and slow per-pixel formulas, rewritten here, that fast results
 * must match byte for byte. Pixmap holds premultiplied pixels and RgbaImage straight ones, so the
 * conversion tests fix the rounding between the two, while the blend, pixelate and blur tests work
 * on premultiplied bytes alone. Input comes from generators with fixed seeds, which makes a
 * failing pixel reproducible. The later tests draw through callbacks that receive a
 * cairo::Context, and check band joins, clipping, and how NaN, infinite or far-away coordinates
 * are absorbed.
 */
#include "core/raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "base/pool.hpp"

namespace vx_core {
namespace {

// Unwraps the result at once, so it suits sizes that create accepts. A zero side is not refused
// but raised to 1.
Pixmap make(std::uint32_t w, std::uint32_t h) {
  return Pixmap::create(w, h).value();
}

// Builds valid premultiplied data: alpha is drawn first and each colour is then limited to it. The
// standard fixes the output of std::mt19937 but not that of the distributions, so plain remainders
// give the same pixels with every standard library. The braces around the four channels also fix
// the order of the draws, left to right.
Pixmap random_pixmap(std::uint32_t w, std::uint32_t h, unsigned seed) {
  Pixmap pm = make(w, h);
  std::mt19937 rng(seed);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto a = static_cast<std::uint8_t>(rng() % 256);
      // The sum a + 1 is computed as int, so alpha 255 gives a divisor of 256 instead of wrapping
      // to 0. For alpha 0 no number is drawn, which shifts the sequence for later pixels; changing
      // that would change the contents behind each seed.
      const auto ch = [&] { return static_cast<std::uint8_t>(a == 0 ? 0 : rng() % (a + 1)); };
      pm.set_pixel(x, y, {ch(), ch(), ch(), a});
    }
  }
  return pm;
}

RgbaImage one_pixel(Rgba8 c) {
  return RgbaImage(1, 1, c);
}

TEST(RasterConvert, PremultipliesPerPixel) {
  struct Case {
    Rgba8 in, out;
  };
  // Expected values follow (c × a + 127) / 255 in integers. For 128 at alpha 128 that is (16384 +
  // 127) / 255 = 64, and for 1 at alpha 254 it is (254 + 127) / 255 = 1. Alpha 0 discards the
  // colour, so such pixels cannot be restored later.
  const Case cases[] = {
      {{255, 128, 0, 128}, {128, 64, 0, 128}}, {{200, 100, 50, 0}, {0, 0, 0, 0}},
      {{255, 255, 255, 0}, {0, 0, 0, 0}},      {{12, 34, 56, 255}, {12, 34, 56, 255}},
      {{255, 255, 255, 1}, {1, 1, 1, 1}},      {{1, 1, 1, 254}, {1, 1, 1, 254}},
      {{127, 128, 127, 1}, {0, 1, 0, 1}},  // rounds to nearest: 127/255 down, 128/255 up
  };
  for (const Case& c : cases) {
    const Pixmap pm = raster::image_to_pixmap(one_pixel(c.in)).value();
    EXPECT_EQ(pm.pixel(0, 0), c.out) << int{c.in.r} << "," << int{c.in.a};
  }
}

TEST(RasterConvert, UnpremultipliesPerPixel) {
  struct Case {
    Rgba8 in, out;
  };
  // The way back is (c × 255 + a / 2) / a, capped at 255. With alpha 40, 30 becomes (7650 + 20) /
  // 40 = 191. The 200 at alpha 100 is not valid premultiplied data: it would come to 510 and is
  // held at 255.
  const Case cases[] = {
      {{10, 20, 30, 40}, {64, 128, 191, 40}},
      {{200, 0, 0, 100}, {255, 0, 0, 100}},
      {{5, 6, 7, 0}, {0, 0, 0, 0}},
      {{9, 8, 7, 255}, {9, 8, 7, 255}},
      {{255, 255, 255, 1}, {255, 255, 255, 1}},
  };
  for (const Case& c : cases) {
    Pixmap pm = make(1, 1);
    pm.set_pixel(0, 0, c.in);
    EXPECT_EQ(raster::pixmap_to_image(pm).pixel(0, 0), c.out) << int{c.in.r} << "," << int{c.in.a};
  }
}

// The x axis carries the channel value and the y axis the alpha, so a 256 × 256 image holds every
// pair. Both directions read the same raw pixels, once taken as premultiplied and once as
// straight.
TEST(RasterConvert, EveryColourAndAlphaConvertsByTheFormulas) {
  // One pixel per (channel value, alpha) pair, colour bytes above alpha included.
  Pixmap pm = make(256, 256);
  RgbaImage straight(256, 256);
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t c = 0; c < 256; ++c) {
      const auto v = static_cast<std::uint8_t>(c);
      // Green runs through every value too, shifted so that no two channels agree.
      const Rgba8 px{v, static_cast<std::uint8_t>(c + 85), static_cast<std::uint8_t>(255 - c),
                     static_cast<std::uint8_t>(a)};
      pm.set_pixel(c, a, px);
      straight.set_pixel(c, a, px);
    }
  }
  const RgbaImage un = raster::pixmap_to_image(pm);
  const Pixmap pre = raster::image_to_pixmap(straight).value();
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t c = 0; c < 256; ++c) {
      // Adding a / 2 before dividing rounds to nearest. Alpha 0 needs its own branch to avoid
      // dividing by zero, and the cap matters wherever the colour byte exceeds alpha. At alpha 255
      // the formula would return v as well.
      const auto expect_un = [a](std::uint32_t v) -> std::uint32_t {
        if (a == 0) return 0;
        if (a == 255) return v;
        return std::min<std::uint32_t>(255, (v * 255 + a / 2) / a);
      };
      const auto expect_pre = [a](std::uint32_t v) -> std::uint32_t {
        return a == 255 ? v : (v * a + 127) / 255;
      };
      const Rgba8 u = un.pixel(c, a);
      // Repeats the wrap that the cast to uint8_t applied to green when the pixels were written:
      // column 200 holds 285 - 256 = 29.
      const std::uint32_t g = (c + 85) % 256;
      ASSERT_EQ(u.r, expect_un(c)) << c << " " << a;
      ASSERT_EQ(u.g, expect_un(g)) << c << " " << a;
      ASSERT_EQ(u.b, expect_un(255 - c)) << c << " " << a;
      ASSERT_EQ(u.a, a);
      const Rgba8 p = pre.pixel(c, a);
      ASSERT_EQ(p.r, expect_pre(c)) << c << " " << a;
      ASSERT_EQ(p.g, expect_pre(g)) << c << " " << a;
      ASSERT_EQ(p.b, expect_pre(255 - c)) << c << " " << a;
      ASSERT_EQ(p.a, a);
    }
  }
}

TEST(RasterConvert, InPlaceAndWindowedConversionsGiveTheWholeOnesBytes) {
  const Pixmap pm = random_pixmap(67, 41, 7);
  const RgbaImage straight = raster::pixmap_to_image(pm);
  // The argument is a temporary copy, so a conversion that works in the pixmap's own storage
  // leaves pm untouched. Its result has to equal the one made from the const pixmap.
  EXPECT_EQ(raster::pixmap_to_image(Pixmap(pm)), straight);

  const Pixmap whole = raster::image_to_pixmap(straight).value();
  // A recognisable background: pixels of dst that the source does not reach must still hold it
  // afterwards.
  const Rgba8 under{1, 2, 3, 200};
  struct Case {
    std::uint32_t w, h;
    std::int64_t dx, dy;
  };
  // Inside, overhanging every side, larger than the source, and missing it entirely.
  const Case cases[] = {
      {67, 41, 0, 0}, {30, 20, -10, -5}, {100, 60, 12, 7}, {20, 20, -80, 0}, {20, 20, 0, 50}};
  for (const Case& c : cases) {
    Pixmap dst = make(c.w, c.h);
    dst.fill(under);
    // Covered pixels are replaced, not composited, so the expected value is the fully converted
    // pixel even where it is translucent. The offset says where the source's top-left corner lands
    // in dst: with dx = -10 and dy = -5, dst pixel (0, 0) shows source pixel (10, 5).
    raster::premultiply_onto(dst, straight, c.dx, c.dy);
    for (std::uint32_t y = 0; y < c.h; ++y) {
      for (std::uint32_t x = 0; x < c.w; ++x) {
        // The offsets are 64-bit signed, so x is widened before the subtraction and a position
        // left of the source becomes negative instead of wrapping to a large unsigned number.
        const std::int64_t sx = x - c.dx, sy = y - c.dy;
        const bool inside = sx >= 0 && sy >= 0 && sx < whole.width() && sy < whole.height();
        ASSERT_EQ(dst.pixel(x, y), inside ? whole.pixel(static_cast<std::uint32_t>(sx),
                                                        static_cast<std::uint32_t>(sy))
                                          : under)
            << c.w << "x" << c.h << " at " << c.dx << "," << c.dy << ": " << x << "," << y;
      }
    }
  }
}

TEST(RasterConvert, MemoryOrderIsCairoArgb32) {
  Pixmap pm = make(1, 1);
  pm.set_pixel(0, 0, {10, 20, 30, 40});
  // Cairo's ARGB32 is one native 32-bit word with alpha in the top byte. On a little-endian
  // machine the bytes therefore lie in memory as blue, green, red, alpha, and {10, 20, 30, 40}
  // reads 30, 20, 10, 40.
  const auto d = pm.data();
  EXPECT_EQ((std::array{d[0], d[1], d[2], d[3]}), (std::array<std::uint8_t, 4>{30, 20, 10, 40}));
}

TEST(RasterConvert, RoundTripsOpaqueImagesAndHandlesEdgeSizes) {
  RgbaImage img(37, 19);
  std::mt19937 rng(7);
  for (auto& b : img.bytes()) b = static_cast<std::uint8_t>(rng());
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      Rgba8 p = img.pixel(x, y);
      // Opaque pixels survive the round trip exactly. At lower alpha several straight colours
      // share one premultiplied value, so the random alpha has to be overwritten before the images
      // can be compared.
      p.a = 255;
      img.set_pixel(x, y, p);
    }
  }
  EXPECT_EQ(raster::pixmap_to_image(raster::image_to_pixmap(img).value()), img);

  // An image with no pixels turns into a single transparent one, so here the height of 5 is
  // dropped too. Pixmap::create and for_overwrite instead raise just the side that is zero, as the
  // 0 × 3 case further down shows.
  const Pixmap empty = raster::image_to_pixmap(RgbaImage(0, 5)).value();
  EXPECT_EQ(empty.width(), 1u);
  EXPECT_EQ(empty.height(), 1u);
  EXPECT_EQ(empty.pixel(0, 0), (Rgba8{}));

  // Refused before anything is allocated.
  EXPECT_FALSE(Pixmap::create(Pixmap::kMaxWidth + 1, 1).has_value());
  // 65536 × 32768 pixels at four bytes each are 2^33 bytes, a product that would wrap to 0 in
  // 32-bit arithmetic and then look harmless.
  EXPECT_FALSE(Pixmap::create(1 << 16, 1 << 15).has_value());
  EXPECT_EQ(Pixmap::create(0, 0).value().width(), 1u);
  // Unset pixmaps follow the same size rules, and once written compare by their bytes.
  EXPECT_FALSE(Pixmap::for_overwrite(Pixmap::kMaxWidth + 1, 1).has_value());
  EXPECT_FALSE(Pixmap::for_overwrite(1 << 16, 1 << 15).has_value());
  Pixmap unset = Pixmap::for_overwrite(0, 3).value();
  ASSERT_EQ(unset.width(), 1u);
  ASSERT_EQ(unset.height(), 3u);
  // 1 × 3 pixels × 4 bytes: rows follow each other without padding.
  ASSERT_EQ(unset.data().size(), 12u);
  unset.fill({});
  EXPECT_EQ(unset, Pixmap::create(1, 3).value());
  // A large transparent pixmap is cleared to its last byte.
  const Pixmap large = Pixmap::create(1500, 1000).value();
  EXPECT_TRUE(
      std::all_of(large.data().begin(), large.data().end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(RasterBlend, MixesThroughTheMaskAndClips) {
  Pixmap dst = make(4, 4);
  Pixmap src = make(4, 4);
  src.fill({255, 255, 255, 255});

  std::vector<std::uint8_t> mask(16, 0);
  raster::blend_masked(dst, src, 0, 0, mask);
  EXPECT_EQ(dst, make(4, 4));

  mask.assign(16, 128);
  // From transparent black, white at mask 128 gives (0 × 127 + 255 × 128 + 127) / 255 = 128. Alpha
  // is mixed by the same formula as the colours, which keeps the result premultiplied.
  raster::blend_masked(dst, src, 0, 0, mask);
  EXPECT_EQ(dst.pixel(2, 2), (Rgba8{128, 128, 128, 128}));

  // Just below and at half way: 1 × 127 / 255 rounds to 0, 1 × 128 / 255 to 1.
  Pixmap tie = make(2, 1);
  const std::uint8_t tie_mask[] = {127, 128};
  // Blending a transparent source into a transparent pixmap leaves zeros, so the values checked
  // below come from the second blend alone.
  raster::blend_masked(tie, Pixmap::create(2, 1).value(), 0, 0, tie_mask);
  Pixmap ones = make(2, 1);
  ones.fill({1, 1, 1, 1});
  raster::blend_masked(tie, ones, 0, 0, tie_mask);
  EXPECT_EQ(tie.pixel(0, 0), (Rgba8{0, 0, 0, 0}));
  EXPECT_EQ(tie.pixel(1, 0), (Rgba8{1, 1, 1, 1}));

  const Pixmap other = random_pixmap(4, 4, 3);
  mask.assign(16, 255);
  // A mask of 255 replaces the destination instead of compositing over it: the grey left by the
  // previous step vanishes even under translucent pixels of other.
  raster::blend_masked(dst, other, 0, 0, mask);
  EXPECT_EQ(dst, other);

  // Placed at (-3, -3) only the destination's top-left pixel is under the source.
  Pixmap corner = make(4, 4);
  raster::blend_masked(corner, src, -3, -3, mask);
  EXPECT_EQ(corner.pixel(0, 0), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(corner.pixel(1, 0), (Rgba8{}));
  EXPECT_EQ(corner.pixel(0, 1), (Rgba8{}));

  Pixmap outside = make(4, 4);
  // At 4 and at -4 the source just touches the destination's edge without sharing a pixel. The
  // extreme placements after that would overflow 32-bit arithmetic if an offset were negated or a
  // size added to it.
  raster::blend_masked(outside, src, 4, 0, mask);
  raster::blend_masked(outside, src, -4, 0, mask);
  raster::blend_masked(outside, src, std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max(), mask);
  EXPECT_EQ(outside, make(4, 4));

  // A mask shorter than the destination counts as 0 beyond its end.
  Pixmap partial = make(4, 4);
  // The mask is laid out in rows of the destination's width. Six entries cover row 0 and the first
  // two pixels of row 1, so (1, 1) is index 5 and gets painted while (2, 1) is index 6 and does
  // not.
  raster::blend_masked(partial, src, 0, 0, std::span(mask).first(6));
  EXPECT_EQ(partial.pixel(1, 1), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(partial.pixel(2, 1), (Rgba8{}));
}

TEST(RasterPixelate, AveragesGridCellsRoundingDown) {
  // Block sizes 0 and 1 mean 2.
  for (std::uint32_t block : {0u, 1u, 2u}) {
    Pixmap pm = make(4, 2);
    // One pixel of 4 in a 2 × 2 cell averages to 4 / 4 = 1 in all four places, while the cell
    // beside it stays empty.
    pm.set_pixel(0, 0, {4, 4, 4, 4});
    raster::pixelate(pm, block, 0, 0);
    EXPECT_EQ(pm.pixel(1, 1), (Rgba8{1, 1, 1, 1})) << block;
    EXPECT_EQ(pm.pixel(2, 0), (Rgba8{})) << block;
  }

  // Origin x = -3 with block 4: columns 0-2 form the first cell, 3-6 the next.
  Pixmap pm = make(7, 1);
  // Colours stay 0 so that alpha alone carries the sums. The first cell is cut by the pixmap's
  // edge and divides by the three columns it really has: (0 + 1 + 2) / 3 = 1.
  for (std::uint32_t x = 0; x < 7; ++x) pm.set_pixel(x, 0, {0, 0, 0, static_cast<std::uint8_t>(x)});
  raster::pixelate(pm, 4, -3, 0);
  for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(pm.pixel(x, 0).a, 1) << x;
  for (std::uint32_t x = 3; x < 7; ++x) EXPECT_EQ(pm.pixel(x, 0).a, 4) << x;  // 18 / 4

  Pixmap two = make(2, 1);
  two.set_pixel(0, 0, {1, 1, 1, 1});
  two.set_pixel(1, 0, {2, 2, 2, 2});
  // 3 / 2 gives 1: unlike the conversions and the blend, this average rounds down.
  raster::pixelate(two, 2, 0, 0);
  EXPECT_EQ(two.pixel(1, 0), (Rgba8{1, 1, 1, 1}));

  Pixmap uniform = make(9, 5);
  uniform.fill({10, 20, 30, 40});
  const Pixmap before = uniform;
  // Averaging equal values returns them exactly, whatever the cell shape, so an origin that leaves
  // partial cells at the edges must change nothing.
  raster::pixelate(uniform, 4, 5, -7);
  EXPECT_EQ(uniform, before);
}

TEST(RasterPixelate, NeighbouringRegionsLineUp) {
  const Pixmap whole = random_pixmap(20, 12, 11);
  Pixmap expected = whole;
  raster::pixelate(expected, 5, 0, 0);
  // The right part, pixelated on its own with its origin, gets the same cells.
  for (std::uint32_t split : {5u, 7u, 13u}) {
    Pixmap right = make(20 - split, 12);
    for (std::uint32_t y = 0; y < 12; ++y) {
      for (std::uint32_t x = split; x < 20; ++x) right.set_pixel(x - split, y, whole.pixel(x, y));
    }
    // Passing split as the origin tells pixelate that column 0 of the piece is column split of the
    // whole grid. With split 5 the piece's first cell is then columns 5 to 9 of the original.
    raster::pixelate(right, 5, static_cast<std::int32_t>(split), 0);
    if (split % 5 != 0) continue;  // cells cut by the split average different pixels
    for (std::uint32_t y = 0; y < 12; ++y) {
      for (std::uint32_t x = split; x < 20; ++x) {
        ASSERT_EQ(right.pixel(x - split, y), expected.pixel(x, y)) << split << " " << x;
      }
    }
  }
  // Negative origins place the block edges on multiples of the block size too.
  Pixmap shifted = make(6, 1);
  for (std::uint32_t x = 0; x < 6; ++x)
    shifted.set_pixel(x, 0, {0, 0, 0, static_cast<std::uint8_t>(10 * x)});
  // Column x sits at grid position x - 6, so the cells begin at -8, -4 and 0. Columns 0 and 1
  // average to (0 + 10) / 2 = 5, columns 2 to 5 to (20 + 30 + 40 + 50) / 4 = 35.
  raster::pixelate(shifted, 4, -6, 0);  // edges at columns 2 and 6
  EXPECT_EQ(shifted.pixel(0, 0).a, 5);
  EXPECT_EQ(shifted.pixel(2, 0).a, 35);
}

// For each pixel the expected value is found by scanning the whole pixmap for pixels of the same
// cell. That cost grows with the square of the area, which is why the sizes stay at 40 × 30 or
// below.
TEST(RasterPixelate, MatchesPerPixelCellAveragesForAnyOriginAndBlock) {
  std::mt19937 rng(17);
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t w = 1 + rng() % 40, h = 1 + rng() % 30;
    const std::uint32_t block = rng() % 12;
    // The cast comes before the subtraction so that the range runs from -1000 to 1000; subtracting
    // in unsigned arithmetic would wrap.
    const auto ox = static_cast<std::int32_t>(rng() % 2001) - 1000;
    const auto oy = static_cast<std::int32_t>(rng() % 2001) - 1000;
    const Pixmap before = random_pixmap(w, h, rng());
    Pixmap after = before;
    raster::pixelate(after, block, ox, oy);
    // Block sizes 0 and 1 are drawn on purpose, and the reference has to raise them to 2 just as
    // pixelate does.
    const std::int64_t b = std::max<std::uint32_t>(block, 2);
    // The cell of a pixel is floor((position + origin) / b) in grid space.
    const auto cell = [b](std::int64_t p, std::int64_t origin) {
      const std::int64_t g = p + origin;
      // C++ division truncates toward zero, which would join the cells on both sides of 0. Moving
      // negative positions down by b - 1 first turns it into a floor: for b = 4, -1 gives -4 / 4 =
      // -1 and -5 gives -8 / 4 = -2.
      return (g >= 0 ? g : g - b + 1) / b;
    };
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint64_t sum[4] = {}, n = 0;
        for (std::uint32_t yy = 0; yy < h; ++yy) {
          for (std::uint32_t xx = 0; xx < w; ++xx) {
            if (cell(xx, ox) != cell(x, ox) || cell(yy, oy) != cell(y, oy)) continue;
            const Rgba8 p = before.pixel(xx, yy);
            sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a, ++n;
          }
        }
        // n is at least 1 because a pixel always shares a cell with itself.
        const Rgba8 expect{
            static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
            static_cast<std::uint8_t>(sum[2] / n), static_cast<std::uint8_t>(sum[3] / n)};
        ASSERT_EQ(after.pixel(x, y), expect) << round << " at " << x << "," << y;
      }
    }
  }
}

TEST(RasterBlend, MatchesThePerPixelFormulaForAnyPlacement) {
  std::mt19937 rng(23);
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t dw = 1 + rng() % 20, dh = 1 + rng() % 20;
    const std::uint32_t sw = 1 + rng() % 20, sh = 1 + rng() % 20;
    // Offsets run from -25 to 24 while the sides go up to 20, so the rounds can include full
    // overlap, partial overlap and a complete miss.
    const auto x = static_cast<std::int32_t>(rng() % 50) - 25;
    const auto y = static_cast<std::int32_t>(rng() % 50) - 25;
    const Pixmap dst0 = random_pixmap(dw, dh, rng());
    const Pixmap src = random_pixmap(sw, sh, rng());
    std::vector<std::uint8_t> mask(dw * dh);
    // About a third of the entries are forced to 0, so that pixels which must stay unchanged lie
    // scattered among blended ones.
    for (auto& m : mask) m = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng());
    Pixmap dst = dst0;
    raster::blend_masked(dst, src, x, y, mask);
    for (std::uint32_t r = 0; r < dh; ++r) {
      for (std::uint32_t c = 0; c < dw; ++c) {
        const std::int64_t sx = std::int64_t{c} - x, sy = std::int64_t{r} - y;
        const std::uint32_t m = mask[r * dw + c];
        Rgba8 expect = dst0.pixel(c, r);
        if (m != 0 && sx >= 0 && sy >= 0 && sx < sw && sy < sh) {
          const Rgba8 d = expect;
          const Rgba8 s = src.pixel(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy));
          const auto mix = [m](std::uint32_t dv, std::uint32_t sv) {
            // The weights 255 - m and m add up to 255, so the result stays within a byte. Adding
            // 127 rounds to nearest.
            return static_cast<std::uint8_t>((dv * (255 - m) + sv * m + 127) / 255);
          };
          expect = {mix(d.r, s.r), mix(d.g, s.g), mix(d.b, s.b), mix(d.a, s.a)};
        }
        ASSERT_EQ(dst.pixel(c, r), expect) << round << " at " << c << "," << r;
      }
    }
  }
}

TEST(RasterBlur, RadiiFollowSigma) {
  struct Case {
    float sigma;
    std::array<std::uint32_t, 3> radii;
  };
  // A box of radius r is 2r + 1 wide, and the variances of successive boxes, (width² - 1) / 12
  // each, add up. For sigma 5 the widths 9, 9 and 11 give (80 + 80 + 120) / 12 = 23.3, close to
  // 25. Small, negative and NaN sigmas yield radii of 0, and values above 500 are treated as 500.
  const Case cases[] = {
      {0.3f, {0, 0, 0}},
      {0.577f, {0, 0, 0}},
      {1.0f, {0, 0, 1}},
      {1.001f, {0, 1, 1}},
      {1.5f, {1, 1, 1}},
      {2.0f, {1, 1, 2}},
      {3.0f, {2, 2, 3}},
      {5.0f, {4, 4, 5}},
      {10.0f, {9, 9, 10}},
      {500.0f, {499, 499, 500}},
      {600.0f, {499, 499, 500}},
      {std::numeric_limits<float>::infinity(), {499, 499, 500}},
      {0.29f, {0, 0, 0}},
      {-4.0f, {0, 0, 0}},
      {std::numeric_limits<float>::quiet_NaN(), {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(raster::blur_radii(c.sigma), c.radii) << c.sigma;
}

// The blur as written: box passes into a scratch buffer copied back, columns done directly.
void reference_blur(std::vector<std::uint8_t>& d, std::size_t w, std::size_t h, float sigma) {
  const auto radii = raster::blur_radii(sigma);
  // Works on lines without knowing their direction: n is the length of a line, count the number of
  // lines, and index maps a line and a position on it to a pixel number.
  const auto pass = [&](std::size_t n, std::size_t count, auto index) {
    for (std::uint32_t r : radii) {
      std::vector<std::uint8_t> out = d;
      for (std::size_t line = 0; line < count; ++line) {
        for (int c = 0; c < 4; ++c) {
          const auto at = [&](std::int64_t i) {
            // Positions beyond either end read the nearest edge pixel, so the window always holds
            // 2r + 1 values and the divisor never changes.
            const auto k =
                static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, std::int64_t(n) - 1));
            return std::uint32_t{d[index(line, k) * 4 + c]};
          };
          std::uint32_t sum = 0;
          for (std::int64_t j = -std::int64_t(r); j <= std::int64_t(r); ++j) sum += at(j);
          for (std::size_t i = 0; i < n; ++i) {
            out[index(line, i) * 4 + c] = static_cast<std::uint8_t>((sum + r) / (2 * r + 1));
            sum += at(std::int64_t(i + r + 1));
            sum -= at(std::int64_t(i) - std::int64_t(r));
          }
        }
      }
      // The next box reads the rounded bytes of this one. Within a box, reads must still come from
      // d, since the window reaches back to pixels already written to out.
      d = out;
    }
  };
  // The three row passes come before the three column passes. Because each pass rounds to bytes,
  // another order could give slightly different results.
  pass(w, h, [w](std::size_t row, std::size_t i) { return row * w + i; });
  pass(h, w, [w](std::size_t col, std::size_t i) { return i * w + col; });
}

// With the kernels this processor offers, and with SSE2 alone as on one without AVX2.
TEST(RasterBlur, MatchesTheThreeBoxPassesExactly) {
  for (bool sse2_only : {false, true}) {
    // The optional lets one loop body run with or without the restriction. It is declared inside
    // the loop, so the scope ends with its iteration.
    std::optional<raster::Sse2Scope> scope;
    if (sse2_only) scope.emplace();
    // 128 gives radii 127, 127 and 128: both sides of the 16-bit window sums.
    for (float sigma : {1.0f, 2.5f, 7.0f, 40.0f, 128.0f, 500.0f}) {
      // The one-pixel-wide and one-pixel-high cases make a window consist of a single repeated
      // value in one direction. At sigma 500 the radii of 499 and 500 exceed every side listed
      // here, so both ends of a line are clamped at once.
      for (auto [w, h] : {std::pair{37u, 23u}, std::pair{1u, 30u}, std::pair{30u, 1u},
                          std::pair{300u, 7u}, std::pair{70u, 40u}}) {
        Pixmap pm = random_pixmap(w, h, 5);
        std::vector<std::uint8_t> expected(pm.data().begin(), pm.data().end());
        reference_blur(expected, w, h, sigma);
        raster::gaussian_blur(pm.data(), w, h, sigma);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), pm.data().begin()))
            << sigma << " " << w << "x" << h << (sse2_only ? " SSE2" : "");
      }
    }
  }
}

TEST(RasterBlur, PoolAndSerialGiveTheSameBytes) {
  Pixmap a = random_pixmap(300, 200, 9);
  Pixmap b = a;
  raster::gaussian_blur(a.data(), a.width(), a.height(), 6.0f);
  {
    // The braces limit the scope to the second blur; the first has already run without it.
    vx::pool::SerialScope serial;
    raster::gaussian_blur(b.data(), b.width(), b.height(), 6.0f);
  }
  EXPECT_EQ(a, b);
}

TEST(RasterBlur, LeavesUniformAndUnblurredInputsAlone) {
  Pixmap uniform = make(17, 9);
  // For equal values v the window gives ((2r + 1) × v + r) / (2r + 1), and since r is below the
  // divisor the result is exactly v. Any change would point to a wrong sum or a wrong edge.
  uniform.fill({50, 60, 70, 200});
  const Pixmap before = uniform;
  raster::gaussian_blur(uniform.data(), 17, 9, 4.0f);
  EXPECT_EQ(uniform, before);
  // Full windows of 255 are the largest sums, at the widest 16-bit radius and past it.
  Pixmap white = make(300, 260);
  white.fill({255, 255, 255, 255});
  const Pixmap opaque = white;
  // With radius 127 a white window sums to 255 × 255 = 65025, and adding 127 for rounding still
  // fits in 16 bits. With radius 128 the sum is 257 × 255 = 65535, the 16-bit maximum, so the
  // rounding term no longer fits.
  raster::gaussian_blur(white.data(), 300, 260, 128.0f);
  EXPECT_EQ(white, opaque);

  const Pixmap noisy = random_pixmap(16, 8, 2);
  // Infinity leaves the pixels alone here although blur_radii maps it to the largest radii, so
  // gaussian_blur must sort it out before using them. A sigma of 0.5 is unblurred because its
  // radii are all 0.
  for (float sigma : {0.29f, 0.5f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity(), -3.0f}) {
    Pixmap pm = noisy;
    raster::gaussian_blur(pm.data(), 16, 8, sigma);
    EXPECT_EQ(pm, noisy) << sigma;
  }
  // Wrong buffer size or zero sizes: untouched.
  Pixmap pm = noisy;
  // The buffer holds 16 × 8 × 4 = 512 bytes while 16 × 7 calls for 448. A buffer that is too large
  // is refused as well as one that is too small.
  raster::gaussian_blur(pm.data(), 16, 7, 3.0f);
  raster::gaussian_blur(pm.data(), 0, 8, 3.0f);
  EXPECT_EQ(pm, noisy);

  Pixmap p500 = noisy;
  Pixmap p600 = noisy;
  raster::gaussian_blur(p500.data(), 16, 8, 500.0f);
  raster::gaussian_blur(p600.data(), 16, 8, 600.0f);
  EXPECT_EQ(p500, p600);
}

TEST(RasterBlur, SpreadsASinglePixelIntoAPremultipliedSpot) {
  Pixmap pm = make(21, 21);
  pm.set_pixel(10, 10, {255, 128, 0, 255});
  // Sigma 2 gives radii 1, 1 and 2, so the spot reaches 4 pixels from the centre, columns and rows
  // 6 to 14. The corner therefore stays empty.
  raster::gaussian_blur(pm.data(), 21, 21, 2.0f);
  const Rgba8 centre = pm.pixel(10, 10);
  EXPECT_GT(centre.a, 0);
  EXPECT_LT(centre.a, 255);
  EXPECT_EQ(pm.pixel(8, 10), pm.pixel(12, 10));
  EXPECT_EQ(pm.pixel(10, 8), pm.pixel(8, 10));
  for (std::uint32_t y = 0; y < 21; ++y) {
    for (std::uint32_t x = 0; x < 21; ++x) {
      const Rgba8 p = pm.pixel(x, y);
      // Colour starts no larger than alpha, and both pass through the same windows with the same
      // rounding, so the order holds after each pass and the result remains valid premultiplied
      // data.
      ASSERT_LE(p.r, p.a);
      ASSERT_LE(p.g, p.a);
      ASSERT_EQ(p.b, 0);
    }
  }
  EXPECT_EQ(pm.pixel(0, 0), (Rgba8{}));
}

TEST(PixmapDraw, CairoFillsInPixelSpace) {
  Pixmap pm = make(8, 4);
  ASSERT_TRUE(pm.draw([](cairo::Context& cr) {
                  // Covers columns 2 to 4 and rows 1 to 2 exactly, so no edge is antialiased. Red
                  // at alpha 0.5 is stored premultiplied, as 128 in both channels.
                  cr.rectangle(2, 1, 3, 2);
                  cr.set_source_rgba(1.0, 0.0, 0.0, 0.5);
                  cr.fill();
                }).has_value());
  EXPECT_EQ(pm.pixel(2, 1), (Rgba8{128, 0, 0, 128}));
  EXPECT_EQ(pm.pixel(4, 2), (Rgba8{128, 0, 0, 128}));
  EXPECT_EQ(pm.pixel(1, 1), (Rgba8{}));
  EXPECT_EQ(pm.pixel(5, 1), (Rgba8{}));
}

TEST(PixmapDraw, BandsMeetWithoutSeams) {
  // Forty columns beyond one band make draw call its callback twice. The callback therefore has to
  // draw the same picture each time, in coordinates of the whole pixmap.
  const std::uint32_t w = Pixmap::kBandSide + 40;
  Pixmap pm = make(w, 3);
  int calls = 0;
  // The half-pixel offset makes the rectangle run from seam - 10.5 to seam + 9.5. The pixels at
  // seam - 11 and seam + 9 are half covered, and 127.5 is stored as 128.
  const double left = Pixmap::kBandSide - 10.5;
  ASSERT_TRUE(pm.draw([&](cairo::Context& cr) {
                  ++calls;
                  cr.rectangle(left, 0.0, 20.0, 3.0);
                  cr.set_source_rgba(0.0, 0.0, 1.0, 1.0);
                  cr.fill();
                }).has_value());
  EXPECT_EQ(calls, 2);
  const std::uint32_t seam = Pixmap::kBandSide;
  EXPECT_EQ(pm.pixel(seam - 12, 1).a, 0);
  EXPECT_EQ(pm.pixel(seam - 11, 1).a, 128);  // half covered
  for (std::uint32_t x = seam - 10; x < seam + 9; ++x) ASSERT_EQ(pm.pixel(x, 1).a, 255) << x;
  EXPECT_EQ(pm.pixel(seam + 9, 1).a, 128);
  EXPECT_EQ(pm.pixel(seam + 10, 1).a, 0);
}

TEST(PixmapDraw, RegionDrawingStaysInsideTheRegion) {
  Pixmap pm = make(10, 10);
  ASSERT_TRUE(pm.draw_region(2, 3, 4, 2, [](cairo::Context& cr) {
                  cr.set_source_rgba(0, 1, 0, 1);
                  // paint has no shape of its own, so the region, columns 2 to 5 and rows 3 to 4,
                  // is the one thing that limits it.
                  cr.paint();
                }).has_value());
  EXPECT_EQ(pm.pixel(2, 3), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(pm.pixel(5, 4), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(pm.pixel(6, 4), (Rgba8{}));
  EXPECT_EQ(pm.pixel(2, 5), (Rgba8{}));
  // Huge or empty regions are clipped, not overflowed.
  ASSERT_TRUE(
      pm.draw_region(std::numeric_limits<std::int64_t>::max(), 0, 5, 5, [](cairo::Context&) {
          ADD_FAILURE();
        }).has_value());
  // A region that clips to nothing counts as success and the callback is not run, which is why
  // calling it is the failure.
  ASSERT_TRUE(pm.draw_region(0, 0, -5, 5, [](cairo::Context&) { ADD_FAILURE(); }).has_value());
}

TEST(PixmapDraw, PlacesPixmapsExactlyWithNearestSampling) {
  const Pixmap src = random_pixmap(5, 4, 21);
  Pixmap dst = make(9, 9);
  ASSERT_TRUE(dst.draw([&](cairo::Context& cr) {
                   // A failing ASSERT returns from the enclosing function, here just the lambda,
                   // so the lambda must return void and the pixel checks after the draw still run.
                   ASSERT_TRUE(raster::draw_pixmap(cr, src, cairo::Matrix::translation(3, 2), 1.0,
                                                   cairo::Operator::source, cairo::Filter::nearest)
                                   .has_value());
                 })
                  .has_value());
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) ASSERT_EQ(dst.pixel(x + 3, y + 2), src.pixel(x, y));
  }
  EXPECT_EQ(dst.pixel(2, 2), (Rgba8{}));
  EXPECT_EQ(dst.pixel(8, 2), (Rgba8{}));

  // A source wider than Cairo allows at once is placed in pieces.
  Pixmap wide = make(Pixmap::kBandSide + 8, 2);
  for (std::uint32_t x = 0; x < wide.width(); ++x) {
    // The ramp repeats after 256 columns, so a piece placed a few columns off shows up as a wrong
    // value. Opaque pixels make the over operator used below a plain copy.
    wide.set_pixel(x, 0, {static_cast<std::uint8_t>(x), 0, 0, 255});
    wide.set_pixel(x, 1, {0, static_cast<std::uint8_t>(x), 0, 255});
  }
  Pixmap target = make(40, 2);
  ASSERT_TRUE(target
                  .draw([&](cairo::Context& cr) {
                    ASSERT_TRUE(raster::draw_pixmap(
                                    cr, wide,
                                    cairo::Matrix::translation(-(Pixmap::kBandSide - 20.0), 0), 1.0,
                                    cairo::Operator::over, cairo::Filter::nearest)
                                    .has_value());
                  })
                  .has_value());
  // The shift brings column kBandSide - 20 to column 0 of the target. Column kBandSide lands at
  // 20, and the remaining 8 columns end at 27, which leaves column 28 empty.
  for (std::uint32_t x = 0; x < 28; ++x) {
    ASSERT_EQ(target.pixel(x, 0), wide.pixel(Pixmap::kBandSide - 20 + x, 0)) << x;
  }
  EXPECT_EQ(target.pixel(28, 0), (Rgba8{}));
}

TEST(CairoGuards, BadInputNeverBreaksTheContext) {
  Pixmap pm = make(16, 16);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(pm.draw([&](cairo::Context& cr) {
                  cr.save();
                  // A zero scale cannot be inverted, and Cairo itself would put the context into a
                  // lasting error state. Here the call is refused and the context counts as
                  // degenerate until restore, with the fill and paint in between leaving no trace.
                  EXPECT_FALSE(cr.scale(0.0, 0.0));
                  EXPECT_TRUE(cr.degenerate());
                  cr.rectangle(0, 0, 16, 16);
                  cr.set_source_rgba(1, 1, 1, 1);
                  cr.fill();
                  cr.paint();
                  cr.restore();
                  EXPECT_FALSE(cr.degenerate());
                  EXPECT_FALSE(cr.set_matrix({1, 2, 2, 4, 0, 0}));  // singular
                  // The single save is already matched, so both restores here lack a partner, and
                  // so does the pop that follows. Plain Cairo records an error for each of these
                  // and then ignores further drawing, which the ok() check would reveal.
                  cr.restore();
                  cr.restore();  // unbalanced: ignored
                  cr.pop_group_to_source();
                  EXPECT_FALSE(cr.translate(nan, 0));
                  EXPECT_FALSE(cr.rotate(inf));
                  EXPECT_TRUE(cr.ok());
                }).has_value());
  EXPECT_EQ(pm, make(16, 16));

  ASSERT_TRUE(pm.draw([&](cairo::Context& cr) {
                  cr.set_line_width(nan);
                  cr.set_line_width(-4);
                  // The stroke that is checked at the end relies on this width: around y = 8 it
                  // covers rows 7 and 8.
                  cr.set_line_width(2);
                  const double bad_dashes[] = {-1.0, 2.0};
                  cr.set_dash(bad_dashes, 0);
                  const double zero_dashes[] = {0.0, 0.0};
                  cr.set_dash(zero_dashes, nan);
                  const double tiny_dashes[] = {1e-12, 1e-12};
                  cr.set_dash(tiny_dashes, 0);
                  cr.set_miter_limit(inf);
                  cr.set_tolerance(0.0);
                  // Green 2.0 has to be clamped to 1.0; it is the 255 read back after the draw.
                  cr.set_source_rgba(nan, 2.0, -1.0, 1.0);
                  cr.move_to(nan, 3);
                  cr.line_to(inf, 3);
                  cr.move_to(-1e30, 8);
                  cr.line_to(1e30, 8);  // clamped, still crosses the pixmap
                  // An end angle of 1e30 is about 1.6e29 full turns, far too many to trace one by
                  // one.
                  cr.arc(8, 8, 4, 0, 1e30);
                  cr.arc(nan, 8, 4, 0, 1);
                  cr.arc(1e300, 1e300, 1e300, 0, 6);
                  cr.arc_negative(8, 8, 3, 0, -1e15);
                  cr.curve_to(0, 0, inf, 1, 2, 2);
                  cr.rectangle(0, 0, inf, 3);
                  cr.stroke();
                  const std::optional<cairo::Pattern> none = cairo::Pattern::linear(0, 0, nan, 1);
                  EXPECT_FALSE(none.has_value());
                  cairo::Pattern radial = *cairo::Pattern::radial(8, 8, -2, 8, 8, 5);
                  radial.add_color_stop(nan, 1, 0, 0, 1);
                  radial.add_color_stop(7, 1, 0, 0, 1);
                  // Of the two stops added, at NaN and at 7, one is kept.
                  EXPECT_EQ(radial.color_stop_count(), 1);
                  EXPECT_FALSE(radial.set_matrix({0, 0, 0, 0, 0, 0}));
                  cr.set_source(radial);
                  // The red gradient is the current source by now, so a NaN alpha must not paint
                  // it over the green line checked below.
                  cr.paint_with_alpha(nan);
                  cr.mask_surface(*cairo::Surface::create(cairo::Format::a8, 2, 2), nan, 0);
                  EXPECT_FALSE(cr.in_fill(nan, 0));
                  // Far points would wrap onto the surface in fixed point.
                  cr.new_path();
                  cr.rectangle(0, 0, 16, 16);
                  EXPECT_TRUE(cr.in_fill(8, 8));
                  // Cairo keeps device coordinates in fixed point with 24 integer bits, so 2^24 +
                  // 8 would wrap to 8 and be reported as inside the rectangle.
                  EXPECT_FALSE(cr.in_fill(16777216.0 + 8.0, 8));
                  EXPECT_FALSE(cr.in_stroke(4294967296.0, 0));
                  cr.new_path();
                  EXPECT_TRUE(cr.ok());
                }).has_value());
  EXPECT_EQ(pm.pixel(8, 8).g, 255);  // the clamped horizontal line
  EXPECT_EQ(pm.pixel(0, 8).g, 255);
}

TEST(CairoGuards, SurfaceSizesAreChecked) {
  EXPECT_FALSE(cairo::Surface::create(cairo::Format::argb32, 0, 5).has_value());
  EXPECT_FALSE(cairo::Surface::create(cairo::Format::argb32, 32768, 1).has_value());
  std::uint8_t buffer[64] = {};
  // Four pixels of four bytes need a stride of 16, so 8 is refused. With 16, two rows use 32 of
  // the buffer's 64 bytes.
  EXPECT_FALSE(cairo::Surface::for_data(buffer, cairo::Format::argb32, 4, 2, 8).has_value());
  EXPECT_FALSE(cairo::Surface::for_data(nullptr, cairo::Format::argb32, 4, 2, 16).has_value());
  EXPECT_TRUE(cairo::Surface::for_data(buffer, cairo::Format::argb32, 4, 2, 16).has_value());
  // Columns 2 to 4 are asked for, but the pixmap ends at column 3.
  EXPECT_FALSE(make(4, 4).surface(2, 2, 3, 1).has_value());
}

// An edge running to a point far outside the surface keeps its slope where it is visible:
// the triangle (0, 0), (X, X / 10), (0, 100) covers the same pixels whatever X is, and its
// first row at column 50 is 5. The far edge drawn as a cubic along the same line (control
// points at a third and two thirds) covers them too, under a scaled matrix as well, and so
// does the sub-path that starts at the far point, comes back by a cubic whose control points
// are all visible and is closed from (0, 100). (Without antialiasing: Cairo's coverage
// sampling of an edge varies slightly with its length.)
TEST(CairoGuards, FarPointsKeepTheSlopeOfTheirEdges) {
  enum class Edge { line, cubic, from_far };
  const auto triangle = [](double far, Edge edge, double scale) {
    return raster::fill_mask(100, 100, cairo::FillRule::winding, false,
                             [&](cairo::Context& cr) {
                               ASSERT_TRUE(cr.scale(scale, scale));
                               // Dividing by scale cancels the matrix set just before, so the
                               // triangle has the same device coordinates for each scale.
                               const double fx = far / scale, fy = far / 10 / scale;
                               if (edge == Edge::from_far) {
                                 cr.move_to(fx, fy);
                                 // With both control points and the end at the origin, the curve
                                 // is a straight run back from the far point. The closing line
                                 // then returns from (0, 100) to it, which completes the same
                                 // triangle.
                                 cr.curve_to(0, 0, 0, 0, 0, 0);
                                 cr.line_to(0, 100 / scale);
                                 cr.close_path();
                                 return;
                               }
                               cr.move_to(0, 0);
                               if (edge == Edge::cubic) {
                                 // Control points at one and two thirds of a straight line make
                                 // the cubic coincide with that line.
                                 cr.curve_to(fx / 3, fy / 3, 2 * fx / 3, 2 * fy / 3, fx, fy);
                               } else {
                                 cr.line_to(fx, fy);
                               }
                               cr.line_to(0, 100 / scale);
                               cr.close_path();
                             })
        .value();
  };
  // The reference lies at 1e5, inside the range of about ±8.4 million that Cairo's fixed point can
  // hold. The distances compared with it start at 1e7, beyond that range.
  const GrayImage near = triangle(1e5, Edge::line, 1.0);
  std::uint32_t first = 0;
  while (first < 100 && near.pixel(50, first) == 0) ++first;
  // At the centre of column 50 the edge is at 50.5 / 10 = 5.05, between the centres of rows 4 and
  // 5, so row 5 is the first one covered.
  EXPECT_EQ(first, 5u);
  for (double far : {1e7, 1e8, 1e12, 1e30}) {
    EXPECT_EQ(triangle(far, Edge::line, 1.0), near) << far;
    EXPECT_EQ(triangle(far, Edge::cubic, 1.0), near) << far;
    EXPECT_EQ(triangle(far, Edge::cubic, 0.25), near) << far;
    EXPECT_EQ(triangle(far, Edge::from_far, 1.0), near) << far;
    EXPECT_EQ(triangle(far, Edge::from_far, 0.25), near) << far;
  }
}

TEST(RasterFillMask, EvenOddCoverageWithAntialiasing) {
  const GrayImage mask =
      raster::fill_mask(10, 10, cairo::FillRule::even_odd, true, [](cairo::Context& cr) {
        cr.rectangle(1, 1, 8, 8);
        cr.rectangle(3, 3, 4, 4);
        // Starts at 0.5, so pixel (0, 9) is half covered and reads 128. It lies in row 9, just
        // below the large square, and therefore does not cancel against it.
        cr.rectangle(0.5, 9, 2, 1);
      }).value();
  EXPECT_EQ(mask.pixel(1, 1), 255);
  EXPECT_EQ(mask.pixel(4, 4), 0);  // covered twice
  EXPECT_EQ(mask.pixel(0, 9), 128);
  EXPECT_EQ(mask.pixel(0, 0), 0);
  // 65536 × 65536 is 2^32 pixels, which would wrap to 0 in 32-bit arithmetic; the size has to be
  // refused instead.
  EXPECT_FALSE(
      raster::fill_mask(1 << 16, 1 << 16, cairo::FillRule::even_odd, true, [](cairo::Context&) {
      }).has_value());
}

}  // namespace
}  // namespace vx_core
