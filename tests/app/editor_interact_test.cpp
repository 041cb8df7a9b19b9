// Handles and drag steps of every object kind, on a small document.

#include "app/editor/interact.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "core/geom.hpp"

namespace {

using namespace vx_core;
using namespace vantelorix::interact;
namespace settings = vantelorix::settings;

constexpr float kPi = std::numbers::pi_v<float>;

// Compares field by field within a tolerance, because rotation and scaling leave small float
// errors; the text names the table row in a failure message.
void expect_rect_near(Rect a, Rect b, const std::string& what, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.w, b.w, tol) << what;
  EXPECT_NEAR(a.h, b.h, tol) << what;
}

void expect_point_near(Point a, Point b, const std::string& what, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
}

// Builders, since the records have more fields than a test sets.
template <typename T>
T boxed(Rect r) {
  T t;
  t.rect = r;
  return t;
}
// Without a control point the arrow is straight; with one it is a quadratic curve.
ArrowObj arrow(Point a, Point b, std::optional<Point> control = std::nullopt) {
  ArrowObj o;
  o.start = a;
  o.end = b;
  o.control = control;
  return o;
}
CalloutObj callout(Rect r, std::vector<Point> tails) {
  CalloutObj o;
  o.rect = r;
  o.tails = std::move(tails);
  return o;
}
PenObj pen(std::vector<Point> points) {
  PenObj o;
  o.points = std::move(points);
  return o;
}
HighlighterObj highlighter(HighlighterMode mode, std::vector<Point> points) {
  HighlighterObj o;
  o.mode = mode;
  o.points = std::move(points);
  return o;
}
StepObj step(Point center, float size) {
  StepObj o;
  o.center = center;
  o.size = size;
  return o;
}
// The rotation is in radians.
Object object(ObjectKind kind, float rotation = 0.0f) {
  Object o;
  o.kind = std::move(kind);
  o.rotation = rotation;
  return o;
}

// One object of every kind, in the kinds' order, each with the box (100, 100, 80, 40) where the
// kind has a box (a step: centre (140, 120), size 40).
std::vector<std::pair<const char*, ObjectKind>> every_kind() {
  // Several tests walk this list and their own table of expected values with one index, so a kind
  // that is added or moved here must be added or moved in those tables too.
  const Rect r{100, 100, 80, 40};
  return {
      {"arrow", arrow({100, 100}, {180, 140})},
      {"shape", boxed<ShapeObj>(r)},
      {"text", boxed<TextObj>(r)},
      {"callout", callout(r, {{90, 200}})},
      {"stamp", boxed<StampObj>(r)},
      {"image", boxed<ImageObj>(r)},
      {"pen", pen({{100, 100}, {150, 130}, {180, 140}})},
      {"highlighter", highlighter(HighlighterMode::freehand, {{100, 100}, {180, 140}})},
      {"step", step({140, 120}, 40)},
      {"blur", boxed<BlurObj>(r)},
      {"magnify", boxed<MagnifyObj>(r)},
      {"spotlight", boxed<SpotlightObj>(r)},
      {"simplify", boxed<SimplifyObj>(r)},
  };
}

// A 400 × 300 document together with the crop rectangle and input that a drag step needs. A test
// adds objects, builds the drag state as it would be at the press, and calls step once for each
// pointer position.
struct Fixture {
  // Opaque white pixels over a transparent canvas colour.
  Document doc = Document::create(RgbaImage(400, 300, Rgba8{255, 255, 255, 255}));
  std::optional<Rect> crop;
  // Modifier keys and tool settings are read from here at each step, so a test can press Shift in
  // the middle of a gesture.
  DragInput input;

  // Tests that check the dirty region reset it once more after adding their objects, so that it
  // shows the drag alone.
  Fixture() { doc.dirty = DirtyClean{}; }
  std::uint64_t add(ObjectKind kind, float rotation = 0.0f) {
    return doc.add_object(object(std::move(kind), rotation)).value();
  }
  // Dereferences the lookup without a check, so the id must belong to an object still in the
  // document.
  const Object& get(std::uint64_t id) const { return *doc.find_object(id); }
  // The state is passed by reference because a step may update it, for example the last position
  // of a move or the points of an eraser stroke. Only crop drags are expected to fill the crop
  // rectangle.
  void step(DragState& s, Point p) { drag_edit(doc, s, crop, input, p); }
};

