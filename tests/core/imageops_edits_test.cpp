/*
 * Checks the pixel edits on images: filling holes, deleting a selection, bucket and selection
 * fills, lifting a selection into an object, and erasing strokes. The hole filler is tested
 * directly, first on short rows with hand-worked results and then against a slow pyramid written
 * out in the test. The other edits run on a document, and the tests look at the base image, the
 * dirty region and, for the lift, the new object. An unchanged base.asset string serves as the
 * sign that an edit left the base image alone. The last test wraps edits in an undo step and takes
 * them back.
 */
#include "core/imageops/edits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vx_core::imageops {
namespace {

// The span's length becomes the width of an image one pixel high, so the expected values can be
// written as plain lists.
RgbaImage row_image(std::span<const Rgba8> pixels) {
  RgbaImage img(static_cast<std::uint32_t>(pixels.size()), 1);
  for (std::uint32_t x = 0; x < img.width(); ++x) img.set_pixel(x, 0, pixels[x]);
  return img;
}

GrayImage row_mask(std::span<const std::uint8_t> bytes) {
  GrayImage mask(static_cast<std::uint32_t>(bytes.size()), 1);
  for (std::uint32_t x = 0; x < mask.width(); ++x) mask.set_pixel(x, 0, bytes[x]);
  return mask;
}

Rgba8 grey(std::uint8_t v) {
  return {v, v, v, 255};
}

// round(c (1 - t) + f t) for one channel.
std::uint8_t mixed(std::uint8_t c, std::uint8_t f, float t) {
  // Rounds half away from zero, as std::round does: c = 255, f = 0, t = 0.5 gives 127.5 and so
  // 128.
  return static_cast<std::uint8_t>(std::round(c * (1.0f - t) + f * t));
}

// A pixel of the selection whose byte lies strictly between 0 and 255.
std::pair<std::uint32_t, std::uint32_t> partial_pixel(const Selection& s) {
  // Scans row by row and takes the first byte from 41 to 214. The margin at both ends keeps the
  // mix clearly apart from both the untouched and the fully filled colour.
  for (std::uint32_t y = 0; y < s.height(); ++y) {
    for (std::uint32_t x = 0; x < s.width(); ++x) {
      const std::uint8_t m = s.mask().pixel(x, y);
      if (m > 40 && m < 215) return {x, y};
    }
  }
  // An ASSERT macro returns without a value and so can't be used in a function that returns a
  // pair. This records the failure and the caller goes on with pixel (0, 0).
  ADD_FAILURE() << "no partly selected pixel";
  return {0, 0};
}

TEST(ImageopsHoleFill, PushPullTakesTheNearestKnownBlock) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> values;
    std::vector<std::uint8_t> mask;
    std::vector<std::uint8_t> filled;
  };
  // In "blocks of four", pixel 1 has a known partner in its pair and takes 0. Pixels 2 and 3 form
  // a pair without a known pixel, so they go up to the block 0 to 3, which also holds just the 0.
  // Pixels 4 to 6 reach the 60 the same way.
  const Case cases[] = {
      // Each hole takes the mean of the known pixels of its smallest pyramid block holding any.
      {"pairs", {10, 0, 0, 40}, {0, 255, 255, 0}, {10, 10, 40, 40}},
      {"one known pixel", {10, 0, 0, 0}, {0, 255, 255, 255}, {10, 10, 10, 10}},
      {"blocks of four",
       {0, 0, 0, 0, 0, 0, 0, 60},
       {0, 9, 9, 9, 9, 9, 9, 0},
       {0, 0, 0, 0, 60, 60, 60, 60}},
      // The mean 2.5 rounds half away from zero.
      {"rounding", {2, 3, 0, 0}, {0, 0, 255, 255}, {2, 3, 3, 3}},
      // Bytes up to 8 count as known; 9 and above are holes.
      {"threshold", {10, 99, 50, 0}, {0, 8, 0, 9}, {10, 99, 50, 50}},
      {"odd length", {90, 0, 0}, {0, 255, 255}, {90, 90, 90}},
      {"odd levels", {20, 0, 0, 0, 80}, {0, 9, 9, 9, 0}, {20, 20, 20, 20, 80}},
      {"all holes", {1, 2, 3, 4}, {255, 255, 255, 255}, {1, 2, 3, 4}},
      {"no holes", {1, 2, 3, 4}, {0, 8, 0, 0}, {1, 2, 3, 4}},
      {"one pixel", {7}, {255}, {7}},
  };
  for (const Case& c : cases) {
    std::vector<Rgba8> pixels;
    // The value goes into all four channels, so alpha must be filled by the same rule as the
    // colours.
    for (std::uint8_t v : c.values) pixels.push_back({v, v, v, v});
    RgbaImage img = row_image(pixels);
    fill_holes(img, row_mask(c.mask));
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      const std::uint8_t v = c.filled[x];
      EXPECT_EQ(img.pixel(x, 0), (Rgba8{v, v, v, v})) << c.name << " pixel " << x;
    }
  }
}

