/*
 * Paints the bar's small controls by hand and leaves hit-testing to ImGui. Each control reserves
 * or registers its area, reads this frame's mouse state and then draws with the window's draw list
 * in colours from the caller. Values stay with the caller; the only state kept between frames is a
 * switch's knob position, held in ImGui's window storage. The callers must supply an ID scope,
 * because the widget IDs are fixed strings.
 */
#include "app/panels/style_bar_widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/theme.hpp"

namespace vantelorix::style_bar {
namespace {

using ui::rgb;

constexpr float kLabelSize = 12.0f;
// How long a switch's knob takes to cross.
constexpr float kAnimationSeconds = 0.1f;

ImVec2 label_size(std::string_view text) {
  ImFont* f = ui::font(ui::Family::proportional, kLabelSize);
  return f->CalcTextSizeA(kLabelSize, FLT_MAX, 0, text.data(), text.data() + text.size());
}

ImU32 col(ui::Premul c) {
  return ui::to_imgui(c);
}

}  // namespace

// The colours are given by position, so both lists must follow the field order of `BarPalette`.
BarPalette bar_palette(bool dark) {
  if (dark) {
    return {rgb(0xF2F2F2), rgb(0x9A9A9E), rgb(0x6E6E73), rgb(0x333336), rgb(0x000000),
            rgb(0x3A3A3C), rgb(0x1C1C1E), rgb(0x48484A), rgb(0x48484A), true};
  }
  return {rgb(0x1D1D1F), rgb(0x6E6E73), rgb(0x8E8E93), rgb(0xDEDEE2), rgb(0xC7C7CC),
          rgb(0xDADADF), rgb(0xFFFFFF), rgb(0xDEDEE2), rgb(0xC7C7CC), false};
}

Segment segmented(std::span<const std::string_view> labels, bool has_selection,
                  std::size_t selected, const BarPalette& palette) {
  // Starts with the 2-wide margins at both ends. Labels 30 and 40 wide give 4 + 50 + 60 = 114.
  float width = 4;
  for (std::string_view l : labels) width += label_size(l).x + 20;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImGuiID id = ImGui::GetID("##segmented");
  // The Dummy alone advances the layout; the segments are registered inside its area without
  // moving the cursor.
  ImGui::Dummy({width, 24});
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(origin, {origin.x + width, origin.y + 24}, col(palette.segment_background),
                         7);
  ImFont* font = ui::font(ui::Family::proportional, kLabelSize);
  Segment result;
  float x = origin.x + 2;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const ImVec2 text = label_size(labels[i]);
    const ImRect seg({x, origin.y + 2}, {x + text.x + 20, origin.y + 22});
    // The ID comes from the index and not from the text, so equal labels would still be separate
    // buttons.
    const ImGuiID seg_id = ImHashData(&i, sizeof(i), id);
    ImGui::ItemAdd(seg, seg_id);
    bool hovered = false, held = false;
    if (ImGui::ButtonBehavior(seg, seg_id, &hovered, &held)) result = {true, i};
    // The highlight follows the `selected` passed in, so a click shows once the caller has stored
    // it and draws again. It also takes precedence over the hover fill.
    if (has_selection && i == selected) {
      painter->AddRectFilled(seg.Min, seg.Max, col(palette.segment_selected), 5);
    } else if (hovered) {
      painter->AddRectFilled(seg.Min, seg.Max, col(palette.hover), 5);
    }
    painter->AddText(
        font, kLabelSize, {seg.Min.x + 10, std::round(seg.GetCenter().y - text.y * 0.5f)},
        col(palette.title_text), labels[i].data(), labels[i].data() + labels[i].size());
    x = seg.Max.x;
  }
  if (!palette.dark)
    painter->AddRect(origin, {origin.x + width, origin.y + 24}, col(palette.outline), 7, 0, 1.0f);
  return result;
}

bool shape_kind_picker(std::uint8_t& kind, const BarPalette& palette) {
  static constexpr std::string_view kLabels[] = {"Rectangle", "Rounded", "Ellipse"};
  // A kind of 7 is shown as index 2. Clicking "Ellipse" then counts as no change and leaves the 7
  // in place.
  const std::size_t shown = std::min<std::size_t>(kind, 2);
  const Segment s = segmented(kLabels, true, shown, palette);
  if (!s.clicked || s.index == shown) return false;
  kind = static_cast<std::uint8_t>(s.index);
  return true;
}