// Handle ids are shared by all kinds: 0 to 7 are the box, 8 is rotation, 9 to 11 belong to arrows
// and callout tails count up from 20. An arrow has no box handles, and the kinds listed with the
// plain box cannot be turned by a handle.
TEST(Handles, EveryKindOffersItsHandles) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> ids;
  };
  const std::vector<std::uint8_t> box = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<std::uint8_t> turnable = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const Case expected[] = {
      {"arrow", {9, 10, 11}}, {"shape", turnable},
      {"text", turnable},     {"callout", {0, 1, 2, 3, 4, 5, 6, 7, 8, 20}},
      {"stamp", turnable},    {"image", turnable},
      {"pen", box},           {"highlighter", box},
      {"step", box},          {"blur", box},
      {"magnify", box},       {"spotlight", box},
      {"simplify", turnable},
  };
  const auto kinds = every_kind();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const auto handles = object_handles(object(kinds[i].second), 2.0f);
    std::vector<std::uint8_t> ids;
    for (const Handle& h : handles) ids.push_back(h.id);
    EXPECT_EQ(ids, expected[i].ids) << kinds[i].first;
    if (std::string(kinds[i].first) == "step") {
      expect_point_near(handles[4].pos, {160, 140}, "step");  // its box is (120, 100, 40, 40)
    } else if (ids.size() >= 8 && ids[0] == 0) {
      // Box handles clockwise from the top-left corner; the rotation handle 26 points (52 px
      // at 2 px a point) above the top edge's middle.
      expect_point_near(handles[0].pos, {100, 100}, kinds[i].first);
      expect_point_near(handles[3].pos, {180, 120}, kinds[i].first);
      expect_point_near(handles[5].pos, {140, 140}, kinds[i].first);
      if (ids.size() > 8) expect_point_near(handles[8].pos, {140, 48}, kinds[i].first);
    }
  }
}

TEST(Handles, TurnedBoxesCurvedArrowsAndManyTails) {
  // A half turn about the centre swaps opposite corners; the rotation handle goes below.
  const auto turned = object_handles(object(boxed<ShapeObj>({0, 0, 40, 20}), kPi), 1.0f);
  // The centre is (20, 10), so the corner (0, 0) lands on (40, 20). The rotation handle starts 26
  // px above the top edge at (20, -26) and lands on (20, 46).
  expect_point_near(turned[0].pos, {40, 20}, "top-left");
  expect_point_near(turned[8].pos, {20, 46}, "rotation");
  // A turned pen keeps an upright box.
  const auto pen_handles = object_handles(object(pen({{0, 0}, {10, 10}}), 1.0f), 1.0f);
  expect_point_near(pen_handles[4].pos, {10, 10}, "pen");

  const auto curved = object_handles(object(arrow({0, 0}, {100, 0}, Point{50, 100})), 1.0f);
  // The handle sits on the curve and not on the control point: halfway along, y is 0.25 × 0 + 0.5
  // × 100 + 0.25 × 0 = 50.
  expect_point_near(curved[2].pos, {50, 50}, "curve middle");

  const auto tails =
      object_handles(object(callout({0, 0, 10, 10}, std::vector<Point>(300, Point{5, 50}))), 1.0f);
  // Eight box handles and the rotation handle come first, then tails with ids 20 to 254, which
  // makes 235. Handle ids are 8 bits wide, so the remaining 65 of the 300 tails get no handle.
  EXPECT_EQ(tails.size(), 9u + 235u);
  EXPECT_EQ(tails.back().id, 254);
}

