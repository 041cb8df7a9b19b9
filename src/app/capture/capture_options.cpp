/*
 * Builds the options side of the capture window with Dear ImGui, which redraws it from the current
 * values on each frame. options_panel is the entry point: it draws the rows from top to bottom and
 * hands them references into state.working, so an edit in one row is visible to the rows drawn
 * after it in the same frame. The rules about modes, selections and shortcuts sit in functions
 * without drawing code, such as choose_mode and edit_shortcut, which the widgets call. start_area
 * comes last, turns a click into a Capture action holding a copy of the working preset, and
 * returns whether the settings should be written.
 */
#include "app/capture/capture_options.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/actions/action.hpp"
#include "app/capture/capture_window.hpp"
#include "app/capture/preset_rows.hpp"
#include "app/capture/webcam_ui.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"
#include "capture/video/audio.hpp"
#include "platform/x11/hotkeys.hpp"

namespace vantelorix::capture::capture_window {
namespace {

namespace kind = settings::selection_kind;
using settings::CaptureMode;
using settings::CapturePreset;

bool in_video(const CapturePreset& p) {
  return p.mode == CaptureMode::video;
}
bool not_video(const CapturePreset& p) {
  return p.mode != CaptureMode::video;
}
bool always(const CapturePreset&) {
  return true;
}

// The order here is the order on screen. The lambdas capture nothing, so they convert to plain
// function pointers and the table can be constexpr. Each value accessor returns a reference into
// the preset passed in, which lets toggles_row both read and flip the option through one pointer.
// The array size has to match the number of entries.
constexpr std::array<OptionToggle, 9> kToggles = {{
    {"Copy to Clipboard", icons::Icon::Copy, always,
     [](CapturePreset& p) -> bool& { return p.copy_to_clipboard; }},
    {"Capture Cursor", icons::Icon::Cursor, not_video,
     [](CapturePreset& p) -> bool& { return p.capture_cursor; }},
    {"Time Delay", icons::Icon::Timer, not_video,
     [](CapturePreset& p) -> bool& { return p.delay.enabled; }},
    {"Record Cursor", icons::Icon::Cursor, in_video,
     [](CapturePreset& p) -> bool& { return p.video.record_cursor; }},
    {"Highlight Clicks", icons::Icon::Sun, in_video,
     [](CapturePreset& p) -> bool& { return p.video.highlight_clicks; }},
    {"Microphone", icons::Icon::Microphone, in_video,
     [](CapturePreset& p) -> bool& { return p.video.microphone; }},
    {"Reduce Background Noise", icons::Icon::Sparkles,
     [](const CapturePreset& p) { return in_video(p) && p.video.microphone; },
     [](CapturePreset& p) -> bool& { return p.video.reduce_noise; }},
    {"System Audio", icons::Icon::Speaker, in_video,
     [](CapturePreset& p) -> bool& { return p.video.system_audio; }},
    {"Webcam", icons::Icon::Webcam, in_video,
     [](CapturePreset& p) -> bool& { return p.video.webcam; }},
}};

// Shared by both lists in offered_kinds, so the fixed region offered in Image mode compares equal
// to the one Video accepts.
constexpr kind::FixedRegion kVideoFixed{1280, 720};

std::string label_of(const settings::SelectionKind& k) {
  return kind::label(k);
}

// A drag field for a whole number within [lo, hi].
bool drag_u32(const char* id, std::uint32_t& value, std::uint32_t lo, std::uint32_t hi,
              const char* format, float width) {
  // The field works on a clamped copy, so a stored value outside the range is shown clamped but
  // stays as it is until the user edits it: a stored 0 in a field for 1 to 60 shows 1 and remains
  // 0.
  ImGui::SetNextItemWidth(width);
  std::uint32_t v = std::clamp(value, lo, hi);
  // AlwaysClamp also holds numbers typed into the field after Ctrl+click to the range; without it
  // only dragging would be limited.
  const bool changed = ImGui::DragScalar(id, ImGuiDataType_U32, &v, 1.0f, &lo, &hi, format,
                                         ImGuiSliderFlags_AlwaysClamp);
  if (changed) value = std::clamp(v, lo, hi);
  return changed;
}

// A shortcut the user has finished typing: one the hotkey grammar takes that is not a bare
// character, which is only ever the first keystroke of a combination.
bool whole_shortcut(const std::string& text) {
  // The length is tested before the grammar, so the "C" that begins "Ctrl+Shift+X" is turned down
  // whatever the parser says about it.
  if (text.size() == 1) return false;
  return vx_platform::x11::parse_hotkey(text).has_value();
}

void mode_row(CaptureWindowState& state) {
  struct Mode {
    const char* label;
    CaptureMode mode;
  };
  static constexpr std::array<Mode, 3> kModes = {{{"All-in-One", CaptureMode::all_in_one},
                                                  {"Image", CaptureMode::image},
                                                  {"Video", CaptureMode::video}}};
  ImFont* font = ui::font(ui::Family::proportional, 15.0f);
  ImGui::PushFont(font);
  // The window scale makes up for a font loaded at another size: one loaded at 30 gets a scale of
  // 0.5 and is drawn at 15. The max keeps the divisor from being zero.
  ImGui::SetWindowFontScale(15.0f / std::max(font->FontSize, 1.0f));
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // Given the size of its text, each Selectable takes only that much room; the default would
    // span the whole line and leave no space for its neighbours.
    if (ImGui::Selectable(kModes[i].label, state.mode == kModes[i].mode, 0,
                          ImGui::CalcTextSize(kModes[i].label)))
      choose_mode(state, kModes[i].mode);
  }
  // The scale belongs to the window, not to the font stack, so PopFont alone would leave the rows
  // below scaled.
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

void selection_combo(CapturePreset& working) {
  ImGui::SetNextItemWidth(200.0f);
  if (ImGui::BeginCombo("##cw-selection", label_of(working.selection).c_str())) {
    for (const settings::SelectionKind& k : offered_kinds(working.mode)) {
      // Picking an entry replaces the whole selection, so a fixed region the user had resized goes
      // back to 1280 × 720 when it is picked again. The comparison covers the size too, so a
      // resized region has no highlighted entry in the list.
      if (ImGui::Selectable(label_of(k).c_str(), working.selection == k)) working.selection = k;
    }
    ImGui::EndCombo();
  }
}

void grid(CaptureWindowState& state, settings::Settings& settings) {
  CapturePreset& w = state.working;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 5.0f));
  if (ImGui::BeginTable("cw-grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
    // Starts a table row and leaves the label pushed as an ID, which keeps controls of different
    // rows apart. The caller must call PopID after drawing its controls, or the ID stack is
    // unbalanced.
    auto row = [](const char* label) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(label);
      ImGui::TableSetColumnIndex(1);
      ImGui::PushID(label);
    };
    if (w.mode != CaptureMode::all_in_one) {
      row("Selection");
      selection_combo(w);
      ImGui::PopID();
      // Looked up after the combo has run, so the size fields appear in the same frame in which
      // the fixed region is chosen. The pointer leads into the variant and holds only until the
      // selection is assigned again.
      if (auto* fixed = std::get_if<kind::FixedRegion>(&w.selection)) {
        row("Size");
        drag_u32("##w", fixed->width, 16, 8000, "%u px", 90.0f);
        ImGui::SameLine();
        ImGui::TextUnformatted("\u00D7");
        ImGui::SameLine();
        drag_u32("##h", fixed->height, 16, 8000, "%u px", 90.0f);
        ImGui::PopID();
      }
    }
    if (w.mode == CaptureMode::image) {
      row("Effects");
      effects_row(w.effects);
      ImGui::PopID();
    }
    row("Share");
    share_row(w.share, settings.default_save_folder, settings.file_pattern);
    ImGui::PopID();
    row("Open in");
    open_in_row(w.open_in);
    ImGui::PopID();
    // EndTable belongs inside the branch, since it may only follow a BeginTable that returned
    // true, while the style pushed before the table is popped in both cases.
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void video_row(settings::VideoOptions& video) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Frame rate");
  static constexpr std::array<std::uint32_t, 4> kRates = {15, 24, 30, 60};
  for (std::uint32_t rate : kRates) {
    ImGui::SameLine();
    const std::string text = std::to_string(rate);
    if (ImGui::Selectable(text.c_str(), video.fps == rate, 0, ImGui::CalcTextSize(text.c_str())))
      video.fps = rate;
  }
  ImGui::SameLine();
  ImGui::TextUnformatted("Max length");
  ImGui::SameLine();
  // Zero stands for no limit: an empty optional shows as 0 s, dragging to 90 stores 90, and
  // dragging back to 0 empties the optional again, so 0 is not stored from here.
  std::uint32_t max = video.max_duration_secs.value_or(0);
  if (drag_u32("##max", max, 0, 7200, "%u s", 80.0f)) {
    if (max == 0) {
      video.max_duration_secs.reset();
    } else {
      video.max_duration_secs = max;
    }
  }
}

void microphone_row(settings::VideoOptions& video, const Devices& devices) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Microphone");
  ImGui::SameLine();
  // An unset callback gives an empty list, which leaves "Default" as the one choice. The call
  // comes before BeginCombo, so it runs while the combo is closed as well.
  const std::vector<std::string> names =
      devices.input_devices ? devices.input_devices() : std::vector<std::string>{};
  // "Default" is display text for an empty optional and is not stored as a device name by its own
  // entry. A stored device that is missing from the list still shows as the current one.
  const std::string current = video.microphone_device.value_or("Default");
  ImGui::SetNextItemWidth(220.0f);
  if (ImGui::BeginCombo("##cw-mic", current.c_str())) {
    if (ImGui::Selectable("Default", !video.microphone_device)) video.microphone_device.reset();
    for (const std::string& name : names) {
      if (ImGui::Selectable(name.c_str(), video.microphone_device == name))
        video.microphone_device = name;
    }
    ImGui::EndCombo();
  }
}

