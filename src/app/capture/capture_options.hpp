#pragma once
// The central panel of the capture window: the mode row, the options grid, the option toggles,
// the webcam, delay, video and microphone rows, and at the bottom the start button with the row
// of the selected saved preset (its shortcut and "Save to preset"). Every control writes
// straight into the working preset; only the shortcut field writes into the saved preset.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/icons.hpp"
#include "settings/presets.hpp"
#include "settings/settings.hpp"

namespace vantelorix {
struct Action;
}  // namespace vantelorix

namespace vantelorix::capture::capture_window {

struct CaptureWindowState;

// Where the device lists come from: the audio inputs asked anew each frame they show, the
// camera names listed once per process.
struct Devices {
  std::function<std::vector<std::string>()> input_devices;
  std::function<const std::vector<std::string>&()> cameras;
};
// The system's devices.
Devices system_devices();

// One icon toggle of the options row, in the row's order.
struct OptionToggle {
  std::string_view label;
  icons::Icon icon;
  bool (*shown)(const settings::CapturePreset& preset);
  bool& (*value)(settings::CapturePreset& preset);
};
std::span<const OptionToggle> option_toggles();

// The row of icon toggles shown for the preset's mode, wrapping when too narrow.
void toggles_row(settings::CapturePreset& working);

// The selection kinds the combo offers in the mode.
std::vector<settings::SelectionKind> offered_kinds(settings::CaptureMode mode);
// Region, Window, Fullscreen, Previous Region, and a fixed region of exactly 1280 × 720.
bool is_video_kind(const settings::SelectionKind& kind);

// "Delay" and its seconds, then "Time-lapse every": ticking it starts a series of 6 captures
// 10 s apart, unticking ends the series; while ticked, the interval and the count.
void delay_row(settings::DelayOptions& delay);

// A click in the mode row; Video resets a selection it cannot record to Region.
void choose_mode(CaptureWindowState& state, settings::CaptureMode mode);

// The shortcut field's text for the selected preset changed to `text`. The saved hotkey follows
// only when the text is a whole shortcut (or empty, which clears it), so that no half-typed
// combination is ever registered.
void edit_shortcut(CaptureWindowState& state, settings::CapturePreset& preset, std::string text);
// What the field shows for the preset.
std::string shortcut_field_text(const CaptureWindowState& state,
                                const settings::CapturePreset& preset);

// "Capture", or "Record" in Video mode.
std::string_view start_label(settings::CaptureMode mode);

// The panel; true when the settings should be written now ("Save to preset").
bool options_panel(CaptureWindowState& state, settings::Settings& settings,
                   std::vector<Action>& frame_actions, const Devices& devices);

}  // namespace vantelorix::capture::capture_window
