/*
 * Checks pixel selections by building small ones with known results and reading back their mask
 * bytes, bounds and derived output. Shapes, paths and the magic wand make the selections, and the
 * tests for combining, queries and image extraction build on those results. A mask byte is a
 * strength from 0 to 255, and two thresholds matter: picture counts a byte that is not zero as
 * selected, while contains and outline want at least 128. The half_pixel helper supplies the byte
 * 128 that the threshold and alpha tests depend on.
 */
#include "core/selection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace vx_core {
namespace {

// The selected pixels (any non-zero byte) as rows of '#' and '.'.
std::string picture(const Selection& s) {
  std::string out;
  for (std::uint32_t y = 0; y < s.height(); ++y) {
    for (std::uint32_t x = 0; x < s.width(); ++x) out += s.mask().pixel(x, y) != 0 ? '#' : '.';
    // The last row ends in a newline too, so expected strings need one after each row.
    out += '\n';
  }
  return out;
}

TEST(SelectionRect, RoundsEdgesHalfAwayFromZeroAndClips) {
  struct Case {
    Rect rect;
    SelectionBounds bounds;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each edge is rounded by itself, not the size: x 0.4 and width 0.2 give edges 0.4 and 0.6,
  // which round to 0 and 1, so one column is selected. From 0.2 the edges 0.2 and 0.4 both round
  // to 0 and nothing is. A negative size is turned round, so 4 with -2 covers 2 to 4. Starting at
  // minus infinity with infinite width makes the far edge NaN, which selects nothing, while 0 with
  // infinite width is clipped to the mask.
  const Case cases[] = {
      {{0.4f, 0.4f, 0.2f, 0.2f}, {0, 0, 1, 1}},   {{0.2f, 0.2f, 0.2f, 0.2f}, {0, 0, 0, 0}},
      {{0.5f, 0.0f, 1.0f, 1.0f}, {1, 0, 1, 1}},   {{4.0f, 3.0f, -2.0f, -2.0f}, {2, 1, 2, 2}},
      {{2.0f, 1.0f, 2.0f, 2.0f}, {2, 1, 2, 2}},   {{6.0f, 4.0f, 10.0f, 10.0f}, {6, 4, 2, 2}},
      {{-3.0f, -2.0f, 5.0f, 4.0f}, {0, 0, 2, 2}}, {{9.0f, 0.0f, 1.0f, 1.0f}, {0, 0, 0, 0}},
      {{nan, 0.0f, 3.0f, 3.0f}, {0, 0, 0, 0}},    {{1.0f, 1.0f, nan, 2.0f}, {0, 0, 0, 0}},
      {{-inf, 0.0f, inf, 2.0f}, {0, 0, 0, 0}},    {{0.0f, 0.0f, inf, inf}, {0, 0, 8, 6}},
  };
  for (const Case& c : cases) {
    const Selection s = Selection::from_rect(8, 6, c.rect);
    EXPECT_EQ(s.bounds(), c.bounds) << c.rect.x << " " << c.rect.y << " " << c.rect.w;
    // Rectangles select whole pixels only.
    for (std::uint8_t v : s.mask().bytes()) ASSERT_TRUE(v == 0 || v == 255);
    std::uint64_t count = 0;
    for (std::uint8_t v : s.mask().bytes()) count += v != 0;
    // With the bounds already matched, a count equal to their area shows that the rectangle has no
    // holes.
    EXPECT_EQ(count, std::uint64_t{c.bounds.w} * c.bounds.h);
  }
  // A mask asked for with no width still gets one column, so a selection has at least one pixel
  // across.
  EXPECT_EQ(Selection::from_rect(0, 0, {0, 0, 5, 5}).width(), 1u);
}

TEST(SelectionShapes, EllipseAndPolygonAreAntialiasedEvenOdd) {
  const Selection e = Selection::from_ellipse(20, 20, {2.0f, 2.0f, 16.0f, 16.0f});
  EXPECT_EQ(e.mask().pixel(10, 10), 255);
  EXPECT_EQ(e.mask().pixel(2, 2), 0);
  EXPECT_EQ(e.mask().pixel(0, 10), 0);
  // The bounds take in the faint edge pixels as well: the ellipse runs from 2 to 18, hence 16 each
  // way.
  EXPECT_EQ(e.bounds(), (SelectionBounds{2, 2, 16, 16}));
  bool partial = false;
  for (std::uint8_t v : e.mask().bytes()) partial |= v != 0 && v != 255;
  EXPECT_TRUE(partial);
  // The same ellipse from its mirrored rectangle.
  EXPECT_EQ(Selection::from_ellipse(20, 20, {18.0f, 18.0f, -16.0f, -16.0f}), e);

  // Degenerate rectangles select nothing.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(Selection::from_ellipse(20, 20, {5, 5, 0, 0}).empty());
  EXPECT_TRUE(Selection::from_ellipse(20, 20, {nan, 5, 4, 4}).empty());
  // Sides at the largest float select nothing even though they are finite, unlike the 2e20 sides
  // further down.
  EXPECT_TRUE(
      Selection::from_ellipse(
          20, 20, {0, 0, std::numeric_limits<float>::max(), std::numeric_limits<float>::max()})
          .empty());
  // Huge but finite ones reach the rasteriser clamped and cover the whole mask.
  const Selection huge = Selection::from_ellipse(20, 20, {-1e20f, -1e20f, 2e20f, 2e20f});
  EXPECT_EQ(huge.mask().pixel(10, 10), 255);

  // A five-pointed star drawn as one crossing line leaves its middle unselected.
  std::vector<Point> star;
  for (int i = 0; i < 5; ++i) {
    // Each step turns 4/5 of pi, or 144 degrees, so the line goes to every second tip, starting at
    // the top one at (50, 5). It winds twice round the centre, and an even number of crossings
    // counts as outside.
    const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    star.push_back(
        {static_cast<float>(50 + 45 * std::cos(a)), static_cast<float>(50 + 45 * std::sin(a))});
  }
  const Selection s = Selection::from_polygon(100, 100, star);
  EXPECT_EQ(s.mask().pixel(50, 50), 0);
  EXPECT_EQ(s.mask().pixel(50, 15), 255);  // inside the top arm
  EXPECT_TRUE(Selection::from_polygon(100, 100, {}).empty());
  // Each of the three points has a NaN coordinate, so no corner is left to build an area from.
  const Point nan_points[] = {{nan, 0}, {nan, nan}, {1, nan}};
  EXPECT_TRUE(Selection::from_polygon(10, 10, nan_points).empty());

  // A vector path: two nested squares wound the same way leave a hole under even-odd.
  render::Path rings;
  // The squares span 1 to 11 and 4 to 8. Pixel (2, 2) lies in the outer one only and is selected;
  // pixel (6, 6) lies in both and is not. A nonzero winding rule would fill it, since both squares
  // run in the same direction.
  for (float inset : {1.0f, 4.0f}) {
    rings.move_to(inset, inset);
    rings.line_to(12.0f - inset, inset);
    rings.line_to(12.0f - inset, 12.0f - inset);
    rings.line_to(inset, 12.0f - inset);
    rings.close();
  }
  const Selection r = Selection::from_path(12, 12, rings);
  EXPECT_EQ(r.mask().pixel(2, 2), 255);
  EXPECT_EQ(r.mask().pixel(6, 6), 0);
  EXPECT_EQ(r.bounds(), (SelectionBounds{1, 1, 10, 10}));
  // A path that only moves and closes encloses no area, and must act like an empty path.
  render::Path moves;
  moves.move_to(1.0f, 1.0f);
  moves.close();
  EXPECT_TRUE(Selection::from_path(12, 12, moves).empty());
  EXPECT_TRUE(Selection::from_path(12, 12, render::Path{}).empty());
}

// Builds an image from letters: r is opaque red, s a red lower by 5, t the same red as r but fully
// transparent, and anything else blue. The first row sets the width, so there must be at least one
// row and none may be shorter than the first.
RgbaImage image_from(const std::vector<std::string>& rows) {
  RgbaImage img(static_cast<std::uint32_t>(rows[0].size()),
                static_cast<std::uint32_t>(rows.size()));
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      const char c = rows[y][x];
      img.set_pixel(x, y,
                    c == 'r'   ? Rgba8{255, 0, 0, 255}
                    : c == 's' ? Rgba8{250, 0, 0, 255}
                    : c == 't' ? Rgba8{255, 0, 0, 0}
                               : Rgba8{0, 0, 255, 255});
    }
  }
  return img;
}

