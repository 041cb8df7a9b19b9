// The whole-image and arrangement commands of an editor tab, and the zoom ladder.

#include "app/actions/transform.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions/action.hpp"
#include "support/app_fakes.hpp"

namespace {

using namespace vx_core;
namespace transform = vantelorix::transform;
using vantelorix::AlignKind;
using vantelorix::editor::EditorTab;

// A blur area draws 2 px beyond its rectangle on every side.
Object area(float x, float y, float w, float h, bool locked = false) {
  BlurObj b;
  b.rect = {x, y, w, h};
  Object o;
  o.kind = b;
  o.locked = locked;
  return o;
}

// The new document numbers objects from 1 in the order they are added, and the tests below name
// them by those ids. Adding them leaves no undo step, so any step found later comes from the
// command under test.
EditorTab tab_with(std::vector<Object> objects, std::uint32_t w = 200, std::uint32_t h = 100) {
  EditorTab tab = EditorTab::create(Document::create(RgbaImage(w, h, {10, 20, 30, 255})));
  for (Object& o : objects) EXPECT_TRUE(tab.document.add_object(std::move(o)));
  return tab;
}

// Ids come out bottom first, as the document stores its objects, so the last id is the topmost
// object.
std::vector<std::uint64_t> order(const EditorTab& tab) {
  std::vector<std::uint64_t> ids;
  for (const Object& o : tab.document.objects) ids.push_back(o.id);
  return ids;
}

// With no steps recorded the answer is an empty string, because back() on an empty vector is
// undefined.
std::string last_label(const EditorTab& tab) {
  return tab.document.undo_steps.empty() ? std::string() : tab.document.undo_steps.back().label;
}

// Gives the bare rectangle without the 2 px margin. The lookup is dereferenced unchecked, so the
// id must belong to an object still in the document.
Rect rect_of(const EditorTab& tab, std::uint64_t id) {
  return object_kind::bounds(tab.document.find_object(id)->kind);
}

// A zoom between two rungs moves to the next rung in the asked direction, as 0.9 goes up to 1 and
// 1.2 down to 1. The ends hold at 0.02 and 32. A value a hair off a rung counts as standing on it:
// 0.9995 steps up to 1.25, not to 1.
TEST(ZoomLadder, StepsUpAndDown) {
  struct Case {
    float from;
    bool up;
    float expected;
  };
  const Case cases[] = {
      {1.0f, true, 1.25f},    {0.9f, true, 1.0f},    {16.0f, true, 32.0f},   {32.0f, true, 32.0f},
      {0.02f, true, 0.05f},   {0.33f, true, 0.5f},   {1.0f, false, 0.75f},   {0.05f, false, 0.02f},
      {0.02f, false, 0.02f},  {32.0f, false, 16.0f}, {1.2f, false, 1.0f},    {0.1f, false, 0.05f},
      {0.6705f, false, 0.5f}, {20.0f, false, 16.0f}, {0.9995f, true, 1.25f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transform::zoom_step(c.from, c.up), c.expected) << c.from << (c.up ? " up" : " down");
  }
}

// Ids 1..4 are added bottom first; each case selects some and restacks.
TEST(Arrange, RestacksTheSelectedObjects) {
  struct Case {
    transform::Arrange kind;
    std::vector<std::uint64_t> selected;
    std::vector<std::uint64_t> expected;
    const char* label;
  };
  // Neighbours that are both selected move as a block: {1, 2} forward passes 3 and gives 3, 1, 2,
  // 4. Separate ones each pass one object, so {1, 3} gives 2, 1, 4, 3. To front and to back keep
  // the stacking order and ignore the order of selection, which is why {3, 1} ends as 1, 3 on top.
  // Object 4 is already topmost, yet its case still returns true and records a step.
  const Case cases[] = {
      {transform::Arrange::forward, {1, 2}, {3, 1, 2, 4}, "Bring Forward"},
      {transform::Arrange::backward, {2, 3}, {2, 3, 1, 4}, "Send Backward"},
      {transform::Arrange::forward, {4}, {1, 2, 3, 4}, "Bring Forward"},
      {transform::Arrange::forward, {1, 3}, {2, 1, 4, 3}, "Bring Forward"},
      {transform::Arrange::to_front, {3, 1}, {2, 4, 1, 3}, "Bring to Front"},
      {transform::Arrange::to_back, {4, 2}, {2, 4, 1, 3}, "Send to Back"},
  };
  for (const Case& c : cases) {
    // A fresh tab for each case restarts the ids at 1 and the order at 1, 2, 3, 4.
    EditorTab tab =
        tab_with({area(0, 0, 5, 5), area(0, 0, 5, 5), area(0, 0, 5, 5), area(0, 0, 5, 5)});
    tab.selected = c.selected;
    EXPECT_TRUE(transform::arrange(tab, c.kind));
    EXPECT_EQ(order(tab), c.expected) << c.label;
    EXPECT_EQ(last_label(tab), c.label);
  }
  // Nothing is selected here, which is refused without a step, unlike a selection that merely has
  // nowhere to go.
  EditorTab tab = tab_with({area(0, 0, 5, 5)});
  EXPECT_FALSE(transform::arrange(tab, transform::Arrange::to_front));
  EXPECT_TRUE(tab.document.undo_steps.empty());
}

// A locked object is no wall: the selected one below it moves past it.
TEST(Arrange, BringForwardPassesALockedObject) {
  // Object 2 is the locked one. The first step takes object 1 past it and the second takes it past
  // object 3, one place each time.
  EditorTab tab = tab_with({area(0, 0, 5, 5), area(0, 0, 5, 5, true), area(0, 0, 5, 5)});
  tab.selected = {1};
  transform::arrange(tab, transform::Arrange::forward);
  EXPECT_EQ(order(tab), (std::vector<std::uint64_t>{2, 1, 3}));
  transform::arrange(tab, transform::Arrange::forward);
  EXPECT_EQ(order(tab), (std::vector<std::uint64_t>{2, 3, 1}));
}

TEST(Align, LinesUpByVisualBounds) {
  struct Case {
    AlignKind kind;
    std::vector<Rect> expected;  // the rectangles of objects 1, 2, 3 afterwards
  };
  // Visual bounds: (8, 8, 14, 14), (38, 28, 24, 24), (23, 48, 4, 4); union (8, 8, 54, 44).
  const Case cases[] = {
      {AlignKind::left, {{10, 10, 10, 10}, {10, 30, 20, 20}, {10, 50, 0, 0}}},
      {AlignKind::right, {{50, 10, 10, 10}, {40, 30, 20, 20}, {60, 50, 0, 0}}},
      {AlignKind::center, {{30, 10, 10, 10}, {25, 30, 20, 20}, {35, 50, 0, 0}}},
      {AlignKind::top, {{10, 10, 10, 10}, {40, 10, 20, 20}, {25, 10, 0, 0}}},
      {AlignKind::bottom, {{10, 40, 10, 10}, {40, 30, 20, 20}, {25, 50, 0, 0}}},
      {AlignKind::middle, {{10, 25, 10, 10}, {40, 20, 20, 20}, {25, 30, 0, 0}}},
  };
  for (const Case& c : cases) {
    EditorTab tab = tab_with({area(10, 10, 10, 10), area(40, 30, 20, 20), area(25, 50, 0, 0)});
    // The selection order differs from the document order on purpose. The target is the edge or
    // centre of the union, not the first selected object: aligning left gives x = 10, while object
    // 3 started at 25.
    tab.selected = {3, 1, 2};
    ASSERT_TRUE(transform::align_selected(tab, c.kind));
    EXPECT_EQ(last_label(tab), "Align");
    // Each expected value is the union's edge moved in by the 2 px margin, or its centre less half
    // the size. For right, the union ends at 8 + 54 = 62, so rectangles end at 60 and the 20 wide
    // one starts at 40. For center, the middle is 8 + 27 = 35, so that one starts at 25.
    for (std::uint64_t id = 1; id <= 3; ++id)
      EXPECT_EQ(rect_of(tab, id), c.expected[id - 1]) << static_cast<int>(c.kind) << " " << id;
  }
}

// Distribution sorts by centre, keeps the outer two and spaces the rest evenly.
TEST(Align, DistributesThreeAndFiveObjects) {
  struct Case {
    AlignKind kind;
    std::vector<float> centres;   // of objects 1.. in document order
    std::vector<float> expected;  // afterwards
  };
  // In the second case the sorted centres are 0, 10, 40, 90, 100. The outer two stay and the gap
  // becomes 100 / 4 = 25, so 10 moves to 25, 40 to 50 and 90 to 75. The last case spans 190 in
  // steps of 47.5 from -100, which takes -40 to -52.5 and 0 to 42.5.
  const Case cases[] = {
      {AlignKind::distribute_horizontally, {0, 100, 10}, {0, 100, 50}},
      {AlignKind::distribute_horizontally, {40, 0, 100, 10, 90}, {50, 0, 100, 25, 75}},
      {AlignKind::distribute_vertically, {30, 10, 70}, {40, 10, 70}},
      {AlignKind::distribute_vertically, {0, 7, 3, 12, 20}, {0, 10, 5, 15, 20}},
      // Left of the origin the order still runs from the smallest centre.
      {AlignKind::distribute_horizontally, {-40, 0, -100, -10, 90}, {-52.5, 42.5, -100, -5, 90}},
  };
  for (const Case& c : cases) {
    const bool horizontal = c.kind == AlignKind::distribute_horizontally;
    std::vector<Object> objects;
    for (const float centre : c.centres) {
      // A box 4 wide that starts 2 before the wanted centre has its middle exactly there; the
      // other axis starts at 0.
      objects.push_back(horizontal ? area(centre - 2, 0, 4, 4) : area(0, centre - 2, 4, 4));
    }
    EditorTab tab = tab_with(objects);
    for (std::uint64_t id = 1; id <= c.centres.size(); ++id) tab.selected.push_back(id);
    ASSERT_TRUE(transform::align_selected(tab, c.kind));
    for (std::uint64_t id = 1; id <= c.centres.size(); ++id) {
      const Rect r = rect_of(tab, id);
      EXPECT_FLOAT_EQ(horizontal ? r.x + r.w / 2 : r.y + r.h / 2, c.expected[id - 1])
          << c.centres.size() << " objects, object " << id;
      // Distribution moves objects along its own axis only, so the other coordinate must still be
      // exactly 0.
      EXPECT_EQ(horizontal ? r.y : r.x, 0.0f);
    }
  }
}

TEST(Align, NeedsTwoObjectsAndTwoStillRecord) {
  EditorTab one = tab_with({area(10, 10, 5, 5), area(50, 50, 5, 5)});
  one.selected = {2};
  EXPECT_FALSE(transform::align_selected(one, AlignKind::left));
  EXPECT_TRUE(one.document.undo_steps.empty());

  // Two objects are both outer ones, so distributing moves neither, but the command still succeeds
  // and records its step.
  EditorTab two = tab_with({area(10, 10, 5, 5), area(50, 50, 5, 5)});
  two.selected = {1, 2};
  EXPECT_TRUE(transform::align_selected(two, AlignKind::distribute_horizontally));
  EXPECT_EQ(last_label(two), "Align");
  EXPECT_EQ(rect_of(two, 1), (Rect{10, 10, 5, 5}));
  EXPECT_EQ(rect_of(two, 2), (Rect{50, 50, 5, 5}));
}

// Turns and flips record their step and leave the tab with a fit pending and nothing pointing
// into the old image; Expand Canvas records its step even when nothing sticks out.
TEST(Geometry, RecordsAndResetsTheTab) {
  struct Case {
    transform::Geometry geometry;
    const char* label;
    std::uint32_t width;
  };
  // The base is 200 × 100, so a quarter turn swaps the sides and leaves a width of 100, while a
  // half turn or a flip keeps 200.
  const Case cases[] = {
      {transform::Geometry::rotate_clockwise, "Rotate", 100},
      {transform::Geometry::rotate_counterclockwise, "Rotate", 100},
      {transform::Geometry::rotate_180, "Rotate", 200},
      {transform::Geometry::flip_horizontal, "Flip", 200},
      {transform::Geometry::flip_vertical, "Flip", 200},
  };
  for (const Case& c : cases) {
    EditorTab tab = tab_with({area(0, 0, 10, 10)});
    // Cleared first, so that the pending fit checked below can only come from the command.
    tab.view.fit_pending = false;
    // This selection is made for a 200 × 100 image, a shape the picture no longer has after a
    // quarter turn.
    tab.pixel_selection = Selection::all(200, 100);
    tab.crop_rect = Rect{1, 1, 5, 5};
    transform::apply_geometry(tab, c.geometry);
    EXPECT_EQ(last_label(tab), c.label);
    EXPECT_EQ(tab.document.base.width(), c.width);
    EXPECT_TRUE(tab.view.fit_pending);
    EXPECT_FALSE(tab.pixel_selection);
    EXPECT_FALSE(tab.crop_rect);
  }
  EditorTab inside = tab_with({area(20, 20, 10, 10)});
  transform::expand_canvas(inside, Color::rgba(0, 0, 0, 0));
  EXPECT_EQ(last_label(inside), "Expand Canvas");
  EXPECT_EQ(inside.document.base.width(), 200u);
  // The rectangle runs to x = 220, past the right edge at 200, so the canvas has to grow.
  EditorTab outside = tab_with({area(190, 20, 30, 10)});
  transform::expand_canvas(outside, Color::rgba(0, 0, 0, 0));
  EXPECT_GT(outside.document.base.width(), 200u);
}

// Where a turn or flip through the dispatcher puts the pixels and the objects: on a 200 × 100
// image the top-left pixel is red and its right neighbour green, and an arrow runs from the
// centre of the one to the centre of the other. Each command must carry both pixels and the
// arrow's ends to the same new places, which tell every turn and flip apart.
TEST(Geometry, PixelsAndObjectsLandInTheTurnedCorner) {
  struct Case {
    const char* name;
    vantelorix::Action (*action)();
    std::uint32_t width, height;
    std::uint32_t red_x, red_y, green_x, green_y;
  };
  namespace action = vantelorix::action;
  // Turning right sends pixel (x, y) to (99 - y, x), so red goes to (99, 0) and green to (99, 1).
  // Turning left sends it to (y, 199 - x), giving (0, 199) and (0, 198).
  const Case cases[] = {
      {"rotate right", [] -> vantelorix::Action { return action::Rotate{true}; }, 100, 200, 99, 0,
       99, 1},
      {"rotate left", [] -> vantelorix::Action { return action::Rotate{false}; }, 100, 200, 0, 199,
       0, 198},
      {"rotate 180", [] -> vantelorix::Action { return action::Rotate180{}; }, 200, 100, 199, 99,
       198, 99},
      {"flip horizontal", [] -> vantelorix::Action { return action::FlipHorizontal{}; }, 200, 100,
       199, 0, 198, 0},
      {"flip vertical", [] -> vantelorix::Action { return action::FlipVertical{}; }, 200, 100, 0,
       99, 1, 99},
  };
  const Rgba8 red{255, 0, 0, 255}, green{0, 255, 0, 255}, grey{10, 20, 30, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vx_test::AppHarness h({}, {}, false);
    RgbaImage image(200, 100, grey);
    image.set_pixel(0, 0, red);
    image.set_pixel(1, 0, green);
    Document doc = Document::create(std::move(image));
    ArrowObj arrow;
    // Object coordinates are continuous and a pixel's centre lies half a unit in, so pixel (0, 0)
    // is centred on (0.5, 0.5).
    arrow.start = {0.5f, 0.5f};
    arrow.end = {1.5f, 0.5f};
    Object o;
    o.kind = arrow;
    ASSERT_TRUE(doc.add_object(std::move(o)));
    h.app().add_tab(std::make_unique<EditorTab>(EditorTab::create(std::move(doc))));
    h.app().handle_action(c.action());
    const EditorTab& tab = *vantelorix::as_editor(h.app().tabs[h.app().active_tab]);
    const RgbaImage& turned = *tab.document.base.image;
    ASSERT_EQ(turned.width(), c.width);
    ASSERT_EQ(turned.height(), c.height);
    EXPECT_EQ(turned.pixel(c.red_x, c.red_y), red);
    EXPECT_EQ(turned.pixel(c.green_x, c.green_y), green);
    // Exactly two pixels may differ from the grey. Blended or duplicated pixels would raise the
    // count even if both expected places were right.
    std::uint32_t coloured = 0;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x) coloured += turned.pixel(x, y) != grey;
    EXPECT_EQ(coloured, 2u);
    const ArrowObj& moved = std::get<ArrowObj>(tab.document.objects.at(0).kind);
    // Objects mirror about the full side length and pixels about the last index: a horizontal flip
    // takes x = 0.5 to 200 - 0.5 = 199.5, the centre of pixel 199.
    EXPECT_EQ(moved.start, (Point{c.red_x + 0.5f, c.red_y + 0.5f}));
    EXPECT_EQ(moved.end, (Point{c.green_x + 0.5f, c.green_y + 0.5f}));
  }
}