// Returns null when nothing is selected or when the id no longer exists, as after a delete. The
// pointer leads into the presets vector, so it must not be kept across an insertion or removal.
settings::CapturePreset* find_preset(settings::Settings& settings,
                                     const std::optional<std::string>& id) {
  if (!id) return nullptr;
  auto it = std::find_if(settings.presets.begin(), settings.presets.end(),
                         [&](const CapturePreset& p) { return p.id == *id; });
  return it == settings.presets.end() ? nullptr : &*it;
}

// The bottom area, drawn upwards from the bottom edge; true after "Save to preset".
bool start_area(CaptureWindowState& state, settings::Settings& settings,
                std::vector<Action>& frame_actions) {
  CapturePreset* saved = find_preset(settings, state.selected_preset);
  const float row = ImGui::GetFrameHeightWithSpacing();
  const float button_h = 40.0f;
  // Height to reserve below the options: 48 without a saved preset, and with one also its row plus
  // 4, so a row of 27 gives 79.
  const float wanted = 8.0f + button_h + (saved != nullptr ? row + 4.0f : 0.0f);
  const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
  // Moves down to the bottom edge, but never up: when the rows above already reach past that
  // point, the area follows them instead of covering them.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x,
                                   std::max(ImGui::GetCursorScreenPos().y, bottom - wanted)));
  bool save = false;
  if (saved != nullptr) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("Preset: %s", saved->name.c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted("Shortcut");
    ImGui::SameLine();
    // A fresh copy for this frame; what the user types survives to the next frame only because
    // edit_shortcut stores it in the preset or in the state.
    std::string text = shortcut_field_text(state, *saved);
    ImGui::SetNextItemWidth(110.0f);
    if (ImGui::InputTextWithHint("##cw-shortcut", "Ctrl+Shift+X", &text))
      edit_shortcut(state, *saved, text);
    ImGui::SameLine();
    if (ImGui::Button("Save to preset")) {
      update_from(*saved, state.working);
      save = true;
    }
  }
  const std::string_view label = start_label(state.mode);
  ImFont* font = ui::bold_font(17.0f);
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(17.0f / std::max(font->FontSize, 1.0f));
  const ImVec2 text = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  // Grows with the label but not below 160 by 40: a text 100 wide keeps 160, one 140 wide gives
  // 180.
  const ImVec2 size(std::max(160.0f, text.x + 40.0f), std::max(button_h, text.y + 12.0f));
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0xFF, 0x3B, 0x30, 0xFF));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(0xFF, 0x55, 0x4B, 0xFF));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(0xE0, 0x30, 0x26, 0xFF));
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 20.0f);
  const bool clicked = ImGui::Button(std::string(label).c_str(), size);
  ImGui::PopStyleVar();
  // The count must match the four colours pushed above.
  ImGui::PopStyleColor(4);
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  // Refers to the last item drawn, so it has to follow the button before another widget is added.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Start capture with these settings");
  // The action owns its own copy, so edits made in the panel afterwards do not alter a capture
  // already requested.
  if (clicked)
    frame_actions.emplace_back(action::Capture{std::make_unique<CapturePreset>(state.working)});
  return save;
}

}  // namespace

