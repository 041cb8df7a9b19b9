// The application's dispatcher run headless: what each command does to the tabs, the tool and
// the panels.

#include <gtest/gtest.h>

#include "app/actions/action.hpp"
#include "app_fixture.hpp"

namespace {

using namespace vx_test::app_tests;

// One row: how many tabs are open, which is active, the direction (true for next), and the index
// expected afterwards.
struct SwitchCase {
  int tabs;
  std::size_t active;
  bool next;
  std::size_t expected;
};

// With 3 tabs, next from 2 wraps to 0 and previous from 0 wraps to 2. A single tab stays on
// itself, and with no tabs the index remains 0, so the wrap must not divide by the tab count then.
TEST(AppActions, NextAndPreviousCaptureWrapAround) {
  for (const SwitchCase c :
       {SwitchCase{1, 0, true, 0}, SwitchCase{3, 2, true, 0}, SwitchCase{3, 0, false, 2},
        SwitchCase{3, 1, false, 0}, SwitchCase{0, 0, true, 0}}) {
    // A new application for each row, so tabs from an earlier row don't add to the count.
    vx_test::AppHarness h({}, {}, false);
    App& app = h.app();
    for (int i = 0; i < c.tabs; ++i)
      app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(
          vantelorix::editor::EditorTab::create(small_document(0))));
    // Set after the tabs are added, so the command starts from the row's index whatever adding
    // them did to it.
    app.active_tab = c.active;
    app.show_library = true;
    if (c.next) {
      app.handle_action(action::NextCapture{});
    } else {
      app.handle_action(action::PreviousCapture{});
    }
    EXPECT_EQ(app.active_tab, c.expected) << c.tabs << " " << c.active << " " << c.next;
    EXPECT_TRUE(app.show_library);  // switching leaves the library view alone
  }
}

TEST(AppActions, SelectToolAndCropTouchTheToolAndTheTab) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  // Starts on a tool other than the expected pointer, so the check proves that the command changed
  // it.
  app.tool = vx_core::Tool::crop;
  app.handle_action(action::Crop{});  // no tab: only the tool changes
  EXPECT_EQ(app.tool, vx_core::Tool::pointer);

  app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(
      vantelorix::editor::EditorTab::create(small_document(0))));
  vantelorix::editor::EditorTab& tab = editor_at(app, 0);
  // Leftovers of two unfinished gestures: choosing a tool drops the polygon points even for crop,
  // while the crop rectangle goes only when the new tool is not crop.
  tab.crop_rect = vx_core::Rect{1, 1, 3, 3};
  tab.polygon_points = {{1, 1}, {2, 2}};
  app.show_library = true;
  app.handle_action(action::SelectTool{vx_core::Tool::crop});
  EXPECT_TRUE(tab.crop_rect);  // kept for the crop tool
  EXPECT_TRUE(tab.polygon_points.empty());
  EXPECT_FALSE(app.show_library);
  app.handle_action(action::SelectTool{vx_core::Tool::arrow});
  EXPECT_FALSE(tab.crop_rect);
  EXPECT_EQ(app.tool, vx_core::Tool::arrow);
}

TEST(AppActions, PanelTogglesAndViewsFlipTheirFlags) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  // A copy, not a reference, so the toggles below can't change it and the checks hold whatever the
  // default flags are.
  const auto before = app.settings;
  app.handle_action(action::ToggleProperties{});
  app.handle_action(action::ToggleEffects{});
  app.handle_action(action::ToggleSidebar{});
  EXPECT_NE(app.settings.show_properties, before.show_properties);
  EXPECT_NE(app.settings.show_effects_panel, before.show_effects_panel);
  EXPECT_NE(app.settings.show_tray, before.show_tray);
  // Runs before ShowLibrary so that the flag is known to be false when that command has to set it.
  app.handle_action(action::ShowEditor{});
  EXPECT_FALSE(app.show_library);
  app.handle_action(action::ShowLibrary{});
  EXPECT_TRUE(app.show_library);
}

}  // namespace
