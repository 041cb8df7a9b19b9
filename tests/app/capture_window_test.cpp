// The capture window: its presets list operations, the option toggles against the preset fields
// they edit, the mode row's selection rule, the shortcut field and the share and effect rows.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/actions/action.hpp"
#include "app/capture/capture_options.hpp"
#include "app/capture/capture_window.hpp"
#include "app/capture/preset_rows.hpp"
#include "app/capture/protocol.hpp"
#include "app/capture/window_host.hpp"
#include "core/style.hpp"
#include "imgui_harness.hpp"
#include "panels_support.hpp"
#include "support/app_fakes.hpp"

namespace {

namespace cw = vantelorix::capture::capture_window;
namespace settings = vantelorix::settings;
namespace kind = settings::selection_kind;
using settings::CaptureMode;
using settings::CapturePreset;

// Clears the presets that come with the defaults, so positions and counts in the tests depend on
// the given names alone.
settings::Settings with_presets(std::vector<std::string> names) {
  settings::Settings s = settings::Settings::defaults();
  s.presets.clear();
  for (std::string& n : names)
    s.presets.push_back(CapturePreset::make(std::move(n), CaptureMode::image, kind::Region{}));
  return s;
}

// Reading the names in stored order lets one comparison check both the order and which presets are
// left.
std::vector<std::string> names(const settings::Settings& s) {
  std::vector<std::string> out;
  for (const CapturePreset& p : s.presets) out.push_back(p.name);
  return out;
}

TEST(CaptureWindow, NewPresetCopiesTheWorkingPresetUnderAFreshIdAndNumberedName) {
  settings::Settings s = with_presets({"a", "b"});
  cw::CaptureWindowState state = cw::make_state(s);
  state.working.selection = kind::Window{};
  state.working.hotkey = "Ctrl+Shift+W";
  state.working.copy_to_clipboard = false;
  const std::string working_id = state.working.id;
  // Two calls in a row show that the number moves on: after "a" and "b" come "Window 3" and
  // "Window 4". The word comes from the working selection and not from the working preset's name,
  // "Custom".
  cw::new_preset(state, s);
  cw::new_preset(state, s);
  ASSERT_EQ(s.presets.size(), 4u);
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "b", "Window 3", "Window 4"}));
  const CapturePreset& made = s.presets[3];
  // The id is written without dashes. Groups of 8 and 4 digits come before the version digit,
  // which puts it at index 12.
  EXPECT_EQ(made.id.size(), 32u);
  EXPECT_NE(made.id, working_id);
  EXPECT_NE(made.id, s.presets[2].id);
  EXPECT_EQ(made.id[12], '4');  // version 4
  // The hotkey is the one setting left behind, as otherwise two presets would hold the same
  // shortcut. The cleared clipboard option below shows that the rest is copied.
  EXPECT_FALSE(made.hotkey);
  EXPECT_FALSE(made.copy_to_clipboard);
  EXPECT_EQ(state.selected_preset, made.id);
  // The working preset keeps its own id, name and hotkey.
  EXPECT_EQ(state.working.id, working_id);
  EXPECT_EQ(state.working.name, "Custom");
  EXPECT_EQ(state.working.hotkey, "Ctrl+Shift+W");
}

TEST(CaptureWindow, MovesAndDeletesChangeTheStoredOrderAndAskForASave) {
  struct Case {
    cw::ListRequests requests;
    std::vector<std::string> after;
    bool save;
  };
  // A request holds a move as a pair (from, to) or the index of a preset to delete. Moving 1 to 0
  // turns a, b, c into b, a, c. An empty request changes nothing and must not ask for a save.
  const std::vector<Case> cases = {
      {{}, {"a", "b", "c"}, false},
      {{std::pair<std::size_t, std::size_t>{1, 0}, {}}, {"b", "a", "c"}, true},
      {{std::pair<std::size_t, std::size_t>{1, 2}, {}}, {"a", "c", "b"}, true},
      {{{}, 0}, {"b", "c"}, true},
      {{{}, 2}, {"a", "b"}, true},
  };
  for (const Case& c : cases) {
    // Each case needs its own list, because applying a request changes it in place.
    settings::Settings s = with_presets({"a", "b", "c"});
    EXPECT_EQ(cw::apply_requests(s, c.requests), c.save);
    EXPECT_EQ(names(s), c.after);
  }
}

