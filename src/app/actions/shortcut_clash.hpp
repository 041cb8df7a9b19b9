#pragma once
// Preset hotkeys that are also keyboard shortcuts of the window. The global grab of a preset's
// hotkey takes the key before the window sees it, so while the grab is held such a shortcut
// starts the capture instead of its own command, even with the window focused.

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace vantelorix::shortcut_clash
