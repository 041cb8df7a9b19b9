// The pixel selection's outline: which edge squares are drawn, and the edge kept between frames
// until the selection changes.

#include "app/editor/overlays.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vx_core;
namespace canvas = vantelorix::canvas;

TEST(OutlinePlan, EveryKthSquareNoneForRectanglesOrHugeEdges) {
  const Selection ellipse = Selection::from_ellipse(100, 80, {10, 10, 60, 40});
  const Selection rect = Selection::from_rect(100, 80, {10, 10, 60, 40});
  struct Case {
    const Selection* selection;
    std::size_t edge;
    canvas::OutlinePlan expected;
  };
  const Case cases[] = {
      {&ellipse, 150, {1, true}},    {&ellipse, 39999, {1, true}},
      {&ellipse, 40000, {2, true}},  {&ellipse, 59999, {2, true}},
      {&ellipse, 60000, {3, false}}, {&rect, rect.outline().size(), {1, false}},
  };
  for (const Case& c : cases) {
    const canvas::OutlinePlan plan = canvas::outline_plan(c.edge, *c.selection);
    EXPECT_EQ(plan.step, c.expected.step) << c.edge;
    EXPECT_EQ(plan.draw, c.expected.draw) << c.edge;
  }
  // A rectangle with a notch is no plain rectangle.
  Selection notched = rect;
  notched.combine(Selection::from_rect(100, 80, {10, 10, 5, 5}), SelectionOp::subtract);
  EXPECT_TRUE(canvas::outline_plan(notched.outline().size(), notched).draw);
}

TEST(OutlineCache, FoundAgainOnlyWhenTheSelectionChanges) {
  canvas::OutlineCache cache;
  const Selection first = Selection::from_ellipse(100, 80, {10, 10, 60, 40});
  EXPECT_EQ(cache.edge, std::vector<OutlinePoint>{});
  EXPECT_EQ(canvas::cached_outline(cache, first).edge, first.outline());
  EXPECT_EQ(canvas::cached_outline(cache, Selection(first)).computed, 1u);

  // One pixel cleared inside the bounds, which stay the same.
  Selection holed = first;
  holed.combine(Selection::from_rect(100, 80, {40, 30, 1, 1}), SelectionOp::subtract);
  ASSERT_EQ(holed.bounds(), first.bounds());
  const canvas::OutlineCache& after = canvas::cached_outline(cache, holed);
  EXPECT_EQ(after.computed, 2u);
  EXPECT_EQ(after.edge, holed.outline());
  EXPECT_NE(after.edge, first.outline());

  // The same rectangle on an image of another size.
  const Selection a = Selection::from_rect(100, 80, {5, 5, 10, 10});
  const Selection b = Selection::from_rect(120, 80, {5, 5, 10, 10});
  EXPECT_EQ(canvas::cached_outline(cache, a).computed, 3u);
  EXPECT_EQ(canvas::cached_outline(cache, b).computed, 4u);
  EXPECT_FALSE(cache.plan.draw);
  EXPECT_EQ(canvas::cached_outline(cache, first).plan.draw, true);
}

}  // namespace