TEST(SelectionWand, SelectsMatchingPixelsContiguousOrNot) {
  const RgbaImage img = image_from({
      "rr..",
      "rr..",
      "..rs",
      "..tr",
  });
  EXPECT_EQ(picture(Selection::magic_wand(img, 0, 0, 0, true)), "##..\n##..\n....\n....\n");
  // Corner contact does not connect; without contiguity both areas match.
  EXPECT_EQ(picture(Selection::magic_wand(img, 0, 0, 0, false)), "##..\n##..\n..#.\n...#\n");
  // Within 5 per channel the slightly darker red joins; the transparent red never does.
  EXPECT_EQ(picture(Selection::magic_wand(img, 3, 3, 5, true)), "....\n....\n..##\n...#\n");
  // Blue differs from red by 255 in two channels and the transparent red by 255 in alpha, so a
  // tolerance of 254 still keeps them out and 255 lets everything in.
  EXPECT_EQ(picture(Selection::magic_wand(img, 3, 3, 254, true)), "....\n....\n..##\n...#\n");
  EXPECT_EQ(picture(Selection::magic_wand(img, 3, 3, 255, true)), "####\n####\n####\n####\n");

  // Column 4 is just past the last one. A start outside the image gives an empty selection that
  // still has the size of the image.
  const Selection outside = Selection::magic_wand(img, 4, 0, 10, true);
  EXPECT_TRUE(outside.empty());
  EXPECT_EQ(outside.bounds(), (SelectionBounds{}));
  EXPECT_EQ(outside.width(), 4u);
  EXPECT_TRUE(Selection::magic_wand(img, 0, 4, 10, false).empty());
}