// The locked object stays in the list of moved ids, which shows that the drag step itself passes
// over it and the caller need not filter the list.
TEST(Drag, MoveShiftsEveryKindButLockedOnes) {
  Fixture f;
  std::vector<std::uint64_t> ids;
  std::vector<Rect> before;
  for (auto& [name, kind] : every_kind()) {
    ids.push_back(f.add(kind));
    before.push_back(object_kind::bounds(f.get(ids.back()).kind));
  }
  f.doc.set_locked(ids[1], true);
  // The fields are the ids, the press point, the last pointer position and whether the move has
  // begun. Press and last start out equal.
  DragState s = drag::MoveObjects{ids, {50, 50}, {50, 50}, false};
  f.step(s, {50.3f, 50.2f});
  EXPECT_FALSE(std::get<drag::MoveObjects>(s).moved);  // within half a pixel of the press
  f.step(s, {60, 55});
  f.step(s, {62, 58});
  EXPECT_TRUE(std::get<drag::MoveObjects>(s).moved);
  const auto kinds = every_kind();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Rect want = before[i];
    // The total shift is the last pointer position less the press, (62 - 50, 58 - 50) = (12, 8).
    // The tiny first step is therefore not lost, and the step through (60, 55) is not counted
    // twice.
    if (i != 1) {
      want.x += 12;
      want.y += 8;
    }
    expect_rect_near(object_kind::bounds(f.get(ids[i]).kind), want, kinds[i].first);
  }
}

TEST(Drag, ShiftLocksMoveToOneAxis) {
  struct Case {
    Point p;
    Point moved_by;
  };
  // The axis with the larger distance wins, whatever its sign: (5, -20) moves by -20 in y only. On
  // a tie, as with (10, 10), the move goes along y.
  const Case cases[] = {{{30, 12}, {30, 0}}, {{5, -20}, {0, -20}}, {{10, 10}, {0, 10}}};
  for (const Case& c : cases) {
    Fixture f;
    f.input.shift = true;
    const auto id = f.add(boxed<ShapeObj>({0, 0, 10, 10}));
    DragState s = drag::MoveObjects{{id}, {0, 0}, {0, 0}, false};
    f.step(s, c.p);
    const Rect r = *object_kind::rect(f.get(id).kind);
    EXPECT_EQ((Point{r.x, r.y}), c.moved_by) << c.p.x << "," << c.p.y;
  }
}

// The dragged corner or edge goes to the pointer itself. Handle 0 starts at (100, 100) and ends at
// (200, 160), although the pointer is only (20, 20) away from the press point.
TEST(Drag, ResizeByEachHandle) {
  struct Case {
    std::uint8_t handle;
    bool shift, alt;
    Rect want;
  };
  // The box (100, 100, 80, 40) with the pointer at (200, 160).
  const Case cases[] = {
      {0, false, false, {200, 160, -20, -20}},  // past the opposite corner: negative
      {1, false, false, {100, 160, 80, -20}},
      {2, false, false, {100, 160, 100, -20}},
      {3, false, false, {100, 100, 100, 40}},
      {4, false, false, {100, 100, 100, 60}},
      {5, false, false, {100, 100, 80, 60}},
      {6, false, false, {200, 100, -20, 60}},
      {7, false, false, {200, 100, -20, 40}},
      {4, true, false, {100, 100, 120, 60}},  // 2:1 kept, the larger pair wins
      {3, true, false, {100, 100, 100, 40}},  // Shift does nothing on an edge handle
      {4, false, true, {80, 80, 120, 80}},    // from the centre (140, 120)
      {4, true, true, {60, 80, 160, 80}},     // from the centre, 2:1
  };
  for (const Case& c : cases) {
    Fixture f;
    f.input.shift = c.shift;
    f.input.alt = c.alt;
    const auto id = f.add(boxed<ShapeObj>({100, 100, 80, 40}));
    // The state carries a copy of the object as it was at the press, and each step computes the
    // new box from that copy. With Shift on the corner the raw size is 100 × 60; at 2:1 the height
    // asks for a width of 120, which is more than 100, so the box becomes 120 × 60. With Alt the
    // pointer is (60, 40) from the centre, which doubles to 120 × 80.
    DragState s = drag::Resize{f.get(id), id, {180, 140}, c.handle};
    f.step(s, {150, 150});  // an earlier step does not accumulate
    f.step(s, {200, 160});
    expect_rect_near(
        *object_kind::rect(f.get(id).kind), c.want,
        "handle " + std::to_string(c.handle) + (c.shift ? " shift" : "") + (c.alt ? " alt" : ""));
    // A drag may leave a negative width or height while the pointer is past the opposite side.
    // Turning it into a positive box is a separate call on the document.
    f.doc.normalize_rect(id);
    const Rect n = *object_kind::rect(f.get(id).kind);
    EXPECT_GE(n.w, 0.0f);
    EXPECT_GE(n.h, 0.0f);
  }
}

