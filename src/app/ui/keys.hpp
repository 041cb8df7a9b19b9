#pragma once
// This frame's key presses by logical key (the key as the keyboard layout names it, not its
// position), with the modifiers held at each press. The window shell adds the presses of a
// window's key-down events before that window's frame starts; the frame code reads them and
// takes out those it uses, so no later reader in the same frame, ImGui's widgets included, sees
// them. An auto-repeated press counts as a press like the first.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <SDL_events.h>
#include <imgui.h>

namespace vantelorix::ui {

struct Modifiers {
  bool alt = false, ctrl = false, shift = false;
  bool mac_cmd = false;  // never held on this platform
  bool command = false;  // the platform's command key: Ctrl
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// One key-down event (named so because Xlib defines `KeyPress` as a macro).
struct KeyDown {
  SDL_Keycode key = SDLK_UNKNOWN;  // the logical key
  int native = -1;                 // the physical key's index in ImGui's key array; -1: none
  Modifiers mods;
  friend bool operator==(const KeyDown&, const KeyDown&) = default;
};

// A logical key and the modifiers a shortcut asks for. A press matches when it is of the key,
// holds every Alt and Shift the chord sets (more of them do no harm), holds Command when the
// chord sets it (Ctrl likewise), and holds neither Command nor Ctrl when the chord sets neither.
struct KeyChord {
  Modifiers mods;
  SDL_Keycode key = SDLK_UNKNOWN;
};

enum class ClipboardEvent : std::uint8_t { copy, cut, paste };

// The press of a key-down event, repeats included. The keypad's plus and minus name the same
// logical keys as the main ones.
KeyDown key_down(const SDL_KeyboardEvent& event);

// Adds a press to the frame that starts next; called between frames.
void add_key_down(ImGuiContext* ctx, KeyDown press);

bool chord_matches(const KeyChord& chord, const KeyDown& press);

// Takes every press of this frame that matches the chord out of the frame's input; true when
// there was one.
bool consume_chord(ImGuiContext* ctx, const KeyChord& chord);

// The copy, cut and paste keys (Ctrl+C, Ctrl+X, Ctrl+V) among this frame's presses, in the
// order they arrived; reading them takes nothing out.
std::vector<ClipboardEvent> clipboard_events(ImGuiContext* ctx);

// How many presses of the key without Ctrl or Alt arrived for this frame; reading them takes
// nothing out. Two presses that reach one frame count twice, where the key's held state shows
// one press, or none when the key went up again before the frame.
std::size_t plain_presses(ImGuiContext* ctx, SDL_Keycode key);

// Whether a widget, in practice a text field, holds the keyboard focus.
bool keyboard_focused(ImGuiContext* ctx);

}  // namespace vantelorix::ui
