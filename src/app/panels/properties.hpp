#pragma once
// The properties panel: the rows of one object's kind, then opacity and shadow, editing the
// object in place and answering whether anything changed this frame. The host turns a change
// into the tool's style and the selection's with one undo step per gesture. The row editors
// for strokes, text styles and paints are shared with other panels.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/actions/action.hpp"
#include "app/panels/gallery.hpp"
#include "app/panels/tool_options.hpp"
#include "core/document.hpp"

namespace vantelorix::panels {

// Checkbox with the label while a stroke is present; then the stroke's editor.
bool optional_stroke_row(std::string_view label, std::optional<vx_core::Stroke>& stroke,
                         std::span<const vx_core::Color> palette, float max_width);
// "Color", "Width" from 0.5 to `max_width`, and the dash combo.
bool stroke_editor(vx_core::Stroke& stroke, std::span<const vx_core::Color> palette,
                   float max_width);
// Font family and size, B I U S, "Text Color", alignments, line spacing, "Text outline". The
// family names are fetched once and kept in `state`.
bool text_style_editor(PanelState& state, vx_core::TextStyle& style,
                       std::span<const vx_core::Color> palette);
// The paint kind combo, then the solid colour, or one "Stop N" per gradient stop and, for a
// linear gradient, "Angle".
bool paint_row(std::string_view label, std::optional<vx_core::Paint>& paint,
               std::span<const vx_core::Color> palette);

// "Curved" ticked: the arrow bends through a point a fifth of its length beside its middle (an
// arrow shorter than 10 keeps none); unticked: the control point goes.
void set_curved(vx_core::ArrowObj& arrow, bool curved);

bool properties_panel(PanelState& state, vx_core::Object& object,
                      std::span<const vx_core::Color> palette, std::vector<Action>& actions,
                      const SampleSource& samples);

}  // namespace vantelorix::panels