TEST(CaptureWindow, UpdateFromCurrentSettingsKeepsIdNameAndHotkey) {
  CapturePreset saved = CapturePreset::make("Mine", CaptureMode::image, kind::Region{});
  saved.hotkey = "Ctrl+1";
  CapturePreset working = CapturePreset::make("Other", CaptureMode::video, kind::Window{});
  working.hotkey = "Ctrl+2";
  working.video.fps = 60;
  const std::string id = saved.id;
  // Both presets have an id, name and hotkey of their own, so a copy of the whole preset would
  // fail the first three checks, and a copy of too little the last three.
  cw::update_from(saved, working);
  EXPECT_EQ(saved.id, id);
  EXPECT_EQ(saved.name, "Mine");
  EXPECT_EQ(saved.hotkey, "Ctrl+1");
  EXPECT_EQ(saved.mode, CaptureMode::video);
  EXPECT_EQ(saved.selection, settings::SelectionKind(kind::Window{}));
  EXPECT_EQ(saved.video.fps, 60u);
}

TEST(CaptureWindow, PresetIconTestsTheModeFirst) {
  struct Case {
    CaptureMode mode;
    settings::SelectionKind selection;
    vantelorix::icons::Icon icon;
  };
  using vantelorix::icons::Icon;
  // In video mode even a text selection shows the recording icon. In the other modes the selection
  // decides: scrolling and panoramic share one icon, and a kind without its own, such as the
  // webcam, falls back to the image icon.
  const std::vector<Case> cases = {
      {CaptureMode::video, kind::Region{}, Icon::RecordVideo},
      {CaptureMode::video, kind::GrabText{}, Icon::RecordVideo},
      {CaptureMode::image, kind::ScrollingWindow{}, Icon::Panorama},
      {CaptureMode::all_in_one, kind::Panoramic{}, Icon::Panorama},
      {CaptureMode::image, kind::GrabText{}, Icon::TextLines},
      {CaptureMode::image, kind::Webcam{}, Icon::CaptureImage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cw::preset_icon(CapturePreset::make("p", c.mode, c.selection)), c.icon);
  }
}

TEST(CaptureWindow, DoubleClickOnARowSelectsItAndQueuesOneCaptureOfTheSavedPreset) {
  vx_test::ImGuiHarness h;
  settings::Settings s = with_presets({"Saved"});
  s.presets[0].selection = kind::Fullscreen{};
  cw::CaptureWindowState state = cw::make_state(s);
  std::vector<vantelorix::Action> actions;
  cw::ListRequests requests;
  auto body = [&] {
    // The selected flag is worked out again on every frame, as it would be by the list that draws
    // the row, so the row sees the result of the first click.
    cw::preset_row(state, s.presets[0], 0, 1, state.selected_preset == s.presets[0].id, requests,
                   actions);
  };
  // A single click selects the row and loads the saved preset into the working one, but must not
  // start a capture.
  h.click({60, 8}, body);
  EXPECT_EQ(state.selected_preset, s.presets[0].id);
  EXPECT_EQ(state.working, s.presets[0]);
  EXPECT_TRUE(actions.empty());
  state.working.selection = kind::Window{};  // edited after the first click
  // Pressing again without moving the pointer makes ImGui count this as the second click of a
  // double click.
  h.press();
  h.frame(body);
  h.release();
  h.frame(body);
  ASSERT_EQ(actions.size(), 1u);
  const auto* capture = std::get_if<vantelorix::action::Capture>(&actions[0]);
  ASSERT_NE(capture, nullptr);
  // The capture must carry the stored Fullscreen selection. The Window set on the working preset
  // in between would show up here if the action were built from that one.
  EXPECT_EQ(capture->preset->selection, settings::SelectionKind(kind::Fullscreen{}));
}

