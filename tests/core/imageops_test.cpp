/*
 * Checks the operations that change a document's picture as a whole, such as cropping, turning,
 * cutting and flattening, by running them on small made-up documents and reading back pixels,
 * object geometry, asset and revision. Many pictures carry their own coordinates in their pixels,
 * so a result pixel shows which source pixel landed there; noise pictures serve to compare filters
 * and turning paths. Tables of cases get a fresh document per case, because the operations change
 * the document in place. Where an operation refuses or has nothing to do, the tests look for the
 * old asset, revision or size.
 */
#include "core/imageops.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/geom.hpp"
#include "core/imageops/turn.hpp"
#include "core/raster.hpp"

namespace vx_core::imageops {
namespace {

// Each pixel tells where it was: red = column, green = row (both mod 256).
RgbaImage positions(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Blue stays at 7 so that no pattern pixel equals the white, blue, green or seam colours the
      // tests use as borders and fills. Coordinates are unique only up to 256 a side: column 300
      // would read as 44.
      img.set_pixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
    }
  }
  return img;
}

// The pixel that positions() puts at (x, y), so a check can name the source coordinate it expects:
// after a crop at (20, 30), pixel (0, 0) must equal at(20, 30). The two must be changed together.
Rgba8 at(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255};
}

// Takes the kind by value, so a caller may pass a temporary or keep using its own copy. The id is
// stored as given: uniqueness within a document and next_id are left to the caller.
Object make(ObjectKind kind, std::uint64_t id) {
  Object o;
  o.id = id;
  o.kind = std::move(kind);
  return o;
}

// Sets only the rectangle and an opaque red fill, which the flatten test looks for in the base.
// The stroke keeps its default; the resize test sets one itself.
ShapeObj shape(Rect r) {
  ShapeObj s;
  s.rect = r;
  s.fill = Paint{paint::Solid{Color::rgb(255, 0, 0)}};
  return s;
}

ArrowObj arrow(Point a, Point b, float width) {
  ArrowObj o;
  o.start = a;
  o.end = b;
  o.stroke.width = width;
  o.stroke.color = kBlack;
  return o;
}

// The object has id 1, so next_id is set to 2, the first free one. The shape lies inside a 100 ×
// 100 picture but wholly outside a 10 × 10 one, and tests use both.
Document positions_doc(std::uint32_t w, std::uint32_t h) {
  Document d = Document::create(positions(w, h));
  d.objects.push_back(make(shape({10, 20, 4, 4}), 1));
  d.next_id = 2;
  return d;
}

// at() and std::get throw on a bad index or another kind of object, so a wrong assumption fails
// the test instead of reading garbage.
Rect shape_rect(const Document& d, std::size_t i = 0) {
  return std::get<ShapeObj>(d.objects.at(i).kind).rect;
}

TEST(ImageopsCrop, ClipsToTheImageAndMovesObjects) {
  struct Case {
    PixelRect rect;
    bool changed;
    // In source coordinates: x and y say which old pixel becomes (0, 0), w and h give the new
    // size. Left empty and not read when nothing changes.
    PixelRect kept;
  };
  // Requests are clipped to the picture: (-10, -10) with size 50 ends at 40, so 40 × 40 remains.
  // Cropping to the whole picture still counts as a change, while an empty overlap or a zero side
  // does not. The last two rows need edges computed in more than 32 bits: the maximum x plus the
  // maximum width lies far past the picture, and the minimum x plus that width ends at 2147483647,
  // which covers all 100 columns.
  const Case cases[] = {
      {{-10, -10, 50, 50}, true, {0, 0, 40, 40}},
      {{20, 30, 10, 5}, true, {20, 30, 10, 5}},
      {{90, 95, 50, 50}, true, {90, 95, 10, 5}},
      {{0, 0, 100, 100}, true, {0, 0, 100, 100}},
      {{100, 0, 5, 5}, false, {}},
      {{-60, -60, 50, 50}, false, {}},
      {{10, 10, 0, 10}, false, {}},
      {{std::numeric_limits<std::int32_t>::max(), 0, std::numeric_limits<std::uint32_t>::max(), 10},
       false,
       {}},
      {{std::numeric_limits<std::int32_t>::min(), 5, std::numeric_limits<std::uint32_t>::max(), 1},
       true,
       {0, 5, 100, 1}},
  };
  for (const Case& c : cases) {
    Document d = positions_doc(100, 100);
    const std::string asset = d.base.asset;
    const std::uint64_t revision = d.revision;
    // An ASSERT leaves the whole test, not just this round of the loop, so the message carries the
    // request to tell which case failed.
    ASSERT_EQ(crop(d, c.rect), c.changed) << c.rect.x << "," << c.rect.y;
    if (!c.changed) {
      EXPECT_EQ(d.base.asset, asset);
      EXPECT_EQ(d.revision, revision);
      continue;
    }
    // Holds for the whole-picture crop too: a successful crop gives the base a new asset even if
    // its pixels stay the same.
    EXPECT_NE(d.base.asset, asset);
    ASSERT_EQ(d.base.width(), c.kept.w);
    ASSERT_EQ(d.base.height(), c.kept.h);
    EXPECT_EQ(d.base.image->pixel(0, 0), at(c.kept.x, c.kept.y));
    // Together with the first pixel this pins both offset and extent. For a crop of {90, 95, 50,
    // 50} the last pixel is (9, 4) and must come from (99, 99).
    EXPECT_EQ(d.base.image->pixel(c.kept.w - 1, c.kept.h - 1),
              at(c.kept.x + c.kept.w - 1, c.kept.y + c.kept.h - 1));
    // Objects shift by the clipped origin, not the requested one: with a request at (-10, -10) the
    // shape stays at (10, 20). With {20, 30, 10, 5} it goes to (-10, -10), so objects left outside
    // the picture are kept.
    EXPECT_EQ(shape_rect(d), (Rect{10.0f - c.kept.x, 20.0f - c.kept.y, 4, 4}));
    EXPECT_TRUE(std::holds_alternative<DirtyAll>(d.dirty));
  }
}

