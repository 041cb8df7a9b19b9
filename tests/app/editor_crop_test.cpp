// Applying the crop rectangle, smart move and building pixel selections from gestures.

#include "app/editor/crop.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vx_core;
using namespace vantelorix::interact;
namespace settings = vantelorix::settings;

constexpr Rgba8 kRed{220, 20, 20, 255};
constexpr Rgba8 kPaper{255, 255, 255, 255};

void fill(RgbaImage& img, int x0, int y0, int x1, int y1, Rgba8 c) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) img.set_pixel(x, y, c);
  }
}

TEST(Crop, CropsToTheCoveredPixelsAndKeepsObjectsInPlace) {
  Document doc = Document::create(RgbaImage(100, 80, kPaper));
  ShapeObj s;
  s.rect = {20, 30, 5, 5};
  Object o;
  o.kind = s;
  const auto id = doc.add_object(o).value();
  std::optional<Rect> rect = Rect{30.6f, 30.8f, -20.2f, -20.2f};  // (10.4, 10.6, 20.2, 20.2)
  ASSERT_TRUE(crop(doc, rect));
  EXPECT_FALSE(rect);
  EXPECT_EQ(doc.base.width(), 21u);  // columns 10 to 30
  EXPECT_EQ(doc.base.height(), 21u);
  EXPECT_EQ(*object_kind::rect(doc.find_object(id)->kind), (Rect{10, 20, 5, 5}));
  ASSERT_EQ(doc.undo_steps.size(), 1u);
  EXPECT_EQ(doc.undo_steps.back().label, "Crop");
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(doc.base.width(), 100u);
}

TEST(Crop, NothingToCropLeavesDocumentAndHistoryAlone) {
  const std::optional<Rect> cases[] = {
      std::nullopt,
      Rect{200, 10, 30, 30},     // wholly outside
      Rect{-40, -40, 30, 30},    // wholly outside, before the corner
      Rect{0, 0, 100, 80},       // the whole image
      Rect{-10, -10, 130, 100},  // beyond it on every side
      Rect{20, 20, 0, 30},       // no width
  };
  for (const auto& c : cases) {
    Document doc = Document::create(RgbaImage(100, 80, kPaper));
    const auto revision = doc.revision;
    std::optional<Rect> rect = c;
    EXPECT_FALSE(crop(doc, rect));
    EXPECT_FALSE(rect);
    EXPECT_TRUE(doc.undo_steps.empty());
    EXPECT_EQ(doc.revision, revision);
    EXPECT_EQ(doc.base.width(), 100u);
  }
  // Partly outside: clipped to the image.
  Document doc = Document::create(RgbaImage(100, 80, kPaper));
  std::optional<Rect> rect = Rect{90, -5, 30, 20};
  ASSERT_TRUE(crop(doc, rect));
  EXPECT_EQ(doc.base.width(), 10u);
  EXPECT_EQ(doc.base.height(), 15u);
}

TEST(SmartMove, LiftsTheWordUnderThePointerAndStartsMovingIt) {
  RgbaImage img(300, 200, kPaper);
  // Two letters with a gap of 2 background pixels: still one word.
  fill(img, 100, 50, 118, 60, kRed);
  fill(img, 120, 52, 140, 60, kRed);
  // One dark sample on a side of the square around the point does not decide the background.
  img.set_pixel(85, 55, Rgba8{0, 0, 0, 255});
  Document doc = Document::create(std::move(img));
  std::vector<std::uint64_t> selected = {77};
  std::optional<DragState> drag;
  EXPECT_FALSE(smart_move(doc, selected, drag, {125.7f, 55.2f}));
  ASSERT_EQ(selected.size(), 1u);
  const Object* lifted = doc.find_object(selected[0]);
  ASSERT_NE(lifted, nullptr);
  // The word's box, columns 100 to 139 and rows 50 to 59, with 2 px on every side.
  EXPECT_EQ(*object_kind::rect(lifted->kind), (Rect{98, 48, 44, 14}));
  ASSERT_TRUE(drag);
  const auto& move = std::get<drag::MoveObjects>(*drag);
  EXPECT_EQ(move.ids, selected);
  EXPECT_EQ(move.press, (Point{125.7f, 55.2f}));
  EXPECT_EQ(move.last, move.press);
  EXPECT_TRUE(move.moved);
  ASSERT_EQ(doc.undo_steps.size(), 1u);
  EXPECT_EQ(doc.undo_steps.back().label, "Smart Move");
  // The hole is filled from the paper around it.
  EXPECT_GT(doc.base.image->pixel(110, 55).g, 200);
}

TEST(SmartMove, NothingMovable) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    Point p;
    bool notice;
  };
  const Case cases[] = {
      {"outside", 300, 200, {300, 10}, false},
      {"negative", 300, 200, {-0.5f, 10}, false},
      {"plain", 300, 200, {150, 150}, true},  // the red block is more than 11 px away
      {"no background sample", 30, 30, {15, 15}, true},
      {"larger than a third", 90, 90, {45, 45}, true},
  };
  for (const Case& c : cases) {
    RgbaImage img(c.w, c.h, kPaper);
    if (c.w == 300) fill(img, 10, 10, 40, 40, kRed);
    if (c.w == 30) fill(img, 14, 14, 16, 16, kRed);
    // Dark on the left half: the median sample is dark, so the paper is the "element".
    if (c.w == 90) fill(img, 0, 0, 50, 90, Rgba8{0, 0, 0, 255});
    Document doc = Document::create(std::move(img));
    std::vector<std::uint64_t> selected;
    std::optional<DragState> drag;
    const auto notice = smart_move(doc, selected, drag, c.p);
    EXPECT_EQ(notice.has_value(), c.notice) << c.name;
    if (notice) {
      EXPECT_EQ(*notice, "No movable element found here");
    }
    EXPECT_TRUE(doc.undo_steps.empty()) << c.name;
    EXPECT_TRUE(doc.objects.empty()) << c.name;
    EXPECT_FALSE(drag) << c.name;
  }
}