// The options row against the preset fields: a click on the n-th toggle shown in a mode flips
// that one field and nothing else.
TEST(CaptureWindow, EachOptionToggleFlipsItsOwnPresetField) {
  using Field = std::function<bool&(CapturePreset&)>;
  struct Row {
    std::string label;
    Field field;
  };
  // The return type is spelled out so that the lambda yields a reference to the preset's own
  // member; without it the lambda would return a copy, which cannot be used to flip the field.
  const Row clipboard{"Copy to Clipboard",
                      [](CapturePreset& p) -> bool& { return p.copy_to_clipboard; }};
  const Row cursor{"Capture Cursor", [](CapturePreset& p) -> bool& { return p.capture_cursor; }};
  const Row delay{"Time Delay", [](CapturePreset& p) -> bool& { return p.delay.enabled; }};
  const Row rec_cursor{"Record Cursor",
                       [](CapturePreset& p) -> bool& { return p.video.record_cursor; }};
  const Row clicks{"Highlight Clicks",
                   [](CapturePreset& p) -> bool& { return p.video.highlight_clicks; }};
  const Row mic{"Microphone", [](CapturePreset& p) -> bool& { return p.video.microphone; }};
  const Row noise{"Reduce Background Noise",
                  [](CapturePreset& p) -> bool& { return p.video.reduce_noise; }};
  const Row system{"System Audio", [](CapturePreset& p) -> bool& { return p.video.system_audio; }};
  const Row webcam{"Webcam", [](CapturePreset& p) -> bool& { return p.video.webcam; }};
  struct Case {
    CaptureMode mode;
    bool microphone;
    std::vector<Row> rows;
  };
  // Noise reduction is offered only while the microphone is on. It then pushes the toggles after
  // it one place on: the webcam moves from index 5 to 6.
  const std::vector<Case> cases = {
      {CaptureMode::all_in_one, false, {clipboard, cursor, delay}},
      {CaptureMode::image, false, {clipboard, cursor, delay}},
      {CaptureMode::video, false, {clipboard, rec_cursor, clicks, mic, system, webcam}},
      {CaptureMode::video, true, {clipboard, rec_cursor, clicks, mic, noise, system, webcam}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      SCOPED_TRACE(c.rows[i].label);
      // A new context for each toggle keeps hover and click state from reaching the next one.
      vx_test::ImGuiHarness h(true, {1200, 200});
      CapturePreset p = CapturePreset::make("p", c.mode, kind::Region{});
      p.video.microphone = c.microphone;
      // The expected preset is copied and not made anew, since a second call to make would give it
      // another id and the comparison would fail.
      CapturePreset expected = p;
      c.rows[i].field(expected) = !c.rows[i].field(expected);
      // Toggles are 34 wide with the style's spacing between them, and the click lands on the
      // centre, 17 in. With a spacing of 8 the step is 42 and the third toggle is hit at 17 + 2 ×
      // 42 = 101.
      const float step = 34.0f + h.ctx()->Style.ItemSpacing.x;
      h.click({17.0f + step * static_cast<float>(i), 17.0f}, [&] { cw::toggles_row(p); });
      // Comparing whole presets also catches a toggle that changes a second field.
      EXPECT_EQ(p, expected);
    }
  }
  // The table behind the row holds each label once.
  std::vector<std::string> labels;
  for (const cw::OptionToggle& t : cw::option_toggles()) labels.emplace_back(t.label);
  // Three image toggles and seven video ones share the clipboard, which leaves 3 + 7 − 1 = 9.
  EXPECT_EQ(labels.size(), 9u);
  EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size());
}

TEST(CaptureWindow, VideoModeKeepsOnlyRecordableSelections) {
  struct Case {
    settings::SelectionKind before;
    settings::SelectionKind after;
  };
  // A selection that cannot be recorded falls back to a region. For a fixed region the size
  // decides: 800 by 600 is replaced, while 1280 by 720 is kept.
  const std::vector<Case> cases = {
      {kind::ScrollingWindow{}, kind::Region{}},
      {kind::Menu{}, kind::Region{}},
      {kind::Clipboard{}, kind::Region{}},
      {kind::FixedRegion{800, 600}, kind::Region{}},
      {kind::Window{}, kind::Window{}},
      {kind::PreviousRegion{}, kind::PreviousRegion{}},
      {kind::FixedRegion{1280, 720}, kind::FixedRegion{1280, 720}},
  };
  for (const Case& c : cases) {
    cw::CaptureWindowState state = cw::make_state(settings::Settings::defaults());
    state.working.selection = c.before;
    cw::choose_mode(state, CaptureMode::video);
    EXPECT_EQ(state.working.selection, c.after) << settings::selection_kind::label(c.before);
    EXPECT_EQ(state.working.mode, CaptureMode::video);
    // Going back to image mode does not bring the replaced selection back; the fallback is final.
    cw::choose_mode(state, CaptureMode::image);
    EXPECT_EQ(state.working.selection, c.after);
  }
  // These counts must change along with the list of kinds offered for a mode.
  EXPECT_EQ(cw::offered_kinds(CaptureMode::video).size(), 5u);
  EXPECT_EQ(cw::offered_kinds(CaptureMode::image).size(), 13u);
  EXPECT_EQ(cw::start_label(CaptureMode::video), "Record");
  EXPECT_EQ(cw::start_label(CaptureMode::all_in_one), "Capture");
}

