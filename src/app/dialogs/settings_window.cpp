/*
 * Draws the Preferences tabs and the chosen page, with controls bound directly to the live
 * settings, so there is no copy to apply or cancel. `show` runs the tab bar first, so a click on a
 * tab brings up its page in the same frame, and `page` passes control to that tab's function. A
 * new library folder needs more than a changed setting: it travels back as an optional path, and
 * `show` replaces the open library once the page is finished.
 */
#include "app/dialogs/settings_window.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <array>

#include "app/menus/format_picker.hpp"
#include "app/panels/color_popup.hpp"
#include "core/library.hpp"

namespace vantelorix::settings_window {
namespace {

using dialogs::PreferencesTab;

// Must follow the order of the `PreferencesTab` enumerators, because `tab_bar` casts the index to
// the enum: index 3 is both "Output" and `PreferencesTab::Output`.
constexpr std::array<const char*, 6> kTabNames = {"General", "Capture", "Editor",
                                                  "Output",  "Library", "Shortcuts"};
// Days set whenever automatic deletion is switched on; an earlier figure is not remembered after
// switching it off.
constexpr std::uint32_t kAutodeleteDefault = 90;

void label_row(const char* label) {
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
}

// Draws a row of labels of which one can be chosen: the label whose item equals `value` is
// highlighted, and a click assigns its item. If no item matches, none is highlighted and `value`
// stays as it is.
template <typename T>
void choices(const char* id, T& value, std::initializer_list<std::pair<const char*, T>> items) {
  // ImGui derives a widget's ID from its label, so the scope keeps equal labels in different rows
  // apart.
  ImGui::PushID(id);
  bool first = true;
  for (const auto& [label, item] : items) {
    if (!first) ImGui::SameLine();
    first = false;
    // Sized to its text, because a Selectable without a size takes the remaining width and leaves
    // no room for the next label.
    if (ImGui::Selectable(label, value == item, 0, ImGui::CalcTextSize(label))) value = item;
  }
  ImGui::PopID();
}

void general(settings::Settings& s) {
  label_row("Appearance");
  using T = settings::ThemePreference;
  choices<T>("theme", s.theme, {{"Dark", T::Dark}, {"Light", T::Light}, {"System", T::System}});
  ImGui::Checkbox("Show the Capture Window at start", &s.show_capture_window_on_start);
  ImGui::Checkbox("Warn about unsaved files when quitting", &s.check_unsaved_on_quit);
  const std::string background =
      fmt::format("Keep running in the {} when the window is closed", "notification area");
  ImGui::Checkbox(background.c_str(), &s.run_in_background);
  // Refers to the item drawn last, so it must directly follow the checkbox.
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Capture shortcuts keep working; quit from the icon's menu");
}

void capture(settings::Settings& s) {
  ImGui::Checkbox("Hide Vantelorix while capturing", &s.hide_while_capturing);
  ImGui::Checkbox("Show magnifier", &s.show_magnifier);
  ImGui::Checkbox("Show crosshairs", &s.show_crosshairs);
  ImGui::Checkbox("Show capture help", &s.show_capture_help);
  ImGui::Checkbox("Show 3-second countdown before recording", &s.video_countdown);
  ImGui::Checkbox("Start recording immediately after selecting", &s.auto_start_recording);
  ImGui::Checkbox("Scale down Retina/HiDPI images when sharing", &s.scale_down_retina_on_share);
}

void editor_page(settings::Settings& s) {
  panels::labeled_row("Default canvas color", s.canvas_color, s.my_colors);
  ImGui::Checkbox("Expand canvas automatically when objects move outside", &s.auto_expand_canvas);
  ImGui::Checkbox("Select annotations after drawing", &s.tool_settings.select_after_draw);
  label_row("Zoom when opening");
  using Z = settings::EditorZoom;
  choices<Z>("zoom", s.editor_zoom_on_open,
             {{"Fit if larger", Z::FitIfLarger}, {"Actual size", Z::ActualSize}});
  label_row("New image size");
  const std::uint32_t lo = 1, hi = 20000;
  ImGui::SetNextItemWidth(90.0f);
  // ImGui reads the value and both bounds through untyped pointers according to the type tag, so
  // all three must be 32-bit unsigned.
  ImGui::DragScalar("##new-w", ImGuiDataType_U32, &s.new_image_size.first, 1.0f, &lo, &hi, "%u",
                    ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  ImGui::TextUnformatted("\u00d7");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90.0f);
  ImGui::DragScalar("##new-h", ImGuiDataType_U32, &s.new_image_size.second, 1.0f, &lo, &hi, "%u",
                    ImGuiSliderFlags_AlwaysClamp);
  // Runs on each frame the page is drawn, so a stored 0 becomes 1 even if the user never touches
  // the field.
  s.new_image_size.first = std::clamp(s.new_image_size.first, lo, hi);
  s.new_image_size.second = std::clamp(s.new_image_size.second, lo, hi);
  if (ImGui::Button("Reset Quick Styles")) reset_quick_styles(s);
}

void output(settings::Settings& s, services::FileDialogs& dialogs) {
  label_row("Default save folder");
  const std::string folder = s.default_save_folder ? s.default_save_folder->string() : "(ask)";
  ImGui::TextUnformatted(folder.c_str());
  ImGui::SameLine();
  if (ImGui::Button("Choose\u2026")) {
    // An empty result leaves the folder as it was.
    if (std::optional<std::filesystem::path> chosen = dialogs.choose_folder(s.default_save_folder))
      s.default_save_folder = std::move(chosen);
  }
  label_row("File name pattern");
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##pattern", &s.file_pattern);
  ImGui::TextDisabled(
      "Tokens: {date} {time} {datetime} {app} {title} {type} {counter} {width} {height}");
  label_row("Default format");
  // The temporary string supplies a null-terminated preview and lives until the call returns.
  // EndCombo is due only when BeginCombo returned true.
  if (ImGui::BeginCombo("##def-fmt", std::string(ui::format_label(s.default_format)).c_str())) {
    ui::format_picker(s.default_format);
    ImGui::EndCombo();
  }
  const std::uint8_t lo = 10, hi = 100;
  // The slider clamps what the user enters, not a value it merely shows, so the setting is brought
  // into range first: 5 becomes 10.
  s.jpeg_quality = std::clamp(s.jpeg_quality, lo, hi);
  ImGui::SliderScalar("JPEG quality", ImGuiDataType_U8, &s.jpeg_quality, &lo, &hi, "%u",
                      ImGuiSliderFlags_AlwaysClamp);
}

void library(settings::Settings& s, services::FileDialogs& dialogs,
             std::optional<std::filesystem::path>& root) {
  label_row("Library folder");
  ImGui::TextUnformatted(s.library_root.string().c_str());
  if (ImGui::Button("Change\u2026")) {
    if (std::optional<std::filesystem::path> chosen = dialogs.choose_folder(s.library_root)) {
      // Copied before the next line moves the path out. `root` is set only in the frame of the
      // choice, so the library is not reopened on later frames.
      s.library_root = *chosen;
      root = std::move(chosen);
    }
  }
  bool autodelete = s.autodelete_days.has_value();
  // The optional is rewritten only on a click; doing so on each frame would turn a chosen 30 days
  // back into 90.
  if (ImGui::Checkbox("Automatically delete captures older than", &autodelete)) {
    s.autodelete_days =
        autodelete ? std::optional<std::uint32_t>(kAutodeleteDefault) : std::nullopt;
  }
  // Tested after the checkbox, so the field appears in the frame the box is ticked, and the
  // dereferences below have a value.
  if (s.autodelete_days) {
    ImGui::SameLine();
    const std::uint32_t lo = 1, hi = 3650;
    ImGui::SetNextItemWidth(100.0f);
    ImGui::DragScalar("##days", ImGuiDataType_U32, &*s.autodelete_days, 1.0f, &lo, &hi, "%u days",
                      ImGuiSliderFlags_AlwaysClamp);
    s.autodelete_days = std::clamp(*s.autodelete_days, lo, hi);
  }
  ImGui::TextDisabled("Flagged and pinned captures are never deleted automatically.");
}

void shortcuts(settings::Settings& s) {
  ImGui::TextUnformatted(
      "Global capture shortcuts (one per preset). Format: Ctrl+Shift+C, Alt+F1, Cmd+Shift+4 "
      "\u2026");
  if (ImGui::BeginTable("hk", 2)) {
    for (std::size_t i = 0; i < s.presets.size(); ++i) {
      settings::CapturePreset& preset = s.presets[i];
      // The rows share the label "##hotkey", so the index keeps their IDs apart.
      ImGui::PushID(static_cast<int>(i));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(preset.name.c_str());
      ImGui::TableNextColumn();
      std::string text = preset.hotkey.value_or("");
      ImGui::SetNextItemWidth(140.0f);
      // InputText reports each edit, so the hotkey follows the typing, and emptying the field
      // removes it.
      if (ImGui::InputText("##hotkey", &text)) preset.hotkey = hotkey_from_text(text);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // Replaces the whole list, edited hotkeys included. It comes after the loop, which holds
  // references into that list.
  if (ImGui::Button("Restore default presets")) s.presets = settings::default_presets();
}

}  // namespace

// Trims by narrowing the view and copies only what is left: " Alt+F1 " gives "Alt+F1", and spaces
// alone give none. Inner spaces are kept.
std::optional<std::string> hotkey_from_text(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

void reset_quick_styles(settings::Settings& settings) {
  settings.quick_styles = settings::builtin_quick_styles(vx_core::tool::all());
  settings.current_styles.clear();
}

void tab_bar(PreferencesTab& tab) {
  for (std::size_t i = 0; i < kTabNames.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const auto each = static_cast<PreferencesTab>(i);
    if (ImGui::Selectable(kTabNames[i], tab == each, 0, ImGui::CalcTextSize(kTabNames[i])))
      tab = each;
  }
}

void page(settings::Settings& s, services::FileDialogs& dialogs, PreferencesTab tab,
          std::optional<std::filesystem::path>& library_root) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new tab without a page.
  switch (tab) {
    case PreferencesTab::General:
      general(s);
      break;
    case PreferencesTab::Capture:
      capture(s);
      break;
    case PreferencesTab::Editor:
      editor_page(s);
      break;
    case PreferencesTab::Output:
      output(s, dialogs);
      break;
    case PreferencesTab::Library:
      library(s, dialogs, library_root);
      break;
    case PreferencesTab::Shortcuts:
      shortcuts(s);
      break;
  }
}

void show(settings::Settings& settings, services::FileDialogs& dialogs,
          std::optional<vx_core::library::Library>& library, PreferencesTab& tab) {
  tab_bar(tab);
  ImGui::Separator();
  std::optional<std::filesystem::path> library_root;
  ImGui::BeginChild("prefs-page", ImVec2(0, 0), false);
  page(settings, dialogs, tab, library_root);
  // Due whatever BeginChild returned, unlike EndCombo and EndTable.
  ImGui::EndChild();
  if (!library_root) return;
  // The old library goes in this frame whether or not the new folder opens.
  library.reset();
  // Opened only after the old library is destroyed, so the two are not open together even if the
  // same folder was chosen again.
  vx::Result<vx_core::library::Library> opened = vx_core::library::Library::open(*library_root);
  // On failure `library` stays empty, so code that uses it has to check first.
  if (opened) library = std::move(*opened);
}

}  // namespace vantelorix::settings_window
