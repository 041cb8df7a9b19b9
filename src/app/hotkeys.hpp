#pragma once
// Global shortcuts of the capture presets: registration, the channel on which presses reach
// the UI thread as preset ids, and the display text of the program's own shortcut specs.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "platform/x11/hotkeys.hpp"
#include "settings/presets.hpp"

namespace vantelorix::hotkeys {

struct Hotkeys {
  vx::Receiver<std::uint32_t> events;
  std::vector<vx_platform::x11::Hotkey> registered;  // in registration order
  std::map<std::uint32_t, std::string> by_id;        // hotkey id -> preset id
  // Last member, so it goes first: its reader thread ends before the channel does.
  vx_platform::x11::HotkeyManager manager;
};

// Creates the manager and installs its event handler, which sends the id of each press (never
// a release) on the channel; every send calls `wake`, so the UI thread drains the channel.
vx::Result<Hotkeys> init(std::function<void()> wake, std::string_view display = {});

// Releases every current registration (all of them, even after one fails, so that no
// combination stays grabbed), then registers each preset's hotkey in list order. Returns the
// failures as "<spec>: <error>", each also logged at warn.
std::vector<std::string> register_hotkeys(Hotkeys& hotkeys,
                                          const std::vector<settings::CapturePreset>& presets);

// The preset ids of the presses since the last call, in order; ids no longer registered are
// dropped. Never blocks.
std::vector<std::string> drain_events(Hotkeys& hotkeys);

// "cmd+shift+S" -> "Ctrl+Shift+S", "tool+A" -> "Alt+A", "cmd++" -> "Ctrl++".
std::string shortcut_text(std::string_view spec);

}  // namespace vantelorix::hotkeys
