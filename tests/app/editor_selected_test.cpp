// Deleting and measuring the selected objects.

#include "app/editor/selected.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vx_core;
namespace canvas = vantelorix::canvas;

std::uint64_t add(Document& doc, ObjectKind kind) {
  Object o;
  o.kind = std::move(kind);
  return doc.add_object(o).value();
}

std::uint64_t add_step(Document& doc, std::uint32_t value) {
  StepObj s;
  s.center = {50, 50};
  s.size = 20;
  s.value = value;
  return add(doc, s);
}

BlurObj area(Rect r) {
  BlurObj b;
  b.rect = r;
  return b;
}

TEST(SelectedObjects, DeleteWithOneUndoStepAndRenumberedSteps) {
  Document doc = Document::create(RgbaImage(100, 100));
  const auto one = add_step(doc, 1);
  const auto two = add_step(doc, 2);
  const auto three = add_step(doc, 3);
  std::vector<std::uint64_t> selected;
  // With nothing selected the call returns false and pushes no undo step, so a later undo never
  // lands on a deletion that changed nothing.
  EXPECT_FALSE(canvas::delete_selected(doc, selected));
  EXPECT_TRUE(doc.undo_steps.empty());

  selected = {two, 12345};  // an id that names nothing is ignored
  EXPECT_TRUE(canvas::delete_selected(doc, selected));
  EXPECT_TRUE(selected.empty());
  ASSERT_EQ(doc.undo_steps.size(), 1u);
  EXPECT_EQ(doc.undo_steps.back().label, "Delete");
  ASSERT_EQ(doc.objects.size(), 2u);
  EXPECT_EQ(doc.objects[0].id, one);
  // Deleting step 2 leaves 1 and 3; the gap is closed by lowering the value, while the object
  // keeps its id.
  EXPECT_EQ(std::get<StepObj>(doc.objects[1].kind).value, 2u);  // was 3
  EXPECT_EQ(doc.objects[1].id, three);
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(doc.objects.size(), 3u);

  // Without a step among them the others keep their numbers.
  const auto shape = add(doc, ShapeObj());
  // 7 does not follow 1 and 2, so renumbering would turn it into 3 and show up here.
  doc.update_object(three, [](Object& o) { std::get<StepObj>(o.kind).value = 7; });
  selected = {shape};
  EXPECT_TRUE(canvas::delete_selected(doc, selected));
  EXPECT_EQ(std::get<StepObj>(doc.find_object(three)->kind).value, 7u);
}

TEST(SelectedObjects, BoundsJoinTheSelectedInDocumentOrder) {
  Document doc = Document::create(RgbaImage(100, 100));
  // Visual bounds grow blur areas by 2 px: this one's are exactly (0, 0, 0, 0).
  const auto zero = add(doc, area({2, 2, -4, -4}));
  const auto a = add(doc, area({10, 10, 10, 10}));
  const auto b = add(doc, area({50, 30, 20, 5}));
  // An empty selection, or one of unknown ids only, gives no bounds at all rather than an empty
  // rectangle.
  EXPECT_FALSE(canvas::selection_bounds(doc, {}));
  EXPECT_FALSE(canvas::selection_bounds(doc, std::vector<std::uint64_t>{999}));
  // b grown by 2 px on each side: (50 - 2, 30 - 2, 20 + 4, 5 + 4).
  EXPECT_EQ(canvas::selection_bounds(doc, std::vector<std::uint64_t>{b, 999}),
            (Rect{48, 28, 24, 9}));
  // a grows to (8, 8, 14, 14) and b ends at (72, 37), hence 64 × 29 from (8, 8). The all-zero
  // rectangle adds nothing; joined as a point, it would pull the corner to (0, 0).
  EXPECT_EQ(canvas::selection_bounds(doc, std::vector<std::uint64_t>{b, a, zero}),
            (Rect{8, 8, 64, 29}));
}

}  // namespace