// Typing a shortcut character by character stores it only once it is a whole shortcut.
TEST(CaptureWindow, ShortcutFieldStoresOnlyWholeShortcuts) {
  cw::CaptureWindowState state = cw::make_state(settings::Settings::defaults());
  CapturePreset saved = CapturePreset::make("p", CaptureMode::image, kind::Region{});
  saved.hotkey = "Ctrl+1";
  std::vector<std::optional<std::string>> stored;
  // The field keeps showing what was typed even when it is no shortcut yet, while the preset holds
  // on to its old one. Without that separate text the field would jump back to "Ctrl+1" at the
  // first letter.
  for (const std::string text : {"C", "Ctrl", "Ctrl+", "Ctrl+Shift+", "Ctrl+Shift+X"}) {
    cw::edit_shortcut(state, saved, text);
    EXPECT_EQ(cw::shortcut_field_text(state, saved), text);
    stored.push_back(saved.hotkey);
  }
  // "Ctrl+Shift+" still lacks a key, so only the fifth text replaces the stored value.
  EXPECT_EQ(stored, (std::vector<std::optional<std::string>>{"Ctrl+1", "Ctrl+1", "Ctrl+1", "Ctrl+1",
                                                             "Ctrl+Shift+X"}));
  // Spaces around a shortcut are dropped before it is stored.
  cw::edit_shortcut(state, saved, "  Alt+F2 ");
  EXPECT_EQ(saved.hotkey, "Alt+F2");
  // A blank text is not treated as an unfinished shortcut: it removes the stored one.
  cw::edit_shortcut(state, saved, "   ");
  EXPECT_FALSE(saved.hotkey);
  EXPECT_EQ(cw::shortcut_field_text(state, saved), "");
}

// A name or shortcut longer than any buffer is edited whole: what is typed is added, nothing
// is cut off.
TEST(CaptureWindow, TextFieldsNeverCutWhatTheyEdit) {
  // Clicks into the field, moves the caret to the end, types one letter and confirms with Enter.
  // Each key is pressed and released in separate frames, because ImGui reads its input once a
  // frame and has to see the change.
  const auto type_at_end = [](vx_test::ImGuiHarness& h, ImGuiID id,
                              const std::function<void()>& body) {
    const std::optional<ImVec2> field = vx_test::find_widget(h, id, body, 8, 4);
    ASSERT_TRUE(field);
    h.click(*field, body);
    // The click leaves the caret wherever it landed in the text, so without End the letter could
    // go into the middle.
    h.key(ImGuiKey_End, true);
    h.frame(body);
    h.key(ImGuiKey_End, false);
    h.io().AddInputCharactersUTF8("z");
    h.frame(body);
    h.key(ImGuiKey_Enter, true);
    h.frame(body);
    h.key(ImGuiKey_Enter, false);
    h.frame(body);
  };
  {
    vx_test::ImGuiHarness h(true, {600, 60});
    settings::Settings s = with_presets({"p"});
    cw::CaptureWindowState state = cw::make_state(s);
    // The row shows a text field in place of the name while the rename refers to its preset's id.
    state.rename = cw::PresetRename{s.presets[0].id, std::string(300, 'a')};
    std::vector<vantelorix::Action> actions;
    cw::ListRequests requests;
    const auto body = [&] { cw::preset_row(state, s.presets[0], 0, 1, false, requests, actions); };
    h.frames(2, body);
    // The row's index is part of the field's id, hence the 0 in the scope.
    type_at_end(h, vx_test::harness_id("##rename", {0}), body);
    EXPECT_EQ(s.presets[0].name, std::string(300, 'a') + "z");
  }
  {
    vx_test::ImGuiHarness h(true, {800, 600});
    settings::Settings s = with_presets({"p"});
    cw::CaptureWindowState state = cw::make_state(s);
    state.selected_preset = s.presets[0].id;
    // These 205 characters are no valid shortcut. The edit must therefore stay whole in the field
    // while the preset's hotkey remains unset.
    const std::string long_text = "Ctrl+" + std::string(200, 'x');
    state.shortcut = cw::ShortcutEdit{s.presets[0].id, long_text};
    std::vector<vantelorix::Action> actions;
    const auto body = [&] { cw::options_panel(state, s, actions, cw::Devices{}); };
    h.frames(2, body);
    type_at_end(h, vx_test::harness_id("##cw-shortcut"), body);
    EXPECT_EQ(cw::shortcut_field_text(state, s.presets[0]), long_text + "z");
    EXPECT_FALSE(s.presets[0].hotkey);
  }
}

