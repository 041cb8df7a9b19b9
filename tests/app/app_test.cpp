// The application object run headless: start-up, the frame hooks, the dispatcher, the modal
// layer and the central view, driven frame by frame with synthetic input and fake facilities.

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/ui/palette.hpp"
#include "core/library.hpp"
#include "core/png.hpp"
#include "support/app_fakes.hpp"
#include "support/log_file.hpp"

namespace {

using vantelorix::Action;
using vantelorix::App;
namespace action = vantelorix::action;
namespace modal = vantelorix::dialogs::modal;

vx_core::Document small_document(std::int64_t created_unix, std::uint8_t shade = 40) {
  vx_core::Document doc =
      vx_core::Document::create(vx_core::RgbaImage(8, 6, {shade, 90, 200, 255}));
  doc.meta.created = vx_core::DateTime{created_unix, 0, 0};
  return doc;
}

std::filesystem::path write_png(const std::filesystem::path& path, std::uint32_t w = 16,
                                std::uint32_t h = 12) {
  EXPECT_TRUE(vx_core::png::write_file(path, vx_core::RgbaImage(w, h, {250, 20, 20, 255})));
  return path;
}

// A library in `root` with `count` captures, created a minute apart (the last is the newest);
// the ids in creation order.
std::vector<std::string> fill_library(const std::filesystem::path& root, int count,
                                      const std::vector<int>& pinned = {}) {
  vx::Result<vx_core::library::Library> lib = vx_core::library::Library::open(root);
  EXPECT_TRUE(lib) << lib.error().display();
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    vx::Result<std::string> id = lib->add_capture(small_document(1'700'000'000 + 60 * i));
    EXPECT_TRUE(id);
    ids.push_back(*id);
  }
  for (int i : pinned) lib->update(ids[i], [](auto& item) { item.pinned = true; });
  EXPECT_TRUE(lib->save_index());
  return ids;
}

std::vector<std::string> tab_ids(App& app) {
  std::vector<std::string> out;
  for (const vantelorix::Tab& tab : app.tabs)
    out.push_back(vantelorix::library_id(tab).value_or(""));
  return out;
}

vantelorix::editor::EditorTab& editor_at(App& app, std::size_t i) {
  return *vantelorix::as_editor(app.tabs.at(i));
}

// Pinned captures reopen first in index order, then the newest eight not listed yet; the
// first is active and the editor is shown.
TEST(AppStart, ReopensPinnedThenNewestCaptures) {
  vx_test::ScratchDir root;
  const std::vector<std::string> ids = fill_library(root.path(), 13, {2, 3, 11});
  vx_test::AppHarness h({}, [&](auto& s) { s.library_root = root.path(); });
  // The eight newest: 12, 11 (pinned, already listed), 10, 9, 8, 7, 6, 5; the ninth, 4, stays
  // closed.
  const std::vector<std::string> expected{ids[2], ids[3], ids[11], ids[12], ids[10],
                                          ids[9], ids[8], ids[7],  ids[6],  ids[5]};
  EXPECT_EQ(tab_ids(h.app()), expected);
  EXPECT_EQ(h.app().active_tab, 0u);
  EXPECT_FALSE(h.app().show_library);
}

// Files of the command line open in the first frame, in order, then the capture is queued;
// without a library the program starts in the library view and a file switches to the editor.
TEST(AppStart, CommandLineFilesOpenInTheFirstFrame) {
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
  EXPECT_EQ(tab_ids(app), (std::vector<std::string>{ids[2], ids[1]}));
  EXPECT_EQ(app.active_tab, 0u);
}

// The library view lists the captures newest first; a double click on a tile opens that capture.
TEST(AppTabs, ALibraryRowOpensItsCapture) {
  vx_test::ScratchDir root;
  const std::vector<std::string> ids = fill_library(root.path(), 2);
  vx_test::AppHarness h({}, [&](auto& s) { s.library_root = root.path(); });
  App& app = h.app();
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
  h.app().handle_action(action::Close{});
  EXPECT_TRUE(h.app().tabs.empty());
  EXPECT_EQ(h.app().active_tab, 0u);
}

struct SwitchCase {
  int tabs;
  std::size_t active;
  bool next;
  std::size_t expected;
};

TEST(AppActions, NextAndPreviousCaptureWrapAround) {
  for (const SwitchCase c :
       {SwitchCase{1, 0, true, 0}, SwitchCase{3, 2, true, 0}, SwitchCase{3, 0, false, 2},
        SwitchCase{3, 1, false, 0}, SwitchCase{0, 0, true, 0}}) {
    vx_test::AppHarness h({}, {}, false);
    App& app = h.app();
    for (int i = 0; i < c.tabs; ++i)
      app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(
          vantelorix::editor::EditorTab::create(small_document(0))));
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
  app.tool = vx_core::Tool::crop;
  app.handle_action(action::Crop{});  // no tab: only the tool changes
  EXPECT_EQ(app.tool, vx_core::Tool::pointer);

  app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(
      vantelorix::editor::EditorTab::create(small_document(0))));
  vantelorix::editor::EditorTab& tab = editor_at(app, 0);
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
  const auto before = app.settings;
  app.handle_action(action::ToggleProperties{});
  app.handle_action(action::ToggleEffects{});
  app.handle_action(action::ToggleSidebar{});
  EXPECT_NE(app.settings.show_properties, before.show_properties);
  EXPECT_NE(app.settings.show_effects_panel, before.show_effects_panel);
  EXPECT_NE(app.settings.show_tray, before.show_tray);
  app.handle_action(action::ShowEditor{});
  EXPECT_FALSE(app.show_library);
  app.handle_action(action::ShowLibrary{});
  EXPECT_TRUE(app.show_library);
}

TEST(AppActions, CaptureCommandsChooseTheirPreset) {
  vx_test::LogFile log;
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.handle_action(action::CapturePresetById{"no-such-preset"});
  EXPECT_FALSE(app.last_capture_preset);
  app.handle_action(action::RepeatLastCapture{});  // nothing yet: the first preset
  ASSERT_TRUE(app.last_capture_preset);
  EXPECT_EQ(app.last_capture_preset->id, app.settings.presets[0].id);
  // The first command started a capture job; presets that come while it is in flight are
  // dropped.
  EXPECT_TRUE(app.capture_in_flight);
  const auto& third = app.settings.presets[2];
  app.handle_action(action::CapturePresetById{third.id});
  EXPECT_EQ(app.last_capture_preset->id, app.settings.presets[0].id);
  ASSERT_TRUE(app.capture.current_preset);
  EXPECT_EQ(app.capture.current_preset->id, app.settings.presets[0].id);
  // Once that capture has ended, the next command starts its own.
  app.capture_in_flight = false;
  app.handle_action(action::CapturePresetById{third.id});
  EXPECT_EQ(app.last_capture_preset->id, third.id);
  app.capture_in_flight = false;
  app.handle_action(action::RepeatLastCapture{});
  EXPECT_EQ(app.last_capture_preset->id, third.id);
  EXPECT_EQ(app.capture.current_preset->id, third.id);
}

TEST(AppActions, CopyTextToastsOnlyWhenTheClipboardTookIt) {
  vx_test::AppHarness h({}, {}, false);
  h.app().handle_action(action::CopyText{"hello"});
  EXPECT_EQ(h.clipboard.text, "hello");
  ASSERT_EQ(h.app().toasts.size(), 1u);
  EXPECT_EQ(h.app().toasts[0].text, "Copied text to the clipboard");
  h.clipboard.works = false;
  h.app().handle_action(action::CopyText{"again"});
  EXPECT_EQ(h.app().toasts.size(), 1u);
}

// Undo and Redo act on the active document's history; a selected object that undo removes
// leaves the selection.
TEST(AppActions, UndoRedoFollowTheDocumentHistory) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(
      vantelorix::editor::EditorTab::create(small_document(0))));
  vantelorix::editor::EditorTab& tab = editor_at(app, 0);
  tab.document.push_undo("Rotate");
  tab.document.rotate_quarter(true);
  EXPECT_EQ(tab.document.base.width(), 6u);
  app.handle_action(action::Undo{});
  EXPECT_EQ(tab.document.base.width(), 8u);
  app.handle_action(action::Redo{});
  EXPECT_EQ(tab.document.base.width(), 6u);
}

// The Open command opens every chosen file in the dialog's order; a cancelled dialog opens
// nothing.
TEST(AppActions, OpenRunsTheFileDialog) {
  vx_test::ScratchDir files;
  const auto a = write_png(files / "a.png"), b = write_png(files / "b.PNG");
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  h.dialogs.answers.push_back({a, b});
  app.handle_action(action::Open{});
  ASSERT_EQ(h.dialogs.filters.size(), 1u);
  EXPECT_EQ(h.dialogs.filters[0].name, "Images & videos");
  EXPECT_EQ(h.dialogs.filters[0].extensions.size(), 12u);
  app.handle_action(action::Open{});  // cancelled
  ASSERT_EQ(app.tabs.size(), 2u);
  EXPECT_EQ(editor_at(app, 0).path, b);
  EXPECT_EQ(editor_at(app, 1).path, a);
}

}  // namespace