TEST(SelectionWand, ContiguousFillIsExactlyTheFourConnectedRegion) {
  // A random two-colour image makes many winding regions; compare with a plain flood fill.
  const std::uint32_t w = 120, h = 90;
  RgbaImage img(w, h);
  std::uint32_t state = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // A fixed start value gives the same image on each run, and unsigned overflow wraps by
      // definition. The pixel is chosen from the upper bits because the low bits of such a
      // generator repeat after short periods.
      state = state * 1103515245u + 12345u;
      img.set_pixel(x, y, (state >> 16) % 100 < 55 ? Rgba8{9, 9, 9, 255} : Rgba8{200, 9, 9, 255});
    }
  }
  // Two opposite corners and the middle, so that fills starting at the image's borders are covered
  // as well.
  for (auto [sx, sy] : {std::pair{0u, 0u}, std::pair{60u, 45u}, std::pair{119u, 89u}}) {
    std::vector<std::uint8_t> expected(w * h, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> todo{{sx, sy}};
    const Rgba8 ref = img.pixel(sx, sy);
    expected[sy * w + sx] = 255;
    while (!todo.empty()) {
      // The pair is copied, not referenced, because pop_back destroys the element.
      const auto [x, y] = todo.back();
      todo.pop_back();
      const std::pair<std::int64_t, std::int64_t> steps[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (auto [dx, dy] : steps) {
        // Signed 64-bit arithmetic makes a step left from column 0 give -1, which the next line
        // rejects; unsigned it would wrap to a huge column.
        const std::int64_t nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const auto i = static_cast<std::size_t>(ny * w + nx);
        if (expected[i] != 0 ||
            img.pixel(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny)) != ref)
          continue;
        // Pixels are marked when they are queued, not when they are taken out, so none is queued
        // twice and the loop ends.
        expected[i] = 255;
        todo.emplace_back(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny));
      }
    }
    const Selection s = Selection::magic_wand(img, sx, sy, 0, true);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), s.mask().bytes().begin())) << sx;
  }

  // A large uniform area fills without recursion.
  const Selection big =
      Selection::magic_wand(RgbaImage(2000, 1500, {1, 2, 3, 4}), 1000, 700, 0, true);
  EXPECT_EQ(big.bounds(), (SelectionBounds{0, 0, 2000, 1500}));
}

// A selection with coverage 128 in the left half of pixel (x, y) only.
Selection half_pixel(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) {
  // The rectangle covers half the pixel's area, which cairo's antialiasing turns into the byte
  // 128; the tests that need exactly this value assert it first.
  return Selection::from_path(w, h, [=](cairo::Context& cr) { cr.rectangle(x, y, 0.5, 1.0); });
}

