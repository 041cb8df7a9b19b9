#pragma once
// Plain-value queries of this frame's input and of the context's temporary memory, for the
// frame code, the canvas and the panels. Nothing here keeps toolkit state across frames.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/ui/keys.hpp"
#include "app/ui/palette.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"

namespace vantelorix::ui {

struct PointerState {
  bool has_pos = false;  // the pointer is over the window
  ImVec2 pos;
  ImVec2 delta;
  std::array<bool, 5> down{}, pressed{}, released{}, double_clicked{};
};

struct InputQuery {
  ImVec2 scroll;      // smooth scroll in points (x, y)
  float zoom = 1.0f;  // this frame's zoom factor (Ctrl and the wheel)
  Modifiers modifiers;
};

struct EditKeys {
  bool delete_or_backspace = false, escape = false, enter = false;
  bool left = false, right = false, up = false, down = false;
  bool shift = false;
};

struct ModifierState {
  bool any = false, ctrl = false, shift = false, mac_cmd = false;
};

// Files dropped onto the window in this frame. The window shell adds them before the frame
// starts (`add_dropped_file`).
std::vector<std::string> dropped_files(ImGuiContext* ctx);
void add_dropped_file(ImGuiContext* ctx, std::string path);

PointerState input_snapshot(ImGuiContext* ctx);
InputQuery input_query(ImGuiContext* ctx);
bool escape_pressed(ImGuiContext* ctx);
bool enter_pressed(ImGuiContext* ctx);
bool space_pressed(ImGuiContext* ctx);
EditKeys edit_keys(ImGuiContext* ctx);

// Whether `key` (an index of the window shell's key array) was pressed in this frame with
// exactly `mods` held; a match is taken out of this frame's input, so no later query sees it.
bool consume_shortcut(ImGuiContext* ctx, Modifiers mods, int key);

ModifierState modifiers(ImGuiContext* ctx);
// A release of `button` in this frame that did not end a drag.
bool pointer_clicked(ImGuiContext* ctx, ImGuiMouseButton button);

// Whether closing the window was asked for in this frame; the shell notes the request
// before the frame starts (`note_close_requested`).
bool viewport_flag(ImGuiContext* ctx);
void note_close_requested(ImGuiContext* ctx);

// Seconds since the context started: the clock of toasts and delays.
double input_time(ImGuiContext* ctx);

// The string stored under `id`; empty when there is none or another type is stored there.
std::string temp_get(ImGuiContext* ctx, std::string_view id);
void temp_insert(ImGuiContext* ctx, std::string_view id, std::string value);

}  // namespace vantelorix::ui