TEST(ImageopsTrim, RemovesBordersWithinTheTolerance) {
  const Rgba8 white{255, 255, 255, 255};
  struct Case {
    std::string name;
    // Paints on an all-white picture of w × h, so a case states only what differs from the border
    // colour.
    std::function<void(RgbaImage&)> paint;
    std::uint32_t w, h;
    bool changed;
    PixelRect kept;
  };
  // A 5-pixel white frame around a 10 × 6 photo (the positions pattern).
  const auto framed = [&](RgbaImage& img) {
    for (std::uint32_t y = 5; y < 11; ++y) {
      for (std::uint32_t x = 5; x < 15; ++x) img.set_pixel(x, y, at(x, y));
    }
  };
  // With a tolerance of 8 a channel may differ by exactly 8, so 247 against 255 still counts as
  // border, and alpha is held to the same limit. 246 is 9 away and stops the trim: the speck at
  // (1, 14) pulls the kept area out to columns 1 to 14 and rows 5 to 14. A wholly uniform picture
  // is left alone instead of being trimmed to nothing.
  const Case cases[] = {
      {"uniform", [](RgbaImage&) {}, 20, 16, false, {}},
      {"frame", framed, 20, 16, true, {5, 5, 10, 6}},
      {"frame with near-white specks",
       [&](RgbaImage& img) {
         framed(img);
         img.set_pixel(1, 1, {247, 255, 255, 255});
         img.set_pixel(18, 14, {255, 255, 255, 247});
       },
       20,
       16,
       true,
       {5, 5, 10, 6}},
      {"a speck just past the tolerance",
       [&](RgbaImage& img) {
         framed(img);
         img.set_pixel(1, 14, {255, 246, 255, 255});
       },
       20,
       16,
       true,
       {1, 5, 14, 10}},
      {"one differing pixel",
       [&](RgbaImage& img) {
         img.set_pixel(3, 7, {0, 0, 0, 255});
       },
       10,
       10,
       true,
       {3, 7, 1, 1}},
      {"corners differ from the middle only",
       [&](RgbaImage& img) {
         // Here one corner itself is black. The border colour must still come out as white, so the
         // picture shrinks to that corner and not to the white rest.
         img.set_pixel(9, 9, {0, 0, 0, 255});
       },
       10,
       10,
       true,
       {9, 9, 1, 1}},
      {"no border",
       [&](RgbaImage& img) {
         // Two opposite corners touch all four sides between them, so no side has a full line of
         // border to remove.
         img.set_pixel(9, 0, {0, 0, 0, 255});
         img.set_pixel(0, 9, {0, 0, 0, 255});
       },
       10,
       10,
       false,
       {}},
      {"one row",
       [&](RgbaImage& img) {
         // A picture one pixel high is left as it is, although the pixels on both sides of the
         // black one match.
         img.set_pixel(3, 0, {0, 0, 0, 255});
       },
       10,
       1,
       false,
       {}},
      {"one pixel", [](RgbaImage&) {}, 1, 1, false, {}},
  };
  for (const Case& c : cases) {
    RgbaImage img(c.w, c.h, white);
    c.paint(img);
    // The copy has to be made before the picture is moved into the document; the expected result
    // is cut out of it below.
    const RgbaImage before = img;
    Document d = Document::create(std::move(img));
    d.objects.push_back(make(shape({10, 20, 4, 4}), 1));
    const std::uint64_t revision = d.revision;
    ASSERT_EQ(trim(d, 8), c.changed) << c.name;
    if (!c.changed) {
      EXPECT_EQ(d.revision, revision) << c.name;
      continue;
    }
    // The whole kept area must match the source exactly: the tolerance decides where the border
    // ends and must not alter any pixel.
    EXPECT_EQ(*d.base.image, image::sub_image(before, c.kept.x, c.kept.y, c.kept.w, c.kept.h))
        << c.name;
    EXPECT_EQ(shape_rect(d), (Rect{10.0f - c.kept.x, 20.0f - c.kept.y, 4, 4})) << c.name;
  }
}

