#pragma once
// The compact widgets of the style bar, painted with the toolkit's painter in the bar's own
// colours: the segmented control, the three-way shape choice, the quantised slider and the
// animated on/off switch.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "app/ui/palette.hpp"

namespace vantelorix::style_bar {

// The colours of the toolbar and style bar chrome, by mode.
struct BarPalette {
  ui::Premul title_text;
  ui::Premul text;
  ui::Premul hint;
  ui::Premul hover;
  ui::Premul outline;
  ui::Premul button;
  ui::Premul segment_background;
  ui::Premul segment_selected;
  ui::Premul track;
  bool dark = false;
};
BarPalette bar_palette(bool dark);

inline constexpr ui::Premul kSliderFill = ui::rgb(0xFF3B30);
inline constexpr ui::Premul kSliderKnob = ui::rgb(0xF2F2F2);
inline constexpr ui::Premul kSwitchOn = ui::rgb(0x30D158);

struct Segment {
  bool clicked = false;
  std::size_t index = 0;
};
// A framed row of segments 24 high, each as wide as its 12-point label plus 20; the current
// one highlighted when `has_selection`. Which segment was clicked this frame.
Segment segmented(std::span<const std::string_view> labels, bool has_selection,
                  std::size_t selected, const BarPalette& palette);

// "Rectangle", "Rounded", "Ellipse" on a kind 0, 1, 2 (any other value shows "Ellipse").
// Whether another segment was clicked.
bool shape_kind_picker(std::uint8_t& kind, const BarPalette& palette);

// The value a slider of [lo, hi] with `step` takes at the fraction `t` of its track.
float slider_value(float t, float lo, float hi, float step);
// A 100 x 16 slider; a click or drag sets the quantised value. Whether the value moved by more
// than the float epsilon. `lo` must not exceed `hi`.
bool slider(float& value, float lo, float hi, float step, ui::Premul outline, ui::Premul track);

// The track colour of a switch at animation position `a` (0 off, 1 on).
ui::Premul switch_track(ui::Premul off, float a);
// A 28 x 16 switch; a click flips the flag. Its knob glides over the toolkit's animation time;
// `animating` is set while it still moves.
bool toggle_switch(bool& value, const BarPalette& palette, bool& animating);

}  // namespace vantelorix::style_bar