TEST(Drag, ResizeOfEveryKindWithTheBottomRightHandle) {
  // From the box (100, 100)-(180, 140) to the pointer at (220, 160).
  struct Case {
    const char* name;
    Rect bounds;
  };
  const Case expected[] = {
      {"arrow", {100, 100, 120, 60}},     {"shape", {100, 100, 120, 60}},
      {"text", {100, 100, 120, 60}},      {"callout", {90, 100, 130, 100}},  // tail stays
      {"stamp", {100, 100, 120, 60}},     {"image", {100, 100, 120, 60}},
      {"pen", {100, 100, 120, 60}},       {"highlighter", {100, 100, 120, 60}},
      {"step", {120, 100, 100, 100}},  // square, the larger side wins
      {"blur", {100, 100, 120, 60}},      {"magnify", {100, 100, 120, 60}},
      {"spotlight", {100, 100, 120, 60}}, {"simplify", {100, 100, 120, 60}},
  };
  const auto kinds = every_kind();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    Fixture f;
    const auto id = f.add(kinds[i].second);
    // Kinds without a stored box are checked through their bounds: the arrow and pen points
    // stretch from 80 × 40 to 120 × 60. The callout's body grows to (220, 160) while its tail
    // stays at (90, 200), so the bounds run from x 90 to 220 and y 100 to 200.
    DragState s = drag::Resize{f.get(id), id, {180, 140}, 4};
    f.step(s, {220, 160});
    expect_rect_near(object_kind::bounds(f.get(id).kind), expected[i].bounds, expected[i].name);
  }
}

TEST(Drag, StepResizeStaysSquareAndAtLeastTenPixels) {
  Fixture f;
  // Its box is (40, 40, 20, 20).
  const auto id = f.add(step({50, 50}, 20));
  DragState s = drag::Resize{f.get(id), id, {60, 60}, 4};
  // The pointer leaves a box of only 2 × 1 px from the fixed corner (40, 40), so the minimum size
  // applies.
  f.step(s, {42, 41});
  EXPECT_FLOAT_EQ(std::get<StepObj>(f.get(id).kind).size, 10.0f);
  // Measured from the size 20 at the press, not from the 10 just reached: the raw box is 30 × 12,
  // the side becomes 30 and the centre 40 + 15 = 55.
  f.step(s, {70, 52});  // square on a corner: the larger side wins
  EXPECT_EQ(std::get<StepObj>(f.get(id).kind).center, (Point{55, 55}));
  EXPECT_FLOAT_EQ(std::get<StepObj>(f.get(id).kind).size, 30.0f);
  // An edge handle moves one side; the size is the larger side of the box.
  const auto other = f.add(step({50, 50}, 20));
  // Dragging the right edge to x = 75 gives a box 35 wide and 20 high. The centre follows in x, 40
  // + 17.5 = 57.5, and keeps its y.
  DragState e = drag::Resize{f.get(other), other, {60, 50}, 3};
  f.step(e, {75, 50});
  EXPECT_EQ(std::get<StepObj>(f.get(other).kind).center, (Point{57.5f, 50}));
  EXPECT_FLOAT_EQ(std::get<StepObj>(f.get(other).kind).size, 35.0f);
}