// The push-pull fill as a literal pyramid over every level, for comparison.
void reference_fill(RgbaImage& img, const GrayImage& mask) {
  // c holds the channel sums and w the number of known pixels behind them, so a colour is always c
  // / w. A cell with w = 0 has no colour yet, and dividing by it must be avoided.
  struct Cell {
    float c[4] = {0, 0, 0, 0};
    float w = 0;
  };
  struct Level {
    std::uint32_t w, h;
    std::vector<Cell> cells;
  };
  // Level 0 is the image itself: a known pixel has weight 1, a hole keeps the zero cell it was
  // created with.
  std::vector<Level> levels(1);
  levels[0] = {img.width(), img.height(),
               std::vector<Cell>(std::size_t{img.width()} * img.height())};
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      Cell& cell = levels[0].cells[std::size_t{y} * img.width() + x];
      if (mask.pixel(x, y) > 8) continue;
      const Rgba8 p = img.pixel(x, y);
      cell = {{float(p.r), float(p.g), float(p.b), float(p.a)}, 1.0f};
    }
  }
  // Going up, each level halves both sides, rounded up, until one cell is left: 301 becomes 151,
  // then 76. A side of 1 stays 1 while the other goes on shrinking.
  while (levels.back().w > 1 || levels.back().h > 1) {
    const Level& c = levels.back();
    Level p{c.w - c.w / 2, c.h - c.h / 2, {}};
    p.cells.resize(std::size_t{p.w} * p.h);
    for (std::uint32_t j = 0; j < p.h; ++j) {
      for (std::uint32_t i = 0; i < p.w; ++i) {
        Cell& s = p.cells[std::size_t{j} * p.w + i];
        for (auto [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}}) {
          const std::uint32_t x = 2 * i + dx, y = 2 * j + dy;
          // With an odd side the last parent cell has children beyond the edge. They are skipped
          // and add no weight, so the mean covers existing pixels alone.
          if (x >= c.w || y >= c.h) continue;
          const Cell& k = c.cells[std::size_t{y} * c.w + x];
          // Sums are passed up rather than means, so each known pixel counts equally however the
          // blocks divide. Known pixels 0, 30 and 60 arrive as the sum 90 with weight 3.
          for (int n = 0; n < 4; ++n) s.c[n] += k.c[n];
          s.w += k.w;
        }
      }
    }
    // Growing the vector may move the levels and leave the reference c dangling, so this has to
    // stay the last step of the loop.
    levels.push_back(std::move(p));
  }
  // Going down starts at the level below the top and ends at level 0, so a parent has already been
  // filled when its children read it. A 1 × 1 image has one level and skips the loop.
  for (std::size_t l = levels.size() - 1; l-- > 0;) {
    Level& c = levels[l];
    const Level& p = levels[l + 1];
    for (std::uint32_t y = 0; y < c.h; ++y) {
      for (std::uint32_t x = 0; x < c.w; ++x) {
        Cell& k = c.cells[std::size_t{y} * c.w + x];
        const Cell& q = p.cells[std::size_t{y / 2} * p.w + x / 2];
        // Weights here are whole counts, so the test picks out the cells with weight 0. Such a
        // cell gets f = 1 and takes over the parent's mean with weight 1. A parent with weight 0
        // is left out, which happens when the image has no known pixel.
        if (k.w < 1 && q.w > 0) {
          const float f = 1 - std::min(k.w, 1.0f);
          for (int n = 0; n < 4; ++n) k.c[n] += q.c[n] / q.w * f;
          k.w += f;
        }
      }
    }
  }
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      const Cell& k = levels[0].cells[std::size_t{y} * img.width() + x];
      // Known pixels keep their bytes, and an image that is all holes stays as it was, since its
      // weights are still 0.
      if (mask.pixel(x, y) <= 8 || !(k.w > 0)) continue;
      Rgba8 out;
      std::uint8_t* o[4] = {&out.r, &out.g, &out.b, &out.a};
      for (int n = 0; n < 4; ++n) {
        *o[n] = static_cast<std::uint8_t>(std::clamp(std::round(k.c[n] / k.w), 0.0f, 255.0f));
      }
      img.set_pixel(x, y, out);
    }
  }
}

