// Starting a capture from a preset: the repeat timer it arms, the selections that need no
// helper, and the one capture at a time. Commands that write a document end an open text edit
// first, in whichever tab it is open.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/actions/action.hpp"
#include "app/ui/input.hpp"
#include "support/app_fakes.hpp"
#include "support/log_file.hpp"

namespace {

using vantelorix::App;
namespace action = vantelorix::action;
namespace sel = vantelorix::settings::selection_kind;
using vantelorix::settings::CapturePreset;

CapturePreset preset_with(vantelorix::settings::DelayOptions delay,
                          vantelorix::settings::SelectionKind selection = sel::Region{}) {
  CapturePreset preset = vantelorix::settings::default_presets().front();
  preset.id = "under-test";
  preset.selection = selection;
  preset.delay = delay;
  return preset;
}

void capture(App& app, CapturePreset preset) {
  app.handle_action(action::Capture{std::make_unique<CapturePreset>(std::move(preset))});
}

// An earlier series that each start must replace or clear.
vantelorix::workers::RepeatCapture earlier() {
  return {preset_with({}), 9, 1.0};
}

TEST(StartCapture, TheRepeatTimerFollowsTheDelay) {
  struct Case {
    vantelorix::settings::DelayOptions delay;
    std::uint32_t remaining;  // 0: no timer
    double due_after;         // seconds after the start
  };
  const Case cases[] = {
      {{true, 5, std::nullopt, 3}, 0, 0}, {{true, 5, 10, 3}, 2, 15}, {{false, 5, 10, 3}, 2, 10},
      {{true, 5, 10, 1}, 0, 0},           {{false, 5, 7, 2}, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.due_after);
    vx_test::AppHarness h({}, {}, false);
    App& app = h.app();
    h.frames(3);
    app.repeat_capture = earlier();
    const double now = vantelorix::ui::input_time(app.ctx);
    capture(app, preset_with(c.delay));
    EXPECT_TRUE(app.capture_in_flight);
    if (c.remaining == 0) {
      EXPECT_FALSE(app.repeat_capture);
      continue;
    }
    ASSERT_TRUE(app.repeat_capture);
    EXPECT_EQ(app.repeat_capture->preset.id, "under-test");
    EXPECT_EQ(app.repeat_capture->remaining, c.remaining);
    EXPECT_DOUBLE_EQ(app.repeat_capture->due, now + c.due_after);
  }
}

// Clipboard and webcam selections become their commands one frame later and leave the timer
// alone; a preset that comes while a capture runs changes nothing.
TEST(StartCapture, ClipboardWebcamAndACaptureInFlight) {
  const vantelorix::settings::DelayOptions repeating{false, 5, 10, 3};
  struct Case {
    vantelorix::settings::SelectionKind selection;
    bool in_flight;
    const char* queued;  // the action queued; empty: none
  };
  const Case cases[] = {
      {sel::Clipboard{}, false, "NewFromClipboard"},
      {sel::Webcam{}, false, "WebcamPhoto"},
      {sel::Region{}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued);
    vx_test::AppHarness h({}, {}, false);
    App& app = h.app();
    app.repeat_capture = earlier();
    app.capture_in_flight = c.in_flight;
    capture(app, preset_with(repeating, c.selection));
    ASSERT_TRUE(app.repeat_capture);
    EXPECT_EQ(app.repeat_capture->remaining, 9u);
    EXPECT_EQ(app.capture_in_flight, c.in_flight);
    EXPECT_FALSE(app.capture.current_preset);
    ASSERT_EQ(app.pending_actions.size(), *c.queued == '\0' ? 0u : 1u);
    if (*c.queued != '\0') {
      EXPECT_EQ(vantelorix::action::name(app.pending_actions[0]), c.queued);
    }
  }
}

// A blank text box being typed into, in a tab that is not the active one.
struct EditedTab {
  std::string id;
  std::uint64_t text_object = 0;
};

EditedTab edit_blank_text(App& app) {
  vx_core::Document doc = vx_core::Document::create(vx_core::RgbaImage(30, 20, {9, 9, 9, 255}));
  vx_core::Object text;
  text.kind = vx_core::TextObj{};
  const std::uint64_t object = *doc.add_object(text);
  const std::optional<std::string> id = app.add_capture(std::move(doc), true);
  app.add_capture(vx_core::Document::create(vx_core::RgbaImage(4, 4, {1, 1, 1, 255})), true);
  for (vantelorix::Tab& tab : app.tabs) {
    vantelorix::editor::EditorTab* editor = vantelorix::as_editor(tab);
    if (editor->library_id != id) continue;
    vantelorix::canvas::edit_object_text(editor->document, editor->selected, editor->text_edit,
                                         object);
  }
  return {*id, object};
}

const vantelorix::editor::EditorTab& tab_of(App& app, const std::string& id) {
  for (vantelorix::Tab& tab : app.tabs)
    if (vantelorix::as_editor(tab)->library_id == id) return *vantelorix::as_editor(tab);
  throw std::runtime_error("no tab");
}

TEST(TextEditEnds, BeforeASharedOrGuidedDocumentIsWritten) {
  for (const bool guide : {false, true}) {
    SCOPED_TRACE(guide);
    vx_test::AppHarness h;
    App& app = h.app();
    const EditedTab edited = edit_blank_text(app);
    ASSERT_TRUE(tab_of(app, edited.id).text_edit);
    if (guide) {
      app.export_guide();  // the dialog is cancelled; the edits have ended before it
    } else {
      app.share_to(vantelorix::settings::share_destination::Clipboard{}, edited.id);
    }
    const vantelorix::editor::EditorTab& tab = tab_of(app, edited.id);
    EXPECT_FALSE(tab.text_edit);
    EXPECT_EQ(tab.document.find_object(edited.text_object), nullptr);  // a blank box goes
  }
}

// The dispatcher ends the active tab's text edit only before the commands that ask for it.
TEST(TextEditEnds, OnlyBeforeTheCommandsThatEndIt) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  vx_core::Document doc = vx_core::Document::create(vx_core::RgbaImage(30, 20, {9, 9, 9, 255}));
  vx_core::Object text;
  text.kind = vx_core::TextObj{};
  const std::uint64_t object = *doc.add_object(text);
  app.add_capture(std::move(doc), true);
  vantelorix::editor::EditorTab& tab = *app.active_editor();
  vantelorix::canvas::edit_object_text(tab.document, tab.selected, tab.text_edit, object);
  tab.text_edit->text = "typed";
  app.handle_action(vantelorix::action::InvertSelection{});
  app.handle_action(vantelorix::action::ZoomIn{});
  EXPECT_TRUE(tab.text_edit);
  app.handle_action(vantelorix::action::FlipHorizontal{});
  EXPECT_FALSE(tab.text_edit);
}

// Webcam Photo takes the camera of the preset the capture window shows, neither the first
// nor the last preset's.
TEST(StartCapture, WebcamPhotoTakesTheShownPresetsCamera) {
  vx_test::LogFile log;
  vx_test::AppHarness h({}, [](vantelorix::settings::Settings& s) {
    s.presets.resize(3, s.presets.front());
    for (std::uint32_t i = 0; i < 3; ++i) {
      s.presets[i].id = "camera-" + std::to_string(i + 4);
      s.presets[i].video.webcam_device = i + 4;
    }
  });
  App& app = h.app();
  vantelorix::capture::capture_window::CaptureWindowState& shown = app.capture_window;
  // As a click on the middle preset's row shows it.
  shown.selected_preset = app.settings.presets[1].id;
  shown.working = app.settings.presets[1];
  app.handle_action(action::WebcamPhoto{});
  EXPECT_NE(log.text().find("webcam photo from camera 5\n"), std::string::npos) << log.text();
}

}  // namespace