// A box turns about its own centre, and resizing moves that centre. The step must therefore shift
// the stored box as well, or the corner opposite the handle would drift on screen.
TEST(Drag, ResizeOfATurnedBoxKeepsTheFixedCornerOnScreen) {
  Fixture f;
  const float r = kPi / 2.0f;
  const auto id = f.add(boxed<ShapeObj>({0, 0, 40, 20}), r);
  const Point c{20, 10};
  // The unmoved top-left corner on screen before the resize.
  const Point fixed = geom::rotate_about({0, 0}, c, r);
  // Drag the bottom-right handle to the screen point of an unrotated (60, 30).
  DragState s = drag::Resize{f.get(id), id, geom::rotate_about({40, 20}, c, r), 4};
  f.step(s, geom::rotate_about({60, 30}, c, r));
  const Rect box = *object_kind::rect(f.get(id).kind);
  // Only the size is compared here, since x and y no longer stay at 0 once the centre has been
  // corrected. The position is checked below through the corner on screen.
  expect_rect_near({0, 0, box.w, box.h}, {0, 0, 60, 30}, "size");
  const Point nc{box.x + box.w / 2, box.y + box.h / 2};
  expect_point_near(geom::rotate_about({box.x, box.y}, nc, r), fixed, "fixed corner");
}

TEST(Drag, RotateSnapsToFifteenDegreesWithShift) {
  Fixture f;
  const auto id = f.add(boxed<ShapeObj>({0, 0, 40, 20}), 0.1f);
  // The fields are the id, the centre, the pointer's angle at the press and the object's rotation
  // at the press. An angle of -π/2 means the pointer was straight above the centre.
  DragState s = drag::Rotate{id, {20, 10}, -kPi / 2.0f, 0.1f};
  f.step(s, {30, 10});  // a quarter turn on from the press
  EXPECT_NEAR(f.get(id).rotation, 0.1f + kPi / 2.0f, 1e-5f);
  f.input.shift = true;
  // The pointer's angle is atan2(1.5, 10) = 0.1489; less the press angle and plus the starting 0.1
  // that gives 1.8197. Snapping applies to the resulting rotation, not to the angle turned, so the
  // odd starting 0.1 disappears.
  f.step(s, {30, 11.5f});  // 1.8197 rad, nearest to 7 × 15 degrees
  EXPECT_FLOAT_EQ(f.get(id).rotation, 7.0f * (kPi / 12.0f));
}

TEST(Drag, ArrowEndsAndMiddle) {
  Fixture f;
  const auto id = f.add(arrow({0, 0}, {100, 0}));
  // Reads the arrow from the document again on each call, as a copy. From here on it hides the
  // builder of the same name.
  const auto arrow = [&] { return std::get<ArrowObj>(f.get(id).kind); };
  DragState mid = drag::ArrowControl{id};
  f.step(mid, {50, 1.5f});  // within 2 px of the chord's midpoint: stays straight
  EXPECT_FALSE(arrow().control);
  // The pointer marks a point on the curve, not the control point. The control lies twice as far
  // from the chord's midpoint (50, 0), which puts it at (50, 80).
  f.step(mid, {50, 40});
  ASSERT_TRUE(arrow().control);
  expect_point_near(*arrow().control, {50, 80}, "control");
  // Moving an end keeps the curve through its old middle.
  DragState end = drag::ArrowEnd{id, 1};
  // To pass through (50, 40) with the new end, the control has to move: 0.25 × 0 + 0.5 × 50 + 0.25
  // × 60 = 40, so its y drops from 80 to 50.
  f.step(end, {100, 60});
  const ArrowObj a = arrow();
  EXPECT_EQ(a.end, (Point{100, 60}));
  ASSERT_TRUE(a.control);
  // The point of a quadratic curve at its halfway parameter.
  const Point through{0.25f * a.start.x + 0.5f * a.control->x + 0.25f * a.end.x,
                      0.25f * a.start.y + 0.5f * a.control->y + 0.25f * a.end.y};
  expect_point_near(through, {50, 40}, "through");
  // Shift snaps the start's direction from the end to 45 degrees, keeping the length.
  f.input.shift = true;
  DragState start = drag::ArrowEnd{id, 0};
  // Seen from the end (100, 60) the start is at (-100, -2), nearest to straight left. Its length
  // is a little over 100, so the snapped x falls just below 0.
  f.step(start, {0, 58});
  expect_point_near(arrow().start, {100 - std::hypot(100.0f, 2.0f), 60}, "snapped");
}