TEST(CropToSelection, WidensObjectBoundsToWholePixels) {
  // Visual bounds (10.4, 20.6, 5.2, 5.2).
  EditorTab tab = tab_with({area(12.4f, 22.6f, 1.2f, 1.2f), area(100, 50, 10, 10)});
  tab.selected = {1};
  tab.crop_rect = Rect{0, 0, 3, 3};
  ASSERT_TRUE(transform::crop_to_selection(tab));
  EXPECT_EQ(last_label(tab), "Crop to Selection");
  // The bounds run from 10.4 to 15.6 across and 20.6 to 25.8 down. Rounded outward they become 10
  // to 16 and 20 to 26, 6 pixels each way. Object 2 is not selected and does not widen them.
  EXPECT_EQ(tab.document.base.width(), 6u);
  EXPECT_EQ(tab.document.base.height(), 6u);
  EXPECT_FALSE(tab.crop_rect);
  EXPECT_TRUE(tab.view.fit_pending);
}

TEST(CropToSelection, PixelSelectionWinsAndNothingSelectedDoesNothing) {
  EditorTab tab = tab_with({area(0, 0, 150, 90)});
  tab.selected = {1};
  // Both kinds of selection are present; the 30 × 40 result shows that the pixels decide, since
  // the object alone would give a far larger crop.
  tab.pixel_selection = Selection::from_rect(200, 100, {5, 6, 30, 40});
  ASSERT_TRUE(transform::crop_to_selection(tab));
  EXPECT_EQ(tab.document.base.width(), 30u);
  EXPECT_EQ(tab.document.base.height(), 40u);
  EXPECT_FALSE(tab.pixel_selection);

  EditorTab none = tab_with({area(0, 0, 10, 10)});
  EXPECT_FALSE(transform::crop_to_selection(none));
  EXPECT_TRUE(none.document.undo_steps.empty());
}