TEST(ImageopsHoleFill, EqualsTheWholePyramid) {
  struct Case {
    std::uint32_t w, h;
    Rect hole;
  };
  // Odd sizes, holes that need high levels, holes at the borders, scattered specks.
  const Case cases[] = {
      {301, 157, {40, 30, 200, 100}}, {257, 129, {0, 0, 257, 60}}, {64, 64, {63, 0, 1, 64}},
      {3, 700, {0, 5, 3, 600}},       {1000, 2, {1, 0, 990, 2}},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    RgbaImage img(c.w, c.h);
    // Random bytes in all channels make a colour taken from a wrong block very likely to show.
    for (std::uint8_t& b : img.bytes()) b = static_cast<std::uint8_t>(rng());
    GrayImage mask = Selection::from_rect(c.w, c.h, c.hole).mask();
    // The specks may open holes among known pixels, and a byte of 8 or less may also place a known
    // pixel inside the hole.
    for (int i = 0; i < 50; ++i) {
      mask.set_pixel(rng() % c.w, rng() % c.h, static_cast<std::uint8_t>(rng()));
    }
    // The copy is taken before either fill runs, so both start from the same pixels and mask.
    RgbaImage want = img;
    reference_fill(want, mask);
    fill_holes(img, mask);
    EXPECT_EQ(img, want) << c.w << "x" << c.h;
  }
}

TEST(ImageopsHoleFill, FillsTwoDimensionalHoles) {
  // The centre of a 3 × 3 image sits in the top-left block with three known pixels.
  RgbaImage img(3, 3, grey(200));
  img.set_pixel(0, 0, grey(0));
  img.set_pixel(1, 0, grey(30));
  img.set_pixel(0, 1, grey(60));
  GrayImage mask(3, 3);
  mask.set_pixel(1, 1, 255);
  fill_holes(img, mask);
  // (0 + 30 + 60) / 3 = 30. The pixels of 200 lie in other 2 × 2 blocks and must not enter the
  // mean.
  EXPECT_EQ(img.pixel(1, 1), grey(30));
  EXPECT_EQ(img.pixel(2, 2), grey(200));

  // A one-pixel hole in a uniform area gets the area's colour; so does a large one.
  for (std::uint32_t side : {1u, 37u}) {
    RgbaImage flat(64, 48, {12, 34, 56, 78});
    GrayImage holes(64, 48);
    for (std::uint32_t y = 5; y < 5 + side; ++y) {
      for (std::uint32_t x = 20; x < 20 + side; ++x) {
        // The holes start out red, so a pixel the fill missed, or a red one counted as known,
        // would break the comparison.
        flat.set_pixel(x, y, {255, 0, 0, 255});
        holes.set_pixel(x, y, 255);
      }
    }
    fill_holes(flat, holes);
    EXPECT_EQ(flat, RgbaImage(64, 48, {12, 34, 56, 78})) << side;
  }

  // A mask of another size leaves the image alone.
  RgbaImage other(4, 4, grey(5));
  other.set_pixel(1, 1, grey(100));
  const RgbaImage before = other;
  // The two masks differ from the image in one dimension each, so height and width must both be
  // compared.
  fill_holes(other, GrayImage(4, 5, 255));
  fill_holes(other, GrayImage(5, 4, 255));
  EXPECT_EQ(other, before);
}