TEST(Drag, CalloutTailAndKindMismatchesChangeNothing) {
  Fixture f;
  const auto tailed = f.add(callout({0, 0, 50, 50}, {{0, 80}}));
  const auto shape = f.add(boxed<ShapeObj>({0, 0, 10, 10}));
  DragState tail = drag::CalloutTail{tailed, 0};
  f.step(tail, {70, 90});
  EXPECT_EQ(std::get<CalloutObj>(f.get(tailed).kind).tails[0], (Point{70, 90}));

  const Document before = f.doc;
  f.doc.dirty = DirtyClean{};
  // These cover a tail index past the last tail, drags aimed at an object of another kind, and an
  // id that is not in the document. A step has to check all three before it touches anything,
  // including the revision and the dirty region.
  std::vector<DragState> wrong = {drag::CalloutTail{tailed, 1},
                                  drag::CalloutTail{shape, 0},
                                  drag::ArrowEnd{shape, 0},
                                  drag::ArrowControl{shape},
                                  drag::Freehand{shape, {}, Tool::pen},
                                  drag::Create{999, {}, Tool::shape}};
  for (DragState& s : wrong) f.step(s, {33, 33});
  EXPECT_EQ(f.doc.objects, before.objects);
  EXPECT_EQ(f.doc.revision, before.revision);
  EXPECT_EQ(f.doc.dirty, DirtyRegion{DirtyClean{}});
}

TEST(Drag, CreateDrawsEveryKindLive) {
  struct Case {
    const char* name;
    Tool tool;
    bool shift, alt;
    Rect bounds;
  };
  // Pressed at (100, 100), dragged to (160, 130).
  const Case cases[] = {
      {"arrow", Tool::arrow, false, false, {100, 100, 60, 30}},
      {"shape", Tool::shape, false, false, {100, 100, 60, 30}},
      {"shape", Tool::shape, true, false, {100, 100, 60, 60}},
      {"shape", Tool::shape, false, true, {40, 70, 120, 60}},
      {"text", Tool::text, false, false, {100, 100, 60, 30}},
      // The tail below the box: (100 - 9, 130 + 27).
      {"callout", Tool::callout, false, false, {91, 100, 69, 57}},
      // Centred on the press point, height the distance 67.08, aspect 2.
      {"stamp", Tool::stamp, false, false, {32.918f, 66.459f, 134.164f, 67.082f}},
      {"image", Tool::pointer, false, false, {100, 100, 60, 30}},
      {"pen", Tool::pen, false, false, {100, 100, 60, 30}},
      {"highlighter", Tool::highlighter, false, false, {100, 100, 60, 30}},
      {"step", Tool::step, false, false, {100, 100, 60, 60}},
      {"blur", Tool::blur, false, false, {100, 100, 60, 30}},
      {"magnify", Tool::magnify, false, false, {100, 100, 60, 30}},
      {"spotlight", Tool::spotlight, false, false, {100, 100, 60, 30}},
      {"simplify", Tool::simplify, false, false, {100, 100, 60, 30}},
  };
  const auto kinds = every_kind();
  for (const Case& c : cases) {
    Fixture f;
    f.input.shift = c.shift;
    f.input.alt = c.alt;
    ObjectKind kind;
    for (const auto& [name, k] : kinds) {
      // Rows are matched by name and not by index, because the shape appears three times in the
      // table.
      if (std::string(name) == c.name) kind = k;
    }
    // Drawing starts from a point-sized object at the press point.
    std::visit(
        [](auto& o) {
          using T = std::decay_t<decltype(o)>;
          // The kinds share no common geometry, so the starting point is written into whichever
          // fields the kind has.
          if constexpr (std::is_same_v<T, ArrowObj>) {
            o.start = o.end = {100, 100};
          } else if constexpr (std::is_same_v<T, PenObj>) {
            o.points = {{100, 100}, {101, 101}};
          } else if constexpr (std::is_same_v<T, HighlighterObj>) {
            o.points = {{100, 100}};
          } else if constexpr (std::is_same_v<T, StepObj>) {
            o.center = {100, 100};
          } else if constexpr (std::is_same_v<T, StampObj>) {
            // A stamp needs a real starting box, since its aspect of 20:10 is kept while drawing;
            // the box is centred on the press point.
            o.rect = {90, 95, 20, 10};
          } else {
            o.rect = {100, 100, 0, 0};
          }
        },
        kind);
    const auto id = f.add(kind);
    // The first step is about 2.8 px from the press, below the stamp's threshold. At (160, 130)
    // the distance is 67.08, so the stamp is 134.16 wide and its left edge is at 100 - 67.08 =
    // 32.92.
    DragState s = drag::Create{id, {100, 100}, c.tool};
    f.step(s, {102, 102});  // a stamp waits for more than 4 px
    f.step(s, {160, 130});
    expect_rect_near(object_kind::bounds(f.get(id).kind), c.bounds, c.name);
  }
}

