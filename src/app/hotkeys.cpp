/*
 * Carries shortcut presses from the X11 hotkey manager to the code that acts on presets. The event
 * handler sends bare numeric ids into a channel, and register_hotkeys fills the map with which
 * drain_events turns those ids into preset ids. The map has no lock, so these two functions must
 * run on the same thread; the handler touches only the channel.
 */
#include "app/hotkeys.hpp"

#include <utility>

#include "base/log.hpp"

namespace vantelorix::hotkeys {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::hotkeys";

// The parts are views into `text`, which must outlive them. Empty input still gives one empty
// part, so a caller may use back() unchecked.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

}  // namespace

vx::Result<Hotkeys> init(std::function<void()> wake, std::string_view display) {
  auto [sender, receiver] = vx::channel<std::uint32_t>();
  // The wake function is set before the manager exists, so even the first press can rouse the UI
  // thread.
  receiver.set_wake(std::move(wake));
  auto on_event = [sender](const vx_platform::x11::HotkeyEvent& event) {
    if (event.pressed) sender.send(event.id);
  };
  vx_platform::x11::HotkeyManager manager =
      VX_TRY(vx_platform::x11::HotkeyManager::create(std::move(on_event), display));
  return Hotkeys{std::move(receiver), {}, {}, std::move(manager)};
}

std::vector<std::string> register_hotkeys(Hotkeys& hotkeys,
                                          const std::vector<settings::CapturePreset>& presets) {
  // Unregistering takes the parsed combination rather than the id, which is why `registered` is
  // kept beside `by_id`.
  for (const vx_platform::x11::Hotkey& hotkey : hotkeys.registered) {
    if (vx::Status s = hotkeys.manager.unregister_hotkey(hotkey); !s)
      vx::log::warn(kLogTarget, "releasing a shortcut: {}", s.error());
  }
  hotkeys.registered.clear();
  hotkeys.by_id.clear();

  std::vector<std::string> failures;
  for (const settings::CapturePreset& preset : presets) {
    if (!preset.hotkey) continue;
    const std::string& spec = *preset.hotkey;
    vx::Result<vx_platform::x11::Hotkey> hotkey = vx_platform::x11::parse_hotkey(spec);
    // A bad spec or refused registration costs only its own preset; the loop goes on.
    if (!hotkey) {
      failures.push_back(spec + ": " + hotkey.error().display());
      continue;
    }
    vx::Result<std::uint32_t> id = hotkeys.manager.register_hotkey(*hotkey);
    if (!id) {
      failures.push_back(spec + ": " + id.error().display());
      continue;
    }
    hotkeys.by_id[*id] = preset.id;
    hotkeys.registered.push_back(*hotkey);
  }
  for (const std::string& failure : failures)
    vx::log::warn(kLogTarget, "shortcut not registered: {}", failure);
  return failures;
}

std::vector<std::string> drain_events(Hotkeys& hotkeys) {
  std::vector<std::string> ids;
  for (std::uint32_t id : hotkeys.events.drain()) {
    auto it = hotkeys.by_id.find(id);
    if (it != hotkeys.by_id.end()) ids.push_back(it->second);
  }
  return ids;
}

std::string shortcut_text(std::string_view spec) {
  std::vector<std::string_view> modifiers;
  std::string_view key;
  // A final "++" means that the key is plus itself: "cmd++" leaves "cmd" as the rest, and "++"
  // leaves no modifiers.
  if (spec.size() >= 2 && spec.ends_with("++")) {
    key = "+";
    std::string_view rest = spec.substr(0, spec.size() - 2);
    if (!rest.empty()) modifiers = split_plus(rest);
  } else {
    modifiers = split_plus(spec);
    key = modifiers.back();
    modifiers.pop_back();
  }
  auto has = [&](std::string_view a, std::string_view b) {
    for (std::string_view m : modifiers) {
      if (m == a || m == b) return true;
    }
    return false;
  };
  std::string out;
  auto add = [&](std::string_view part) {
    if (!out.empty()) out += '+';
    out += part;
  };
  // The order is fixed here, so "shift+cmd+S" also becomes "Ctrl+Shift+S".
  if (has("ctrl", "cmd")) add("Ctrl");
  if (has("alt", "tool")) add("Alt");
  if (has("shift", "shift")) add("Shift");
  add(key);
  return out;
}

}  // namespace vantelorix::hotkeys
