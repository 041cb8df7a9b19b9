// The application's dispatcher run headless: the capture commands' presets, Copy Text's
// toast, the document history and the file dialog of Open.

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "support/log_file.hpp"

namespace {

using namespace vx_test::app_tests;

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
  ASSERT_TRUE(h.opens_settled());
  ASSERT_EQ(app.tabs.size(), 2u);
  EXPECT_EQ(editor_at(app, 0).path, b);
  EXPECT_EQ(editor_at(app, 1).path, a);
}

}  // namespace
