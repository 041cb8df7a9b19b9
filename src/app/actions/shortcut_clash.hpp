#pragma once
// Preset hotkeys that are also keyboard shortcuts of the window. The global grab of a preset's
// hotkey takes the key before the window sees it; so that such a shortcut keeps its own command
// while the window has the focus, a press of the hotkey then runs that command, and starts the
// capture only while another program has the focus.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/action.hpp"
#include "settings/presets.hpp"

namespace vantelorix::shortcut_clash {

struct Clash {
  std::string preset;        // the preset's name
  std::string hotkey;        // its hotkey text
  std::string_view command;  // the shortcut's command, as `action::name` gives it
  friend bool operator==(const Clash&, const Clash&) = default;
};

// The clashes of the presets' hotkeys with the shortcut table, in preset order: each hotkey
// with the command the window would have run for that press. A hotkey text that does not
// parse clashes with nothing.
std::vector<Clash> find(const std::vector<settings::CapturePreset>& presets);

// The window's command for a press of `hotkey`, a preset's hotkey text, as the shortcut table
// matches it; none when the window has no shortcut there or the text does not parse.
std::optional<Action> window_command(std::string_view hotkey);

// What a press of the global hotkey of the preset `id` does: while the main window has the
// keyboard focus, the window's command when the hotkey takes one of its shortcuts; otherwise
// the preset's capture.
Action hotkey_action(const std::vector<settings::CapturePreset>& presets, std::string id,
                     bool window_focused);

}  // namespace vantelorix::shortcut_clash