TEST(ImageopsDelete, HoleFillsMixByTheMaskByte) {
  const Rgba8 base{200, 100, 50, 255};
  const Selection ellipse = Selection::from_ellipse(30, 30, {3, 3, 20, 20});
  const auto [px, py] = partial_pixel(ellipse);
  const std::uint8_t m = ellipse.mask().pixel(px, py);
  // The partial results below follow from this one byte: each channel moves from the base to the
  // fill by t, alpha included.
  const float t = static_cast<float>(m) / 255.0f;
  struct Case {
    HoleFill fill;
    Color canvas;
    Rgba8 full;
    Rgba8 partial;
  };
  const Case cases[] = {
      {HoleFill::transparent,
       Color::rgb(1, 2, 3),
       {0, 0, 0, 0},
       {mixed(200, 0, t), mixed(100, 0, t), mixed(50, 0, t), mixed(255, 0, t)}},
      {HoleFill::canvas,
       kWhite,
       {255, 255, 255, 255},
       {mixed(200, 255, t), mixed(100, 255, t), mixed(50, 255, t), 255}},
      {HoleFill::canvas,
       Color::rgba(0, 40, 80, 120),
       {0, 40, 80, 120},
       {mixed(200, 0, t), mixed(100, 40, t), mixed(50, 80, t), mixed(255, 120, t)}},
      {HoleFill::smart, kWhite, base, base},
  };
  for (const Case& c : cases) {
    Document d = Document::create(RgbaImage(30, 30, base));
    d.canvas_color = c.canvas;
    // Starting from clean makes the region compared below the result of this edit alone.
    d.dirty = DirtyClean{};
    delete_pixels(d, ellipse, c.fill);
    // (13, 13) is the centre of the ellipse, whose box runs from 3 to 23, and is fully selected.
    // (0, 0) lies outside it.
    EXPECT_EQ(d.base.image->pixel(13, 13), c.full) << static_cast<int>(c.fill);
    EXPECT_EQ(d.base.image->pixel(px, py), c.partial) << static_cast<int>(c.fill);
    EXPECT_EQ(d.base.image->pixel(0, 0), base);
    const SelectionBounds& b = ellipse.bounds();
    // The expected region is the selection's bounds grown by 2 pixels on each side, hence 4 more
    // in width and height.
    EXPECT_EQ(d.dirty,
              (DirtyRegion{PixelRect{static_cast<std::int32_t>(b.x) - 2,
                                     static_cast<std::int32_t>(b.y) - 2, b.w + 4, b.h + 4}}));
  }

  // A byte of about 128 (half of the first row covered) leaves about half of every channel,
  // alpha included.
  Document half = Document::create(RgbaImage(4, 4, base));
  const Selection band =
      Selection::from_path(4, 4, [](cairo::Context& cr) { cr.rectangle(0, 0, 4, 0.5); });
  ASSERT_NEAR(band.mask().pixel(2, 0), 128, 1);
  delete_pixels(half, band, HoleFill::transparent);
  const Rgba8 p = half.base.image->pixel(2, 0);
  EXPECT_NEAR(p.r, 100, 1);
  EXPECT_NEAR(p.g, 50, 1);
  EXPECT_NEAR(p.b, 25, 1);
  EXPECT_NEAR(p.a, 128, 1);
  EXPECT_EQ(half.base.image->pixel(2, 1), base);

  // An empty selection changes nothing.
  Document untouched = Document::create(RgbaImage(4, 4, base));
  const std::string asset = untouched.base.asset;
  // Empty comes in two forms: a selection where nothing was selected, and a rectangle that lies
  // wholly outside the 4 × 4 image.
  delete_pixels(untouched, Selection(4, 4), HoleFill::canvas);
  delete_pixels(untouched, Selection::from_rect(4, 4, {10, 10, 3, 3}), HoleFill::smart);
  EXPECT_EQ(untouched.base.asset, asset);
}