TEST(Drag, FreehandSkipsPointsWithinOnePixel) {
  Fixture f;
  const auto id = f.add(PenObj());
  DragState s = drag::Freehand{id, {10, 10}, Tool::pen};
  // Distance is measured from the last point kept. The stroke is empty, so (10, 10) is kept;
  // (10.5, 10.5) is 0.71 away and dropped; (11.5, 10) is 1.5 away and kept; (12, 10) is then only
  // 0.5 from it.
  for (const Point p : {Point{10, 10}, Point{10.5f, 10.5f}, Point{11.5f, 10}, Point{12, 10}}) {
    f.step(s, p);
  }
  EXPECT_EQ(std::get<PenObj>(f.get(id).kind).points, (std::vector<Point>{{10, 10}, {11.5f, 10}}));
}

TEST(Drag, DirtyRegionJoinsBeforeAndAfterAndSpotlightsMarkAll) {
  Fixture f;
  const auto shape = f.add(boxed<ShapeObj>({100, 100, 20, 20}));
  f.doc.dirty = DirtyClean{};
  // Taken before the step because get returns the live object. Both places need repainting: the
  // old one to remove the shape and the new one to show it.
  const Rect before = f.get(shape).visual_bounds();
  DragState s = drag::MoveObjects{{shape}, {0, 0}, {0, 0}, false};
  f.step(s, {30, 0});
  const Rect after = f.get(shape).visual_bounds();
  EXPECT_EQ(f.doc.dirty, DirtyRegion{geom::to_pixel_rect(geom::join(before, after))});

  const auto spot2 = f.add(boxed<SpotlightObj>({10, 10, 20, 20}));
  f.doc.dirty = DirtyClean{};
  DragState m = drag::MoveObjects{{spot2}, {0, 0}, {0, 0}, false};
  f.step(m, {5, 5});
  EXPECT_EQ(f.doc.dirty, DirtyRegion{DirtyAll{}});
}

TEST(Drag, UndoTheWholeGestureInOneStep) {
  Fixture f;
  const auto id = f.add(boxed<ShapeObj>({10, 10, 20, 20}));
  const auto original = f.doc.objects;
  f.doc.push_undo("Move");  // pushed on press
  DragState s = drag::MoveObjects{{id}, {0, 0}, {0, 0}, false};
  // The steps push no undo entries of their own, so the single entry made beforehand covers all
  // ten. The last step ends at (30, 10), which takes the box from (10, 10) to (40, 20).
  for (int i = 1; i <= 10; ++i) f.step(s, {float(i * 3), float(i)});
  EXPECT_EQ(f.doc.undo_steps.size(), 1u);
  ASSERT_TRUE(f.doc.undo());
  EXPECT_EQ(f.doc.objects, original);
  ASSERT_TRUE(f.doc.redo());
  expect_rect_near(*object_kind::rect(f.get(id).kind), {40, 20, 20, 20}, "redone");
}

TEST(Drag, EraseOnlyAfterMoreThanOnePixel) {
  Fixture f;
  f.input.tool_settings.eraser_width = 6;
  DragState s = drag::Erase{{{50, 50}}};
  const ImageRef base = f.doc.base;
  f.step(s, {50.6f, 50.6f});
  // Both short steps are measured from (50, 50), at about 0.85 and 0.95 px. Skipped steps do not
  // add up, so the base image must still be the very same one.
  f.step(s, {50.9f, 50.3f});
  EXPECT_EQ(f.doc.base, base);
  EXPECT_EQ(std::get<drag::Erase>(s).points.size(), 1u);
  f.step(s, {52, 50});
  EXPECT_FALSE(f.doc.base == base);
  EXPECT_EQ(std::get<drag::Erase>(s).points.size(), 2u);
  // Pixel (51, 50) lies between the two recorded points, so the stroke is erased along its length
  // and not only at its ends.
  EXPECT_EQ(f.doc.base.image->pixel(51, 50).a, 0);
}