TEST(SelectionCombine, MergesBytewiseAndRecomputesBounds) {
  const Selection a = Selection::from_ellipse(30, 30, {2, 2, 20, 20});
  const Selection b = Selection::from_ellipse(30, 30, {9.3f, 7.7f, 18, 19});
  // Applies one operation to a copy of a and compares all 30 × 30 = 900 bytes with the formula
  // passed in as expect.
  const auto check = [&](SelectionOp op, auto expect) {
    Selection c = a;
    c.combine(b, op);
    for (std::size_t i = 0; i < 900; ++i) {
      ASSERT_EQ(c.mask().bytes()[i], expect(a.mask().bytes()[i], b.mask().bytes()[i])) << i;
    }
    // Intersecting a full selection with c gives the bytes of c again, because min(255, v) is v.
    // The bounds are reached by another route, so they must agree with those that combine left on
    // c.
    Selection fresh = Selection::all(30, 30);
    fresh.combine(c, SelectionOp::intersect);
    EXPECT_EQ(c.bounds(), fresh.bounds());
  };
  check(SelectionOp::add, [](int x, int y) { return std::max(x, y); });
  // The int parameters let x - y go below zero, where max stops it at 0; in a byte the difference
  // would wrap.
  check(SelectionOp::subtract, [](int x, int y) { return std::max(x - y, 0); });
  check(SelectionOp::intersect, [](int x, int y) { return std::min(x, y); });

  Selection r = a;
  r.combine(b, SelectionOp::replace);
  EXPECT_EQ(r, b);

  Selection self = a;
  self.combine(a, SelectionOp::subtract);
  EXPECT_TRUE(self.empty());
  // Once the last pixel is gone the bounds must go back to zero instead of keeping the old
  // rectangle.
  EXPECT_EQ(self.bounds(), (SelectionBounds{}));

  Selection inv = a;
  inv.invert();
  for (std::size_t i = 0; i < 900; ++i) ASSERT_EQ(inv.mask().bytes()[i], 255 - a.mask().bytes()[i]);
  inv.invert();
  EXPECT_EQ(inv, a);

  // A new selection starts empty, so inverting it has to widen the bounds from nothing to the
  // whole mask.
  Selection none(5, 4);
  none.invert();
  EXPECT_EQ(none.bounds(), (SelectionBounds{0, 0, 5, 4}));
}

TEST(SelectionQueries, ContainsTestsTheFlooredPixelAtHalfStrength) {
  Selection s = Selection::from_rect(6, 6, {2, 3, 1, 1});
  EXPECT_TRUE(s.contains({2.7f, 3.9f}));
  EXPECT_FALSE(s.contains({3.0f, 3.9f}));
  // -0.1 floors to -1, which is outside; cutting off the fraction would give column 0 and a false
  // hit.
  EXPECT_FALSE(Selection::all(6, 6).contains({-0.1f, 0.0f}));
  EXPECT_FALSE(Selection::all(6, 6).contains({6.0f, 0.0f}));
  EXPECT_FALSE(Selection::all(6, 6).contains({0.0f, std::numeric_limits<float>::quiet_NaN()}));
  EXPECT_TRUE(Selection::all(6, 6).contains({5.99f, 5.99f}));

  const Selection at128 = half_pixel(6, 6, 1, 1);
  ASSERT_EQ(at128.mask().pixel(1, 1), 128);
  EXPECT_TRUE(at128.contains({1.5f, 1.5f}));
  Selection at127 = Selection::all(6, 6);
  // Subtracting leaves 255 - 128 = 127, one below the threshold, so the two cases enclose it from
  // both sides.
  at127.combine(at128, SelectionOp::subtract);
  ASSERT_EQ(at127.mask().pixel(1, 1), 127);
  EXPECT_FALSE(at127.contains({1.5f, 1.5f}));
}

