// The canvas cursor: a selected object's handles first, then the tool's own.

#include "app/editor/cursors.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vx_core;
using vantelorix::canvas::CanvasCursor;
namespace canvas = vantelorix::canvas;

// One tab serves the whole table: the filled shape covers (20, 20) to (60, 50) and the pixel
// selection covers (100, 100) to (140, 130), so the two never overlap and a point decides which of
// them can answer.
TEST(CanvasCursor, HandlesFirstThenTheTool) {
  vantelorix::editor::EditorTab tab =
      vantelorix::editor::EditorTab::create(Document::create(RgbaImage(200, 150)));
  ShapeObj s;
  s.rect = {20, 20, 40, 30};
  s.fill = paint::Solid{Color::rgb(0, 0, 200)};
  Object o;
  o.kind = s;
  // The loop below selects the object by the literal id 1, so this has to stay the first object
  // added to the document.
  ASSERT_TRUE(tab.document.add_object(o));
  tab.pixel_selection = Selection::from_rect(200, 150, {100, 100, 40, 30});
  const canvas::ViewTransform view;
  struct Case {
    Tool tool;
    bool selected;
    Point at;
    CanvasCursor expected;
  };
  // The shape's corners and edge middles are the handle points: (40, 20) is the middle of the top
  // edge, (60, 35) the middle of the right one. For the selection tool, (110, 110) lies inside the
  // pixel selection and (90, 110) is 10 px left of it.
  const Case cases[] = {
      {Tool::pointer, true, {20, 20}, CanvasCursor::resize_nwse},
      {Tool::pointer, true, {40, 20}, CanvasCursor::resize_ns},
      {Tool::pointer, true, {60, 20}, CanvasCursor::resize_nesw},
      {Tool::pointer, true, {60, 35}, CanvasCursor::resize_ew},
      {Tool::arrow, true, {60, 50}, CanvasCursor::resize_nwse},
      // Unselected, the corner is only part of the object.
      {Tool::pointer, false, {20, 20}, CanvasCursor::move},
      {Tool::pointer, false, {40, 35}, CanvasCursor::move},
      {Tool::pointer, false, {150, 20}, CanvasCursor::arrow},
      {Tool::arrow, false, {40, 35}, CanvasCursor::move},
      {Tool::arrow, false, {150, 20}, CanvasCursor::crosshair},
      {Tool::text, false, {150, 20}, CanvasCursor::text},
      {Tool::pen, false, {40, 35}, CanvasCursor::none},
      {Tool::highlighter, false, {150, 20}, CanvasCursor::none},
      {Tool::magic_wand, false, {150, 20}, CanvasCursor::cell},
      {Tool::move, false, {150, 20}, CanvasCursor::grab},
      {Tool::selection, false, {110, 110}, CanvasCursor::move},
      {Tool::selection, false, {90, 110}, CanvasCursor::crosshair},
      {Tool::crop, false, {40, 35}, CanvasCursor::crosshair},
  };
  for (const Case& c : cases) {
    // Set afresh for each case, so no row inherits the selection of the row before.
    tab.selected = c.selected ? std::vector<std::uint64_t>{1} : std::vector<std::uint64_t>{};
    EXPECT_EQ(canvas::cursor_for(tab, c.tool, c.at, view), c.expected)
        << tool::name(c.tool) << " at " << c.at.x << "," << c.at.y;
  }
}

}  // namespace
