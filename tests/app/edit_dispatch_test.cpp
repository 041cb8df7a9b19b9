// The dispatcher reaches the editing commands of a headless application: zoom, alignment,
// arrangement, locking, selection, turning and Quick Styles through their actions.

#include <gtest/gtest.h>

#include "edit_fixture.hpp"
#include "support/app_fakes.hpp"

namespace {

using namespace vx_core;
namespace action = vantelorix::action;
using vantelorix::App;
using vantelorix::editor::EditorTab;
using vx_test::edit::add_tab;
using vx_test::edit::last_label;
using vx_test::edit::rect_of;
using vx_test::edit::shape_at;

// The dispatcher reaches the commands: a few through their actions.
TEST(EditCommands, DispatchedThroughTheirActions) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& tab = add_tab(app, {shape_at(10, 10), shape_at(50, 20)});
  tab.view.zoom = 1.0f;
  app.handle_action(action::ZoomIn{});
  EXPECT_EQ(tab.view.zoom, 1.25f);
  app.handle_action(action::ZoomOut{});
  app.handle_action(action::ZoomOut{});
  EXPECT_EQ(tab.view.zoom, 0.75f);
  tab.selected = {1, 2};
  app.handle_action(action::Align{vantelorix::AlignKind::top});
  EXPECT_EQ(rect_of(tab, 2).y, 10.0f);
  app.handle_action(action::SendToBack{});
  EXPECT_EQ(last_label(tab), "Send to Back");
  app.handle_action(action::ToggleLock{true});
  EXPECT_TRUE(tab.document.objects[0].locked);
  app.handle_action(action::SelectAll{});
  EXPECT_TRUE(tab.selected.empty());
  app.handle_action(action::Rotate{false});
  EXPECT_EQ(tab.document.base.width(), 80u);
  app.handle_action(
      action::AddToQuickStyles{Tool::arrow, std::make_unique<Object>(shape_at(0, 0))});
  EXPECT_EQ(app.toasts.back().text, "Added to Quick Styles");
  const vantelorix::settings::Settings saved = vantelorix::settings::load();
  EXPECT_EQ(saved.quick_styles.at(Tool::arrow).back().name,
            app.settings.quick_styles.at(Tool::arrow).back().name);
}

}  // namespace