// Ticking "Time-lapse every" always starts from 6 captures 10 s apart; unticking ends the
// series.
TEST(CaptureWindow, TimeLapseStartsAtTenSecondsTimesSix) {
  vx_test::ImGuiHarness h(true, {700, 40});
  // The delay is on at 5 seconds with no series yet: no interval and a count of 0.
  settings::DelayOptions delay{true, 5, std::nullopt, 0};
  const auto body = [&] { cw::delay_row(delay); };
  h.frames(2, body);
  const std::optional<ImVec2> box =
      vx_test::find_widget(h, vx_test::harness_id("Time-lapse every"), body);
  ASSERT_TRUE(box);
  h.click(*box, body);
  EXPECT_EQ(delay.repeat_interval, 10u);
  EXPECT_EQ(delay.repeat_count, 6u);
  // Other values are put in before unticking, to show that ticking again returns to 10 and 6 and
  // does not restore the last series.
  delay.repeat_interval = 30;
  delay.repeat_count = 2;
  h.click(*box, body);
  EXPECT_FALSE(delay.repeat_interval);
  EXPECT_EQ(delay.repeat_count, 0u);
  h.click(*box, body);
  EXPECT_EQ(delay.repeat_interval, 10u);
  EXPECT_EQ(delay.repeat_count, 6u);
  // The wait before the first capture is separate from the interval, and none of the three clicks
  // may change it.
  EXPECT_EQ(delay.seconds, 5u);
}

TEST(CaptureWindow, RemovingAnEntryRemovesEveryEqualOne) {
  // Without a folder the file entry has none set, but it still takes the given name pattern.
  const auto items = cw::share_menu_items(std::nullopt, "Capture {datetime}");
  ASSERT_EQ(items.size(), 5u);
  const auto* file = std::get_if<settings::share_destination::File>(&items[0]);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->folder);
  EXPECT_EQ(file->pattern, "Capture {datetime}");
  EXPECT_EQ(settings::share_destination::label(items[4]), "Show in Folder");
  const auto with_folder = cw::share_menu_items(std::filesystem::path("/pics"), "x");
  EXPECT_EQ(std::get<settings::share_destination::File>(with_folder[0]).folder, "/pics");

  // Two entries equal the first item and both must go. The last is a file entry too, but with a
  // folder and another pattern, so it stays: equality covers the values and not just the kind.
  std::vector<settings::ShareDestination> share = {items[0], items[1], items[0], with_folder[0]};
  cw::remove_share(share, items[0]);
  EXPECT_EQ(share, (std::vector<settings::ShareDestination>{items[1], with_folder[0]}));

  const vx_core::Effect border = vx_core::effect::presets()[0].effect;
  vx_core::Effect wider = border;
  // One unit of width is enough to make the effect a different one. The get throws if the first
  // built-in effect is no longer a border.
  std::get<vx_core::effect::Border>(wider).width += 1;
  std::vector<vx_core::Effect> effects = {border, wider, border};
  cw::remove_effect(effects, border);
  EXPECT_EQ(effects, (std::vector<vx_core::Effect>{wider}));
  EXPECT_EQ(cw::effect_label(wider), "Border");
  // The label names the kind of effect. These indexes depend on the order of the built-in effects
  // and must follow any change to it.
  EXPECT_EQ(cw::effect_label(vx_core::effect::presets()[11].effect), "Corner Rounding");
  EXPECT_EQ(cw::effect_label(vx_core::effect::presets()[5].effect), "Color Filter");
}