TEST(SelectionQueries, OutlineIsTheRingOfSelectedPixels) {
  // The points are compared in order: row by row, left to right. Of the 4 × 3 pixels only (1, 1)
  // and (2, 1) have selected neighbours on all four sides, which leaves 10.
  std::vector<OutlinePoint> ring;
  for (std::int32_t x = 0; x < 4; ++x) ring.push_back({x, 0});
  ring.push_back({0, 1});
  ring.push_back({3, 1});
  for (std::int32_t x = 0; x < 4; ++x) ring.push_back({x, 2});
  EXPECT_EQ(Selection::all(4, 3).outline(), ring);

  EXPECT_EQ(Selection::from_rect(5, 5, {2, 3, 1, 1}).outline(),
            (std::vector<OutlinePoint>{{2, 3}}));
  EXPECT_TRUE(Selection(5, 5).outline().empty());

  // A byte below 128 counts as unselected: the pixels around a weak centre become edges.
  Selection weak = Selection::all(5, 5);
  EXPECT_EQ(weak.outline().size(), 16u);
  weak.combine(half_pixel(5, 5, 2, 2), SelectionOp::subtract);
  const std::vector<OutlinePoint> points = weak.outline();
  // The 16 border pixels gain the four direct neighbours of the centre. Diagonal neighbours do not
  // become edges, and the weak centre itself is not part of the outline.
  EXPECT_EQ(points.size(), 20u);
  EXPECT_EQ(std::count(points.begin(), points.end(), OutlinePoint{2, 2}), 0);
  EXPECT_EQ(std::count(points.begin(), points.end(), OutlinePoint{2, 1}), 1);
  // Raised back to 128 the centre counts as selected again.
  Selection strong = Selection::all(5, 5);
  // weak is 255 except for 127 at the centre. Subtracting it from a full mask leaves 0 around 255
  // - 127 = 128, and adding it takes the maximum, so the centre stays 128 and the rest returns to
  // 255.
  strong.combine(weak, SelectionOp::subtract);
  strong.combine(weak, SelectionOp::add);
  ASSERT_EQ(strong.mask().pixel(2, 2), 128);
  EXPECT_EQ(strong.outline().size(), 16u);
}

TEST(SelectionQueries, ExtractImageScalesAlphaByTheMask) {
  RgbaImage img(20, 20, {10, 20, 30, 255});
  Selection s = Selection::from_rect(20, 20, {10, 10, 5, 5});
  // Clearing the pixel first is needed because add keeps the larger byte: over 255 the 128 would
  // be lost. Both altered pixels lie inside the rectangle, so its bounds stay the same.
  s.combine(Selection::from_rect(20, 20, {12, 12, 1, 1}), SelectionOp::subtract);
  s.combine(half_pixel(20, 20, 12, 12), SelectionOp::add);
  s.combine(Selection::from_rect(20, 20, {11, 13, 1, 1}), SelectionOp::subtract);
  ASSERT_EQ(s.bounds(), (SelectionBounds{10, 10, 5, 5}));

  const RgbaImage out = s.extract_image(img);
  EXPECT_EQ(out.width(), 5u);
  EXPECT_EQ(out.height(), 5u);
  EXPECT_EQ(out.pixel(0, 0), (Rgba8{10, 20, 30, 255}));
  // The output starts at the corner of the bounds, so mask pixel (12, 12) is found at (2, 2).
  EXPECT_EQ(out.pixel(2, 2), (Rgba8{10, 20, 30, 128}));
  EXPECT_EQ(out.pixel(1, 3), (Rgba8{}));

  // Half-transparent source under a half-selected pixel: alpha (m * A) div 255.
  img.set_pixel(12, 12, {1, 2, 3, 100});
  // 128 × 100 / 255 = 50.2, which gives 50; the colour channels are not scaled.
  EXPECT_EQ(s.extract_image(img).pixel(2, 2), (Rgba8{1, 2, 3, 50}));
  // 128 × 201 / 255 = 100.89 rounds down, not to the nearest 101.
  img.set_pixel(12, 12, {1, 2, 3, 201});
  EXPECT_EQ(s.extract_image(img).pixel(2, 2), (Rgba8{1, 2, 3, 100}));

  // A source smaller than the mask: pixels beyond it stay transparent.
  const RgbaImage small(12, 12, {5, 5, 5, 255});
  const RgbaImage cut = s.extract_image(small);
  // Output (1, 1) is source pixel (11, 11), the last one inside the 12 × 12 image, while (2, 0) is
  // column 12, already beyond it.
  EXPECT_EQ(cut.pixel(1, 1), (Rgba8{5, 5, 5, 255}));
  EXPECT_EQ(cut.pixel(2, 0), (Rgba8{}));

  // An empty selection has no bounds to cut out, yet the result is still one pixel wide.
  EXPECT_EQ(Selection(8, 8).extract_image(img).width(), 1u);
}

}  // namespace
}  // namespace vx_core
