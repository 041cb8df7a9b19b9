// The editing commands through the dispatcher of a headless application: Delete, the style
// commands, Import Stamp, and Undo and Redo with a pixel selection.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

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
using vx_test::edit::rect_of;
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

// Adding a style that is not there keeps nothing and says nothing.
TEST(EditCommands, StyleCommandsRefuseAMissingStyle) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  const auto quick = app.settings.quick_styles;
  const auto favorites = app.settings.favorites;
  app.handle_action(action::AddToQuickStyles{Tool::arrow, nullptr});
  app.handle_action(action::AddToFavorites{Tool::arrow, nullptr});
  EXPECT_EQ(app.settings.quick_styles, quick);
  EXPECT_EQ(app.settings.favorites, favorites);
  EXPECT_TRUE(app.toasts.empty());
}

// Import Stamp makes the chosen picture the Stamp tool's and switches to it; a cancelled dialog
// changes nothing.
TEST(EditCommands, ImportStampFromTheDialog) {
  vx_test::ScratchDir dir;
  std::ofstream(dir / "logo.svg") << "<svg xmlns='http://www.w3.org/2000/svg'/>";
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.tool = Tool::arrow;
  app.handle_action(action::ImportStamp{});
  EXPECT_EQ(app.tool, Tool::arrow);
  ASSERT_EQ(h.dialogs.filters.size(), 1u);
  EXPECT_EQ(h.dialogs.filters[0].name, "Images");
  EXPECT_EQ(h.dialogs.filters[0].extensions,
            (std::vector<std::string>{"png", "jpg", "jpeg", "svg", "gif", "webp"}));
  h.dialogs.answers.push_back({dir / "logo.svg"});
  app.handle_action(action::ImportStamp{});
  // The picture is read by a job; its result arrives in a later frame.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (app.tool != Tool::stamp && std::chrono::steady_clock::now() < deadline) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(app.tool, Tool::stamp);
  EXPECT_TRUE(std::holds_alternative<stamp_source::Svg>(
      std::get<StampObj>(app.settings.current_style(Tool::stamp)->kind).source));
  EXPECT_EQ(app.toasts.back().text, "Click on the canvas to place the stamp");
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