TEST(ImageopsFill, BucketFillsTheContiguousArea) {
  // Left half black, right half white.
  RgbaImage img(20, 10, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 10; ++y) {
    for (std::uint32_t x = 10; x < 20; ++x) img.set_pixel(x, y, {250, 250, 250, 255});
  }
  const Paint red = paint::Solid{Color::rgb(255, 0, 0)};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Point p;
    std::uint8_t tolerance;
    bool filled;
    std::uint32_t first, last;  // filled columns
  };
  // The points at x = 20 and y = 10 are one past the last column and row. Fractions round down, so
  // (3.9, 9.9) is pixel (3, 9). The halves differ by 250, so tolerance 249 stops at the border and
  // 250 crosses it. NaN is refused even at tolerance 255.
  const Case cases[] = {
      {{-1, 5}, 0, false, 0, 0},    {{20, 0}, 0, false, 0, 0},     {{3, 10}, 0, false, 0, 0},
      {{nan, 2}, 255, false, 0, 0}, {{3.9f, 9.9f}, 0, true, 0, 9}, {{15, 0}, 0, true, 10, 19},
      {{15, 0}, 249, true, 10, 19}, {{15, 0}, 250, true, 0, 19},
  };
  for (const Case& c : cases) {
    Document d = Document::create(img);
    const std::string asset = d.base.asset;
    // A point that hits no pixel gives a valid result of false, not an error, so value() can be
    // read in both cases.
    ASSERT_EQ(fill_at(d, c.p, red, c.tolerance).value(), c.filled) << c.p.x << "," << c.p.y;
    if (!c.filled) {
      EXPECT_EQ(d.base.asset, asset);
      continue;
    }
    // Row 4 is none of the rows clicked in the filling cases, so this also shows that the fill
    // spreads across rows.
    for (std::uint32_t x = 0; x < 20; ++x) {
      const bool in = x >= c.first && x <= c.last;
      EXPECT_EQ(d.base.image->pixel(x, 4) == (Rgba8{255, 0, 0, 255}), in) << x;
    }
  }
  // A one-colour image is filled whole at tolerance 0.
  Document flat = Document::create(RgbaImage(7, 5, {1, 2, 3, 4}));
  ASSERT_TRUE(fill_at(flat, {6, 4}, red, 0).value());
  EXPECT_EQ(*flat.base.image, RgbaImage(7, 5, {255, 0, 0, 255}));
}