TEST(ImageopsExpandCanvas, GrowsByTheVisualBoundsOfVisibleObjects) {
  const Color fill = Color::rgb(0, 0, 255);
  Document d = Document::create(positions(100, 100));
  // Halo (3 + 2) × 4 + 4 = 24: the visual bounds are (-44, -14) to (74, 34).
  d.objects.push_back(make(arrow({-20, 10}, {50, 10}, 4), 1));
  // Far outside the picture, so counting it would grow the canvas by hundreds of pixels. It must
  // be ignored for the size yet still move with the rest.
  Object hidden = make(shape({-500, -500, 10, 10}), 2);
  hidden.hidden = true;
  d.objects.push_back(hidden);
  ASSERT_TRUE(expand_canvas(d, fill).value());
  // The bounds reach 44 past the left and 14 past the top, giving 100 + 44 and 100 + 14. On the
  // right and bottom, 74 and 34 lie inside the picture and add nothing.
  ASSERT_EQ(d.base.width(), 144u);
  ASSERT_EQ(d.base.height(), 114u);
  EXPECT_EQ(d.base.image->pixel(0, 0), (Rgba8{0, 0, 255, 255}));
  // The last row of fill above the old picture, whose first pixel now sits at (44, 14).
  EXPECT_EQ(d.base.image->pixel(143, 13), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(d.base.image->pixel(44, 14), at(0, 0));
  EXPECT_EQ(d.base.image->pixel(143, 113), at(99, 99));
  const auto& a = std::get<ArrowObj>(d.objects[0].kind);
  EXPECT_EQ(a.start, (Point{24, 24}));
  EXPECT_EQ(a.end, (Point{94, 24}));
  // The hidden shape moves by the same (44, 14): -500 becomes -456 and -486. Otherwise it would be
  // misplaced when shown again.
  EXPECT_EQ(std::get<ShapeObj>(d.objects[1].kind).rect, (Rect{-456, -486, 10, 10}));

  // Objects that only reach past the right and bottom grow the canvas there.
  Document right = Document::create(positions(100, 100));
  right.objects.push_back(make(shape({90, 95, 20, 20}), 1));
  ASSERT_TRUE(expand_canvas(right, fill).value());
  // The far edges are 90 + 20 + 4 = 114 and 95 + 20 + 4 = 119, with the same halo of 4. The near
  // edges lie inside the picture, so neither pixels nor objects move.
  EXPECT_EQ(right.base.width(), 114u);
  EXPECT_EQ(right.base.height(), 119u);
  EXPECT_EQ(right.base.image->pixel(0, 0), at(0, 0));
  EXPECT_EQ(shape_rect(right), (Rect{90, 95, 20, 20}));

  // Fractional bounds are rounded outward: halo 4 puts them at x -4.25 to 101.25.
  Document fraction = Document::create(positions(100, 100));
  fraction.objects.push_back(make(shape({-0.25f, 50, 97.5f, 10}), 1));
  ASSERT_TRUE(expand_canvas(fraction, fill).value());
  // -4.25 rounds out to 5 new columns on the left and 101.25 to 102 on the right, so the width is
  // 5 + 102 = 107.
  EXPECT_EQ(fraction.base.width(), 107u);
  EXPECT_EQ(fraction.base.height(), 100u);
  EXPECT_EQ(fraction.base.image->pixel(5, 0), at(0, 0));
  EXPECT_EQ(fraction.base.image->pixel(4, 0), (Rgba8{0, 0, 255, 255}));
  // The shape moves by the 5 whole columns added, not by 4.25: -0.25 + 5 = 4.75. Moving by the
  // fractional amount would shift it against the picture beneath.
  EXPECT_EQ(shape_rect(fraction), (Rect{4.75f, 50, 97.5f, 10}));

  Document inside = positions_doc(100, 100);
  const std::uint64_t revision = inside.revision;
  // A held value of false means success with nothing to do; a refusal, tested further down, holds
  // no value at all. Callers have to tell the two apart.
  EXPECT_FALSE(expand_canvas(inside, fill).value());
  EXPECT_EQ(inside.revision, revision);
  Document none = Document::create(positions(10, 10));
  EXPECT_FALSE(expand_canvas(none, fill).value());
  // A document whose only object is hidden behaves like an empty one.
  none.objects.push_back(hidden);
  EXPECT_FALSE(expand_canvas(none, fill).value());

  // A canvas past the raster limit is refused and nothing changes.
  Document far = positions_doc(10, 10);
  far.objects.push_back(make(shape({1.0e9f, 1.0e9f, 10, 10}), 3));
  const std::string asset = far.base.asset;
  EXPECT_FALSE(expand_canvas(far, fill).has_value());
  EXPECT_EQ(far.base.asset, asset);
  // Objects must not have moved either; shifting them before the canvas is known to be possible
  // would leave the document half changed.
  EXPECT_EQ(shape_rect(far), (Rect{10, 20, 4, 4}));
}

TEST(ImageopsCanvasSize, PlacesTheImageByTheAnchor) {
  struct Case {
    std::uint32_t w, h;
    Anchor anchor;
    std::uint32_t out_w, out_h;
    // Where the old picture's top-left corner lands on the new canvas. Negative values mean that
    // its left or top part is cut off.
    std::int32_t dx, dy;
  };
  // Centring halves the difference in size and rounds halves away from zero: 101 - 100 gives 0.5
  // and so 1, 99 - 100 gives -0.5 and so -1. A requested size of 0 becomes 1, but the offset still
  // follows from the request, 0 - 100 = -100, so the single remaining pixel is pure fill.
  const Case cases[] = {
      {200, 100, Anchor::center, 200, 100, 50, 0},
      {50, 50, Anchor::bottom_right, 50, 50, -50, -50},
      {50, 50, Anchor::top_left, 50, 50, 0, 0},
      {130, 120, Anchor::bottom, 130, 120, 15, 20},
      {101, 100, Anchor::center, 101, 100, 1, 0},
      {99, 99, Anchor::center, 99, 99, -1, -1},
      {0, 0, Anchor::bottom_right, 1, 1, -100, -100},
  };
  const Color fill = Color::rgba(0, 255, 0, 128);
  for (const Case& c : cases) {
    Document d = positions_doc(100, 100);
    ASSERT_TRUE(set_canvas_size(d, c.w, c.h, c.anchor, fill));
    ASSERT_EQ(d.base.width(), c.out_w);
    ASSERT_EQ(d.base.height(), c.out_h);
    for (std::uint32_t y = 0; y < c.out_h; ++y) {
      for (std::uint32_t x = 0; x < c.out_w; ++x) {
        // Widened to 64-bit signed before subtracting: in unsigned arithmetic a column left of the
        // old picture would wrap to a huge number and the sign tests would mean nothing.
        const std::int64_t ox = std::int64_t{x} - c.dx;
        const std::int64_t oy = std::int64_t{y} - c.dy;
        const bool old = ox >= 0 && oy >= 0 && ox < 100 && oy < 100;
        // The translucent fill must arrive exactly as given, alpha 128 included, and not blended
        // with anything.
        const Rgba8 want = old ? at(static_cast<std::uint32_t>(ox), static_cast<std::uint32_t>(oy))
                               : Rgba8{0, 255, 0, 128};
        ASSERT_EQ(d.base.image->pixel(x, y), want) << c.w << "x" << c.h << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(shape_rect(d), (Rect{10.0f + c.dx, 20.0f + c.dy, 4, 4}));
  }
  Document d = positions_doc(100, 100);
  const std::string asset = d.base.asset;
  // 70000 × 70000 is 4.9 billion pixels, more than a 32-bit count can hold. The request is refused
  // and the old base stays.
  EXPECT_FALSE(set_canvas_size(d, 70000, 70000, Anchor::center, fill));
  EXPECT_EQ(d.base.asset, asset);
}

TEST(ImageopsResize, ScalesObjectsByKind) {
  // The kinds go in one after the other, and the checks below fetch them by index, so object 0 is
  // the arrow and object 7 the blur. A new object belongs at the end.
  Document d = Document::create(positions(100, 100));
  ArrowObj a = arrow({10, 20}, {30, 40}, 4);
  a.control = Point{50, 60};
  d.objects.push_back(make(a, 1));
  TextObj t;
  t.rect = {10, 10, 40, 20};
  t.style.font.size = 24;
  d.objects.push_back(make(t, 2));
  CalloutObj c;
  c.rect = {0, 10, 20, 20};
  c.tails = {{40, 80}};
  c.text_style.font.size = 10;
  d.objects.push_back(make(c, 3));
  PenObj p;
  p.points = {{1, 2}, {3, 4}};
  p.stroke.width = 2;
  d.objects.push_back(make(p, 4));
  HighlighterObj hl;
  hl.mode = HighlighterMode::freehand;
  hl.points = {{10, 10}, {20, 30}};
  hl.width = 8;
  d.objects.push_back(make(hl, 5));
  StepObj s;
  s.center = {50, 50};
  s.size = 20;
  d.objects.push_back(make(s, 6));
  ShapeObj sh = shape({10, 20, 30, 40});
  sh.stroke = Stroke{kBlack, 3};
  d.objects.push_back(make(sh, 7));
  BlurObj b;
  b.rect = {4, 8, 12, 16};
  d.objects.push_back(make(b, 8));

  // Scales x by 2 and y by 0.5. Unequal factors are essential here: they show which factor each
  // property follows, where an even scale would hide a mix-up.
  ASSERT_TRUE(resize_image(d, 200, 50, ResampleFilter::bilinear));
  ASSERT_EQ(d.base.width(), 200u);
  ASSERT_EQ(d.base.height(), 50u);
  const auto& ra = std::get<ArrowObj>(d.objects[0].kind);
  EXPECT_EQ(ra.start, (Point{20, 10}));
  EXPECT_EQ(ra.end, (Point{60, 20}));
  EXPECT_EQ(ra.control, (Point{100, 30}));
  // Line widths follow the mean of both factors, (2 + 0.5) / 2 = 1.25, so 4 becomes 5. A geometric
  // mean would give a factor of 1 and leave the width at 4. Pen, highlighter and step size use the
  // same 1.25.
  EXPECT_FLOAT_EQ(ra.stroke.width, 5.0f);
  const auto& rt = std::get<TextObj>(d.objects[1].kind);
  EXPECT_EQ(rt.rect, (Rect{20, 5, 80, 10}));
  // Font sizes follow the vertical factor alone: 24 × 0.5 = 12, and 10 becomes 5 in the callout.
  EXPECT_FLOAT_EQ(rt.style.font.size, 12.0f);
  const auto& rc = std::get<CalloutObj>(d.objects[2].kind);
  EXPECT_EQ(rc.rect, (Rect{0, 5, 40, 10}));
  EXPECT_EQ(rc.tails[0], (Point{80, 40}));
  EXPECT_FLOAT_EQ(rc.text_style.font.size, 5.0f);
  const auto& rp = std::get<PenObj>(d.objects[3].kind);
  EXPECT_EQ(rp.points, (std::vector<Point>{{2, 1}, {6, 2}}));
  EXPECT_FLOAT_EQ(rp.stroke.width, 2.5f);
  const auto& rh = std::get<HighlighterObj>(d.objects[4].kind);
  EXPECT_EQ(rh.points, (std::vector<Point>{{20, 5}, {40, 15}}));
  EXPECT_FLOAT_EQ(rh.width, 10.0f);
  const auto& rs = std::get<StepObj>(d.objects[5].kind);
  EXPECT_EQ(rs.center, (Point{100, 25}));
  EXPECT_FLOAT_EQ(rs.size, 25.0f);
  const auto& rsh = std::get<ShapeObj>(d.objects[6].kind);
  EXPECT_EQ(rsh.rect, (Rect{20, 10, 60, 20}));
  // A shape's outline keeps its width of 3, unlike the strokes of arrows and pens.
  EXPECT_FLOAT_EQ(rsh.stroke->width, 3.0f);
  EXPECT_EQ(std::get<BlurObj>(d.objects[7].kind).rect, (Rect{8, 4, 24, 8}));

  // The current size and zero sides change nothing.
  const std::pair<std::uint32_t, std::uint32_t> unchanged[] = {{200, 50}, {0, 50}, {200, 0}};
  for (auto [w, h] : unchanged) {
    const std::uint64_t revision = d.revision;
    const std::string asset = d.base.asset;
    // Returns true although nothing happens: here the result says that the request was not
    // refused, whereas crop and trim return whether they changed anything.
    ASSERT_TRUE(resize_image(d, w, h, ResampleFilter::lanczos));
    EXPECT_EQ(d.revision, revision);
    EXPECT_EQ(d.base.asset, asset);
  }
  EXPECT_FALSE(resize_image(d, 70000, 70000, ResampleFilter::nearest));
  EXPECT_EQ(d.base.width(), 200u);
}

TEST(ImageopsResize, FiltersAreTheImageLibrarys) {
  // Noise: on a ramp every symmetric filter gives the same result.
  RgbaImage src(9, 7);
  // The standard fixes the output of this generator for a given seed, so the noise is the same on
  // every platform. The noise fills alpha as well as colour.
  std::mt19937 rng(3);
  for (std::uint8_t& v : src.bytes()) v = static_cast<std::uint8_t>(rng());
  struct Case {
    ResampleFilter filter;
    image::Filter expected;
  };
  // Bicubic maps to the library's gaussian filter, not to a cubic one. The results must match byte
  // for byte, so changing this pairing changes the output of existing calls.
  const Case cases[] = {{ResampleFilter::nearest, image::Filter::nearest},
                        {ResampleFilter::bilinear, image::Filter::triangle},
                        {ResampleFilter::bicubic, image::Filter::gaussian},
                        {ResampleFilter::lanczos, image::Filter::lanczos3}};
  for (const Case& c : cases) {
    Document d = Document::create(src);
    ASSERT_TRUE(resize_image(d, 20, 5, c.filter));
    EXPECT_EQ(*d.base.image, image::resize(src, 20, 5, c.expected).value())
        << static_cast<int>(c.filter);
  }
}

TEST(ImageopsRotate, TurnsPictureAndObjectsAboutTheCentre) {
  // Left half red, right half blue.
  RgbaImage img(40, 20, {255, 0, 0, 255});
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 20; x < 40; ++x) img.set_pixel(x, y, {0, 0, 255, 255});
  }
  Document d = Document::create(img);
  d.objects.push_back(make(shape({5, 2, 10, 6}), 1));
  d.objects.push_back(make(arrow({0, 0}, {40, 20}, 2), 2));
  ASSERT_TRUE(rotate_image(d, 90.0f, kWhite));
  const std::uint32_t w = d.base.width();
  const std::uint32_t h = d.base.height();
  // The sides swap, up to a pixel of float rounding.
  EXPECT_LE(w - 20u, 1u);
  EXPECT_LE(h - 40u, 1u);
  // A clockwise turn brings the left half to the top.
  EXPECT_EQ(d.base.image->pixel(w / 2, 8), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(d.base.image->pixel(w / 2, h - 8), (Rgba8{0, 0, 255, 255}));
  const Object& s = d.objects[0];
  const Rect r = std::get<ShapeObj>(s.kind).rect;
  // A shape keeps its unrotated size and carries the turn in its rotation; only its centre moves.
  EXPECT_FLOAT_EQ(r.w, 10.0f);
  EXPECT_FLOAT_EQ(r.h, 6.0f);
  // Centre (10, 5) lies 10 left of and 5 above the centre; turned it lies 5 right and 10 above.
  EXPECT_NEAR(r.x + r.w / 2, w / 2.0f + 5.0f, 1e-3);
  EXPECT_NEAR(r.y + r.h / 2, h / 2.0f - 10.0f, 1e-3);
  EXPECT_NEAR(s.rotation, std::numbers::pi_v<float> / 2, 1e-6);
  const auto& a = std::get<ArrowObj>(d.objects[1].kind);
  // An arrow has its points turned instead and keeps rotation 0; applying both would turn it
  // twice. The start lies 20 left of and 10 above the old centre, so it ends up 10 right of and 20
  // above the new one.
  EXPECT_NEAR(a.start.x, w / 2.0f + 10.0f, 1e-3);
  EXPECT_NEAR(a.start.y, h / 2.0f - 20.0f, 1e-3);
  EXPECT_NEAR(a.end.x, w / 2.0f - 10.0f, 1e-3);
  EXPECT_NEAR(a.end.y, h / 2.0f + 20.0f, 1e-3);
  EXPECT_EQ(d.objects[1].rotation, 0.0f);

  // 45 degrees: a canvas of ceil(20 √2) a side, its corners the background colour.
  Document diamond = Document::create(RgbaImage(20, 20, {0, 0, 0, 255}));
  ASSERT_TRUE(rotate_image(diamond, 45.0f, Color::rgba(0, 255, 0, 255)));
  // 20 √2 is 28.28, rounded up to 29 so that the tips of the diamond fit.
  EXPECT_EQ(diamond.base.width(), 29u);
  EXPECT_EQ(diamond.base.height(), 29u);
  EXPECT_EQ(diamond.base.image->pixel(0, 0), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(diamond.base.image->pixel(28, 28), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(diamond.base.image->pixel(14, 14), (Rgba8{0, 0, 0, 255}));
  // This pixel's centre lies 12 above the canvas centre, within the half diagonal of 14.14, so it
  // is still picture close to the upper tip.
  EXPECT_EQ(diamond.base.image->pixel(14, 2), (Rgba8{0, 0, 0, 255}));

  // Zero keeps the size and moves nothing.
  Document same = Document::create(img);
  same.objects.push_back(make(shape({5, 2, 10, 6}), 1));
  ASSERT_TRUE(rotate_image(same, 0.0f, kWhite));
  // Exact equality: a turn by zero must not soften the picture by resampling it.
  EXPECT_EQ(*same.base.image, img);
  EXPECT_EQ(shape_rect(same), (Rect{5, 2, 10, 6}));
  EXPECT_EQ(same.objects[0].rotation, 0.0f);
}

// The picture turned by `degrees` as one bicubic draw of the whole picture onto the canvas.
RgbaImage one_bicubic_draw(const RgbaImage& img, float degrees, Color bg, std::uint32_t nw,
                           std::uint32_t nh) {
  Pixmap whole = Pixmap::create(nw, nh).value();
  // The pixmap holds premultiplied colour, so each channel is scaled by alpha and rounded: green
  // 200 at alpha 180 gives (36000 + 127) / 255 = 141. Filling with the plain colour would make
  // translucent backgrounds too bright.
  whole.fill({static_cast<std::uint8_t>((bg.r * bg.a + 127) / 255),
              static_cast<std::uint8_t>((bg.g * bg.a + 127) / 255),
              static_cast<std::uint8_t>((bg.b * bg.a + 127) / 255), bg.a});
  const Pixmap source = raster::image_to_pixmap(img).value();
  // Read from right to left: the picture's centre moves to the origin, the turn happens there, and
  // the result moves to the canvas centre. The offsets are halved as doubles so that odd sides
  // keep their half pixel.
  const cairo::Matrix m = cairo::Matrix::translation(nw / 2.0, nh / 2.0) *
                          cairo::Matrix::rotation(degrees * 0.017453292f) *
                          cairo::Matrix::translation(-(img.width() / 2.0), -(img.height() / 2.0));
  // EXPECT is used because fatal assertions need a function returning void, and this one returns a
  // picture. The draw goes over the fill, so translucent edges blend with the background.
  EXPECT_TRUE(whole.draw([&](cairo::Context& cr) {
    EXPECT_TRUE(
        raster::draw_pixmap(cr, source, m, 1.0, cairo::Operator::over, cairo::Filter::best));
  }));
  return raster::pixmap_to_image(whole);
}

TEST(ImageopsRotate, EqualsOneBicubicDrawOfTheWholePicture) {
  // Bands drawn apart sample at positions that differ by Cairo's fixed-point rounding, which
  // moves some pixels by a level or a few, never more. The inside, sampled without Cairo with
  // its filter and arithmetic, lands on a neighbouring phase more often at some angles.
  struct Case {
    std::uint32_t w, h;
    float degrees;
    // The largest difference allowed in any channel of any pixel; differ_pct separately limits how
    // many pixels may be off at all, so neither a few large errors nor a slight shift everywhere
    // gets through.
    int levels;
    double differ_pct;  // pixels that may differ at all
  };
  // Steep and shallow outlines, both turning directions, half turns, and pictures too small to
  // have an inside.
  const Case cases[] = {
      {300, 200, 30.0f, 3, 2},  {300, 200, 0.5f, 4, 6}, {300, 200, -179.3f, 4, 20},
      {200, 300, 93.0f, 4, 20}, {7, 300, 61.0f, 4, 2},  {64, 3, -45.0f, 4, 2},
      {150, 120, 210.0f, 4, 4}, {1, 1, 30.0f, 4, 2},    {5, 9, 30.0f, 4, 2}};
  for (const Case& c : cases) {
    RgbaImage img(c.w, c.h);
    std::mt19937 rng(5);
    for (std::uint8_t& b : img.bytes()) b = static_cast<std::uint8_t>(rng());
    Document d = Document::create(img);
    const Color bg = Color::rgba(10, 200, 30, 180);
    ASSERT_TRUE(rotate_image(d, c.degrees, bg));
    // The expected picture takes its size from the result, so this comparison alone would not
    // notice a wrong canvas size. The first case checks the size on its own.
    const std::uint32_t nw = d.base.width(), nh = d.base.height();
    if (c.degrees == 30.0f && c.w == 300) {
      // ceil(300 cos 30° + 200 sin 30°) × ceil(300 sin 30° + 200 cos 30°).
      ASSERT_EQ(nw, 360u);
      ASSERT_EQ(nh, 324u);
    }
    const RgbaImage want = one_bicubic_draw(img, c.degrees, bg, nw, nh);
    std::uint32_t differ = 0;
    for (std::uint32_t y = 0; y < nh; ++y) {
      for (std::uint32_t x = 0; x < nw; ++x) {
        const Rgba8 p = d.base.image->pixel(x, y), q = want.pixel(x, y);
        differ += p != q;
        for (auto [a, b] : {std::pair{p.r, q.r}, {p.g, q.g}, {p.b, q.b}, {p.a, q.a}}) {
          // The bytes are promoted to int before the subtraction, so the difference can be
          // negative and abs gives the true distance.
          ASSERT_LE(std::abs(a - b), c.levels)
              << c.w << "x" << c.h << " " << c.degrees << ": " << x << "," << y;
        }
      }
    }
    // On tiny canvases the percentage leaves hardly any room: the 1 × 1 picture turns into 2 × 2,
    // where one differing pixel is already 25 %, so none may differ.
    EXPECT_LT(100.0 * differ / (nw * nh), c.differ_pct) << c.w << "x" << c.h << " " << c.degrees;
  }
}

// The inside is sampled four pixels a step with AVX2 where the processor has it; that path
// gives the bytes of the plain one exactly, for opaque and translucent pictures and
// backgrounds, at steep and shallow angles and with rows of every length modulo four.
TEST(ImageopsRotate, VectorSamplingEqualsThePlainPath) {
  if (imageops::best_turn_kernel() != imageops::TurnKernel::avx2)
    GTEST_SKIP() << "no AVX2: both sides would take the plain path";
  struct Case {
    std::uint32_t w, h;
    float degrees;
  };
  const Case cases[] = {{301, 203, 30.0f},  {300, 200, 0.5f}, {123, 250, -179.3f}, {97, 131, 93.0f},
                        {150, 121, 210.0f}, {64, 67, 45.0f},  {257, 33, -12.0f},   {9, 7, 30.0f}};
  for (const Case& c : cases) {
    // The left half opaque, the right half of random alpha.
    RgbaImage img(c.w, c.h);
    std::mt19937 rng(11);
    for (std::uint32_t y = 0; y < c.h; ++y) {
      for (std::uint32_t x = 0; x < c.w; ++x) {
        // One draw supplies all four channels. The cast is there because the generator's result
        // type may be wider than 32 bits.
        const auto v = static_cast<std::uint32_t>(rng());
        img.set_pixel(x, y,
                      {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v >> 16),
                       x < c.w / 2 ? std::uint8_t{255} : static_cast<std::uint8_t>(v >> 24)});
      }
    }
    const Pixmap source = raster::image_to_pixmap(img).value();
    // The canvas a little larger than the turned picture, so that every row has background too.
    const double t = c.degrees * 0.017453292;
    const auto nw = static_cast<std::uint32_t>(
                        std::ceil(std::abs(c.w * std::cos(t)) + std::abs(c.h * std::sin(t)))) +
                    6;
    const auto nh = static_cast<std::uint32_t>(
                        std::ceil(std::abs(c.w * std::sin(t)) + std::abs(c.h * std::cos(t)))) +
                    6;
    const cairo::Matrix m = cairo::Matrix::translation(nw / 2.0, nh / 2.0) *
                            cairo::Matrix::rotation(t) *
                            cairo::Matrix::translation(-(c.w / 2.0), -(c.h / 2.0));
    // Passed on as premultiplied bytes, so no colour channel exceeds its alpha. The three cover a
    // translucent, an opaque and a fully transparent background.
    for (const Rgba8 bg : {Rgba8{7, 141, 28, 180}, Rgba8{255, 255, 255, 255}, Rgba8{0, 0, 0, 0}}) {
      const auto turned = [&](imageops::TurnKernel kernel) {
        // Calls the turning step directly, since rotate_image takes no kernel argument. Everything
        // but the kernel is the same in both calls.
        return imageops::turn_onto(source, m, nw, nh, bg, kernel).value();
      };
      EXPECT_TRUE(turned(imageops::TurnKernel::avx2) == turned(imageops::TurnKernel::plain))
          << c.w << "x" << c.h << " " << c.degrees << " over alpha " << int{bg.a};
    }
  }
}

// A blur area becomes the upright box around its turned corners and keeps rotation 0. The test is
// one-sided: the box may be larger than the turned area but must not leave a corner of it
// uncovered, or what was blurred would show.
TEST(ImageopsRotate, TurnedAreasStayCovered) {
  Document d = Document::create(RgbaImage(60, 40, {0, 0, 0, 255}));
  BlurObj b;
  b.rect = {10, 10, 20, 10};
  d.objects.push_back(make(b, 1));
  ASSERT_TRUE(rotate_image(d, 30.0f, kWhite));
  const float t = 30.0f * 0.017453292f;
  const Point c{30, 20};
  const Point nc{d.base.width() / 2.0f, d.base.height() / 2.0f};
  const Rect r = std::get<BlurObj>(d.objects[0].kind).rect;
  for (Point p : {Point{10, 10}, Point{30, 10}, Point{30, 20}, Point{10, 20}}) {
    const Point q = geom::rotate_about(p, c, t);
    // Repeats the mapping of the picture itself: turn about the old centre, then shift so that the
    // old centre meets the new one.
    const Point moved{q.x - c.x + nc.x, q.y - c.y + nc.y};
    EXPECT_GE(moved.x, r.x - 1e-3f);
    EXPECT_GE(moved.y, r.y - 1e-3f);
    EXPECT_LE(moved.x, r.x + r.w + 1e-3f);
    EXPECT_LE(moved.y, r.y + r.h + 1e-3f);
  }
  EXPECT_EQ(d.objects[0].rotation, 0.0f);
}

TEST(ImageopsRotate, RefusesWhatCannotBeDrawn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float angle : {nan, inf, -inf}) {
    Document d = positions_doc(10, 10);
    const std::string asset = d.base.asset;
    EXPECT_FALSE(rotate_image(d, angle, kWhite));
    EXPECT_EQ(d.base.asset, asset);
  }
  // A 1 × 2^20 strip turned by 45 degrees needs a canvas of about 741,000 pixels a side.
  Document strip = Document::create(RgbaImage(1, 1u << 20, {1, 2, 3, 255}));
  const std::string asset = strip.base.asset;
  // The strip is a valid picture in itself; only the canvas for the turn is too large, so the
  // refusal depends on the angle as well as the picture.
  EXPECT_FALSE(rotate_image(strip, 45.0f, kWhite));
  EXPECT_EQ(strip.base.asset, asset);
}

TEST(ImageopsCutOut, RemovesTheBandAndClosesTheGap) {
  const Color seam = Color::rgb(0, 200, 0);
  struct Case {
    CutOrientation orientation;
    float a, b;
    bool changed;
    std::uint32_t w, h;
    // The first column or row taken out and the number removed, after sorting, rounding and
    // clipping.
    std::uint32_t o, d;
  };
  // The ends may come in either order and are rounded to whole pixels: 10.4 and 29.6 cut 10 to 30,
  // while 12.2 and 11.9 both give 12 and leave nothing to cut. Ends outside are clipped, so 90 to
  // 400 removes the last 10 columns. A band covering the whole picture is refused, since nothing
  // would remain.
  const Case cases[] = {
      {CutOrientation::vertical, 10, 30, true, 80, 40, 10, 20},
      {CutOrientation::vertical, 30, 10, true, 80, 40, 10, 20},
      {CutOrientation::vertical, 10.4f, 29.6f, true, 80, 40, 10, 20},
      {CutOrientation::vertical, -5, 10, true, 90, 40, 0, 10},
      {CutOrientation::vertical, 90, 400, true, 90, 40, 90, 10},
      {CutOrientation::horizontal, 5, 15, true, 100, 30, 5, 10},
      {CutOrientation::vertical, 12, 12, false, 0, 0, 0, 0},
      {CutOrientation::vertical, 12.2f, 11.9f, false, 0, 0, 0, 0},
      {CutOrientation::vertical, -5, 200, false, 0, 0, 0, 0},
      {CutOrientation::horizontal, 0, 40, false, 0, 0, 0, 0},
      {CutOrientation::vertical, std::numeric_limits<float>::quiet_NaN(), 20, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Document d = Document::create(positions(100, 40));
    d.canvas_color = seam;
    const std::string asset = d.base.asset;
    ASSERT_EQ(cut_out(d, c.orientation, c.a, c.b, CutStyle::straight), c.changed)
        << c.a << " " << c.b;
    if (!c.changed) {
      EXPECT_EQ(d.base.asset, asset);
      continue;
    }
    ASSERT_EQ(d.base.width(), c.w);
    ASSERT_EQ(d.base.height(), c.h);
    for (std::uint32_t y = 0; y < c.h; ++y) {
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const bool v = c.orientation == CutOrientation::vertical;
        const std::uint32_t n = v ? x : y;
        // For a cut of 10 to 30, column 9 still comes from 9 and column 10 from 30. As every pixel
        // must come from the source, this also shows that a straight cut draws no seam in the
        // canvas colour.
        const std::uint32_t from = n < c.o ? n : n + c.d;
        ASSERT_EQ(d.base.image->pixel(x, y), v ? at(from, y) : at(x, from)) << x << "," << y;
      }
    }
  }
}

TEST(ImageopsCutOut, ObjectsMoveByWhereTheirCentreLies) {
  Document d = Document::create(positions(100, 40));
  for (float centre : {50.0f, 20.0f, 5.0f, 30.0f, 10.0f}) {
    d.objects.push_back(make(shape({centre - 2, 3, 4, 4}), d.objects.size() + 1));
  }
  StepObj s;
  s.center = {25, 25};
  s.size = 10;
  d.objects.push_back(make(s, 9));
  ASSERT_TRUE(cut_out(d, CutOrientation::vertical, 10, 30, CutStyle::straight));
  // Behind the band objects move back by its width, 50 to 30; before it they stay, 5 to 5. A
  // centre inside the band goes to the cut line at 10, and one exactly on the far edge, 30, gets
  // there by either rule.
  const float expected[] = {30, 10, 5, 10, 10};
  for (std::size_t i = 0; i < 5; ++i) {
    const Rect r = shape_rect(d, i);
    EXPECT_FLOAT_EQ(r.x + r.w / 2, expected[i]) << i;
    EXPECT_FLOAT_EQ(r.y, 3.0f);
  }
  EXPECT_EQ(std::get<StepObj>(d.objects[5].kind).center, (Point{10, 25}));

  Document rows = Document::create(positions(40, 100));
  rows.objects.push_back(make(shape({3, 48, 4, 4}), 1));
  // The wave leaves the movement of objects unchanged: the centre at y = 50 moves up by the full
  // 20, giving a top edge of 28.
  ASSERT_TRUE(cut_out(rows, CutOrientation::horizontal, 10, 30, CutStyle::wave));
  EXPECT_EQ(shape_rect(rows), (Rect{3, 28, 4, 4}));
}

TEST(ImageopsCutOut, ShapedSeamsFollowTheirOffsets) {
  // Vertical cut of columns 10 to 30: at row s the seam lies at P = 10 + O(s) and the pixels n
  // with P - 1.5 <= n < P + 1.5 take the canvas colour.
  struct Case {
    CutStyle style;
    std::uint32_t row;
    std::vector<std::uint32_t> seam;  // the seam's columns in that row
  };
  const Case cases[] = {
      {CutStyle::sawtooth, 0, {6, 7, 8}},     // O = -3
      {CutStyle::sawtooth, 7, {12, 13, 14}},  // f = 0.5: O = 3
      {CutStyle::sawtooth, 14, {6, 7, 8}},    // a whole period
      {CutStyle::sawtooth, 21, {12, 13, 14}},
      {CutStyle::sawtooth, 3, {9, 10, 11}},  // q = 3/7: O = -3/7
      {CutStyle::wave, 0, {9, 10, 11}},      // O = 0
      {CutStyle::wave, 9, {9, 10, 11}},      // O = 3 sin(pi) = 0
      {CutStyle::wave, 4, {12, 13, 14}},     // O = 3 sin(4/9 pi) = 2.95
      {CutStyle::wave, 13, {6, 7, 8}},       // O = 3 sin(13/9 pi) = -2.95
      {CutStyle::torn, 0, {9, 10, 11}},      // O = 0
      {CutStyle::torn, 4, {11, 12, 13}},     // 3 (0.6 sin 1.48 + 0.4 sin 6.84) = 2.43
      {CutStyle::torn, 3, {10, 11, 12}},     // 3 (0.6 sin 1.11 + 0.4 sin 5.13) = 0.52
      {CutStyle::torn, 8, {10, 11, 12}},     // 3 (0.6 sin 2.96 + 0.4 sin 13.68) = 1.40
      // Far along the seam a frequency a hundredth off lands it elsewhere.
      {CutStyle::torn, 94, {8, 9, 10}},   // 3 (0.6 sin 34.78 + 0.4 sin 160.74) = -0.99
      {CutStyle::torn, 96, {8, 9, 10}},   // 3 (0.6 sin 35.52 + 0.4 sin 164.16) = -0.62
      {CutStyle::torn, 115, {8, 9, 10}},  // 3 (0.6 sin 42.55 + 0.4 sin 196.65) = -0.64
      {CutStyle::straight, 4, {}},
  };
  for (const Case& c : cases) {
    Document d = Document::create(positions(100, 120));
    d.canvas_color = Color::rgba(1, 2, 3, 4);
    ASSERT_TRUE(cut_out(d, CutOrientation::vertical, 10, 30, c.style));
    for (std::uint32_t x = 0; x < 80; ++x) {
      const bool in_seam = std::find(c.seam.begin(), c.seam.end(), x) != c.seam.end();
      // The seam splits the row: pixels before it keep their column, pixels after it come from 20
      // further on. In sawtooth row 0 column 5 comes from 5 and column 9 from 29, which lies
      // inside the band, so a shaped seam lets slivers of the band remain. A straight cut has no
      // seam pixels and splits at 10.
      const std::uint32_t first = c.seam.empty() ? 10 : c.seam.front();
      const Rgba8 want = in_seam ? Rgba8{1, 2, 3, 4} : at(x < first ? x : x + 20, c.row);
      ASSERT_EQ(d.base.image->pixel(x, c.row), want)
          << static_cast<int>(c.style) << " row " << c.row << " column " << x;
    }
  }
  // Horizontal cuts run the seam along the columns.
  Document h = Document::create(positions(30, 100));
  h.canvas_color = Color::rgba(1, 2, 3, 4);
  ASSERT_TRUE(cut_out(h, CutOrientation::horizontal, 10, 30, CutStyle::sawtooth));
  // Column 7 has O = 3, so the seam takes rows 12 to 14; row 11 is untouched and row 15 comes from
  // 35. In column 0 the offset is -3 and the seam starts at row 6.
  EXPECT_EQ(h.base.image->pixel(7, 12), (Rgba8{1, 2, 3, 4}));
  EXPECT_EQ(h.base.image->pixel(7, 11), at(7, 11));
  EXPECT_EQ(h.base.image->pixel(7, 15), at(7, 35));
  EXPECT_EQ(h.base.image->pixel(0, 6), (Rgba8{1, 2, 3, 4}));
}

TEST(ImageopsFlatten, DrawsListedObjectsIntoTheBase) {
  // Builds a new document for each call, because flattening removes objects and paints over the
  // base.
  const auto build = [] {
    Document d = Document::create(RgbaImage(60, 30, {255, 255, 255, 255}));
    d.objects.push_back(make(shape({0, 0, 20, 20}), 1));
    ShapeObj blue = shape({20, 0, 20, 20});
    blue.fill = Paint{paint::Solid{Color::rgb(0, 0, 255)}};
    d.objects.push_back(make(blue, 2));
    Object hidden = make(shape({40, 0, 20, 20}), 3);
    hidden.hidden = true;
    d.objects.push_back(hidden);
    return d;
  };
  const Rgba8 white{255, 255, 255, 255};
  const Rgba8 red{255, 0, 0, 255};
  const Rgba8 blue{0, 0, 255, 255};

  Document all = build();
  ASSERT_TRUE(flatten(all, std::nullopt));
  // Without a list all objects go, the hidden one included. It is dropped without being painted,
  // which is why (50, 10) stays white.
  EXPECT_TRUE(all.objects.empty());
  EXPECT_EQ(all.base.image->pixel(10, 10), red);
  EXPECT_EQ(all.base.image->pixel(30, 10), blue);
  EXPECT_EQ(all.base.image->pixel(50, 10), white);
  EXPECT_EQ(all.base.image->pixel(30, 25), white);

  Document some = build();
  // Lists the hidden object 3 as well: it disappears unpainted, while the unlisted object 1 stays
  // an object and leaves no red in the base.
  const std::uint64_t listed[] = {2, 3};
  ASSERT_TRUE(flatten(some, std::span<const std::uint64_t>(listed)));
  ASSERT_EQ(some.objects.size(), 1u);
  EXPECT_EQ(some.objects[0].id, 1u);
  EXPECT_EQ(some.base.image->pixel(10, 10), white);
  EXPECT_EQ(some.base.image->pixel(30, 10), blue);
  EXPECT_EQ(some.base.image->pixel(50, 10), white);
  EXPECT_TRUE(std::holds_alternative<DirtyAll>(some.dirty));
}

TEST(ImageopsCombine, StacksCentredWithGaps) {
  const RgbaImage a(100, 50, {255, 0, 0, 255});
  const RgbaImage b(60, 80, {0, 0, 255, 255});
  const Color bg = Color::rgb(9, 9, 9);
  const Rgba8 bg8{9, 9, 9, 255};
  const RgbaImage both[] = {a, b};

  // The canvas takes the widest picture, 100, and the heights plus one gap, 50 + 10 + 80 = 140.
  // The narrower picture is centred at (100 - 60) / 2 = 20 and so fills columns 20 to 79.
  const RgbaImage v = combine_images(both, true, 10, bg).value();
  ASSERT_EQ(v.width(), 100u);
  ASSERT_EQ(v.height(), 140u);
  EXPECT_EQ(v.pixel(99, 49), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(v.pixel(50, 55), bg8);
  EXPECT_EQ(v.pixel(20, 60), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(v.pixel(79, 139), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(v.pixel(19, 60), bg8);
  EXPECT_EQ(v.pixel(80, 60), bg8);

  const RgbaImage h = combine_images(both, false, 10, bg).value();
  ASSERT_EQ(h.width(), 170u);
  ASSERT_EQ(h.height(), 80u);
  // Side by side the shorter picture is centred vertically: (80 - 50) / 2 = 15, so rows 0 to 14
  // and 65 to 79 around it show the background.
  EXPECT_EQ(h.pixel(0, 15), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(h.pixel(0, 14), bg8);
  EXPECT_EQ(h.pixel(0, 65), bg8);
  EXPECT_EQ(h.pixel(105, 40), bg8);
  EXPECT_EQ(h.pixel(110, 0), (Rgba8{0, 0, 255, 255}));

  // Images are blended over the background.
  const RgbaImage half[] = {RgbaImage(2, 2, {255, 255, 255, 128})};
  EXPECT_EQ(combine_images(half, true, 0, kBlack).value().pixel(0, 0), (Rgba8{128, 128, 128, 255}));

  // An empty list gives a 1 × 1 picture instead of a failure.
  const RgbaImage none = combine_images({}, true, 10, bg).value();
  EXPECT_EQ(none, RgbaImage(1, 1));
  const RgbaImage wide[] = {RgbaImage(1, 1), RgbaImage(1, 1)};
  // 1 + 4294967295 + 1 is past 32 bits and would wrap to a width of 1. The sum has to be seen as
  // too large and refused.
  EXPECT_FALSE(combine_images(wide, false, std::numeric_limits<std::uint32_t>::max(), bg));
}

TEST(ImageopsScale, ReducesByTheFactor) {
  const RgbaImage img = positions(101, 101);
  struct Case {
    float factor;
    std::uint32_t w, h;
  };
  // Sides are divided and rounded to the nearest pixel, with 1 as the least: 101 / 2 = 50.5 gives
  // 51, 101 / 1.5 = 67.3 gives 67, and an infinite factor gives 1 instead of 0.
  const Case cases[] = {
      {2.0f, 51, 51},
      {3.0f, 34, 34},
      {1.5f, 67, 67},
      {1000.0f, 1, 1},
      {std::numeric_limits<float>::infinity(), 1, 1},
  };
  for (const Case& c : cases) {
    const RgbaImage out = scale_image(img, c.factor).value();
    EXPECT_EQ(out.width(), c.w) << c.factor;
    EXPECT_EQ(out.height(), c.h) << c.factor;
    EXPECT_EQ(out, image::resize(img, c.w, c.h, image::Filter::lanczos3).value()) << c.factor;
  }
  // These factors return the picture unchanged. 1.01 would make it 100 pixels wide, yet such a
  // small reduction is skipped; factors below 1 do not enlarge, and NaN is handled like them.
  for (float copy : {1.0f, 1.01f, 0.5f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(scale_image(img, copy).value(), img) << copy;
  }
}

TEST(ImageopsUndo, EveryOperationIsUndoneByItsStep) {
  struct Case {
    std::string name;
    std::function<void(Document&)> run;
  };
  // The flatten case refers to this array when it runs, so it has to outlive the loop.
  const std::uint64_t one[] = {1};
  const Case cases[] = {
      {"crop",
       [](Document& d) {
         EXPECT_TRUE(crop(d, {5, 5, 20, 20}));
       }},
      {"trim", [](Document& d) { EXPECT_TRUE(trim(d, 8)); }},
      {"expand", [](Document& d) { EXPECT_TRUE(expand_canvas(d, kWhite).value()); }},
      {"canvas size",
       [](Document& d) { EXPECT_TRUE(set_canvas_size(d, 7, 90, Anchor::left, kWhite)); }},
      {"resize",
       [](Document& d) { EXPECT_TRUE(resize_image(d, 13, 71, ResampleFilter::bicubic)); }},
      {"rotate", [](Document& d) { EXPECT_TRUE(rotate_image(d, 33.0f, kBlack)); }},
      {"cut out",
       [](Document& d) {
         EXPECT_TRUE(cut_out(d, CutOrientation::vertical, 3, 9, CutStyle::torn));
       }},
      {"flatten",
       [&](Document& d) { EXPECT_TRUE(flatten(d, std::span<const std::uint64_t>(one))); }},
  };
  for (const Case& c : cases) {
    // A white frame around the positions pattern, for trim.
    RgbaImage img(40, 30, {255, 255, 255, 255});
    image::replace(img, positions(30, 20), 5, 5);
    Document d = Document::create(std::move(img));
    d.objects.push_back(make(shape({10, 20, 4, 4}), 1));
    // Reaches past the left and bottom edges, so that growing the canvas has something to do.
    d.objects.push_back(make(arrow({-5, 3}, {20, 40}, 2), 2));
    d.next_id = 3;
    // The step has to be stored before the operation runs, as it holds the state to go back to.
    d.push_undo(c.name);
    c.run(d);
    // A copy, so the comparison does not depend on what undo() does to the list of steps.
    const HistoryEntry before = d.undo_steps.back();
    // Makes sure the operation really replaced the base; otherwise the checks after the undo would
    // pass without showing anything.
    ASSERT_NE(d.base.asset, before.base.asset) << c.name;
    const std::uint64_t revision = d.revision;
    ASSERT_TRUE(d.undo()) << c.name;
    EXPECT_EQ(d.base.asset, before.base.asset) << c.name;
    EXPECT_EQ(*d.base.image, *before.base.image) << c.name;
    EXPECT_EQ(d.objects, before.objects) << c.name;
    // Undo restores the content but not the revision number, which keeps rising, so a revision
    // seen before does not come back with different content.
    EXPECT_GT(d.revision, revision) << c.name;
  }
}

TEST(ImageopsTiny, OnePixelImagesGiveResultsNotCrashes) {
  Document d = Document::create(RgbaImage(1, 1, {5, 6, 7, 255}));
  EXPECT_FALSE(trim(d, 8));
  // On a picture one pixel wide this band is the whole picture, so it is refused. The same band is
  // cut further down, once the canvas is 3 wide.
  EXPECT_FALSE(cut_out(d, CutOrientation::vertical, 0, 1, CutStyle::sawtooth));
  EXPECT_FALSE(crop(d, {1, 0, 1, 1}));
  EXPECT_TRUE(crop(d, {0, 0, 1, 1}));
  // From here each step works on the result of the one before, so their order matters: 1 × 1 turns
  // into 2 × 2 (√2 rounded up), is resized to 1 × 1, widened to 3 × 1 and cut to 2 × 1.
  ASSERT_TRUE(rotate_image(d, 45.0f, kWhite));
  EXPECT_EQ(d.base.width(), 2u);
  EXPECT_EQ(d.base.height(), 2u);
  ASSERT_TRUE(resize_image(d, 1, 1, ResampleFilter::lanczos));
  EXPECT_EQ(d.base.width(), 1u);
  ASSERT_TRUE(set_canvas_size(d, 3, 1, Anchor::right, kBlack));
  EXPECT_EQ(d.base.width(), 3u);
  EXPECT_TRUE(cut_out(d, CutOrientation::vertical, 0, 1, CutStyle::wave));
  EXPECT_EQ(d.base.width(), 2u);
  EXPECT_EQ(scale_image(RgbaImage(1, 1), 4.0f).value().width(), 1u);
}

}  // namespace
}  // namespace vx_core::imageops
