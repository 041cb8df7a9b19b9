// The editing commands that meet a pixel selection, through the dispatcher of a headless
// application: Delete falls back to the pixels, Undo and Redo drop the selection.

#include <gtest/gtest.h>

#include "app/actions/action.hpp"
#include "edit_fixture.hpp"
#include "support/app_fakes.hpp"

namespace {

using namespace vx_core;
namespace action = vantelorix::action;
using vantelorix::App;
using vantelorix::editor::EditorTab;
using vx_test::edit::add_tab;
using vx_test::edit::last_label;
using vx_test::edit::shape_at;

TEST(EditCommands, DeleteFallsBackToPixels) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& tab = add_tab(app, {shape_at(0, 0)});
  tab.pixel_selection = Selection::from_rect(100, 80, {1, 1, 2, 2});
  app.handle_action(action::Delete{});
  ASSERT_EQ(app.pending_actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<action::DeletePixels>(app.pending_actions[0]));
  h.frame();
  EXPECT_EQ(last_label(tab), "Delete Pixels");
  tab.selected = {1};
  app.handle_action(action::Delete{});
  EXPECT_TRUE(tab.document.objects.empty());
  EXPECT_TRUE(app.pending_actions.empty());
}

// Undo and Redo that change the document drop the pixel selection and keep only selected ids
// that still name objects; with nothing to undo both stay.
TEST(EditCommands, UndoRedoDropThePixelSelection) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& tab = add_tab(app, {shape_at(0, 0)});
  const Selection pixels = Selection::from_rect(100, 80, {1, 1, 5, 5});
  tab.pixel_selection = pixels;
  app.handle_action(action::Undo{});
  EXPECT_EQ(tab.pixel_selection, pixels);
  tab.selected = {1};
  app.handle_action(action::Duplicate{});
  tab.selected.push_back(1);
  tab.pixel_selection = pixels;
  app.handle_action(action::Undo{});
  EXPECT_FALSE(tab.pixel_selection);
  EXPECT_EQ(tab.selected, (std::vector<std::uint64_t>{1}));
  tab.pixel_selection = pixels;
  app.handle_action(action::Redo{});
  EXPECT_FALSE(tab.pixel_selection);
  EXPECT_EQ(tab.document.objects.size(), 2u);
}

}  // namespace