// Rounds to multiples of `step` counted from zero, not from `lo`. For 2 to 200 by 1, a fraction of
// 0.333 gives 67.93 and so 68. The final clamp matters when an end is not a multiple: with `hi`
// 2.5 and step 1, the right end rounds to 3 and comes back to 2.5.
float slider_value(float t, float lo, float hi, float step) {
  t = std::clamp(t, 0.0f, 1.0f);
  const float v = std::round(((hi - lo) * t + lo) / step) * step;
  return std::clamp(v, lo, hi);
}

bool slider(float& value, float lo, float hi, float step, ui::Premul outline, ui::Premul track) {
  const ImVec2 size{100, 16};
  ImGui::InvisibleButton("##slider", size);
  const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  bool changed = false;
  const ImGuiIO& io = ImGui::GetIO();
  // The item stays active while the button is held, even with the mouse off the track;
  // `slider_value` then clamps to the ends.
  if ((ImGui::IsItemActive() || ImGui::IsItemClicked()) && ImGui::IsMousePosValid()) {
    const float v = slider_value((io.MousePos.x - r.Min.x) / r.GetWidth(), lo, hi, step);
    if (std::fabs(v - value) > FLT_EPSILON) {
      value = v;
      changed = true;
    }
  }
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const float cy = r.GetCenter().y;
  painter->AddRectFilled({r.Min.x, cy - 2}, {r.Max.x, cy + 2}, col(track), 2);
  const float span = hi - lo;
  // An empty range draws as full and avoids a division by zero; a NaN value draws as empty.
  const float f = span > 0 ? std::clamp((value - lo) / span, 0.0f, 1.0f) : 1.0f;
  const float x_fill = r.Min.x + r.GetWidth() * (std::isnan(f) ? 0.0f : f);
  painter->AddRectFilled({r.Min.x, cy - 2}, {x_fill, cy + 2}, col(kSliderFill), 2);
  // The knob stays inside the track, so its centre runs from 8 to 92 of 100 while the fill reaches
  // both ends.
  const ImVec2 knob{std::clamp(x_fill, r.Min.x + 8, r.Max.x - 8), cy};
  painter->AddCircleFilled(knob, 8, col(kSliderKnob));
  if (!ui::dark_mode()) painter->AddCircle(knob, 8, col(outline), 0, 1.0f);
  return changed;
}

// Blends each channel separately: red 72 towards 48 at `a` 0.5 gives 60.
ui::Premul switch_track(ui::Premul off, float a) {
  const auto mix = [a](std::uint8_t from, std::uint8_t to) {
    const float v = std::round(from + (to - from) * a);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  return {mix(off.r, kSwitchOn.r), mix(off.g, kSwitchOn.g), mix(off.b, kSwitchOn.b), 255};
}

bool toggle_switch(bool& value, const BarPalette& palette, bool& animating) {
  const ImVec2 size{28, 16};
  const bool clicked = ImGui::InvisibleButton("##switch", size);
  const ImGuiID id = ImGui::GetItemID();
  const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (clicked) value = !value;
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const float target = value ? 1.0f : 0.0f;
  // A switch seen for the first time starts at its target, so it does not glide when it appears.
  float a = storage->GetFloat(id, target);
  const float step = ImGui::GetIO().DeltaTime / kAnimationSeconds;
  // Stopping exactly at the target lets the comparison below end the animation.
  a = a < target ? std::fmin(a + step, target) : std::fmax(a - step, target);
  storage->SetFloat(id, a);
  if (a != target) animating = true;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(r.Min, r.Max, col(switch_track(palette.track, a)), 8);
  // The knob's centre moves from 8 to 20 across the width of 28.
  painter->AddCircleFilled({r.Min.x + 8 + (r.GetWidth() - 16) * a, r.GetCenter().y}, 6,
                           IM_COL32(255, 255, 255, 255));
  return clicked;
}

}  // namespace vantelorix::style_bar
