/*
 * Turns one frame's keyboard input into actions, in three passes: clipboard events, the binding
 * table, then the tool letters. A press is consumed by the first chord that matches it, so the
 * order of the passes and of the bindings decides which command wins. Keyboard focus is read once
 * at the start and limits all three passes, so that a text field keeps its editing keys.
 */
#include "app/menus/shortcuts.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vantelorix::shortcuts {
namespace {

constexpr ui::Modifiers kCmd{.command = true};
constexpr ui::Modifiers kCmdShift{.shift = true, .command = true};
constexpr ui::Modifiers kCmdAlt{.alt = true, .command = true};
constexpr ui::Modifiers kNone{};

// Ranks bindings by how specific they are. The command modifier is left out of the count: Cmd+Z
// gives 0, Cmd+Shift+Z gives 1.
int modifier_count(const ui::Modifiers& m) {
  return int{m.alt} + int{m.ctrl} + int{m.shift};
}

// The bindings a focused text field keeps for its own editing.
bool left_to_text_field(const Action& a) {
  return std::holds_alternative<action::Undo>(a) || std::holds_alternative<action::Redo>(a) ||
         std::holds_alternative<action::SelectAll>(a) ||
         std::holds_alternative<action::DeselectAll>(a);
}

}  // namespace

std::vector<ShortcutBinding> table() {
  std::vector<ShortcutBinding> t;
  t.reserve(38);
  const auto bind = [&t](ui::Modifiers m, SDL_Keycode key, Action a) {
    t.push_back({m, key, std::move(a)});
  };
  bind(kCmd, SDLK_n, action::NewImage{});
  bind(kCmdShift, SDLK_n, action::NewFromClipboard{});
  bind(kCmd, SDLK_o, action::Open{});
  bind(kCmd, SDLK_s, action::Save{});
  bind(kCmdShift, SDLK_s, action::SaveAs{});
  bind(kCmdAlt, SDLK_s, action::SaveAll{});
  bind(kCmdShift, SDLK_e, action::Export{});
  bind(kCmd, SDLK_w, action::Close{});
  bind(kCmdAlt, SDLK_w, action::CloseAll{});
  bind(kCmd, SDLK_p, action::Print{});
  bind(kCmd, SDLK_COMMA, action::Preferences{});
  bind(kCmd, SDLK_q, action::Quit{});
  bind(kCmd, SDLK_z, action::Undo{});
  bind(kCmdShift, SDLK_z, action::Redo{});
  // A second chord for Redo, beside Cmd+Shift+Z.
  bind(kCmd, SDLK_y, action::Redo{});
  bind(kCmdAlt, SDLK_c, action::CopyAll{});
  bind(kCmdShift, SDLK_d, action::Duplicate{});
  bind(kCmd, SDLK_a, action::SelectAll{});
  bind(kCmd, SDLK_d, action::DeselectAll{});
  bind(kCmdShift, SDLK_i, action::InvertSelection{});
  bind(kCmd, SDLK_k, action::Crop{});
  bind(kCmdShift, SDLK_x, action::Trim{});
  bind(kCmdShift, SDLK_t, action::Flatten{});
  bind(kCmdShift, SDLK_r, action::ResizeImage{});
  bind(kCmd, SDLK_r, action::Rotate{true});
  bind(kCmd, SDLK_0, action::ActualSize{});
  bind(kCmdShift, SDLK_0, action::ZoomToFit{});
  bind(kCmd, SDLK_PLUS, action::ZoomIn{});
  // The key is the logical one without Shift, so where plus is typed as Shift and equals, the
  // press arrives as equals.
  bind(kCmd, SDLK_EQUALS, action::ZoomIn{});
  bind(kCmd, SDLK_MINUS, action::ZoomOut{});
  bind(kCmd, SDLK_1, action::ShowLibrary{});
  bind(kCmd, SDLK_2, action::ToggleEffects{});
  bind(kCmd, SDLK_3, action::ToggleProperties{});
  bind(kCmdAlt, SDLK_t, action::ToggleSidebar{});
  bind(kCmd, SDLK_LEFTBRACKET, action::PreviousCapture{});
  bind(kCmd, SDLK_RIGHTBRACKET, action::NextCapture{});
  bind(kCmdShift, SDLK_g, action::GrabText{});
  bind(kNone, SDLK_F1, action::Help{"getting-started"});
  return t;
}

void step(ImGuiContext* ctx, std::vector<Action>& frame_actions) {
  const bool focused = ui::keyboard_focused(ctx);
  // Plain copy, cut and paste have no row in the table; they arrive as clipboard events instead.
  if (!focused) {
    for (const ui::ClipboardEvent event : ui::clipboard_events(ctx)) {
      switch (event) {
        case ui::ClipboardEvent::copy:
          frame_actions.emplace_back(action::Copy{});
          break;
        case ui::ClipboardEvent::cut:
          frame_actions.emplace_back(action::Cut{});
          break;
        case ui::ClipboardEvent::paste:
          frame_actions.emplace_back(action::Paste{});
          break;
      }
    }
  }

  // Extra Shift and Alt are tolerated, so among several bindings that match one press the one
  // asking for more modifiers must be tried first: Ctrl+Shift+Z is Redo, not Undo.
  std::vector<ShortcutBinding> bindings = table();
  // The sort must be stable so that equal counts keep table order: Cmd+Shift+S and Cmd+Alt+S both
  // count 1, so a press holding both Shift and Alt goes to SaveAs, which is bound first.
  std::stable_sort(bindings.begin(), bindings.end(), [](const auto& a, const auto& b) {
    return modifier_count(a.modifiers) > modifier_count(b.modifiers);
  });
  for (ShortcutBinding& binding : bindings) {
    // Skipped before consume_chord is called, so the press is still there for the text field.
    if (focused && left_to_text_field(binding.action)) continue;
    // The list is this call's own copy from table(), so its actions can be moved out.
    if (ui::consume_chord(ctx, {binding.modifiers, binding.key}))
      frame_actions.push_back(std::move(binding.action));
  }

  // The letters come after the table, so a press that a binding has consumed no longer selects a
  // tool.
  if (focused) return;
  for (const vx_core::Tool tool : vx_core::tool::all()) {
    const std::optional<char> letter = vx_core::tool::letter(tool);
    if (!letter) continue;
    // SDL's key codes for letters are the lowercase characters, so 'A' has to become 'a'. The
    // unsigned char cast keeps the argument within the range tolower accepts.
    const auto key = static_cast<SDL_Keycode>(std::tolower(static_cast<unsigned char>(*letter)));
    if (ui::consume_chord(ctx, {{.alt = true}, key}))
      frame_actions.emplace_back(action::SelectTool{tool});
  }
}

}  // namespace vantelorix::shortcuts