TEST(ImageopsFill, SelectionFillSpreadsThePaintOverTheBounds) {
  // A horizontal gradient from black to white over the selection's 20 columns, not the image's.
  paint::Linear linear;
  linear.stops = {{0.0f, kBlack}, {1.0f, kWhite}};
  linear.angle = 0.0f;
  Document d = Document::create(RgbaImage(100, 10, {0, 0, 255, 255}));
  const Selection sel = Selection::from_rect(100, 10, {40, 2, 20, 5});
  ASSERT_TRUE(fill_selection(d, sel, Paint{linear}));
  const RgbaImage& out = *d.base.image;
  EXPECT_LE(out.pixel(40, 3).r, 10);
  EXPECT_GE(out.pixel(59, 3).r, 245);
  // The centre of column 50 lies at (50.5 - 40) / 20 = 0.525 of the gradient, and 0.525 × 255 is
  // about 134. Spread over the image's 100 columns it would be about 129 here, but the two ends
  // checked above would then fail.
  EXPECT_NEAR(out.pixel(50, 3).r, 134, 8);
  EXPECT_EQ(out.pixel(50, 3).a, 255);
  EXPECT_EQ(out.pixel(39, 3), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(out.pixel(60, 3), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(out.pixel(50, 1), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(out.pixel(50, 7), (Rgba8{0, 0, 255, 255}));
  for (std::uint32_t x = 41; x < 60; ++x) EXPECT_GE(out.pixel(x, 3).r, out.pixel(x - 1, 3).r);

  // Partly selected pixels: t = m / 255 of an opaque paint.
  const Selection ellipse = Selection::from_ellipse(30, 30, {3, 3, 20, 20});
  const auto [px, py] = partial_pixel(ellipse);
  const float t = ellipse.mask().pixel(px, py) / 255.0f;
  Document e = Document::create(RgbaImage(30, 30, {0, 0, 255, 100}));
  e.dirty = DirtyClean{};
  ASSERT_TRUE(fill_selection(e, ellipse, Paint{paint::Solid{Color::rgb(255, 0, 0)}}));
  // The base alpha of 100 moves towards the paint's 255 by the same t as the colours.
  EXPECT_EQ(e.base.image->pixel(px, py),
            (Rgba8{mixed(0, 255, t), 0, mixed(255, 0, t), mixed(100, 255, t)}));
  EXPECT_EQ(e.base.image->pixel(13, 13), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(e.base.image->pixel(1, 1), (Rgba8{0, 0, 255, 100}));
  const SelectionBounds& b = ellipse.bounds();
  // Unlike the delete above, the fill marks exactly the selection's bounds, without a margin.
  EXPECT_EQ(e.dirty, (DirtyRegion{PixelRect{static_cast<std::int32_t>(b.x),
                                            static_cast<std::int32_t>(b.y), b.w, b.h}}));

  // A half-transparent paint counts with its alpha: t = 1 × 128 / 255.
  Document h = Document::create(RgbaImage(4, 4, {0, 0, 0, 255}));
  ASSERT_TRUE(fill_selection(h, Selection::all(4, 4),
                             Paint{paint::Solid{Color::rgba(255, 255, 255, 128)}}));
  // 255 × 128 / 255 = 128 for the colours. Alpha stays 255 because the paint's alpha goes into t
  // and isn't a target as well; mixing towards 128 would give about 191.
  EXPECT_EQ(h.base.image->pixel(2, 2), (Rgba8{128, 128, 128, 255}));

  Document none = Document::create(RgbaImage(4, 4));
  const std::string asset = none.base.asset;
  // Filling an empty selection reports success, although the base image stays as it was.
  ASSERT_TRUE(fill_selection(none, Selection(4, 4), Paint{paint::Solid{kWhite}}));
  EXPECT_EQ(none.base.asset, asset);
}

TEST(ImageopsLift, MovesSelectedPixelsIntoAnImageObject) {
  RgbaImage img(30, 30);
  for (std::uint32_t y = 0; y < 30; ++y) {
    for (std::uint32_t x = 0; x < 30; ++x) {
      // Red follows x and green follows y, so a crop taken one pixel off would not compare equal.
      // The largest value, 29 × 8 = 232, still fits a byte.
      img.set_pixel(x, y,
                    {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 0, 255});
    }
  }
  Document d = Document::create(img);
  d.next_id = 7;
  const Selection sel = Selection::from_rect(30, 30, {5, 5, 10, 10});
  // The result has two layers: the outer one tells of failure, the inner optional is empty when
  // nothing was selected.
  const std::optional<std::uint64_t> id = lift_selection(d, sel, HoleFill::transparent).value();
  ASSERT_EQ(id, 7u);
  ASSERT_EQ(d.objects.size(), 1u);
  const Object& o = d.objects[0];
  EXPECT_EQ(o.id, 7u);
  EXPECT_EQ(o.rotation, 0.0f);
  EXPECT_EQ(o.opacity, 1.0f);
  EXPECT_FALSE(o.locked || o.hidden || o.shadow);
  const auto& lifted = std::get<ImageObj>(o.kind);
  EXPECT_EQ(lifted.rect, (Rect{5, 5, 10, 10}));
  EXPECT_EQ(lifted.role, ImageRole::selection);
  EXPECT_FALSE(lifted.border || lifted.flip_h || lifted.flip_v);
  EXPECT_EQ(lifted.corner_radius, 0.0f);
  // The object must hold the original pixels, so they have to be copied before the hole is filled.
  EXPECT_EQ(*lifted.image.image, image::sub_image(img, 5, 5, 10, 10));
  // (5, 5) and (14, 14) are the first and last pixels of the hole; (15, 15) and (4, 5) lie just
  // outside it.
  EXPECT_EQ(d.base.image->pixel(5, 5), (Rgba8{0, 0, 0, 0}));
  EXPECT_EQ(d.base.image->pixel(14, 14), (Rgba8{0, 0, 0, 0}));
  EXPECT_EQ(d.base.image->pixel(15, 15), img.pixel(15, 15));
  EXPECT_EQ(d.base.image->pixel(4, 5), img.pixel(4, 5));

  // The smart fill leaves the surroundings' colours in the hole.
  Document smart = Document::create(RgbaImage(30, 30, {9, 8, 7, 255}));
  ASSERT_TRUE(lift_selection(smart, sel, HoleFill::smart).value());
  EXPECT_EQ(*smart.base.image, RgbaImage(30, 30, {9, 8, 7, 255}));

  Document empty = Document::create(img);
  const std::string asset = empty.base.asset;
  EXPECT_EQ(lift_selection(empty, Selection(30, 30), HoleFill::canvas).value(), std::nullopt);
  EXPECT_TRUE(empty.objects.empty());
  EXPECT_EQ(empty.base.asset, asset);

  // With no fresh id left, nothing is lifted and no pixel is lost.
  Document full = Document::create(img);
  full.next_id = std::numeric_limits<std::uint64_t>::max();
  const std::string full_asset = full.base.asset;
  EXPECT_FALSE(lift_selection(full, sel, HoleFill::transparent).has_value());
  EXPECT_EQ(full.base.asset, full_asset);
  EXPECT_TRUE(full.objects.empty());
}

TEST(ImageopsErase, BrushShapesAndTheCanvasColour) {
  const Rgba8 base{10, 20, 30, 255};
  struct Case {
    bool square;
    Color canvas;
    std::vector<std::pair<int, int>> erased;   // offsets from the point, fully erased
    std::vector<std::pair<int, int>> kept;     // offsets left as they were
    std::vector<std::pair<int, int>> partial;  // offsets on the anti-aliased edge
  };
  // One point at (20.5, 20.5), brush 10: a dot of radius 5, or a square of side 10.
  const Case cases[] = {
      {false, kTransparent, {{0, 0}, {3, 0}, {0, -3}, {2, 2}}, {{0, 6}, {-6, 0}, {5, 5}}, {{4, 4}}},
      {true,
       kTransparent,
       {{0, 0}, {4, 4}, {-4, -4}, {4, -4}},
       {{0, 6}, {-6, 0}, {6, 6}},
       {{5, 5}}},
      {false, Color::rgb(255, 255, 255), {{0, 0}, {3, 0}}, {{5, 5}, {7, 0}}, {}},
  };
  for (const Case& c : cases) {
    Document d = Document::create(RgbaImage(40, 40, base));
    d.canvas_color = c.canvas;
    d.dirty = DirtyClean{};
    const Point p[] = {{20.5f, 20.5f}};
    ASSERT_TRUE(erase_stroke(d, p, 10.0f, c.square).value());
    const Rgba8 gone{c.canvas.r, c.canvas.g, c.canvas.b, c.canvas.a};
    for (auto [dx, dy] : c.erased) {
      EXPECT_EQ(d.base.image->pixel(20 + dx, 20 + dy), gone) << c.square << " " << dx << "," << dy;
    }
    for (auto [dx, dy] : c.kept) {
      EXPECT_EQ(d.base.image->pixel(20 + dx, 20 + dy), base) << c.square << " " << dx << "," << dy;
    }
    for (auto [dx, dy] : c.partial) {
      const Rgba8 px = d.base.image->pixel(20 + dx, 20 + dy);
      EXPECT_TRUE(px != base && px != gone) << c.square << " " << dx << "," << dy;
    }
    // The point is grown by the full brush size, not by half of it: 10.5 to 30.5, rounded outwards
    // to 10 and 31, which makes 21.
    EXPECT_EQ(d.dirty, (DirtyRegion{PixelRect{10, 10, 21, 21}}));
  }

  // The round dot's edge is anti-aliased: pixels there mix partly.
  Document edge = Document::create(RgbaImage(40, 40, base));
  const Point dot[] = {{20.0f, 20.0f}};
  ASSERT_TRUE(erase_stroke(edge, dot, 10.0f, false).value());
  bool partial = false;
  for (std::uint32_t y = 10; y < 30; ++y) {
    for (std::uint32_t x = 10; x < 30; ++x) {
      const std::uint8_t a = edge.base.image->pixel(x, y).a;
      partial |= a != 0 && a != 255;
    }
  }
  EXPECT_TRUE(partial);

  // A line erases along its length; a brush below 1 erases with width 1.
  Document line = Document::create(RgbaImage(40, 40, base));
  line.dirty = DirtyClean{};
  // With width 1 the first leg covers y from 5 to 6, exactly row 5. The second leg, at x = 35,
  // covers 34.5 to 35.5, half each of columns 34 and 35.
  const Point path[] = {{5.0f, 5.5f}, {35.0f, 5.5f}, {35.0f, 30.0f}};
  ASSERT_TRUE(erase_stroke(line, path, 0.0f, true).value());
  EXPECT_EQ(line.base.image->pixel(20, 5).a, 0);
  EXPECT_EQ(line.base.image->pixel(20, 6), base);
  EXPECT_EQ(line.base.image->pixel(20, 4), base);
  // The box spans the points grown by the width passed (0 here), not by the clamped one: the
  // stroke's half-pixel reach past the points' extremes stays outside it.
  const Rgba8 half_erased = line.base.image->pixel(34, 20);
  EXPECT_TRUE(half_erased != base && half_erased.a != 0);
  EXPECT_EQ(line.base.image->pixel(35, 20), base);
  EXPECT_EQ(line.base.image->pixel(4, 5), base);
  EXPECT_EQ(line.base.image->pixel(34, 30), base);
  // The points span x from 5 to 35 and y from 5.5 to 30; rounded outwards that is 30 by 25 from
  // (5, 5). Column 35 and row 30 are therefore outside and keep the base colour.
  EXPECT_EQ(line.dirty, (DirtyRegion{PixelRect{5, 5, 30, 25}}));

  // Strokes that miss the image, or have no points, change nothing.
  Document outside = Document::create(RgbaImage(40, 40, base));
  const std::string asset = outside.base.asset;
  // Both strokes miss even when grown by the brush size of 8: the first ends at x = -20 + 8 = -12,
  // the second starts at 52 - 8 = 44, past the width of 40.
  const Point far[] = {{-50.0f, -50.0f}, {-20.0f, -30.0f}};
  const Point beyond[] = {{52.0f, 10.0f}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Point nowhere[] = {{nan, nan}};
  EXPECT_FALSE(erase_stroke(outside, far, 8.0f, false).value());
  EXPECT_FALSE(erase_stroke(outside, beyond, 8.0f, false).value());
  EXPECT_FALSE(erase_stroke(outside, nowhere, 8.0f, false).value());
  EXPECT_FALSE(erase_stroke(outside, {}, 8.0f, false).value());
  EXPECT_EQ(outside.base.asset, asset);
}

TEST(ImageopsEdits, EveryEditIsUndoneByItsStep) {
  struct Case {
    std::string name;
    std::function<void(Document&)> run;
  };
  const Selection sel = Selection::from_ellipse(30, 20, {4, 4, 12, 10});
  const Case cases[] = {
      {"fill",
       [](Document& d) {
         EXPECT_TRUE(fill_at(d, {3, 3}, paint::Solid{kWhite}, 40).value());
       }},
      {"fill selection",
       [&](Document& d) { EXPECT_TRUE(fill_selection(d, sel, paint::Solid{kWhite})); }},
      {"delete", [&](Document& d) { delete_pixels(d, sel, HoleFill::smart); }},
      {"lift", [&](Document& d) { EXPECT_TRUE(lift_selection(d, sel, HoleFill::canvas).value()); }},
      {"erase",
       [](Document& d) {
         const Point p[] = {{2, 2}, {20, 15}};
         EXPECT_TRUE(erase_stroke(d, p, 3.0f, false).value());
       }},
  };
  for (const Case& c : cases) {
    RgbaImage img(30, 20);
    for (std::uint32_t y = 0; y < 20; ++y) {
      for (std::uint32_t x = 0; x < 30; ++x) {
        // The pixels vary on purpose: on a one-colour image the smart fill would put back the same
        // colour and the delete case would change nothing.
        img.set_pixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90, 255});
      }
    }
    Document d = Document::create(img);
    // The step has to be pushed before the edit runs, so that undo has the earlier state to return
    // to.
    d.push_undo(c.name);
    c.run(d);
    // Without a visible change the undo check below would pass for an edit that did nothing.
    ASSERT_NE(*d.base.image, img) << c.name;
    ASSERT_TRUE(d.undo());
    EXPECT_EQ(*d.base.image, img) << c.name;
    // The lift also adds an object, so undo has to restore the object list together with the
    // pixels.
    EXPECT_TRUE(d.objects.empty()) << c.name;
    // Redo brings the edit back.
    ASSERT_TRUE(d.redo());
    EXPECT_NE(*d.base.image, img) << c.name;
  }
}

}  // namespace
}  // namespace vx_core::imageops
