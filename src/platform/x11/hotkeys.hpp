#pragma once
// Global hotkeys: key grabs on the root window of a connection of their own, and the grammar
// of the hotkey specs stored in the presets ("ctrl+shift+C", "super+PrintScreen").
//
// A grab is made for the combination with and without Caps Lock and Num Lock, so that the
// hotkey works whatever the state of those locks. Presses are read on the manager's own thread
// and handed to the event callback, which must only pass them on (send on a channel, wake the
// UI); it never runs on the caller's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vx_platform::x11 {

// Modifier bits of a hotkey.
enum HotkeyModifier : std::uint8_t {
  kShift = 1,
  kControl = 2,
  kAlt = 4,
  kSuper = 8,
};

struct Hotkey {
  std::uint8_t modifiers = 0;  // HotkeyModifier bits
  std::uint32_t keysym = 0;    // the X keysym of the key
  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// Parses "+"-separated tokens, blanks around each ignored, case-insensitive: modifier words
// first, exactly one key last.
vx::Result<Hotkey> parse_hotkey(std::string_view spec);

// The id of a hotkey: the same modifiers and key always give the same id.
std::uint32_t hotkey_id(const Hotkey& hotkey);

struct HotkeyEvent {
  std::uint32_t id = 0;
  bool pressed = false;  // false for a release
};

class HotkeyManager {
 public:
  using EventFn = std::function<void(const HotkeyEvent&)>;

  // Opens its own connection to `display` ($DISPLAY when empty) and starts reading events.
  static vx::Result<HotkeyManager> create(EventFn on_event, std::string_view display = {});

  HotkeyManager(HotkeyManager&&) noexcept;
  HotkeyManager& operator=(HotkeyManager&&) noexcept;
  // Ungrabs everything and stops the reader thread.
  ~HotkeyManager();

  // Grabs the combination (all four lock variants, or none of them) and returns its id. Fails
  // when another client holds it or it is registered already.
  vx::Result<std::uint32_t> register_hotkey(const Hotkey& hotkey);
  // Releases every grab of the combination; an unknown one is an error.
  vx::Status unregister_hotkey(const Hotkey& hotkey);

 private:
  struct State;
  explicit HotkeyManager(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vx_platform::x11
