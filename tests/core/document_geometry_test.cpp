// Bounds, hit tests, resizing and moving of every kind, and whole-document flips and turns.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/document.hpp"

namespace vx_core {
namespace {

// Checks the geometry of drawing objects, and of whole documents, against numbers worked out by
// hand. The Geometry tests run tables of cases through the object_kind functions and Object's own
// bounds and hit tests. The Transforms tests flip, turn and re-base the document from all_kinds(),
// and find its objects by their position, so the order in which it adds them matters. obj() wraps
// a kind and its rotation into an Object, and expect_rect_near() absorbs the rounding of float
// geometry.
constexpr float kPi = std::numbers::pi_v<float>;

Object obj(ObjectKind k, float rotation = 0) {
  Object o;
  o.kind = std::move(k);
  o.rotation = rotation;
  return o;
}

Stroke stroke(float w) {
  return {kBlack, w, DashStyle::solid};
}

void expect_rect_near(Rect a, Rect b, const std::string& what, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.w, b.w, tol) << what;
  EXPECT_NEAR(a.h, b.h, tol) << what;
}

TEST(Geometry, CurvePoints) {
  ArrowObj a;
  a.start = {0, 0};
  a.end = {100, 0};
  // Without a control point the curve is just its two ends.
  EXPECT_EQ(a.curve_points(), (std::vector<Point>{{0, 0}, {100, 0}}));
  a.control = Point{50, 100};
  const auto pts = a.curve_points();
  // 32 steps give 33 points, so index 16 is t = 0.5: 0.25 × (0, 0) + 0.5 × (50, 100) + 0.25 ×
  // (100, 0) = (50, 50).
  ASSERT_EQ(pts.size(), 33u);
  EXPECT_EQ(pts.front(), a.start);
  EXPECT_EQ(pts.back(), a.end);
  EXPECT_EQ(pts[16], (Point{50, 50}));  // the middle of the curve, halfway to the control point
}

struct KindCase {
  const char* name;
  ObjectKind kind;
  // Empty for kinds that are described by points and not by a rectangle, such as arrows and pens;
  // these still have bounds.
  std::optional<Rect> rect;
  Rect bounds;
  // The margin by which visual_bounds() grows the bounds on each side.
  float halo;
};

TEST(Geometry, RectBoundsAndHaloOfEveryKind) {
  ArrowObj curved;
  curved.start = {0, 0};
  curved.end = {100, 0};
  // The bounds follow the curve, which reaches only y = 50, and not the control point at y = 100.
  curved.control = Point{50, 100};
  curved.stroke = stroke(4);
  curved.head_scale = 0.5f;  // counts as 1

  TextObj text;
  text.rect = {1, 2, 3, 4};
  // The text halo adds up font size 20, border 3, outline 2 and a fixed 4, so 29.
  text.style.font.size = 20;
  text.style.outline = stroke(2);
  text.border = stroke(3);

  CalloutObj callout;
  callout.rect = {10, 10, 20, 20};
  // The tails lie outside the box on two sides and stretch the bounds to x 0..50 and y 5..40,
  // while the callout's rect stays the box alone.
  callout.tails = {{50, 40}, {0, 5}};
  callout.stroke = stroke(2);

  ImageObj image;
  image.rect = {0, 0, 5, 5};
  image.border = stroke(1);

  PenObj pen;
  // Only the NaN coordinate is ignored: the third point adds nothing to x, but its y = 2 still
  // sets the top edge, so y runs from 2 to 9.
  pen.points = {{5, 5}, {1, 9}, {NAN, 2}};
  pen.stroke = stroke(3);
  HighlighterObj line_hl{HighlighterMode::line, {{0, 0}, {10, 4}}, kBlack, 6};
  // The corners are given in reverse order; the expected rectangle still has a positive width and
  // height.
  HighlighterObj rect_hl{HighlighterMode::rectangle, {{10, 4}, {0, 0}}, kBlack, 6};

  StepObj step;
  // The step's rectangle is its centre plus and minus half its size: 10 - 10 = 0 to 10 + 10 = 20.
  step.center = {10, 10};
  step.size = 20;
  step.stroke = stroke(2);

  MagnifyObj magnify{{0, 0, 8, 8}, AreaShape::ellipse, 2, stroke(3)};

  // Stroked shapes, callouts, pens, highlighters and the magnifier have a halo of stroke width +
  // 4, so a shape without a stroke still has 4. The image has its border + 2 = 3. The spotlight
  // stays at 2 although its stroke is 9 wide.
  const std::vector<KindCase> cases = {
      {"curved arrow", curved, std::nullopt, {0, 0, 100, 50}, 3 * 4 + 4},
      {"shape",
       ShapeObj{ShapeKind::star, {1, 2, 3, 4}, {}, stroke(5), 0},
       Rect{1, 2, 3, 4},
       {1, 2, 3, 4},
       9},
      {"shape without stroke",
       ShapeObj{ShapeKind::star, {1, 2, 3, 4}, {}, {}, 0},
       Rect{1, 2, 3, 4},
       {1, 2, 3, 4},
       4},
      {"text", text, Rect{1, 2, 3, 4}, {1, 2, 3, 4}, 20 + 3 + 2 + 4},
      {"callout with tails", callout, Rect{10, 10, 20, 20}, {0, 5, 50, 35}, 6},
      {"stamp",
       StampObj{{1, 1, 2, 2}, stamp_source::Builtin{"check"}, {}},
       Rect{1, 1, 2, 2},
       {1, 1, 2, 2},
       2},
      {"image", image, Rect{0, 0, 5, 5}, {0, 0, 5, 5}, 3},
      {"pen ignores NaN", pen, std::nullopt, {1, 2, 4, 7}, 7},
      {"empty pen", PenObj{}, std::nullopt, {0, 0, 0, 0}, 4},
      {"line highlighter", line_hl, std::nullopt, {0, 0, 10, 4}, 10},
      {"rectangle highlighter", rect_hl, Rect{0, 0, 10, 4}, {0, 0, 10, 4}, 10},
      {"step", step, Rect{0, 0, 20, 20}, {0, 0, 20, 20}, 6 + 2 + 4},
      {"blur",
       BlurObj{{0, 0, 3, 3}, AreaShape::ellipse, blur_mode::Gaussian{}, 50, false},
       Rect{0, 0, 3, 3},
       {0, 0, 3, 3},
       2},
      {"magnify", magnify, Rect{0, 0, 8, 8}, {0, 0, 8, 8}, 7},
      {"spotlight",
       SpotlightObj{{2, 2, 3, 3}, AreaShape::rectangle, kBlack, 9, stroke(9)},
       Rect{2, 2, 3, 3},
       {2, 2, 3, 3},
       2},
      {"simplify",
       SimplifyObj{{1, 1, 1, 1}, SimplifyKind::block, kBlack},
       Rect{1, 1, 1, 1},
       {1, 1, 1, 1},
       2},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(object_kind::rect(c.kind), c.rect) << c.name;
    expect_rect_near(object_kind::bounds(c.kind), c.bounds, c.name);
    EXPECT_FLOAT_EQ(object_kind::halo(c.kind), c.halo) << c.name;
  }
}

TEST(Geometry, VisualBounds) {
  // The halo is 2 + 4 = 6 on each side: 10 - 6 = 4, 100 + 12 = 112 and 50 + 12 = 62.
  Object o = obj(ShapeObj{ShapeKind::rectangle, {10, 10, 100, 50}, {}, stroke(2), 0});
  EXPECT_EQ(o.visual_bounds(), (Rect{4, 4, 112, 62}));

  o.shadow = Shadow{kBlack, 5, 5, 3};
  // The step-3 rectangle moved by (5, 5) and grown by 8 reaches from (1, 1) to (129, 79).
  EXPECT_EQ(o.visual_bounds(), (Rect{1, 1, 128, 78}));

  o.shadow.reset();
  // Turned about its centre (60, 35), the 100 × 50 box becomes 50 × 100, with its corner at (60 -
  // 25, 35 - 50) = (35, -15). The halo is added after the turn.
  o.rotation = kPi / 2;
  expect_rect_near(o.visual_bounds(), {35 - 6, -15 - 6, 50 + 12, 100 + 12}, "quarter-turned");

  // Kinds that ignore rotation keep their bounds.
  Object blur =
      obj(BlurObj{{0, 0, 40, 10}, AreaShape::rectangle, blur_mode::Pixelate{}, 1, false}, kPi / 2);
  EXPECT_EQ(blur.visual_bounds(), (Rect{-2, -2, 44, 14}));
}

struct HitCase {
  const char* name;
  Object object;
  Point p;
  float tolerance;
  bool hit;
};

TEST(Geometry, HitTestOfEveryKind) {
  // Without a fill only the neighbourhood of the outline counts. With tolerance 2, a point 5
  // inside the right edge and one 1.5 outside it hit, while 3 outside and the middle miss.
  const Object open_rect = obj(ShapeObj{ShapeKind::rectangle, {0, 0, 100, 100}, {}, stroke(4), 0});
  const Object filled_triangle =
      obj(ShapeObj{ShapeKind::triangle, {0, 0, 100, 100}, paint::Solid{kBlack}, {}, 0});
  // Ellipses are tested by their real outline: (2, 2) lies in the box, but 0.96² + 0.96² is above
  // 1.
  const Object filled_ellipse =
      obj(ShapeObj{ShapeKind::ellipse, {0, 0, 100, 100}, paint::Solid{kBlack}, {}, 0});
  const Object open_ellipse = obj(ShapeObj{ShapeKind::ellipse, {0, 0, 100, 100}, {}, {}, 0});
  // Only 4 wide, so its middle is 2 away from either long side and still counts as near the
  // outline.
  const Object thin_open = obj(ShapeObj{ShapeKind::rectangle, {0, 0, 4, 100}, {}, {}, 0});
  Object hidden = filled_triangle;
  // Visibility comes before distance: not even a tolerance of 1000 hits a hidden object.
  hidden.hidden = true;

  ArrowObj arrow;
  arrow.start = {0, 0};
  arrow.end = {100, 0};
  // The arrow's reach goes beyond half its stroke of 4: with tolerance 1, a point 7 off the shaft
  // hits and one 8 off misses.
  arrow.stroke = stroke(4);

  CalloutObj callout;
  callout.rect = {0, 0, 100, 50};
  callout.tails = {{50, 150}};
  // The tail narrows towards its tip at (50, 150): at y = 60 a point 6 off the axis is inside,
  // while at y = 100 one 20 off is beyond even the base.
  callout.tail_width = 0.4f;  // half width at the base: 10

  PenObj pen;
  pen.points = {{0, 0}, {100, 0}};
  // Half the stroke is 3, so with no tolerance y = 3 hits and y = 4 misses.
  pen.stroke = stroke(6);
  PenObj dot;
  dot.points = {{10, 10}};
  // (11, 11) is about 1.41 from the only point, within half the stroke plus tolerance, 1 + 0.5.
  dot.stroke = stroke(2);

  // A rectangle highlighter is tested as its area. Its width of 4 adds nothing: with tolerance 1,
  // x = 11 hits and x = 12 misses.
  HighlighterObj hl{HighlighterMode::rectangle, {{0, 0}, {10, 10}}, kBlack, 4};
  HighlighterObj free_hl{HighlighterMode::freehand, {{0, 0}, {10, 0}}, kBlack, 4};

  StepObj step;
  step.center = {50, 50};
  // The size is the diameter, so the rim lies at x = 60, and 61 is outside the tolerance of 0.5.
  step.size = 20;

  const Object round_blur =
      obj(BlurObj{{0, 0, 100, 100}, AreaShape::ellipse, blur_mode::Gaussian{}, 10, false});
  // Unlike the ellse of the blur above, rounded corners are not cut out: the very corner (0, 0)
  // hits.
  const Object square_spot =
      obj(SpotlightObj{{0, 0, 100, 100}, AreaShape::rounded_rectangle, kBlack, 0, {}});
  const Object text = obj(TextObj{{0, 0, 10, 10}, "", {}, {}, {}, 0, 0, true});
  // A long thin box turned a quarter about its centre (50, 5) stands upright.
  const Object turned = obj(SimplifyObj{{0, 0, 100, 10}, SimplifyKind::block, kBlack}, kPi / 2);

  // The turned box covers x 45 to 55 and y -45 to 55. So (50, 40), outside the unturned box, hits,
  // and (90, 5), inside it, misses.
  const std::vector<HitCase> cases = {
      {"open rectangle middle", open_rect, {50, 50}, 2, false},
      {"open rectangle near outline", open_rect, {95, 50}, 2, true},
      {"open rectangle just outside", open_rect, {101.5f, 50}, 2, true},
      {"open rectangle beyond tolerance", open_rect, {103, 50}, 2, false},
      {"thin open rectangle has no inside", thin_open, {2, 50}, 1, true},
      {"filled triangle box corner", filled_triangle, {1, 99}, 0, true},
      {"hidden object", hidden, {50, 50}, 1000, false},
      {"filled ellipse centre", filled_ellipse, {50, 50}, 0, true},
      {"filled ellipse box corner", filled_ellipse, {2, 2}, 0, false},
      {"open ellipse centre", open_ellipse, {50, 50}, 1, false},
      {"open ellipse rim", open_ellipse, {99, 50}, 1, true},
      {"arrow shaft", obj(arrow), {50, 7}, 1, true},
      {"arrow off shaft", obj(arrow), {50, 8}, 1, false},
      {"arrow beyond its end", obj(arrow), {106, 0}, 1, true},
      {"callout box", obj(callout), {99, 49}, 0, true},
      {"callout tail near tip", obj(callout), {50, 148}, 0, true},
      {"callout tail triangle", obj(callout), {56, 60}, 0, true},
      {"callout beside tail", obj(callout), {70, 100}, 0, false},
      {"pen on path", obj(pen), {50, 3}, 0, true},
      {"pen off path", obj(pen), {50, 4}, 0, false},
      {"single-point pen", obj(dot), {11, 11}, 0.5f, true},
      {"empty pen", obj(PenObj{}), {0, 0}, 10, false},
      {"rectangle highlighter", obj(hl), {11, 11}, 1, true},
      {"rectangle highlighter outside", obj(hl), {12, 11}, 1, false},
      {"freehand highlighter", obj(free_hl), {5, 2}, 0, true},
      {"freehand highlighter off", obj(free_hl), {5, 3}, 0, false},
      {"step rim", obj(step), {60, 50}, 0, true},
      {"step outside", obj(step), {61, 50}, 0.5f, false},
      {"round blur corner", round_blur, {3, 3}, 1, false},
      {"round blur centre", round_blur, {50, 50}, 1, true},
      {"rounded spotlight corner", square_spot, {0, 0}, 0, true},
      {"text edge", text, {11, 5}, 1, true},
      {"turned box, new extent", turned, {50, 40}, 0, true},
      {"turned box, old extent", turned, {90, 5}, 0, false},
  };
  for (const HitCase& c : cases) {
    EXPECT_EQ(c.object.hit_test(c.p, c.tolerance), c.hit) << c.name;
  }
}

TEST(Geometry, SetRectAndTranslate) {
  ObjectKind step = StepObj{};
  object_kind::set_rect(step, {0, 0, 4, 6});
  EXPECT_EQ(std::get<StepObj>(step).center, (Point{2, 3}));
  // The size follows the longer side but does not go below 8; here the longer side is only 6.
  EXPECT_EQ(std::get<StepObj>(step).size, 8.0f);
  object_kind::set_rect(step, {0, 0, 30, 20});
  EXPECT_EQ(std::get<StepObj>(step).size, 30.0f);

  // A vertical stroke narrower than half a pixel keeps its horizontal spread.
  PenObj pen;
  // The points are 0.2 apart in x, so scaling to a width of 40 would multiply that by 200. Only y
  // is scaled: 50 × 100 / 50 + 10 = 110.
  pen.points = {{10, 0}, {10.2f, 50}};
  ObjectKind pk = pen;
  object_kind::set_rect(pk, {100, 10, 40, 100});
  const auto& pts = std::get<PenObj>(pk).points;
  EXPECT_NEAR(pts[0].x, 100, 1e-4);
  EXPECT_NEAR(pts[1].x, 100.2f, 1e-4);
  EXPECT_EQ(pts[0].y, 10);
  EXPECT_EQ(pts[1].y, 110);

  ArrowObj arrow;
  arrow.start = {0, 0};
  arrow.end = {10, 10};
  ObjectKind ak = arrow;
  // Points are mapped from the old bounds to the new: 10 × 10 becomes 20 × 40, which takes the end
  // to the far corner.
  object_kind::set_rect(ak, {0, 0, 20, 40});
  EXPECT_EQ(std::get<ArrowObj>(ak).end, (Point{20, 40}));

  // A rectangle highlighter with a single point gets two corners from the new rectangle: (1, 2)
  // and (1 + 3, 2 + 4).
  ObjectKind hl = HighlighterObj{HighlighterMode::rectangle, {{5, 5}}, kBlack, 1};
  object_kind::set_rect(hl, {1, 2, 3, 4});
  EXPECT_EQ(std::get<HighlighterObj>(hl).points, (std::vector<Point>{{1, 2}, {4, 6}}));

  CalloutObj callout;
  callout.rect = {0, 0, 10, 10};
  callout.tails = {{20, 20}};
  ObjectKind ck = callout;
  object_kind::set_rect(ck, {5, 5, 50, 50});
  EXPECT_EQ(std::get<CalloutObj>(ck).tails[0], (Point{20, 20}));  // tails stay
  // In contrast to set_rect, moving carries the tails along with the box.
  object_kind::translate(ck, 1, 2);
  EXPECT_EQ(std::get<CalloutObj>(ck).rect, (Rect{6, 7, 50, 50}));
  EXPECT_EQ(std::get<CalloutObj>(ck).tails[0], (Point{21, 22}));

  ObjectKind sk = StepObj{};
  object_kind::translate(sk, 3, 4);
  EXPECT_EQ(std::get<StepObj>(sk).center, (Point{3, 4}));
  ObjectKind shape = ShapeObj{};
  object_kind::translate(shape, 3, 4);
  EXPECT_EQ(std::get<ShapeObj>(shape).rect, (Rect{3, 4, 0, 0}));
}

// One object of every kind, placed off-centre so that every mapping moves it.
Document all_kinds() {
  // The sides differ, so a mapping that mixes up width and height gives wrong points. Append new
  // kinds at the end: the tests below use fixed positions, such as 2 for the text, 5 for the
  // image, 6 for the pen, 8 for the step and 9 for the blur.
  Document d = Document::create(RgbaImage(40, 30));
  ArrowObj arrow;
  arrow.start = {1, 2};
  arrow.end = {20, 5};
  arrow.control = Point{10, 25};
  d.add_object(obj(arrow, 0.25f));
  d.add_object(obj(ShapeObj{ShapeKind::rectangle, {2, 3, 10, 4}, {}, {}, 0}, 0.5f));
  d.add_object(obj(TextObj{{5, 6, 40, 10}, "t", {}, {}, {}, 0, 0, true}));
  CalloutObj callout;
  callout.rect = {3, 4, 8, 6};
  callout.tails = {{30, 25}};
  d.add_object(obj(callout));
  d.add_object(obj(StampObj{{7, 1, 4, 4}, stamp_source::Builtin{"check"}, {}}));
  ImageObj image;
  image.rect = {1, 1, 6, 3};
  image.image = ImageRef::create(RgbaImage(1, 1));
  d.add_object(obj(image, -0.3f));
  PenObj pen;
  pen.points = {{1, 1}, {2.5f, 7.25f}, {33, 12}};
  d.add_object(obj(pen, 0.1f));
  d.add_object(obj(HighlighterObj{HighlighterMode::rectangle, {{4, 4}, {9, 12}}, kBlack, 3}));
  StepObj step;
  step.center = {11, 12};
  step.size = 20;
  d.add_object(obj(step));
  d.add_object(
      obj(BlurObj{{5, 5, 40, 10}, AreaShape::rectangle, blur_mode::Pixelate{}, 1, false}, 0.2f));
  d.add_object(obj(MagnifyObj{{2, 2, 6, 8}, AreaShape::ellipse, 2, {}}));
  d.add_object(obj(SpotlightObj{{1, 9, 12, 3}, AreaShape::rectangle, kBlack, 0, {}}));
  d.add_object(obj(SimplifyObj{{8, 8, 2, 6}, SimplifyKind::block, kBlack}));
  return d;
}

// Compares the geometry of two object lists point by point.
void expect_same_objects(const Document& a, const Document& b, float rotation_shift,
                         const std::string& what) {
  // A failed ASSERT leaves only this helper, not the calling test; it keeps the loop from indexing
  // past the shorter list.
  ASSERT_EQ(a.objects.size(), b.objects.size());
  for (std::size_t i = 0; i < a.objects.size(); ++i) {
    const Object& x = a.objects[i];
    const Object& y = b.objects[i];
    const std::string name = what + " object " + std::to_string(i);
    expect_rect_near(object_kind::bounds(x.kind), object_kind::bounds(y.kind), name);
    // Kinds that do not rotate must keep their stored angle, so no shift is expected for them.
    const float shift = object_kind::rotates(x.kind) ? rotation_shift : 0.0f;
    EXPECT_NEAR(y.rotation, x.rotation + shift, 1e-5) << name;
  }
}

TEST(Transforms, FourQuarterTurnsReturnEveryPoint) {
  for (bool clockwise : {true, false}) {
    const Document start = all_kinds();
    Document d = start;
    const std::uint64_t rev = d.revision;
    for (int i = 0; i < 4; ++i) d.rotate_quarter(clockwise);
    EXPECT_EQ(d.revision, rev + 8);  // each turn repaints twice
    EXPECT_EQ(d.base.width(), 40u);
    // Angles add up without wrapping: four quarter turns leave a rotation 2π away from the start.
    expect_same_objects(start, d, clockwise ? 2 * kPi : -2 * kPi,
                        clockwise ? "clockwise" : "counter-clockwise");
    // Equal bounds could hide points that changed places, so the pen's points are compared one by
    // one.
    const auto& pen = std::get<PenObj>(d.objects[6].kind);
    const auto& pen0 = std::get<PenObj>(start.objects[6].kind);
    for (std::size_t k = 0; k < pen.points.size(); ++k) {
      EXPECT_NEAR(pen.points[k].x, pen0.points[k].x, 1e-4);
      EXPECT_NEAR(pen.points[k].y, pen0.points[k].y, 1e-4);
    }
  }
}

TEST(Transforms, QuarterTurnMapping) {
  Document d = all_kinds();
  d.rotate_quarter(true);
  EXPECT_EQ(d.base.width(), 30u);
  EXPECT_EQ(d.base.height(), 40u);
  // (x, y) goes to (H - y, x) with H = 30.
  EXPECT_EQ(std::get<ArrowObj>(d.objects[0].kind).start, (Point{28, 1}));
  // The control point (10, 25) goes the same way: (30 - 25, 10) = (5, 10).
  EXPECT_EQ(std::get<ArrowObj>(d.objects[0].kind).control, (Point{5, 10}));
  EXPECT_EQ(d.objects[0].rotation, 0.25f);  // arrows ignore rotation
  // A text box keeps its size around the turned centre and turns by a quarter.
  EXPECT_EQ(std::get<TextObj>(d.objects[2].kind).rect, (Rect{-1, 20, 40, 10}));
  // The text's centre (25, 11) moves to (19, 25), and the 40 × 10 box around it starts at (19 -
  // 20, 25 - 5) = (-1, 20). The turn itself is kept in the angle.
  EXPECT_FLOAT_EQ(d.objects[2].rotation, kPi / 2);
  // A blur area swaps width and height.
  EXPECT_EQ(std::get<BlurObj>(d.objects[9].kind).rect, (Rect{15, 5, 10, 40}));
  // The blur's turn is already in its new rectangle, so its angle stays as it was.
  EXPECT_EQ(d.objects[9].rotation, 0.2f);
  EXPECT_EQ(std::get<StepObj>(d.objects[8].kind).center, (Point{18, 11}));
}

TEST(Transforms, TurnedPixels) {
  // 3 × 2 image: row 0 = a b c, row 1 = d e f.
  RgbaImage img(3, 2);
  // Red holds y × 3 + x, so a to f are 0 to 5 and one channel identifies a pixel.
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 3; ++x)
      img.set_pixel(x, y, Rgba8{static_cast<std::uint8_t>(y * 3 + x), 0, 0, 255});
  }
  auto px = [](const Document& d, std::uint32_t x, std::uint32_t y) {
    return d.base.image->pixel(x, y).r;
  };
  Document cw = Document::create(img);
  cw.rotate_quarter(true);  // rows become: d a / e b / f c
  // Corners suffice to tell the directions apart: clockwise brings d (3) to the top left,
  // counter-clockwise brings c (2) there.
  EXPECT_EQ(px(cw, 0, 0), 3);
  EXPECT_EQ(px(cw, 1, 0), 0);
  EXPECT_EQ(px(cw, 1, 2), 2);
  Document ccw = Document::create(img);
  ccw.rotate_quarter(false);  // rows become: c f / b e / a d
  EXPECT_EQ(px(ccw, 0, 0), 2);
  EXPECT_EQ(px(ccw, 1, 2), 3);
  Document half = Document::create(img);
  half.rotate_half();
  EXPECT_EQ(px(half, 0, 0), 5);
  EXPECT_EQ(px(half, 2, 1), 0);
  Document fh = Document::create(img);
  // true mirrors left to right, so c (2) comes first; false turns the rows upside down and puts d
  // (3) there.
  fh.flip(true);
  EXPECT_EQ(px(fh, 0, 0), 2);
  EXPECT_EQ(px(fh, 2, 1), 3);
  Document fv = Document::create(img);
  const std::string old = fv.base.asset;
  fv.flip(false);
  EXPECT_EQ(px(fv, 0, 0), 3);
  // New pixels need a new asset name; under the old one, the changed image could not be told from
  // the former.
  EXPECT_NE(fv.base.asset, old);
}