void delay_row(settings::DelayOptions& delay) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Delay");
  ImGui::SameLine();
  drag_u32("##delay", delay.seconds, 1, 60, "%u s", 70.0f);
  ImGui::SameLine();
  // The checkbox edits a local flag, because whether a series is on is recorded by the presence of
  // the interval. Ticking and unticking set interval and count together, so the two stay in step.
  bool lapse = delay.repeat_interval.has_value();
  if (ImGui::Checkbox("Time-lapse every", &lapse)) {
    if (lapse) {
      delay.repeat_interval = 10;
      delay.repeat_count = 6;
    } else {
      delay.repeat_interval.reset();
      delay.repeat_count = 0;
    }
  }
  // Tested after the checkbox, so the fields appear or vanish in the frame of the click and the
  // optional is never dereferenced empty.
  if (delay.repeat_interval) {
    ImGui::SameLine();
    drag_u32("##interval", *delay.repeat_interval, 1, 3600, "%u s", 70.0f);
    ImGui::SameLine();
    ImGui::TextUnformatted("\u00D7");
    ImGui::SameLine();
    drag_u32("##count", delay.repeat_count, 1, 500, "%u", 60.0f);
  }
}

// The camera lambda spells out its reference return type; a deduced one would return a copy, and
// the std::function would hand out a reference to a temporary.
Devices system_devices() {
  return Devices{[] { return vx_capture::video::audio::list_input_devices(); },
                 []() -> const std::vector<std::string>& { return webcam_ui::camera_names(); }};
}

