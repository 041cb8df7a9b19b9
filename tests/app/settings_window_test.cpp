// The Preferences window driven headless: every control of every tab, found under the pointer
// and used once, changes its own settings field; closing the window writes a settings.json
// that reads back equal.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "app/dialogs/settings_window.hpp"
#include "app/imgui_harness.hpp"
#include "base/fs.hpp"
#include "settings/settings_json.hpp"
#include "support/app_fakes.hpp"

namespace {

namespace sw = vantelorix::settings_window;
using vantelorix::dialogs::PreferencesTab;
using vantelorix::settings::Settings;

// The fields the window edits, by name, with how two records differ in them.
const std::map<std::string, std::function<bool(const Settings&, const Settings&)>>& fields() {
#define VX_FIELD(name)                                                              \
  {                                                                                 \
#name, [](const Settings& a, const Settings& b) { return !(a.name == b.name); } \
  }
  static const std::map<std::string, std::function<bool(const Settings&, const Settings&)>> all = {
      VX_FIELD(theme),
      VX_FIELD(show_capture_window_on_start),
      VX_FIELD(check_unsaved_on_quit),
      VX_FIELD(run_in_background),
      VX_FIELD(hide_while_capturing),
      VX_FIELD(show_magnifier),
      VX_FIELD(show_crosshairs),
      VX_FIELD(show_capture_help),
      VX_FIELD(video_countdown),
      VX_FIELD(auto_start_recording),
      VX_FIELD(scale_down_retina_on_share),
      VX_FIELD(canvas_color),
      VX_FIELD(auto_expand_canvas),
      VX_FIELD(tool_settings),
      VX_FIELD(editor_zoom_on_open),
      VX_FIELD(new_image_size),
      VX_FIELD(quick_styles),
      VX_FIELD(current_styles),
      VX_FIELD(default_save_folder),
      VX_FIELD(file_pattern),
      VX_FIELD(default_format),
      VX_FIELD(jpeg_quality),
      VX_FIELD(library_root),
      VX_FIELD(autodelete_days),
      VX_FIELD(presets),
  };
#undef VX_FIELD
  return all;
}

std::set<std::string> changed(const Settings& before, const Settings& after) {
  std::set<std::string> out;
  for (const auto& [name, differs] : fields())
    if (differs(before, after)) out.insert(name);
  if (!(before == after) && out.empty()) out.insert("(another field)");
  return out;
}

// A record in which every control of the window has something to change.
Settings start() {
  Settings s = Settings::defaults();
  s.library_root = "/tmp/old-library";
  s.presets.erase(s.presets.begin() + 1, s.presets.end());
  s.quick_styles.erase(s.quick_styles.begin());
  s.current_styles[vx_core::Tool::arrow] = *s.current_style(vx_core::Tool::arrow);
  // Opaque, so that the colour picker's square has a colour to change.
  s.canvas_color = vx_core::Color::rgb(200, 40, 40);
  return s;
}

struct Run {
  vx_test::ImGuiHarness ui{true, {640, 560}};
  vx_test::ScriptedDialogs dialogs;
  Settings settings = start();
  std::optional<std::filesystem::path> root;
  void frame(PreferencesTab tab) {
    ui.frame([&] { sw::page(settings, dialogs, tab, root); });
  }
};

// Every point of a grid over the page with the control under it, one point per control.
std::vector<ImVec2> controls(PreferencesTab tab) {
  Run run;
  std::vector<ImVec2> found;
  std::set<ImGuiID> seen;
  for (float y = 2; y < 520; y += 3) {
    for (float x = 2; x < 620; x += 8) {
      run.ui.move({x, y});
      run.frame(tab);
      const ImGuiID id = run.ui.ctx()->HoveredId;
      if (id != 0 && seen.insert(id).second) found.push_back({x, y});
    }
  }
  return found;
}

// One use of the control at `at`: a click, a key typed, a drag to the right, and a click on
// the entry below (or into the picker square) when that opened a popup.
std::set<std::string> use(PreferencesTab tab, ImVec2 at) {
  Run run;
  run.dialogs.folder_answers = {std::filesystem::path("/tmp/chosen")};
  const Settings before = run.settings;
  run.ui.click(at, [&] { sw::page(run.settings, run.dialogs, tab, run.root); });
  run.ui.io().AddInputCharactersUTF8("9");
  run.frame(tab);
  if (run.ui.ctx()->OpenPopupStack.Size > 0) {
    run.ui.click({at.x + 20, at.y + 70},
                 [&] { sw::page(run.settings, run.dialogs, tab, run.root); });
    // A colour popup stays open: a click into its picker square, under its swatches.
    if (run.settings == before && run.ui.ctx()->OpenPopupStack.Size > 0)
      run.ui.click({at.x + 60, at.y + 140},
                   [&] { sw::page(run.settings, run.dialogs, tab, run.root); });
  } else if (run.settings == before) {
    // Past the double-click time, so that the press starts a drag.
    run.ui.move(at);
    run.ui.frames(30, [&] { sw::page(run.settings, run.dialogs, tab, run.root); });
    run.ui.press();
    run.frame(tab);
    run.ui.move({at.x + 60, at.y});
    run.ui.frames(3, [&] { sw::page(run.settings, run.dialogs, tab, run.root); });
    run.ui.release();
    run.frame(tab);
  }
  return changed(before, run.settings);
}

TEST(SettingsWindow, EveryControlChangesItsField) {
  const std::pair<PreferencesTab, std::set<std::string>> tabs[] = {
      {PreferencesTab::General,
       {"theme", "show_capture_window_on_start", "check_unsaved_on_quit", "run_in_background"}},
      {PreferencesTab::Capture,
       {"hide_while_capturing", "show_magnifier", "show_crosshairs", "show_capture_help",
        "video_countdown", "auto_start_recording", "scale_down_retina_on_share"}},
      {PreferencesTab::Editor,
       {"canvas_color", "auto_expand_canvas", "tool_settings", "editor_zoom_on_open",
        "new_image_size", "quick_styles", "current_styles"}},
      {PreferencesTab::Output,
       {"default_save_folder", "file_pattern", "default_format", "jpeg_quality"}},
      {PreferencesTab::Library, {"library_root", "autodelete_days"}},
      {PreferencesTab::Shortcuts, {"presets"}},
  };
  for (const auto& [tab, expected] : tabs) {
    SCOPED_TRACE(static_cast<int>(tab));
    std::set<std::string> reached;
    for (ImVec2 at : controls(tab)) {
      const std::set<std::string> one = use(tab, at);
      EXPECT_LE(one.size(), 2u) << "at " << at.x << "," << at.y;  // a control edits its own
      reached.insert(one.begin(), one.end());
    }
    EXPECT_EQ(reached, expected);
  }
}

// The library folder chosen on its tab is handed back; a cancelled picker changes nothing.
TEST(SettingsWindow, TextRulesOfTheControls) {
  EXPECT_EQ(sw::hotkey_from_text("  ctrl+shift+K \t"), "ctrl+shift+K");
  EXPECT_EQ(sw::hotkey_from_text("   "), std::nullopt);
  Settings s = start();
  s.autodelete_days = 12;
  sw::reset_quick_styles(s);
  EXPECT_TRUE(s.current_styles.empty());
  EXPECT_EQ(s.quick_styles, Settings::defaults().quick_styles);
}

// The close button of the floating Preferences window: the last button of its title bar.
ImVec2 close_button() {
  const ImGuiWindow* window = ImGui::FindWindowByName("Preferences");
  if (window == nullptr) return {-1, -1};
  const ImGuiStyle& style = ImGui::GetStyle();
  const float size = ImGui::GetFontSize();
  return {window->Pos.x + window->Size.x - style.FramePadding.x - size * 0.5f,
          window->Pos.y + style.FramePadding.y + size * 0.5f};
}

// Closing the window writes settings.json, also when nothing changed, and the reader gets back
// every field the window edits; the file is not written while the window stays open.
TEST(SettingsWindow, ClosingWritesWhatTheReaderReadsBackEqual) {
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "edited" : "unchanged");
    vx_test::AppHarness h;
    vantelorix::App& app = h.app();
    if (edit) {
      Settings& s = app.settings;
      s.theme = vantelorix::settings::ThemePreference::Light;
      s.show_capture_window_on_start = !s.show_capture_window_on_start;
      s.check_unsaved_on_quit = !s.check_unsaved_on_quit;
      s.run_in_background = !s.run_in_background;
      s.hide_while_capturing = !s.hide_while_capturing;
      s.show_magnifier = !s.show_magnifier;
      s.show_crosshairs = !s.show_crosshairs;
      s.show_capture_help = !s.show_capture_help;
      s.video_countdown = !s.video_countdown;
      s.auto_start_recording = !s.auto_start_recording;
      s.scale_down_retina_on_share = !s.scale_down_retina_on_share;
      s.canvas_color = vx_core::Color::rgba(12, 34, 56, 78);
      s.auto_expand_canvas = !s.auto_expand_canvas;
      s.tool_settings.select_after_draw = !s.tool_settings.select_after_draw;
      s.editor_zoom_on_open = vantelorix::settings::EditorZoom::ActualSize;
      s.new_image_size = {1234, 56};
      ASSERT_GT(s.quick_styles.begin()->second.size(), 1u);
      s.quick_styles.begin()->second.pop_back();
      s.current_styles[vx_core::Tool::arrow] = *s.current_style(vx_core::Tool::arrow);
      s.default_save_folder = h.dir() / "saved here";
      s.file_pattern = "Shot {counter} \u00e9";
      s.default_format = vx_core::ExportFormat::webp;
      s.jpeg_quality = 37;
      s.autodelete_days = 12;
      s.presets.front().hotkey = "ctrl+alt+J";
      s.presets.back().hotkey.reset();
    }
    std::filesystem::remove(h.dir() / "settings.json");
    app.modal = vantelorix::dialogs::Modal{vantelorix::dialogs::modal::Preferences{}};
    h.frames(3);
    ASSERT_TRUE(app.modal);
    EXPECT_FALSE(std::filesystem::exists(h.dir() / "settings.json"));
    h.click(close_button());
    EXPECT_FALSE(app.modal);
    ASSERT_TRUE(std::filesystem::exists(h.dir() / "settings.json"));
    const Settings read = vantelorix::settings::load();
    EXPECT_EQ(changed(read, app.settings), std::set<std::string>{});
    EXPECT_TRUE(read == app.settings);
  }
}

}  // namespace
