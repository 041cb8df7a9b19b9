/*
 * Turns ImGui's input state into plain values and keeps a few values of its own in the context's
 * temporary memory. Queries that read ImGui's state first make the given context current and
 * restore the old one on return. Dropped files and the close request are written for the coming
 * frame and read back during it, while the string values are looked up by id alone.
 */
#include "app/ui/input.hpp"

#include <imgui_internal.h>
#include <cmath>

#include "app/ui/context.hpp"
#include "app/ui/temp.hpp"

namespace vantelorix::ui {

namespace {

// One notch of the wheel scrolls this many points, and with Ctrl held the wheel zooms by
// e^(points / 200) instead of scrolling.
constexpr float kPointsPerWheelStep = 50.0f;
// One notch with Ctrl zooms by e^(50 / 200), about 1.28, and a notch back by about 0.78, so the
// two cancel out.
constexpr float kZoomPoints = 200.0f;

ImGuiID dropped_id() {
  return temp_id("vx-dropped-files");
}
ImGuiID close_id() {
  return temp_id("vx-close-requested");
}

// The index is negative for a key that the backend has not mapped. Repeats do not count.
bool key_pressed(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  return index >= 0 && ImGui::IsKeyPressed(index, false);
}

// Ctrl fills both `ctrl` and `command`.
Modifiers current_modifiers() {
  const ImGuiIO& io = ImGui::GetIO();
  return {io.KeyAlt, io.KeyCtrl, io.KeyShift, false, io.KeyCtrl};
}

}  // namespace

std::vector<std::string> dropped_files(ImGuiContext* ctx) {
  const FrameFiles* files = this_frame_value<FrameFiles>(ctx, dropped_id());
  return files != nullptr ? files->paths : std::vector<std::string>{};
}

void add_dropped_file(ImGuiContext* ctx, std::string path) {
  next_frame_value<FrameFiles>(ctx, dropped_id()).paths.push_back(std::move(path));
}

PointerState input_snapshot(ImGuiContext* ctx) {
  ContextScope scope(ctx);
  const ImGuiIO& io = ImGui::GetIO();
  PointerState s;
  s.has_pos = ImGui::IsMousePosValid();
  s.pos = io.MousePos;
  s.delta = io.MouseDelta;
  for (int b = 0; b < 5; ++b) {
    s.down[b] = io.MouseDown[b];
    s.pressed[b] = io.MouseClicked[b];
    s.released[b] = io.MouseReleased[b];
    s.double_clicked[b] = io.MouseDoubleClicked[b];
  }
  return s;
}

InputQuery input_query(ImGuiContext* ctx) {
  ContextScope scope(ctx);
  const ImGuiIO& io = ImGui::GetIO();
  InputQuery q;
  q.modifiers = current_modifiers();
  const ImVec2 scroll{io.MouseWheelH * kPointsPerWheelStep, io.MouseWheel * kPointsPerWheelStep};
  // The wheel feeds one of the two: `scroll` stays zero while zooming, and `zoom` stays 1 while
  // scrolling.
  if (io.KeyCtrl) {
    q.zoom = std::exp(scroll.y / kZoomPoints);
  } else {
    q.scroll = scroll;
  }
  return q;
}

bool escape_pressed(ImGuiContext* ctx) {
  ContextScope scope(ctx);
  return key_pressed(ImGuiKey_Escape);
}

bool enter_pressed(ImGuiContext* ctx) {
  ContextScope scope(ctx);
  return key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter);
}

bool space_pressed(ImGuiContext* ctx) {
  ContextScope scope(ctx);
  return key_pressed(ImGuiKey_Space);
}

EditKeys edit_keys(ImGuiContext* ctx) {
  ContextScope scope(ctx);
  EditKeys k;
  k.delete_or_backspace = key_pressed(ImGuiKey_Delete) || key_pressed(ImGuiKey_Backspace);
  k.escape = key_pressed(ImGuiKey_Escape);
  k.enter = key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter);
  k.left = key_pressed(ImGuiKey_LeftArrow);
  k.right = key_pressed(ImGuiKey_RightArrow);
  k.up = key_pressed(ImGuiKey_UpArrow);
  k.down = key_pressed(ImGuiKey_DownArrow);
  k.shift = ImGui::GetIO().KeyShift;
  return k;
}

bool consume_shortcut(ImGuiContext* ctx, Modifiers mods, int key) {
  ContextScope scope(ctx);
  ImGuiIO& io = ImGui::GetIO();
  if (key < 0 || key >= IM_ARRAYSIZE(io.KeysDown)) return false;
  const Modifiers held = current_modifiers();
  // Extra modifiers spoil the match: Ctrl+Z is not taken while Shift is held too. `ctrl` and
  // `command` both ask for the Ctrl key.
  if (held.alt != mods.alt || held.ctrl != (mods.ctrl || mods.command) ||
      held.shift != mods.shift) {
    return false;
  }
  if (!ImGui::IsKeyPressed(key, false)) return false;
  // The key stays down but no longer counts as pressed in this frame (nor repeats).
  io.KeysDownDuration[key] = FLT_MIN;
  return true;
}

ModifierState modifiers(ImGuiContext* ctx) {
  ContextScope scope(ctx);
  const ImGuiIO& io = ImGui::GetIO();
  // Super counts towards `any` but has no field of its own.
  return {io.KeyAlt || io.KeyCtrl || io.KeyShift || io.KeySuper, io.KeyCtrl, io.KeyShift, false};
}

bool pointer_clicked(ImGuiContext* ctx, ImGuiMouseButton button) {
  ContextScope scope(ctx);
  const ImGuiIO& io = ImGui::GetIO();
  if (button < 0 || button >= 5 || !io.MouseReleased[button]) return false;
  // Compares squares to avoid a root: with a threshold of 6, a pointer that strayed 5 pixels at
  // most gives 25 < 36, a click.
  return io.MouseDragMaxDistanceSqr[button] < io.MouseDragThreshold * io.MouseDragThreshold;
}

bool viewport_flag(ImGuiContext* ctx) {
  return this_frame_value<FrameFlag>(ctx, close_id()) != nullptr;
}

void note_close_requested(ImGuiContext* ctx) {
  // The call itself creates the value, and its presence is the whole message.
  next_frame_value<FrameFlag>(ctx, close_id());
}

double input_time(ImGuiContext* ctx) {
  ContextScope scope(ctx);
  return ImGui::GetTime();
}

std::string temp_get(ImGuiContext* ctx, std::string_view id) {
  const auto& values = temp_memory(ctx).values;
  const auto it = values.find(temp_id(id));
  if (it == values.end()) return {};
  const auto* s = std::get_if<std::string>(&it->second);
  return s != nullptr ? *s : std::string();
}

void temp_insert(ImGuiContext* ctx, std::string_view id, std::string value) {
  temp_memory(ctx).values.insert_or_assign(temp_id(id), TempValue{std::move(value)});
}

}  // namespace vantelorix::ui