TEST(Trim, NothingToTrimLeavesTheHistory) {
  // The red value wraps at 256, but both factors are odd, so the eight pixels of any row or column
  // all differ and no edge is a plain border.
  RgbaImage noisy(8, 8);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x)
      noisy.set_pixel(x, y, {static_cast<std::uint8_t>(x * 37 + y * 91), 0, 0, 255});
  EditorTab tab = EditorTab::create(Document::create(noisy));
  tab.view.fit_pending = false;
  EXPECT_FALSE(transform::trim(tab));
  EXPECT_TRUE(tab.document.undo_steps.empty());
  EXPECT_FALSE(tab.view.fit_pending);

  // A single black pixel on white leaves a plain border on all four sides, so trimming cuts the
  // picture down to that one pixel.
  RgbaImage framed(20, 20, {255, 255, 255, 255});
  framed.set_pixel(10, 10, {0, 0, 0, 255});
  EditorTab bordered = EditorTab::create(Document::create(framed));
  EXPECT_TRUE(transform::trim(bordered));
  EXPECT_EQ(last_label(bordered), "Trim");
  EXPECT_EQ(bordered.document.base.width(), 1u);
}

TEST(Flatten, SelectedOnlyOrEverything) {
  EditorTab some = tab_with({area(0, 0, 10, 10), area(20, 20, 10, 10), area(40, 40, 5, 5)});
  some.selected = {2};
  // With the flag false and a selection, only the selected objects leave the list. Their ids no
  // longer exist afterwards, so the selection must be emptied too.
  transform::flatten(some, false);
  EXPECT_EQ(order(some), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_TRUE(some.selected.empty());
  EXPECT_EQ(last_label(some), "Flatten");

  EditorTab none = tab_with({area(0, 0, 10, 10), area(20, 20, 10, 10)});
  // With nothing selected the same call takes every object, but the step keeps the plain label.
  transform::flatten(none, false);
  EXPECT_TRUE(none.document.objects.empty());
  EXPECT_EQ(last_label(none), "Flatten");

  EditorTab all = tab_with({area(0, 0, 10, 10), area(20, 20, 10, 10)});
  all.selected = {1};
  // The flag overrides the selection: object 2 goes as well although only object 1 is selected,
  // and the step has its own label.
  transform::flatten(all, true);
  EXPECT_TRUE(all.document.objects.empty());
  EXPECT_EQ(last_label(all), "Flatten All");
}

}  // namespace