TEST(CaptureWindow, OpenInClickReportsAChangeOnlyForAnotherValue) {
  vx_test::ImGuiHarness h;
  settings::OpenIn open_in = settings::OpenIn::editor;
  bool changed = false;
  // The row is called before the old value is tested. With the operands swapped, the short circuit
  // would stop drawing it after the first change. The result is collected because a click spans
  // several frames and only one of them reports it.
  auto body = [&] { changed = cw::open_in_row(open_in) || changed; };
  h.click({10, 8}, body);  // "Editor", already chosen
  EXPECT_FALSE(changed);
  EXPECT_EQ(open_in, settings::OpenIn::editor);
  // The second choice starts after the first one's text and the spacing, so its place depends on
  // the font and is measured here.
  const float editor_w = ImGui::CalcTextSize("Editor").x + h.ctx()->Style.ItemSpacing.x;
  h.click({editor_w + 10.0f, 8}, body);  // "Library only"
  EXPECT_TRUE(changed);
  EXPECT_EQ(open_in, settings::OpenIn::library_only);
}

TEST(CaptureWindow, PlacedBesideTheRightEdgeOfTheMainWindowsMonitor) {
  // The window starts 680 left of the monitor's right edge and 60 below its top: 1920 + 1280 − 680
  // = 2520 and 100 + 60 = 160. On a monitor 600 wide, −80 is clamped to 0. An unknown monitor
  // gives the place for one 1440 wide.
  EXPECT_EQ(cw::window_position(std::nullopt), (cw::Point{760, 60}));
  EXPECT_EQ(cw::window_position(cw::MonitorBounds{0, 0, 1920, 1080}), (cw::Point{1240, 60}));
  EXPECT_EQ(cw::window_position(cw::MonitorBounds{1920, 100, 1280, 1024}), (cw::Point{2520, 160}));
  EXPECT_EQ(cw::window_position(cw::MonitorBounds{0, 0, 600, 400}), (cw::Point{0, 60}));
}

// Further windows that note whether each opening or showing takes the keyboard, and report
// whether the main one is minimised.
class MinimisedWindows final : public vantelorix::services::Windows {
 public:
  bool minimized = false;
  std::vector<bool> focus_taken;
  vx::Result<std::uint32_t> open(const vantelorix::services::WindowSpec& spec,
                                 std::function<void()>, std::function<void()>) override {
    // Opening and showing write to the same list, so a test sees the order of appearances without
    // caring which call made them.
    focus_taken.push_back(spec.take_focus);
    return 7u;
  }
  void show(std::uint32_t, bool take_focus) override { focus_taken.push_back(take_focus); }
  void hide(std::uint32_t) override {}
  void close(std::uint32_t) override {}
  void wake(std::uint32_t) override {}
  std::optional<vantelorix::services::MonitorRect> main_monitor() override { return std::nullopt; }
  bool main_minimized() override { return minimized; }
};

// The capture window open, in `windows`, with the main window's showing settled.
void open_with(vantelorix::App& app, MinimisedWindows& windows) {
  app.services.windows = &windows;
  app.capture_window.open = true;
  // A deadline of now counts as passed; a later one would hold the capture window back.
  app.show_deadline = app.services.clock.now();
}

TEST(CaptureWindow, ShownOnlyWhileOpenAndTheMainWindowIsUpWithNoCaptureUnderWay) {
  struct Case {
    const char* what;
    std::function<void(vantelorix::App&, MinimisedWindows&)> edit;
    bool wanted;
  };
  // Each case changes one thing in a state where the window is wanted, so a failure points at the
  // condition that was dropped.
  const std::vector<Case> cases = {
      {"open", [](auto&, auto&) {}, true},
      {"closed", [](vantelorix::App& a, auto&) { a.capture_window.open = false; }, false},
      {"capture in flight", [](vantelorix::App& a, auto&) { a.capture.in_flight = true; }, false},
      {"main minimised", [](auto&, MinimisedWindows& w) { w.minimized = true; }, false},
      {"main hidden", [](vantelorix::App& a, auto&) { a.main_hidden = true; }, false},
      {"hidden for a capture", [](vantelorix::App& a, auto&) { a.hidden_for_capture = true; },
       false},
      {"just shown again",
       [](vantelorix::App& a, auto&) {
         // With the deadline 600 ms ahead, the main window still counts as being brought back.
         a.show_deadline = a.services.clock.now() + std::chrono::milliseconds(600);
       },
       false},
  };
  for (const Case& c : cases) {
    vx_test::AppHarness h;
    MinimisedWindows windows;
    vantelorix::App& app = h.app();
    open_with(app, windows);
    c.edit(app, windows);
    EXPECT_EQ(cw::wanted(cw::host_of(app)), c.wanted) << c.what;
    // The harness is declared before the fake windows and so outlives them. Clearing the pointer
    // keeps the app from using a destroyed object while it shuts down.
    app.services.windows = nullptr;
  }
}