std::span<const OptionToggle> option_toggles() {
  return kToggles;
}

void toggles_row(CapturePreset& working) {
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  bool first = true;
  for (const OptionToggle& t : option_toggles()) {
    if (!t.shown(working)) continue;
    // Stays on the line only if another 34 wide button fits after the last one: with that ending
    // at 300 and a spacing of 8, the right edge must be at 342 or beyond. The first flag keeps the
    // row from joining whatever was drawn before it.
    if (!first && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + 34.0f <= right)
      ImGui::SameLine();
    first = false;
    bool& value = t.value(working);
    const std::string tip = std::string(t.label) + ": " + (value ? "On" : "Off");
    // PushID needs a terminated string, which holds because the labels in the table are string
    // literals.
    ImGui::PushID(t.label.data());
    if (icons::icon_button(t.icon, value, 34.0f, tip).clicked) value = !value;
    ImGui::PopID();
  }
}

// The order is that of the combo. Each kind in the video list is also in the longer one, so
// leaving Video never requires a change of selection.
std::vector<settings::SelectionKind> offered_kinds(CaptureMode mode) {
  if (mode == CaptureMode::video)
    return {kind::Region{}, kind::Window{}, kind::Fullscreen{}, kVideoFixed,
            kind::PreviousRegion{}};
  return {kind::Region{},          kind::Window{},    kind::Fullscreen{}, kind::AllScreens{},
          kind::ScrollingWindow{}, kind::Panoramic{}, kind::Menu{},       kVideoFixed,
          kind::PreviousRegion{},  kind::Clipboard{}, kind::GrabText{},   kind::StepCapture{},
          kind::Webcam{}};
}

