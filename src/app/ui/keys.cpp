/*
 * Keeps a list of key presses per frame in the context's temporary memory, each with the modifiers
 * of its own event. Presses are converted from SDL events and added for the coming frame; matching
 * chords are then removed from the list, while the counting and clipboard queries only read it.
 * Without a list for the current frame, each reader reports nothing.
 */
#include "app/ui/keys.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "app/ui/temp.hpp"

namespace vantelorix::ui {
namespace {

ImGuiID keys_id() {
  return temp_id("vx-key-presses");
}

// This frame's presses, or none when the stored ones belong to another frame.
std::vector<KeyDown>* frame_presses(ImGuiContext* ctx) {
  FrameKeys* keys = this_frame_value<FrameKeys>(ctx, keys_id());
  return keys != nullptr ? &keys->presses : nullptr;
}

SDL_Keycode logical_key(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_KP_PLUS:
      return SDLK_PLUS;
    case SDLK_KP_MINUS:
      return SDLK_MINUS;
    default:
      return sym;
  }
}

}  // namespace

KeyDown key_down(const SDL_KeyboardEvent& event) {
  const Uint16 mod = event.keysym.mod;
  // The mask covers the left and the right Ctrl key; the result is stored as both `ctrl` and
  // `command`.
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  return {logical_key(event.keysym.sym),
          event.keysym.scancode,
          {(mod & KMOD_ALT) != 0, ctrl, (mod & KMOD_SHIFT) != 0, false, ctrl}};
}

void add_key_down(ImGuiContext* ctx, KeyDown press) {
  next_frame_value<FrameKeys>(ctx, keys_id()).presses.push_back(press);
}

bool chord_matches(const KeyChord& chord, const KeyDown& press) {
  const Modifiers& want = chord.mods;
  const Modifiers& held = press.mods;
  if (press.key != chord.key) return false;
  if ((want.alt && !held.alt) || (want.shift && !held.shift)) return false;
  if ((want.command && !held.command) || (want.ctrl && !held.ctrl)) return false;
  if (want.mac_cmd && !held.mac_cmd) return false;
  // A chord without Ctrl refuses a press with it, so plain S ignores Ctrl+S. Extra Shift or Alt
  // passes: Ctrl+Z also matches Ctrl+Shift+Z, so the longer chord has to be consumed first.
  return want.command || want.ctrl || !(held.command || held.ctrl);
}

bool consume_chord(ImGuiContext* ctx, const KeyChord& chord) {
  std::vector<KeyDown>* presses = frame_presses(ctx);
  if (presses == nullptr) return false;
  ImGuiIO& io = ctx->IO;
  bool any = false;
  // Runs through the whole list, so several matching presses in one frame are all removed but
  // reported as one `true`.
  std::erase_if(*presses, [&](const KeyDown& press) {
    if (!chord_matches(chord, press)) return false;
    // The key stays down but no longer counts as pressed in this frame (nor repeats).
    if (press.native >= 0 && press.native < IM_ARRAYSIZE(io.KeysDownDuration))
      io.KeysDownDuration[press.native] = FLT_MIN;
    any = true;
    return true;
  });
  return any;
}

std::size_t plain_presses(ImGuiContext* ctx, SDL_Keycode key) {
  const std::vector<KeyDown>* presses = frame_presses(ctx);
  if (presses == nullptr) return 0;
  return static_cast<std::size_t>(
      std::count_if(presses->begin(), presses->end(), [&](const KeyDown& press) {
        // Shift is left out of the test, so a shifted press counts as well.
        return press.key == key && !press.mods.ctrl && !press.mods.command && !press.mods.alt;
      }));
}

std::vector<ClipboardEvent> clipboard_events(ImGuiContext* ctx) {
  std::vector<ClipboardEvent> events;
  const std::vector<KeyDown>* presses = frame_presses(ctx);
  if (presses == nullptr) return events;
  for (const KeyDown& press : *presses) {
    // Ctrl has to be held without Alt or Shift, so Ctrl+Shift+V is no paste here.
    if (!press.mods.command || press.mods.alt || press.mods.shift) continue;
    switch (press.key) {
      case SDLK_c:
        events.push_back(ClipboardEvent::copy);
        break;
      case SDLK_x:
        events.push_back(ClipboardEvent::cut);
        break;
      case SDLK_v:
        events.push_back(ClipboardEvent::paste);
        break;
      default:
        break;
    }
  }
  return events;
}

bool keyboard_focused(ImGuiContext* ctx) {
  return ctx->IO.WantTextInput;
}

}  // namespace vantelorix::ui
