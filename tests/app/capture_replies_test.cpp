// Finished capture jobs in the running application: images become library captures and tabs
// in arrival order, the helper's files never stay behind, the recorded cursor is drawn in, and
// a cancel or an error stops a repeat series and brings the window back.

#include "capture_replies_fixture.hpp"

namespace vantelorix::workers {
namespace {

using namespace reply_tests;

// Replies taken in one frame are handled in arrival order; one whose PNG is gone or does not
// decode is reported and stops the series, the others still become captures, and no PNG is
// left behind, not even the broken one.
TEST_F(CaptureReplies, BatchOfRepliesBecomesCapturesInOrder) {
  const settings::CapturePreset preset = preset_opening_in(settings::OpenIn::editor);
  capture::ImageResult missing = png("gone", 9);
  fs::remove(missing.path);
  capture::ImageResult broken = png("broken", 8);
  std::ofstream(broken.path, std::ios::trunc) << "not a png";
  h.app().repeat_capture = RepeatCapture{preset, 2, 1e9};
  const std::uint32_t counter = h.app().settings.capture_counter;
  send({response::Image{png("first", 10)}}, preset);
  send({response::Image{missing}}, preset);
  send({response::Image{broken}}, preset);
  send({response::Image{png("second", 20)}}, preset);
  send({response::Image{png("third", 30, 40)}}, preset);
  h.frame();

  EXPECT_FALSE(h.app().capture_in_flight);
  EXPECT_EQ(library_titles(), (std::vector<std::string>{"first", "second", "third"}));
  ASSERT_EQ(h.app().tabs.size(), 3u);
  // Each new capture opened in front: the last one is the active tab.
  EXPECT_EQ(h.app().active_tab, 0u);
  EXPECT_EQ(as_editor(h.app().tabs[0])->document.meta.window_title, "third");
  EXPECT_EQ(as_editor(h.app().tabs[2])->document.meta.window_title, "first");
  EXPECT_EQ(h.app().settings.capture_counter, counter + 3);
  ASSERT_TRUE(h.app().settings.last_region);
  EXPECT_EQ(h.app().settings.last_region->w, 40u);
  EXPECT_FALSE(h.app().repeat_capture);
  const std::vector<std::string> toasts = toast_texts(h.app());
  ASSERT_EQ(toasts.size(), 2u);
  for (const std::string& toast : toasts)
    EXPECT_TRUE(toast.starts_with("Could not read capture: ")) << toast;
  EXPECT_TRUE(fs::is_empty(folder()));
}

// The steps of a step capture become numbered, decorated captures, the first step's tab in
// front; a step whose image cannot be read is skipped and not counted.
TEST_F(CaptureReplies, StepsBecomeNumberedCapturesWithTheirClicks) {
  response::Steps steps;
  steps.items.push_back({png("one", 10).path, {5, 5}, "", "App"});
  steps.items.push_back({folder() / "missing.png", {1, 1}, "Lost", "App"});
  steps.items.push_back({png("two", 20).path, {8, 4}, "Save", "App"});
  send({std::move(steps)}, preset_opening_in(settings::OpenIn::editor));
  h.frame();
  EXPECT_EQ(library_titles(),
            (std::vector<std::string>{"Step Capture \u2014 Step 2", "Step Capture \u2014 Step 1"}));
  ASSERT_EQ(h.app().tabs.size(), 2u);
  const vx_core::Document& first = as_editor(h.app().tabs[h.app().active_tab])->document;
  EXPECT_EQ(first.meta.window_title, "Step Capture \u2014 Step 1");
  EXPECT_EQ(first.meta.capture_type, vx_core::CaptureType::step_capture);
  EXPECT_EQ(first.objects.size(), 2u);  // the ring and the badge; no caption
  const vx_core::Document& second = as_editor(h.app().tabs[1])->document;
  ASSERT_EQ(second.objects.size(), 3u);
  EXPECT_EQ(std::get<vx_core::TextObj>(second.objects[2].kind).text, "Click in Save");
  EXPECT_EQ(toast_texts(h.app()), std::vector<std::string>{"Step Capture: 2 steps added"});
}

// A file a reply names outside the helper's folder is read but never deleted.
TEST_F(CaptureReplies, FilesOutsideTheHelpersFolderStay) {
  const fs::path outside = h.dir() / "mine.png";
  ASSERT_TRUE(vx_core::png::write_file(outside, vx_core::RgbaImage(4, 4, {1, 2, 3, 255})));
  capture::ImageResult r = png("x", 1);
  fs::remove(r.path);
  r.path = outside;
  send({response::Image{r}}, preset_opening_in(settings::OpenIn::editor));
  h.frame();
  EXPECT_EQ(h.app().library->items().size(), 1u);
  EXPECT_TRUE(fs::exists(outside));
}

TEST(CaptureCursor, HotSpotLiesOnTheRecordedPosition) {
  struct Case {
    vx_core::Point at;
    float scale;
    std::optional<vx_core::Rect> rect;
  };
  const Case cases[] = {
      {{100, 50}, 1.5f, vx_core::Rect{89.5f, 47.0f, 48, 48}},
      {{10, 10}, 1.0f, vx_core::Rect{3.0f, 8.0f, 32, 32}},
      {{0, 0}, 2.0f, vx_core::Rect{-14.0f, -4.0f, 64, 64}},
      {{5, 5}, 0.0f, std::nullopt},
      {{5, 5}, -1.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<vx_core::Object> cursor = cursor_object(c.at, c.scale);
    ASSERT_EQ(cursor.has_value(), c.rect.has_value()) << c.scale;
    if (!cursor) continue;
    const auto& image = std::get<vx_core::ImageObj>(cursor->kind);
    EXPECT_EQ(image.rect, *c.rect) << c.scale;
    EXPECT_EQ(image.role, vx_core::ImageRole::cursor);
    EXPECT_EQ(image.image.width(), static_cast<std::uint32_t>(c.rect->w));
  }
}

// The cursor object, the preset's effects and the metadata land in the document, which counts
// as saved; the clipboard gets the finished picture.
TEST_F(CaptureReplies, ImageReplyBuildsTheDocument) {
  settings::CapturePreset preset = preset_opening_in(settings::OpenIn::editor);
  preset.copy_to_clipboard = true;
  preset.effects.push_back(vx_core::effect::Border{{0, 0, 0, 255}, 4.0f});
  capture::ImageResult r = png("shot", 50, 30);
  r.cursor = vx_core::Point{10, 5};
  r.scale = 1.0f;
  r.app_name = "Editor";
  r.capture_type = vx_core::CaptureType::window;
  send({response::Image{r}}, preset);
  h.frame();
  const editor::EditorTab* tab = h.app().active_editor();
  ASSERT_NE(tab, nullptr);
  EXPECT_FALSE(tab->document.has_unsaved_changes());
  ASSERT_EQ(tab->document.objects.size(), 1u);
  EXPECT_EQ(std::get<vx_core::ImageObj>(tab->document.objects[0].kind).role,
            vx_core::ImageRole::cursor);
  EXPECT_EQ(tab->document.effects, preset.effects);
  EXPECT_EQ(tab->document.meta.app_name, "Editor");
  EXPECT_EQ(tab->document.meta.capture_type, vx_core::CaptureType::window);
  ASSERT_TRUE(h.clipboard.image);
  EXPECT_GT(h.clipboard.image->width(), 30u);  // the border effect grew it
}

// Where the capture opens, what the user is told, and whether the window comes back.
TEST_F(CaptureReplies, OpenInDecidesTabToastAndWindow) {
  struct Case {
    settings::OpenIn open_in;
    bool in_tray;
    bool active;   // the new tab became the active one
    bool toast;    // "Capture saved to the Library"
    bool visible;  // the window is shown afterwards
    bool focused;  // and given the focus
  };
  const Case cases[] = {
      {settings::OpenIn::editor, false, true, false, true, true},
      {settings::OpenIn::editor, true, true, false, true, true},
      {settings::OpenIn::library_only, false, false, true, true, false},
      {settings::OpenIn::library_only, true, false, true, false, false},
      {settings::OpenIn::none, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    vx_test::AppHarness app_h;
    App& app = app_h.app();
    ASSERT_TRUE(vx::fs::ensure_private_dir(app_h.dir() / "capture"));
    app.capture.helper.temp_dir = app_h.dir() / "capture";
    app.add_capture(vx_core::Document::create(vx_core::RgbaImage(3, 3, {1, 1, 1, 255})), true);
    // The capture hid the window; a window in the tray was hidden before it.
    app.main_hidden = c.in_tray;
    app.capture.window_hidden = true;
    app_h.window.visible = false;
    capture::ImageResult r;
    r.path = app_h.dir() / "capture" / "s.png";
    ASSERT_TRUE(vx_core::png::write_file(r.path, vx_core::RgbaImage(8, 8, {7, 7, 7, 255})));
    app.capture.in_flight = true;
    app.capture.result_sender.send({{response::Image{r}}, preset_opening_in(c.open_in)});
    app_h.frame();
    const int line = static_cast<int>(&c - cases);
    ASSERT_EQ(app.tabs.size(), 2u) << line;
    EXPECT_EQ(app.active_tab == 0 && as_editor(app.tabs[0])->document.base.width() == 8, c.active)
        << line;
    EXPECT_EQ(toast_texts(app) == std::vector<std::string>{"Capture saved to the Library"}, c.toast)
        << line;
    EXPECT_EQ(app_h.window.visible, c.visible) << line;
    EXPECT_EQ(app_h.window.focuses > 0, c.focused) << line;
    EXPECT_EQ(app.main_hidden, c.in_tray && !c.focused) << line;
    EXPECT_FALSE(app.capture.window_hidden) << line;
  }
}

// Cancelled and Error clear the job, stop a series and bring the window back; an error always
// reaches the user as a dialog, replacing one that was open.
TEST_F(CaptureReplies, CancelAndErrorStopTheSeries) {
  const settings::CapturePreset preset = preset_opening_in(settings::OpenIn::editor);
  for (const bool error : {false, true}) {
    h.app().repeat_capture = RepeatCapture{preset, 2, 1e9};
    h.app().capture.window_hidden = true;
    h.window.visible = false;
    h.app().modal = dialogs::modal::About{};
    send(error ? HelperResponse{response::Error{"no screen"}}
               : HelperResponse{response::Cancelled{}},
         preset);
    h.frame();
    EXPECT_FALSE(h.app().capture_in_flight) << error;
    EXPECT_FALSE(h.app().repeat_capture) << error;
    EXPECT_TRUE(h.window.visible) << error;
    ASSERT_TRUE(h.app().modal) << error;
    if (error) {
      const auto* message = std::get_if<dialogs::modal::Message>(&*h.app().modal);
      ASSERT_NE(message, nullptr);
      EXPECT_EQ(message->title, "Capture failed");
      EXPECT_EQ(message->text, "no screen");
    } else {
      EXPECT_TRUE(std::holds_alternative<dialogs::modal::About>(*h.app().modal));
    }
  }
}

// A preset repeating 3 times a second apart: the first capture starts at once, the others
// when due on the input clock, straight to the library; the poll keeps frames coming every
// 250 ms meanwhile, and the series ends after the third.
TEST_F(CaptureReplies, RepeatSeriesOfThree) {
  const fs::path count = h.dir() / "count";
  const fs::path stub = h.dir() / "helper.sh";
  {
    std::ofstream out(stub);
    out << "#!/bin/sh\necho x >> \"" << count.string() << "\"\nprintf '%s' '"
        << capture::reply_line(HelperResponse{response::Done{}}) << "'\n";
  }
  fs::permissions(stub, fs::perms::owner_all);
  h.app().capture.helper.program = stub;
  h.app().settings.hide_while_capturing = false;
  settings::CapturePreset preset = preset_opening_in(settings::OpenIn::editor);
  preset.delay.enabled = false;
  preset.delay.repeat_interval = 1;
  preset.delay.repeat_count = 3;

  auto started = [&] {
    std::ifstream in(count);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  // Frames of hardly any input time until the capture in flight has answered.
  auto settle = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    h.frame(1e-4f);
    while (h.app().capture_in_flight && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      h.frame(1e-4f);
    }
    ASSERT_FALSE(h.app().capture_in_flight);
  };
  h.app().handle_action(action::Capture{std::make_unique<settings::CapturePreset>(preset)});
  settle();
  EXPECT_EQ(started(), 1);
  struct Step {
    float seconds;
    bool held;  // another capture is in flight when the frame runs
    int started;
  };
  // Falling due while a capture runs holds the repeat back; it starts once that one is over.
  const Step steps[] = {{0.5f, false, 1}, {0.6f, true, 1},  {0.01f, false, 2},
                        {0.5f, false, 2}, {0.6f, false, 3}, {5.0f, false, 3}};
  for (const Step& step : steps) {
    h.app().capture.in_flight = step.held;
    const FrameRequests asked = h.frame(step.seconds);
    if (h.app().repeat_capture) {
      ASSERT_TRUE(asked.repaint);
      EXPECT_LE(*asked.repaint, std::chrono::milliseconds(250));
    }
    if (step.held) {
      h.app().capture.in_flight = false;
    } else {
      settle();
    }
    EXPECT_EQ(started(), step.started) << step.seconds;
  }
  EXPECT_FALSE(h.app().repeat_capture);
  ASSERT_TRUE(h.app().capture.current_preset);
  EXPECT_EQ(h.app().capture.current_preset->open_in, settings::OpenIn::library_only);
  EXPECT_EQ(h.app().last_capture_preset->open_in, settings::OpenIn::editor);
}

}  // namespace
}  // namespace vantelorix::workers