TEST(Drag, SelectionMarqueeAndTextGesturesOnlyTrackThePointer) {
  Fixture f;
  std::vector<DragState> states = {drag::Marquee{{1, 1}, {1, 1}}, drag::CutOut{{1, 1}, {1, 1}},
                                   drag::GrabText{{1, 1}, {1, 1}}, drag::SelectionShape{{{1, 1}}}};
  const auto revision = f.doc.revision;
  for (DragState& s : states) {
    f.step(s, {1.2f, 1.1f});
    f.step(s, {40, 30});
  }
  EXPECT_EQ(std::get<drag::Marquee>(states[0]).current, (Point{40, 30}));
  EXPECT_EQ(std::get<drag::GrabText>(states[2]).current, (Point{40, 30}));
  // The starting point and both steps, including the one only 0.22 px away. The revision check
  // below shows that these gestures leave the document alone until something else finishes them.
  EXPECT_EQ(std::get<drag::SelectionShape>(states[3]).points.size(), 3u);  // no distance rule
  EXPECT_EQ(f.doc.revision, revision);
}

// New rectangles round position and size separately: from 10.4 to 110.2 gives x 10 and width 99.8,
// rounded to 100. With an aspect the width sets the height, 160 × 9 / 16 = 90, and the press
// corner stays fixed even when dragging upwards. An aspect of zero sides acts as 1:1.
TEST(Drag, CropRectangle) {
  struct Case {
    const char* name;
    // Holds the press point, the rectangle at the press, whether there was one to edit, and the
    // handle. When the flag is false a new rectangle is drawn from the press point.
    drag::Crop crop;
    std::optional<settings::SizePair> aspect;
    Point p;
    Rect want;
  };
  // The image is 400 × 300.
  const Case cases[] = {
      {"new", {{10.4f, 20.6f}, {}, false, kCropMove}, {}, {110.2f, 80.4f}, {10, 21, 100, 60}},
      {"new 16:9", {{10, 10}, {}, false, kCropMove}, {{16, 9}}, {170, 300}, {10, 10, 160, 90}},
      {"new 16:9 upwards",
       {{200, 200}, {}, false, kCropMove},
       {{16, 9}},
       {40, 0},
       {40, 110, 160, 90}},
      {"ratio with zero sides",
       {{10, 10}, {}, false, kCropMove},
       {{0, 0}},
       {50, 20},
       {10, 10, 40, 40}},
      {"clipped", {{-50, -50}, {}, false, kCropMove}, {}, {100, 100}, {0, 0, 100, 100}},
      {"outside stays", {{500, 500}, {}, false, kCropMove}, {}, {600, 550}, {500, 500, 100, 50}},
      {"tiny", {{10, 10}, {}, false, kCropMove}, {}, {10.2f, 10.1f}, {10, 10, 1, 1}},
      {"move clamps",
       {{50, 50}, {100, 100, 100, 100}, true, kCropMove},
       {},
       {500, -90},
       {300, 0, 100, 100}},
      {"right edge",
       {{200, 150}, {100, 100, 100, 100}, true, 3},
       {},
       {450, 10},
       {100, 100, 300, 100}},
      {"left past right",
       {{100, 150}, {100, 100, 100, 100}, true, 7},
       {},
       {250, 10},
       {200, 100, 50, 100}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.input.tool_settings.crop_aspect = c.aspect;
    // The fixture's own crop is still empty here, so an edited rectangle comes from the state. In
    // the moving case the offset is (450, -140): x stops at 400 - 100 = 300 and y at 0, and the
    // size is kept. Pulling the left edge to 250, past the right edge at 200, gives a positive box
    // from 200 to 250, unlike an object resize.
    DragState s = c.crop;
    f.step(s, c.p);
    ASSERT_TRUE(f.crop) << c.name;
    expect_rect_near(*f.crop, c.want, c.name);
  }
}

}  // namespace
