/*
 * Keeps the marks drawn over the screen, runs their toolbar and converts them for the recorder. A
 * drag lives in state.current from drag_started() through dragged() until drag_stopped() stamps it
 * with a time and appends it to state.strokes. toolbar_row() applies the keys and then the buttons
 * to the same state, and reports whether drawing should stop. stroke_list() reads both places, and
 * with fading on it also removes marks whose time is up. Times come from the caller, so one clock
 * must serve all calls.
 */
#include "app/capture/screen_draw.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/icons.hpp"
#include "app/ui/keys.hpp"
#include "app/ui/palette.hpp"

namespace vantelorix::capture::screen_draw {
namespace {

// Packed as 0xRRGGBBAA, the layout to_color() unpacks: 0xFFCC00FF is red 255, green 204, blue 0,
// alpha 255.
constexpr std::array<std::uint32_t, 6> kSwatches = {0xEB3B2DFF, 0xFFCC00FF, 0x34C759FF,
                                                    0x0A84FFFF, 0xFFFFFFFF, 0x141414FF};

// These tools collect a path of points; the others keep just a start and an end point.
bool freehand(DrawTool t) {
  return t == DrawTool::pen || t == DrawTool::highlighter;
}

float seconds(Time from, Time to) {
  return std::chrono::duration<float>(to - from).count();
}

vx_core::Color to_color(std::uint32_t rgba) {
  return vx_core::Color::rgba(
      static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
      static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba));
}

// The outline of the ellipse inscribed in the box spanned by two corners.
void ellipse(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float width) {
  const ImVec2 c((a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f);
  // Absolute values let the two corners come in either order, so a drag up or to the left works
  // too.
  const float rx = std::abs(b.x - a.x) / 2.0f, ry = std::abs(b.y - a.y) / 2.0f;
  constexpr int kSegments = 64;
  std::array<ImVec2, kSegments> pts;
  for (int i = 0; i < kSegments; ++i) {
    // The last point stops one step short of the full turn, and the Closed flag joins it to the
    // first. With 64 segments, i = 16 is a quarter turn, the lowest point on screen as y grows
    // downwards.
    const float t = static_cast<float>(i) * 6.2831853f / kSegments;
    pts[static_cast<std::size_t>(i)] = ImVec2(c.x + rx * std::cos(t), c.y + ry * std::sin(t));
  }
  dl->AddPolyline(pts.data(), kSegments, col, ImDrawFlags_Closed, width);
}

// A 30-point button painting a rectangle or an ellipse outline.
bool shape_button(DrawTool tool, bool selected, const char* tooltip) {
  // Read before the button is added, since that moves the cursor on.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The tooltip is also the ImGui id, so it must not be empty. The button only reserves the area
  // and takes the mouse; the look is painted below.
  ImGui::InvisibleButton(tooltip, ImVec2(30.0f, 30.0f));
  // True on the press of the mouse button, not on its release.
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool hovered = ImGui::IsItemHovered();
  const bool dark = ui::dark_mode();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(min.x + 30.0f, min.y + 30.0f);
  if (selected || hovered) {
    const ui::Premul fill = selected ? (dark ? ui::rgb(0x48484A) : ui::rgb(0xD1D1D6))
                                     : (dark ? ui::rgb(0x333336) : ui::rgb(0xDEDEE2));
    dl->AddRectFilled(min, max, ui::to_imgui(fill), 6.0f);
  }
  const ImU32 ink = ui::to_imgui(ui::text_color(dark));
  const ImVec2 a(min.x + 8.0f, min.y + 8.0f), b(max.x - 8.0f, max.y - 8.0f);
  if (tool == DrawTool::rectangle) {
    dl->AddRect(a, b, ink, 0.0f, 0, 1.6f);
  } else {
    ellipse(dl, a, b, ink, 1.6f);
  }
  if (hovered) ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

}  // namespace

DrawKeys read_keys(ImGuiContext* ctx) {
  auto take = [&](SDL_Keycode key, bool command) {
    ui::KeyChord chord;
    chord.key = key;
    chord.mods.command = command;
    chord.mods.ctrl = command;
    return ui::consume_chord(ctx, chord);
  };
  DrawKeys k;
  k.z = take(SDLK_z, true);
  // ctrl is set only together with z, so it tells of the Ctrl+Z chord and not of Ctrl held alone.
  k.ctrl = k.z;
  k.c = take(SDLK_c, false);
  k.escape = take(SDLK_ESCAPE, false);
  for (std::size_t i = 0; i < k.digits.size(); ++i)
    k.digits[i] = take(static_cast<SDL_Keycode>(SDLK_1 + static_cast<int>(i)), false);
  return k;
}

// The return value is the wish to stop drawing; the other keys take effect on the state here.
bool handle_keys(ScreenDrawState& state, const DrawKeys& keys) {
  if (keys.ctrl && keys.z) undo(state);
  if (!keys.ctrl && keys.c) clear(state);
  // Counts down, so the highest of several digits pressed in one frame wins. The index is cast
  // straight to DrawTool, so the enumerators must keep the order of the number keys.
  for (std::size_t i = keys.digits.size(); i-- > 0;) {
    if (keys.digits[i]) {
      state.tool = static_cast<DrawTool>(i);
      break;
    }
  }
  return keys.escape;
}

void undo(ScreenDrawState& state) {
  if (state.current) {
    // An unfinished mark goes first and the finished ones stay. The drag's later dragged() and
    // drag_stopped() calls then do nothing, as they find no current mark.
    state.current.reset();
  } else if (!state.strokes.empty()) {
    state.strokes.pop_back();
  }
}

void clear(ScreenDrawState& state) {
  state.strokes.clear();
  state.current.reset();
}

void set_fade(ScreenDrawState& state, bool on, Time now) {
  // Only the change from off to on restarts the ages; otherwise marks drawn long ago would vanish
  // at once.
  if (on && !state.fade) {
    for (DrawStroke& s : state.strokes) s.created = now;
  }
  state.fade = on;
}

void drag_started(ScreenDrawState& state, Vec start) {
  // The start is stored twice so that the two-point tools have an end to move. Colour, width and
  // tool are copied, so later toolbar changes leave this mark alone. The creation time stays empty
  // until the drag ends.
  state.current = DrawStroke{{start, start}, state.color, state.width, 1.0f, state.tool, {}};
}

void dragged(ScreenDrawState& state, Vec pos) {
  if (!state.current) return;
  DrawStroke& s = *state.current;
  if (freehand(s.tool)) {
    const float d =
        s.points.empty() ? 0.0f : std::hypot(pos.x - s.points.back().x, pos.y - s.points.back().y);
    // The distance is taken from the last point kept, not the last one seen, so slow movement
    // still adds up to a step.
    if (s.points.empty() || d >= kMinStep) s.points.push_back(pos);
  } else if (!s.points.empty()) {
    // Only the end moves; the start stays where the drag began.
    s.points.back() = pos;
  }
}

void drag_stopped(ScreenDrawState& state, Time now) {
  if (!state.current) return;
  DrawStroke s = std::move(*state.current);
  state.current.reset();
  // Drops the doubled start once there is a real path: A, A, B becomes A, B. A click without
  // movement keeps its two equal points, so the mark is not left with a single one.
  if (freehand(s.tool) && s.points.size() >= 3) s.points.erase(s.points.begin());
  s.created = now;
  state.strokes.push_back(std::move(s));
}

float fade_opacity(float age) {
  // Full until kFadeStart, then falling evenly to 0 at kFadeEnd; halfway between them it is 0.5.
  // The clamp covers ages outside that span.
  return std::clamp(1.0f - (age - kFadeStart) / (kFadeEnd - kFadeStart), 0.0f, 1.0f);
}

void drop_faded_strokes(ScreenDrawState& state, Time now) {
  std::erase_if(state.strokes, [&](const DrawStroke& s) {
    // The same age at which fade_opacity() reaches 0, so a mark is not removed while still
    // visible. Marks without a time are kept.
    return s.created && seconds(*s.created, now) >= kFadeEnd;
  });
}

std::vector<vx_capture::video::ScreenDrawStroke> stroke_list(ScreenDrawState& state, Time now) {
  if (state.fade) drop_faded_strokes(state, now);
  std::vector<vx_capture::video::ScreenDrawStroke> out;
  out.reserve(state.strokes.size() + 1);
  auto convert = [](const DrawStroke& s, float opacity) {
    vx_capture::video::ScreenDrawStroke r;
    r.points.reserve(s.points.size());
    for (const Vec& p : s.points) r.points.push_back({p.x, p.y});
    r.color = to_color(s.color);
    r.width = s.width;
    r.opacity = opacity;
    // A plain cast, so MarkKind and DrawTool must number their kinds alike.
    r.kind = static_cast<vx_capture::video::MarkKind>(s.tool);
    return r;
  };
  for (const DrawStroke& s : state.strokes) {
    // The fade replaces the mark's own opacity and does not multiply it.
    const float opacity =
        state.fade && s.created ? fade_opacity(seconds(*s.created, now)) : s.opacity;
    out.push_back(convert(s, opacity));
  }
  // Added last, after the finished marks, and not faded while it is being drawn.
  if (state.current) out.push_back(convert(*state.current, state.current->opacity));
  return out;
}

// Only ever sets stop to true, so a stop already asked for by the Escape key survives.
void toolbar(ScreenDrawState& state, bool& stop, Time now) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
  struct Tool {
    const char* tip;
    DrawTool tool;
    std::optional<icons::Icon> icon;
  };
  static constexpr std::array<Tool, 5> kTools = {{
      {"Pen (1)", DrawTool::pen, icons::Icon::Pen},
      {"Highlighter (2)", DrawTool::highlighter, icons::Icon::Highlighter},
      {"Arrow (3)", DrawTool::arrow, icons::Icon::Arrow},
      {"Rectangle (4)", DrawTool::rectangle, std::nullopt},
      {"Ellipse (5)", DrawTool::ellipse, std::nullopt},
  }};
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const Tool& t = kTools[i];
    ImGui::PushID(static_cast<int>(i));
    const bool selected = state.tool == t.tool;
    // The two tools without an icon get an outline painted by shape_button().
    const bool clicked = t.icon ? icons::icon_button(*t.icon, selected, 30.0f, t.tip).clicked
                                : shape_button(t.tool, selected, t.tip);
    if (clicked) state.tool = t.tool;
    ImGui::PopID();
  }
  ImGui::SameLine(0.0f, 6.0f);
  for (std::size_t i = 0; i < kSwatches.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // The swatches share one label, so the index tells them apart; starting at 100 keeps them
    // clear of the tool buttons' ids.
    ImGui::PushID(100 + static_cast<int>(i));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("swatch", ImVec2(20.0f, 20.0f));
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) state.color = kSwatches[i];
    const ImVec2 c(min.x + 10.0f, min.y + 10.0f);
    const vx_core::Color col = to_color(kSwatches[i]);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(c, 8.0f, IM_COL32(col.r, col.g, col.b, 255));
    const bool current = state.color == kSwatches[i];
    dl->AddCircle(c, 9.0f, current ? IM_COL32_WHITE : IM_COL32(0x5A, 0x5A, 0x5A, 0xFF), 0,
                  current ? 2.0f : 1.0f);
    ImGui::PopID();
  }
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::SetNextItemWidth(70.0f);
  // AlwaysClamp holds typed values to 2..24 as well as dragged ones.
  ImGui::DragFloat("##width", &state.width, 0.2f, 2.0f, 24.0f, "%.1f px",
                   ImGuiSliderFlags_AlwaysClamp);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Line width");
  ImGui::SameLine();
  // The checkbox edits a copy because set_fade() compares the new value with state.fade to notice
  // the switch to on.
  bool fade = state.fade;
  if (ImGui::Checkbox("Fade", &fade)) set_fade(state, fade, now);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Fade out each mark a few seconds after drawing it");
  ImGui::SameLine();
  if (icons::icon_button(icons::Icon::Undo, false, 28.0f, "Undo (Ctrl+Z)").clicked) undo(state);
  ImGui::SameLine();
  if (icons::icon_button(icons::Icon::Trash, false, 28.0f, "Clear all (C)").clicked) clear(state);
  ImGui::SameLine();
  if (icons::icon_button(icons::Icon::Cancel, false, 28.0f, "Stop drawing (Esc)").clicked)
    stop = true;
  ImGui::PopStyleVar();
}

bool toolbar_row(ScreenDrawState& state, Time now) {
  // Keys come first, so a tool picked by number is already highlighted in the toolbar of the same
  // frame.
  bool stop = handle_keys(state, read_keys(ImGui::GetCurrentContext()));
  toolbar(state, stop, now);
  return stop;
}

}  // namespace vantelorix::capture::screen_draw
