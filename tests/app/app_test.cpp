// The application object run headless: start-up and its tabs, driven frame by frame with
// synthetic input and fake facilities.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fstream>

#include "app/actions/action.hpp"
#include "app/ui/palette.hpp"
#include "app_fixture.hpp"

namespace {

using namespace vx_test::app_tests;

// Pinned captures reopen first in index order, then the newest eight not listed yet; the
// first is active and the editor is shown, not the library while they are read.
TEST(AppStart, ReopensPinnedThenNewestCaptures) {
  vx_test::ScratchDir root;
  const std::vector<std::string> ids = fill_library(root.path(), 13, {2, 3, 11});
  vx_test::AppHarness h({}, [&](auto& s) { s.library_root = root.path(); });
  EXPECT_FALSE(h.app().show_library);
  ASSERT_TRUE(h.opens_settled());
  // The eight newest: 12, 11 (pinned, already listed), 10, 9, 8, 7, 6, 5; the ninth, 4, stays
  // closed.
  const std::vector<std::string> expected{ids[2], ids[3], ids[11], ids[12], ids[10],
                                          ids[9], ids[8], ids[7],  ids[6],  ids[5]};
  EXPECT_EQ(tab_ids(h.app()), expected);
  EXPECT_EQ(h.app().active_tab, 0u);
  EXPECT_FALSE(h.app().show_library);
}

// When none of the captures to reopen can be read, the program shows the library once they have
// failed, as it does with nothing to reopen; the failures are logged, not toasted.
TEST(AppStart, TheLibraryShowsWhenNoReopenedCaptureOpens) {
  vx_test::ScratchDir root;
  const std::vector<std::string> ids = fill_library(root.path(), 2);
  vx::Result<vx_core::library::Library> lib = vx_core::library::Library::open(root.path());
  ASSERT_TRUE(lib);
  for (const std::string& id : ids)
    std::ofstream(lib->root() / lib->find(id)->file, std::ios::trunc) << "not a picture";
  vx_test::AppHarness h({}, [&](auto& s) { s.library_root = root.path(); });
  ASSERT_TRUE(h.opens_settled());
  EXPECT_TRUE(h.app().tabs.empty());
  EXPECT_TRUE(h.app().show_library);
  EXPECT_TRUE(h.app().toasts.empty());
}

// Files of the command line are opened by the first frame, their tabs coming in order, and the
// capture is queued after them; without a library the program starts in the library view and a
// file switches to the editor.
TEST(AppStart, CommandLineFilesOpenInOrder) {
  vx_test::ScratchDir files;
  const auto a = write_png(files / "a.png"), b = write_png(files / "b.png", 20, 10);
  vx_test::AppHarness h({{a, files / "missing.png", b}, true}, {}, false);
  App& app = h.app();
  EXPECT_FALSE(app.library);
  EXPECT_TRUE(app.show_library);
  ASSERT_EQ(app.pending_actions.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<action::Capture>(app.pending_actions[3]));
  EXPECT_EQ(std::get<action::Capture>(app.pending_actions[3]).preset->id,
            app.settings.presets.front().id);
  h.frame();
  EXPECT_TRUE(app.pending_actions.empty());
  ASSERT_TRUE(h.opens_settled());
  EXPECT_FALSE(app.show_library);
  ASSERT_EQ(app.tabs.size(), 2u);
  EXPECT_EQ(editor_at(app, 0).path, b);  // added last, so first
  EXPECT_EQ(editor_at(app, 1).path, a);
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_EQ(
      app.toasts[0].text.rfind("Could not open " + (files / "missing.png").string() + ": ", 0), 0u)
      << app.toasts[0].text;
  EXPECT_EQ(app.settings.recent_files.front(), b);
  EXPECT_TRUE(app.pending_actions.empty());
}

TEST(AppStart, EmptyLibraryShowsTheLibraryViewAndTheThemeSettingRules) {
  vx_test::AppHarness h({},
                        [](auto& s) { s.theme = vantelorix::settings::ThemePreference::Light; });
  EXPECT_TRUE(h.app().show_library);
  h.frame();
  EXPECT_FALSE(vantelorix::ui::dark_mode(ImGui::GetStyle()));
  h.app().settings.theme = vantelorix::settings::ThemePreference::Dark;
  h.frame();
  EXPECT_TRUE(vantelorix::ui::dark_mode(ImGui::GetStyle()));
}

// Opening an open library capture activates its tab; no second copy is made.
TEST(AppTabs, OpenCaptureActivatesInsteadOfDuplicating) {
  vx_test::ScratchDir root;
  const std::vector<std::string> ids = fill_library(root.path(), 3);
  vx_test::AppHarness h({}, [&](auto& s) { s.library_root = root.path(); });
  App& app = h.app();
  ASSERT_TRUE(h.opens_settled());
  ASSERT_EQ(app.tabs.size(), 3u);
  app.show_library = true;
  app.handle_action(action::OpenCapture{ids[0]});  // the oldest: the last tab
  EXPECT_EQ(app.tabs.size(), 3u);
  EXPECT_EQ(app.active_tab, 2u);
  EXPECT_FALSE(app.show_library);
  app.handle_action(action::CloseTabsFor{{ids[0], ids[2]}});
  EXPECT_EQ(tab_ids(app), std::vector<std::string>{ids[1]});
  EXPECT_EQ(app.active_tab, 0u);
  app.handle_action(action::OpenCapture{ids[2]});
  ASSERT_TRUE(h.opens_settled());
  EXPECT_EQ(tab_ids(app), (std::vector<std::string>{ids[2], ids[1]}));
  EXPECT_EQ(app.active_tab, 0u);
}

// The library view lists the captures newest first; a double click on a tile opens that capture.
TEST(AppTabs, ALibraryRowOpensItsCapture) {
  vx_test::ScratchDir root;
  const std::vector<std::string> ids = fill_library(root.path(), 2);
  vx_test::AppHarness h({}, [&](auto& s) { s.library_root = root.path(); });
  App& app = h.app();
  ASSERT_TRUE(h.opens_settled());
  app.handle_action(action::CloseAll{});
  app.handle_action(action::ShowLibrary{});
  h.frames(2);
  const ImGuiWindow* grid = nullptr;
  for (const ImGuiWindow* w : app.ctx->Windows) {
    if (w->Active && std::string_view(w->Name).find("lib-grid") != std::string_view::npos) grid = w;
  }
  ASSERT_NE(grid, nullptr);
  h.io().MousePos = {grid->Pos.x + 40, grid->Pos.y + 40};
  h.frame();
  for (int i = 0; i < 2; ++i) {
    h.io().MouseDown[0] = true;
    h.frame();
    h.io().MouseDown[0] = false;
    h.frame();
  }
  ASSERT_TRUE(h.opens_settled());
  EXPECT_FALSE(app.show_library);
  ASSERT_EQ(tab_ids(app), std::vector<std::string>{ids[1]});  // the first row: the newest
}

struct CloseCase {
  std::size_t active, closed, expected_active, expected_count;
};

TEST(AppTabs, ClosingKeepsTheActiveTabInRange) {
  vx_test::ScratchDir files;
  const auto png = write_png(files / "x.png");
  for (const CloseCase c : {CloseCase{2, 2, 1, 2}, CloseCase{2, 0, 1, 2}, CloseCase{0, 1, 0, 2},
                            CloseCase{1, 0, 0, 2}, CloseCase{1, 1, 1, 2}}) {
    vx_test::AppHarness h({}, {}, false);
    App& app = h.app();
    // The fresh documents are kept nowhere: closing one would ask first.
    app.settings.check_unsaved_on_quit = false;
    for (int i = 0; i < 3; ++i) app.handle_action(action::OpenFile{png});
    ASSERT_TRUE(h.opens_settled());
    // The same file opens once; the other two tabs are fresh documents.
    ASSERT_EQ(app.tabs.size(), 1u);
    for (int i = 0; i < 2; ++i)
      app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(
          vantelorix::editor::EditorTab::create(small_document(0))));
    app.active_tab = c.active;
    app.close_tab(c.closed);
    EXPECT_EQ(app.active_tab, c.expected_active) << c.active << " " << c.closed;
    EXPECT_EQ(app.tabs.size(), c.expected_count);
  }
  vx_test::AppHarness h({}, {}, false);
  h.app().handle_action(action::OpenFile{png});
  ASSERT_TRUE(h.opens_settled());
  h.app().handle_action(action::Close{});
  EXPECT_TRUE(h.app().tabs.empty());
  EXPECT_EQ(h.app().active_tab, 0u);
}

}  // namespace