TEST(Transforms, FlipsAndHalfTurn) {
  const Document start = all_kinds();
  for (bool horizontal : {true, false}) {
    Document d = start;
    d.flip(horizontal);
    const auto& img = std::get<ImageObj>(d.objects[5].kind);
    EXPECT_EQ(img.flip_h, horizontal);
    EXPECT_EQ(img.flip_v, !horizontal);
    EXPECT_EQ(d.objects[5].rotation, 0.3f);
    EXPECT_EQ(d.objects[0].rotation, -0.25f);  // a flip negates every rotation
    // A horizontal flip maps x to 40 - x, here 40 - 1 = 39; a vertical one maps y to 30 - y, here
    // 30 - 2 = 28.
    const Point s = std::get<ArrowObj>(d.objects[0].kind).start;
    EXPECT_EQ(s, horizontal ? (Point{39, 2}) : (Point{1, 28}));
    d.flip(horizontal);
    // Compared exactly and not within a tolerance: a second flip has to restore the objects in
    // full, including the image's flip flags and the signs of the angles.
    EXPECT_EQ(d.objects, start.objects);
  }
  Document d = start;
  d.rotate_half();
  // Both coordinates are mirrored: (40 - 1, 30 - 2).
  EXPECT_EQ(std::get<ArrowObj>(d.objects[0].kind).start, (Point{39, 28}));
  EXPECT_FLOAT_EQ(d.objects[1].rotation, 0.5f + kPi);
  d.rotate_half();
  // The two half turns add up to 2π in the angles, while the bounds return to where they were.
  expect_same_objects(start, d, 2 * kPi, "two half turns");
}

