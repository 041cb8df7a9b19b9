#pragma once
// Preset hotkeys that are also keyboard shortcuts of the window. The global grab of a preset's
// hotkey takes the key before the window sees it. A hotkey that is exactly one of the window's
// shortcuts keeps that shortcut's command while the window has the focus and starts the
// capture only while another program has it; any other hotkey that the window would also take
// (with an extra Shift, Alt or Super) is a capture everywhere.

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

// The window's command whose shortcut is exactly `hotkey`, a preset's hotkey text: the same key
// with the same Ctrl, Shift and Alt, and no Super; none when there is none or the text does not
// parse.
std::optional<Action> window_command(std::string_view hotkey);

// What a press of the global hotkey of the preset `id` does: while the main window has the
// keyboard focus, the window's command when the hotkey is exactly one of its shortcuts;
// otherwise the preset's capture.
Action hotkey_action(const std::vector<settings::CapturePreset>& presets, std::string id,
                     bool window_focused);

}  // namespace vantelorix::shortcut_clash