// Asks the list the combo uses, so the two cannot disagree. Whole values are compared: a fixed
// region of 1280 × 720 passes, one of 1920 × 1080 does not.
bool is_video_kind(const settings::SelectionKind& k) {
  const std::vector<settings::SelectionKind> kinds = offered_kinds(CaptureMode::video);
  return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

// The mode is kept in the state and in the working preset, and both are set here. Going from
// Scrolling Window to Video gives Region, and returning to Image keeps Region.
void choose_mode(CaptureWindowState& state, CaptureMode mode) {
  state.mode = mode;
  state.working.mode = mode;
  if (mode == CaptureMode::video && !is_video_kind(state.working.selection))
    state.working.selection = kind::Region{};
}

void edit_shortcut(CaptureWindowState& state, CapturePreset& preset, std::string text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  // For "  Ctrl+A " the first index is 2 and the last 7, which gives 6 characters. Text of blanks
  // alone finds no index and counts as empty.
  const std::string trimmed =
      first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  if (trimmed.empty()) {
    preset.hotkey.reset();
    state.shortcut.reset();
  } else if (whole_shortcut(trimmed)) {
    preset.hotkey = trimmed;
    state.shortcut.reset();
  } else {
    // The draft keeps its blanks, so the field shows exactly what was typed, and the preset's
    // earlier hotkey stays in force meanwhile.
    state.shortcut = ShortcutEdit{preset.id, std::move(text)};
  }
}

std::string shortcut_field_text(const CaptureWindowState& state, const CapturePreset& preset) {
  // A draft shows only for the preset it was typed for; another preset shows its saved hotkey.
  if (state.shortcut && state.shortcut->preset_id == preset.id) return state.shortcut->text;
  return preset.hotkey.value_or("");
}

std::string_view start_label(CaptureMode mode) {
  return mode == CaptureMode::video ? "Record" : "Capture";
}

bool options_panel(CaptureWindowState& state, settings::Settings& settings,
                   std::vector<Action>& frame_actions, const Devices& devices) {
  mode_row(state);
  ImGui::Separator();
  // The state's mode wins over the preset's, so code that loads a preset into the working one must
  // set both.
  state.working.mode = state.mode;
  CapturePreset& w = state.working;
  grid(state, settings);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  toggles_row(w);
  if (w.mode == CaptureMode::video && w.video.webcam) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    webcam_ui::option_rows(w.video, devices.cameras ? devices.cameras() : webcam_ui::no_cameras());
  }
  // Switching to Video hides the delay row but leaves its settings in the preset, ready for the
  // other modes.
  if (w.delay.enabled && w.mode != CaptureMode::video) delay_row(w.delay);
  if (w.mode == CaptureMode::video) video_row(w.video);
  if (w.mode == CaptureMode::video && w.video.microphone) microphone_row(w.video, devices);
  return start_area(state, settings, frame_actions);
}

}  // namespace vantelorix::capture::capture_window