TEST(SmartMove, APixelBelongsWhenItDiffersByMoreThan28) {
  for (const std::uint8_t diff : {28, 29}) {
    RgbaImage img(100, 100, kPaper);
    img.set_pixel(50, 50, Rgba8{255, static_cast<std::uint8_t>(255 - diff), 255, 255});
    Document doc = Document::create(std::move(img));
    std::vector<std::uint64_t> selected;
    std::optional<DragState> drag;
    const auto notice = smart_move(doc, selected, drag, {50.5f, 50.5f});
    if (diff == 28) {
      EXPECT_EQ(notice, kNoMovableElement);
      EXPECT_TRUE(selected.empty());
    } else {
      EXPECT_FALSE(notice);
      ASSERT_EQ(selected.size(), 1u);
      EXPECT_EQ(*object_kind::rect(doc.find_object(selected[0])->kind), (Rect{48, 48, 5, 5}));
    }
  }
}

TEST(SmartMove, SamplesOnlyTheSidesInsideTheImageNearAnEdge) {
  // Dark paper with a light strip along the top: the square around (50, 5) has its top side
  // outside the image, and only the other three are sampled.
  RgbaImage img(200, 100, Rgba8{40, 40, 40, 255});
  fill(img, 0, 0, 200, 3, kPaper);
  fill(img, 48, 40, 53, 45, kPaper);  // a light dot 35 px below the point
  Document doc = Document::create(std::move(img));
  std::vector<std::uint64_t> selected;
  std::optional<DragState> drag;
  // The light strip is the element nearest the point; its box is clipped to the image.
  EXPECT_FALSE(smart_move(doc, selected, drag, {50, 5}));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(*object_kind::rect(doc.find_object(selected[0])->kind), (Rect{0, 0, 200, 7}));
}

TEST(SelectionGesture, BecomesAndCombinesSelections) {
  using Shape = settings::SelectionShape;
  const Document doc = Document::create(RgbaImage(100, 100, kPaper));
  std::optional<Selection> sel;
  std::uint64_t revision = 0;
  const std::vector<Point> drag_box = {{10, 10}, {50, 40}, {30, 30}};  // spans (10,10)-(30,30)

  finish_selection(doc, sel, revision, false, false, drag_box, Shape::rectangle);
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->bounds(), (SelectionBounds{10, 10, 20, 20}));
  EXPECT_EQ(revision, 1u);

  // Shift adds, Alt subtracts, neither replaces.
  finish_selection(doc, sel, revision, true, false, std::vector<Point>{{60, 60}, {70, 80}},
                   Shape::rectangle);
  EXPECT_EQ(sel->bounds(), (SelectionBounds{10, 10, 60, 70}));
  finish_selection(doc, sel, revision, false, true, std::vector<Point>{{55, 55}, {90, 90}},
                   Shape::rectangle);
  EXPECT_EQ(sel->bounds(), (SelectionBounds{10, 10, 20, 20}));
  finish_selection(doc, sel, revision, false, false, std::vector<Point>{{0, 0}, {20, 10}},
                   Shape::ellipse);
  EXPECT_EQ(sel->bounds(), (SelectionBounds{0, 0, 20, 10}));
  EXPECT_EQ(revision, 4u);

  // Fewer than three polygon points change nothing.
  finish_selection(doc, sel, revision, false, false, std::vector<Point>{{0, 0}, {50, 50}},
                   Shape::polygon);
  finish_selection(doc, sel, revision, false, false, {}, Shape::freehand);
  EXPECT_EQ(sel->bounds(), (SelectionBounds{0, 0, 20, 10}));
  EXPECT_EQ(revision, 4u);
  finish_selection(doc, sel, revision, false, false,
                   std::vector<Point>{{40, 40}, {80, 40}, {60, 80}}, Shape::freehand);
  EXPECT_EQ(sel->bounds(), (SelectionBounds{40, 40, 40, 40}));

  // A click keeps the selection with Shift and removes it without, leaving the revision.
  const std::vector<Point> click = {{5, 5}, {6.5f, 6}};
  finish_selection(doc, sel, revision, true, false, click, Shape::rectangle);
  EXPECT_TRUE(sel);
  finish_selection(doc, sel, revision, false, false, click, Shape::rectangle);
  EXPECT_FALSE(sel);
  EXPECT_EQ(revision, 5u);

  // Alt with no selection selects; subtracting all of it leaves none.
  finish_selection(doc, sel, revision, false, true, drag_box, Shape::rectangle);
  ASSERT_TRUE(sel);
  finish_selection(doc, sel, revision, false, true, std::vector<Point>{{0, 0}, {99, 99}},
                   Shape::rectangle);
  EXPECT_FALSE(sel);

  // A selection left over from a base of another size is replaced, not combined.
  sel = Selection::all(40, 40);
  finish_selection(doc, sel, revision, true, false, drag_box, Shape::rectangle);
  EXPECT_EQ(sel->width(), 100u);
  EXPECT_EQ(sel->bounds(), (SelectionBounds{10, 10, 20, 20}));
}

}  // namespace