TEST(Transforms, TurnedAreasStayCovered) {
  // Turning a blur area by any angle keeps every corner of the turned area inside it.
  ObjectKind k = BlurObj{{0, 0, 40, 10}, AreaShape::rectangle, blur_mode::Gaussian{}, 50, false};
  // The centre of the 40 × 10 area, so the turn spins it in place.
  const Point c{20, 5};
  const float angle = kPi / 4;
  auto turn = [&](Point p) {
    const float dx = p.x - c.x, dy = p.y - c.y;
    return Point{c.x + std::cos(angle) * dx - std::sin(angle) * dy,
                 c.y + std::sin(angle) * dx + std::cos(angle) * dy};
  };
  // The area cannot store the angle, so the mapped rectangle must be the upright box around the
  // turned corners.
  object_kind::map_points(k, turn);
  const Rect r = std::get<BlurObj>(k).rect;
  for (Point corner : {Point{0, 0}, Point{40, 0}, Point{40, 10}, Point{0, 10}}) {
    const Point t = turn(corner);
    // The slack of 1e-4 only covers float rounding in the sine and cosine.
    EXPECT_GE(t.x, r.x - 1e-4f);
    EXPECT_LE(t.x, r.x + r.w + 1e-4f);
    EXPECT_GE(t.y, r.y - 1e-4f);
    EXPECT_LE(t.y, r.y + r.h + 1e-4f);
  }
  // The box is no larger than needed: its width is (40 + 10) × cos 45° = 50 / √2, about 35.36.
  EXPECT_NEAR(r.w, 50 / std::sqrt(2.0f), 1e-3);
}

TEST(Transforms, ReplaceBase) {
  Document d = all_kinds();
  const auto before = std::get<StepObj>(d.objects[8].kind).center;
  const std::string asset = d.base.asset;
  // Cleared first, so that the check below sees only what the replacement marks.
  d.dirty = DirtyClean{};
  d.replace_base_shifted(RgbaImage(50, 50), 5, -2);
  EXPECT_NE(d.base.asset, asset);
  // The objects move with the shift, (11, 12) to (16, 10), and since they may lie anywhere, the
  // whole picture is marked dirty.
  EXPECT_EQ(std::get<StepObj>(d.objects[8].kind).center, (Point{before.x + 5, before.y - 2}));
  EXPECT_TRUE(std::holds_alternative<DirtyAll>(d.dirty));

  d.dirty = DirtyClean{};
  // With no objects left and no shift, only the rectangle passed in has to be marked for
  // repainting.
  d.objects.clear();
  d.replace_base(RgbaImage(50, 50), {3, 4, 5, 6});
  EXPECT_EQ(std::get<PixelRect>(d.dirty), (PixelRect{3, 4, 5, 6}));
}

}  // namespace
}  // namespace vx_core
