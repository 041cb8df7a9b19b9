#pragma once
// The small pickers the property rows are made of: selectable labels, combo boxes, toggles and
// buttons that each change one field of an object and set the host's change flag only when a
// stored value really changed. A picker records no undo step and saves nothing.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/document.hpp"

namespace vantelorix::panels {

// The paint kind of an optional paint: none 0, solid 1, linear 2, radial 3.
int paint_kind_index(const std::optional<vx_core::Paint>& paint);
// The paint another kind gives: from the base colour (the solid colour, the first stop's colour,
// opaque black without stops, #EF3B2D without a paint) and its light form (red, green and blue
// halfway to 255), "None" removing it, "Solid" the base, "Linear" base to light at 90 degrees,
// "Radial" light in the centre to base.
std::optional<vx_core::Paint> convert_paint(const std::optional<vx_core::Paint>& paint, int kind);

// The point a curved arrow's middle passes through when "Curved" is ticked: a fifth of the
// chord's length beside its middle.
vx_core::Point curve_target(const vx_core::ArrowObj& arrow);
// Bends the arrow through `p` at its middle: the control point 2 p − m, or none when p lies
// within 2 of the chord's middle m.
void update_drag_vector(vx_core::ArrowObj& arrow, vx_core::Point p);

// The new point of "Add tail": below and right of the box, (x + 1.2 w, y + 1.6 h).
vx_core::Point new_tail(const vx_core::Rect& rect);
// The rectangle of "Original size": the image's pixel size around the same centre.
vx_core::Rect original_size_rect(const vx_core::Rect& rect, std::uint32_t width,
                                 std::uint32_t height);

// The alpha byte of a percent slider: the integer part of p / 100 × 255, within 0..255.
std::uint8_t alpha_of_percent_slider(float percent);

// The pickers; each sets `changed` when it changed what it edits.
void arrow_style_picker(vx_core::ArrowStyle& style, bool& changed);
void arrow_head_combo(std::string_view label, vx_core::ArrowHead& head, bool& changed);
void arrow_dash_combo(vx_core::DashStyle& dash, bool& changed);
void stroke_dash_combo(vx_core::DashStyle& dash, bool& changed);
// Checking creates {opaque black, width 2, solid}; unchecking removes the stroke.
void optional_stroke_checkbox(std::string_view label, std::optional<vx_core::Stroke>& stroke,
                              bool& changed);
void shape_kind_combo(vx_core::ShapeKind& shape, bool& changed);
void callout_shape_combo(vx_core::CalloutShape& shape, bool& changed);
void callout_tail_buttons(vx_core::CalloutObj& callout, bool& changed);
void text_align_picker(vx_core::TextAlign& align, bool& changed);
void text_valign_picker(vx_core::VAlign& valign, bool& changed);
void font_family_row(vx_core::FontSpec& font, std::span<const std::string> families, bool& changed);
void font_style_toggles(vx_core::FontSpec& font, bool& changed);
void image_flip_row(vx_core::ImageObj& image, bool& changed);
void highlighter_mode_picker(vx_core::HighlighterMode& mode, bool& changed);
void step_shape_combo(vx_core::StepShape& shape, bool& changed);
void step_sequence_combo(vx_core::StepSequence& sequence, bool& changed);
// "Blur" 0, "Pixelate" 1, "Frosted" 2, "Solid" 3 on the host's index; it sets no flag.
void blur_mode_picker(int& index);
void area_shape_picker(vx_core::AreaShape& shape, bool& changed);
void simplify_kind_picker(vx_core::SimplifyKind& kind, bool& changed);
void paint_kind_combo(std::string_view label, std::optional<vx_core::Paint>& paint, bool& changed);
void shadow_editor(vx_core::Shadow& shadow, std::span<const vx_core::Color> palette, bool& changed);

// The blur mode's index for `blur_mode_picker`, and the mode an index stores (solid in black).
int blur_mode_index(const vx_core::BlurMode& mode);
vx_core::BlurMode blur_mode_of(int index);

}  // namespace vantelorix::panels
