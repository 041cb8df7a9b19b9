#include "app/actions/shortcut_clash.hpp"

#include <SDL_keycode.h>

#include <algorithm>
#include <optional>

#include "app/menus/shortcuts.hpp"
#include "platform/x11/hotkeys.hpp"

namespace vantelorix::shortcut_clash {
namespace {

// X keysyms of F1–F12 and of printable ASCII keys, as the window's logical keys; none for
// keys that no shortcut can use.
std::optional<SDL_Keycode> window_key(std::uint32_t keysym) {
  constexpr std::uint32_t kXF1 = 0xffbe;  // XK_F1, not included: its header defines macros
  if (keysym >= kXF1 && keysym < kXF1 + 12)
    return SDLK_F1 + static_cast<SDL_Keycode>(keysym - kXF1);
  if (keysym < 0x20 || keysym > 0x7e) return std::nullopt;
  if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
  return static_cast<SDL_Keycode>(keysym);
}

// Whether the window would take a press with the hotkey's modifiers for the binding: Ctrl held
// exactly when the binding asks for it, and every Alt and Shift it asks for held.
bool window_takes(const vx_platform::x11::Hotkey& hotkey, const ui::Modifiers& mods) {
  using vx_platform::x11::HotkeyModifier;
  const bool ctrl = (hotkey.modifiers & HotkeyModifier::kControl) != 0;
  const bool shift = (hotkey.modifiers & HotkeyModifier::kShift) != 0;
  const bool alt = (hotkey.modifiers & HotkeyModifier::kAlt) != 0;
  return ctrl == (mods.ctrl || mods.command) && (shift || !mods.shift) && (alt || !mods.alt);
}

int modifier_count(const ui::Modifiers& mods) {
  return static_cast<int>(mods.alt) + static_cast<int>(mods.ctrl || mods.command) +
         static_cast<int>(mods.shift);
}

}  // namespace

std::optional<Action> window_command(std::string_view hotkey_text) {
  const vx::Result<vx_platform::x11::Hotkey> hotkey = vx_platform::x11::parse_hotkey(hotkey_text);
  if (!hotkey) return std::nullopt;
  const std::optional<SDL_Keycode> key = window_key(hotkey->keysym);
  if (!key) return std::nullopt;
  using vx_platform::x11::HotkeyModifier;
  if ((hotkey->modifiers & HotkeyModifier::kSuper) != 0) return std::nullopt;
  const bool ctrl = (hotkey->modifiers & HotkeyModifier::kControl) != 0;
  const bool shift = (hotkey->modifiers & HotkeyModifier::kShift) != 0;
  const bool alt = (hotkey->modifiers & HotkeyModifier::kAlt) != 0;
  for (shortcuts::ShortcutBinding& binding : shortcuts::table()) {
    const ui::Modifiers& m = binding.modifiers;
    if (binding.key == *key && ctrl == (m.ctrl || m.command) && shift == m.shift && alt == m.alt)
      return std::move(binding.action);
  }
  return std::nullopt;
}

std::vector<Clash> find(const std::vector<settings::CapturePreset>& presets) {
  // In the order the window tries them: more modifiers first.
  std::vector<shortcuts::ShortcutBinding> table = shortcuts::table();
  std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) {
    return modifier_count(a.modifiers) > modifier_count(b.modifiers);
  });
  std::vector<Clash> clashes;
  for (const settings::CapturePreset& preset : presets) {
    if (!preset.hotkey) continue;
    const vx::Result<vx_platform::x11::Hotkey> hotkey =
        vx_platform::x11::parse_hotkey(*preset.hotkey);
    if (!hotkey) continue;
    const std::optional<SDL_Keycode> key = window_key(hotkey->keysym);
    if (!key) continue;
    for (const shortcuts::ShortcutBinding& binding : table) {
      if (binding.key == *key && window_takes(*hotkey, binding.modifiers)) {
        clashes.push_back({preset.name, *preset.hotkey, action::name(binding.action)});
        break;
      }
    }
  }
  return clashes;
}

Action hotkey_action(const std::vector<settings::CapturePreset>& presets, std::string id,
                     bool window_focused) {
  if (window_focused) {
    const auto preset = std::ranges::find(presets, id, &settings::CapturePreset::id);
    if (preset != presets.end() && preset->hotkey) {
      if (std::optional<Action> command = window_command(*preset->hotkey))
        return std::move(*command);
    }
  }
  return action::CapturePresetById{std::move(id)};
}

}  // namespace vantelorix::shortcut_clash
