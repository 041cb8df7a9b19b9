#pragma once
// The capture window: a native window of its own beside the main one, with the saved presets
// on the left (create, select, rename, update, reorder, delete, capture) and the options of the
// working preset on the right with the start button. The working preset lives only in memory;
// saved presets change in the settings, which the host writes when `contents` says so.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/capture/capture_options.hpp"
#include "app/icons.hpp"
#include "settings/presets.hpp"
#include "settings/settings.hpp"

namespace vantelorix {
struct Action;
}  // namespace vantelorix

namespace vantelorix::capture::capture_window {

struct PresetRename {
  std::string preset_id;
  std::string text;  // the name as edited so far
};

// What the shortcut field shows while its text is not yet a whole shortcut.
struct ShortcutEdit {
  std::string preset_id;
  std::string text;
};

struct CaptureWindowState {
  settings::CapturePreset working;             // the current settings; never written by itself
  std::optional<std::string> selected_preset;  // may name a preset deleted since
  std::optional<PresetRename> rename;
  bool open = false;
  settings::CaptureMode mode = settings::CaptureMode::all_in_one;
  std::optional<ShortcutEdit> shortcut;
};

// "Custom", all-in-one, region; open as the settings ask at start.
CaptureWindowState make_state(const settings::Settings& settings);

// The window's title, id and sizes in points.
inline constexpr const char* kTitle = "Vantelorix Capture";
inline constexpr int kWidth = 640, kHeight = 430, kMinWidth = 520, kMinHeight = 360;

struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct MonitorBounds {
  int x = 0, y = 0, w = 0, h = 0;
};
// First placement: 60 below the monitor's top, the left edge 680 left of its right edge (not
// below 0); 760 from the left when the monitor is unknown.
Point window_position(const std::optional<MonitorBounds>& monitor);

// The preset's icon in the list: video mode first, then the selection.
icons::Icon preset_icon(const settings::CapturePreset& preset);

// `into` becomes a copy of `from`, keeping its own id, name and hotkey.
void update_from(settings::CapturePreset& into, const settings::CapturePreset& from);

// "New preset from current settings": a copy of the working preset under a fresh id, named by
// its selection and the list's new length, without hotkey, selected and appended.
void new_preset(CaptureWindowState& state, settings::Settings& settings);

// The move or delete a row asked for in this frame.
struct ListRequests {
  std::optional<std::pair<std::size_t, std::size_t>> swap;
  std::optional<std::size_t> remove;
};
// Carries them out; true when the settings should be written now.
bool apply_requests(settings::Settings& settings, const ListRequests& requests);

// One list row; it may change the state, the preset and the requests and push a capture.
void preset_row(CaptureWindowState& state, settings::CapturePreset& preset, std::size_t index,
                std::size_t count, bool selected, ListRequests& requests,
                std::vector<Action>& frame_actions);

// The left panel. True when the settings should be written now.
bool presets_panel(CaptureWindowState& state, settings::Settings& settings,
                   std::vector<Action>& frame_actions);

// The whole window for one frame inside the current context; `close_requested` is the window's
// close button since the last frame. True when the settings should be written now.
bool contents(CaptureWindowState& state, settings::Settings& settings,
              std::vector<Action>& frame_actions, const Devices& devices, bool close_requested);

}  // namespace vantelorix::capture::capture_window