// Appearing by itself (at start, back after a capture) it leaves the keyboard with the main
// window; asked for by the user, it takes it.
TEST(CaptureWindow, TakesTheKeyboardOnlyWhenTheUserAsksForIt) {
  vx_test::AppHarness h;
  MinimisedWindows windows;
  vantelorix::App& app = h.app();
  app.services.windows = &windows;
  app.show_deadline = app.services.clock.now();
  // The first sync hides the window for the capture and the second shows it again. Both are
  // needed, since a sync only sees the state at the time of its call.
  const auto after_a_capture = [&] {
    app.capture.in_flight = true;
    cw::sync(cw::host_of(app));
    app.capture.in_flight = false;
    cw::sync(cw::host_of(app));
  };

  app.capture_window.open = true;
  cw::sync(cw::host_of(app));
  after_a_capture();
  // One entry is from the opening and one from the return after the capture; neither takes the
  // keyboard.
  EXPECT_EQ(windows.focus_taken, (std::vector<bool>{false, false}));

  windows.focus_taken.clear();
  app.handle_action(vantelorix::action::ShowCaptureWindow{});
  after_a_capture();
  // The window was open already, and the user's request still gives it the keyboard. The request
  // counts once: the return after the next capture leaves the keyboard alone again.
  EXPECT_EQ(windows.focus_taken, (std::vector<bool>{true, false}));

  app.capture_window.open = false;
  cw::sync(cw::host_of(app));
  windows.focus_taken.clear();
  app.handle_action(vantelorix::action::ShowCaptureWindow{});
  // The closed window has to appear within the action itself, as no sync follows it here.
  EXPECT_EQ(windows.focus_taken, (std::vector<bool>{true}));
  app.services.windows = nullptr;
}

// Cancelled, the capture brings the main window back and the capture window after it. The
// frames that settle the change ask to come at once; the loop must still be asked for the
// frame of the deadline, or the capture window waits for the next mouse move.
TEST(CaptureWindow, ComesBackByItselfAfterACancelledCapture) {
  vx_test::AppHarness h;
  MinimisedWindows windows;
  vantelorix::App& app = h.app();
  open_with(app, windows);
  h.frame();
  // Unless the window was shown first, its return at the end would prove nothing.
  ASSERT_TRUE(app.capture_native.shown);

  app.hidden_for_capture = true;
  app.capture.in_flight = true;
  h.frame();
  ASSERT_FALSE(app.capture_native.shown);
  // The reply goes in through the channel the app reads its capture results from, so the next
  // frame handles it as a real cancel.
  ASSERT_TRUE(app.capture.result_sender.send(
      {vantelorix::capture::HelperResponse{vantelorix::capture::response::Cancelled{}},
       app.settings.presets.at(0)}));
  // The host's loop on the fake clock: a request of 0 is the next frame at once, a later one
  // the frame after its delay; with none it sleeps until input, which never comes here.
  std::optional<std::chrono::milliseconds> next = h.frame().repaint;
  // Read only after that frame, since handling the reply is what sets the new deadline. The check
  // below makes sure it lies ahead, as otherwise there would be nothing to wait for.
  const auto deadline = app.show_deadline;
  ASSERT_GT(deadline, app.services.clock.now());
  // Requests of 0 do not move the clock, so the limit of 500 frames stops a loop that would ask
  // for them for ever. An empty request ends it too: that is the sleep in which the window would
  // stay hidden.
  for (int i = 0; i < 500 && next && !app.capture_native.shown; ++i) {
    h.clock.advance(*next);
    next = h.frame().repaint;
  }
  EXPECT_TRUE(app.capture_native.shown)
      << "the loop was left waiting for input at +"
      << std::chrono::duration_cast<std::chrono::milliseconds>(app.services.clock.now() - deadline)
             .count()
      << " ms from the deadline";
  // Delays are whole milliseconds, so the frame that shows the window may come up to 1 ms after
  // the deadline, but no later.
  EXPECT_LE(app.services.clock.now(), deadline + std::chrono::milliseconds(1));
  app.services.windows = nullptr;
}

}  // namespace
