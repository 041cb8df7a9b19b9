/*
 * Draws the property editor of one object and changes that object in place, telling the caller
 * whether anything changed. properties_panel visits the object's kind, runs the matching function
 * for its rows, and then adds the rows common to all kinds. The row functions build on shared
 * editors for strokes, paints and text, which open their own ImGui id scopes where labels such as
 * "Color" and "Width" would otherwise repeat. Changes travel upwards either as return values or
 * through a `changed` reference, which is only ever raised. PanelState carries what must survive
 * between frames, such as the font list and the stamp section's state.
 */
#include "app/panels/properties.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app/panels/color_popup.hpp"
#include "app/panels/property_pickers.hpp"
#include "core/render/text.hpp"

namespace vantelorix::panels {
namespace {

using namespace vx_core;
using Palette = std::span<const Color>;

// The limits bound dragging only; a stored value outside them stays as it is until the user moves
// the slider.
bool slider(const char* label, float& value, float lo, float hi) {
  return ImGui::SliderFloat(label, &value, lo, hi);
}

bool checkbox(const char* label, bool& value) {
  return ImGui::Checkbox(label, &value);
}

// A colour row that edits red, green and blue only, showing the colour opaque.
bool rgb_button(std::string_view label, Color& color, Palette palette) {
  Color shown{color.r, color.g, color.b, 255};
  if (!color_button(shown, label, palette)) return false;
  // An edit that touched only the alpha of the shown copy counts as no change. The real alpha is
  // put back below, so this row can never alter it.
  if (shown.r == color.r && shown.g == color.g && shown.b == color.b) return false;
  color = {shown.r, shown.g, shown.b, color.a};
  return true;
}

// A slider over alpha / 255 × 100; a change stores the integer part of p / 100 × 255.
bool percent_slider(const char* label, std::uint8_t& alpha, float lo, float hi) {
  // Worked out anew on each frame but written back only after a move, so merely showing the slider
  // does not wear the value down by rounding. Dragging to 50 gives 127.5 and stores 127, which
  // then shows as about 49.8.
  float percent = static_cast<float>(alpha) / 255.0f * 100.0f;
  if (!ImGui::SliderFloat(label, &percent, lo, hi)) return false;
  alpha = alpha_of_percent_slider(percent);
  return true;
}

bool arrow_rows(ArrowObj& a, Palette palette) {
  bool changed = false;
  color_button(changed, a.stroke.color, "Color", palette);
  // The widget call stands left of || on purpose, here and in the rows below. With `changed`
  // first, an earlier change would short-circuit the call and the widget would vanish for that
  // frame.
  changed = slider("Width", a.stroke.width, 1, 40) || changed;
  arrow_style_picker(a.style, changed);
  arrow_head_combo("Start", a.start_head, changed);
  arrow_head_combo("End", a.end_head, changed);
  changed = slider("Head size", a.head_scale, 1, 6) || changed;
  arrow_dash_combo(a.stroke.dash, changed);
  // The checkbox mirrors whether a control point exists; there is no separate flag to keep in
  // step.
  bool curved = a.control.has_value();
  if (checkbox("Curved", curved)) {
    set_curved(a, curved);
    changed = true;
  }
  return changed;
}

bool shape_rows(ShapeObj& s, Palette palette) {
  bool changed = false;
  shape_kind_combo(s.shape, changed);
  changed = paint_row("Fill", s.fill, palette) || changed;
  changed = optional_stroke_row("Outline", s.stroke, palette, 40) || changed;
  // Tested after the combo above, so the slider comes and goes in the frame of the switch. The
  // radius itself is kept while another shape is chosen.
  if (s.shape == ShapeKind::rounded_rectangle)
    changed = slider("Corner radius", s.corner_radius, 0, 100) || changed;
  return changed;
}

bool text_rows(PanelState& state, TextObj& t, Palette palette) {
  // Starts from the editor's result instead of false; every later row then adds to it.
  bool changed = text_style_editor(state, t.style, palette);
  changed = paint_row("Background", t.background, palette) || changed;
  changed = optional_stroke_row("Border", t.border, palette, 20) || changed;
  changed = slider("Padding", t.padding, 0, 40) || changed;
  changed = slider("Corner radius", t.corner_radius, 0, 40) || changed;
  changed = checkbox("Auto-fit height", t.auto_height) || changed;
  return changed;
}

bool callout_rows(PanelState& state, CalloutObj& c, Palette palette) {
  bool changed = false;
  callout_shape_combo(c.shape, changed);
  changed = paint_row("Fill", c.fill, palette) || changed;
  changed = optional_stroke_row("Outline", c.stroke, palette, 20) || changed;
  // Divides the rows of the bubble from those of its text; tail, corners and padding follow the
  // text.
  ImGui::Separator();
  changed = text_style_editor(state, c.text_style, palette) || changed;
  changed = slider("Tail width", c.tail_width, 0.05f, 0.9f) || changed;
  changed = slider("Corner radius", c.corner_radius, 0, 60) || changed;
  changed = slider("Padding", c.padding, 0, 40) || changed;
  callout_tail_buttons(c, changed);
  return changed;
}

bool stamp_rows(PanelState& state, StampObj& s, Palette palette, std::vector<Action>& actions,
                const SampleSource& samples) {
  bool changed = false;
  stamp_section(s.source, changed, state.stamps, actions, samples);
  bool tinted = s.tint.has_value();
  if (checkbox("Tint", tinted)) {
    // Ticking always starts from this fixed colour. Unticking discards the tint, so a colour
    // picked earlier does not come back.
    if (tinted) {
      s.tint = Color::hex(0xEF3B2D);
    } else {
      s.tint.reset();
    }
    changed = true;
  }
  // Checked again after the checkbox, so the colour row appears or disappears at once.
  if (s.tint) color_button(changed, *s.tint, "Tint color", palette);
  return changed;
}

bool image_rows(ImageObj& i, Palette palette) {
  bool changed = optional_stroke_row("Border", i.border, palette, 30);
  changed = slider("Corner radius", i.corner_radius, 0, 80) || changed;
  image_flip_row(i, changed);
  return changed;
}

bool pen_rows(PenObj& p, Palette palette) {
  bool changed = stroke_editor(p.stroke, palette, 60);
  changed = checkbox("Smooth", p.smooth) || changed;
  return changed;
}

bool highlighter_rows(HighlighterObj& h, Palette palette) {
  bool changed = false;
  highlighter_mode_picker(h.mode, changed);
  // Colour and opacity live in one value. This row keeps the alpha and the next slider writes
  // nothing but the alpha, so neither undoes the other.
  changed = rgb_button("Color", h.color, palette) || changed;
  changed = percent_slider("Opacity %", h.color.a, 5, 100) || changed;
  changed = slider("Width", h.width, 2, 80) || changed;
  return changed;
}

bool step_rows(StepObj& s, Palette palette) {
  bool changed = false;
  step_shape_combo(s.shape, changed);
  step_sequence_combo(s.sequence, changed);
  // A step always has a fill: "None" stores a fully transparent solid one.
  std::optional<Paint> fill = s.fill;
  // Works on a copy because paint_row may empty it, which s.fill cannot express. After "None" the
  // next frame starts from the transparent solid fill, not from an empty one.
  if (paint_row("Fill", fill, palette)) {
    s.fill = fill.value_or(paint::Solid{kTransparent});
    changed = true;
  }
  color_button(changed, s.text_color, "Number color", palette);
  changed = optional_stroke_row("Outline", s.stroke, palette, 10) || changed;
  changed = slider("Size", s.size, 14, 160) || changed;
  return changed;
}

bool blur_rows(BlurObj& b, Palette palette) {
  bool changed = false;
  int index = blur_mode_index(b.mode);
  const int before = index;
  blur_mode_picker(index);
  // Only a real switch rebuilds the mode. Clicking the current one must not, because that would
  // set a solid colour the user picked back to black.
  if (index != before) {
    b.mode = blur_mode_of(index);
    if (auto* solid = std::get_if<blur_mode::Solid>(&b.mode)) solid->color = kBlack;
    changed = true;
  }
  // Reads the mode after a possible switch, so the right row shows at once. The intensity belongs
  // to the object and survives a switch, while the solid colour is part of the mode and is lost
  // with it.
  if (auto* solid = std::get_if<blur_mode::Solid>(&b.mode)) {
    color_button(changed, solid->color, "Color", palette);
  } else {
    changed = slider("Intensity", b.intensity, 1, 100) || changed;
  }
  area_shape_picker(b.shape, changed);
  return changed;
}

bool magnify_rows(MagnifyObj& m, Palette palette) {
  bool changed = slider("Magnification", m.zoom, 1.1f, 8.0f);
  area_shape_picker(m.shape, changed);
  changed = optional_stroke_row("Border", m.stroke, palette, 20) || changed;
  return changed;
}

bool spotlight_rows(SpotlightObj& s, Palette palette) {
  bool changed = rgb_button("Dim color", s.dim, palette);
  // Goes down to 0, unlike the highlighter's opacity, which stops at 5: here the dimming may be
  // turned off fully.
  changed = percent_slider("Dim %", s.dim.a, 0, 100) || changed;
  changed = slider("Blur outside", s.blur, 0, 20) || changed;
  area_shape_picker(s.shape, changed);
  changed = optional_stroke_row("Outline", s.stroke, palette, 20) || changed;
  return changed;
}

bool simplify_rows(SimplifyObj& s, Palette palette) {
  bool changed = false;
  simplify_kind_picker(s.kind, changed);
  color_button(changed, s.color, "Color", palette);
  return changed;
}

bool common_rows(Object& object, Palette palette) {
  bool changed = false;
  ImGui::Separator();
  float percent = object.opacity * 100.0f;
  // Opacity is stored as a fraction, so 50 on the slider becomes 0.5. It is written only on a
  // move, which spares an untouched value the round trip through percent.
  if (ImGui::SliderFloat("Opacity %", &percent, 5, 100)) {
    object.opacity = percent / 100.0f;
    changed = true;
  }
  // These two kinds get no shadow rows. A shadow already stored on such an object is left as it
  // is.
  if (std::holds_alternative<BlurObj>(object.kind) ||
      std::holds_alternative<SpotlightObj>(object.kind))
    return changed;
  bool shadowed = object.shadow.has_value();
  if (checkbox("Shadow", shadowed)) {
    if (shadowed) {
      // Ticking starts from this translucent black each time, as unticking throws the earlier
      // shadow away.
      object.shadow = Shadow{Color::rgba(0, 0, 0, 110), 3.0f, 3.0f, 6.0f};
    } else {
      object.shadow.reset();
    }
    changed = true;
  }
  if (object.shadow) {
    // Keeps the ids in the shadow editor apart from equal labels in the rows above.
    ImGui::PushID("shadow");
    ImGui::Indent();
    shadow_editor(*object.shadow, palette, changed);
    ImGui::Unindent();
    ImGui::PopID();
  }
  return changed;
}

}  // namespace

bool optional_stroke_row(std::string_view label, std::optional<Stroke>& stroke, Palette palette,
                         float max_width) {
  // The label is passed as a begin and end pair because a string_view need not be terminated. The
  // scope lets several strokes and paints in one panel each have a "Color" row.
  ImGui::PushID(label.data(), label.data() + label.size());
  bool changed = false;
  optional_stroke_checkbox(label, stroke, changed);
  // Follows the checkbox, so a stroke that was just switched on can be edited in the same frame
  // and one just switched off is not touched.
  if (stroke) changed = stroke_editor(*stroke, palette, max_width) || changed;
  ImGui::PopID();
  return changed;
}

// Opens no id scope of its own. A caller drawing two of these must separate them, as
// optional_stroke_row does; pen_rows draws just one.
bool stroke_editor(Stroke& stroke, Palette palette, float max_width) {
  bool changed = false;
  color_button(changed, stroke.color, "Color", palette);
  changed = slider("Width", stroke.width, 0.5f, max_width) || changed;
  stroke_dash_combo(stroke.dash, changed);
  return changed;
}

bool text_style_editor(PanelState& state, TextStyle& style, Palette palette) {
  // Loads the font names on first use and keeps them in the state, so the list is not gathered on
  // every frame. It must come before font_family_row, which dereferences it.
  if (!state.font_families) state.font_families = text::font_family_names();
  bool changed = false;
  ImGui::PushID("text-style");
  font_family_row(style.font, *state.font_families, changed);
  font_style_toggles(style.font, changed);
  color_button(changed, style.color, "Text Color", palette);
  text_align_picker(style.align, changed);
  text_valign_picker(style.valign, changed);
  changed = slider("Line spacing", style.line_spacing, 0.6f, 3.0f) || changed;
  changed = optional_stroke_row("Text outline", style.outline, palette, 10) || changed;
  ImGui::PopID();
  return changed;
}

bool paint_row(std::string_view label, std::optional<Paint>& paint, Palette palette) {
  ImGui::PushID(label.data(), label.data() + label.size());
  bool changed = false;
  // May empty the paint or switch its kind, so the test and the visit below already see the new
  // one.
  paint_kind_combo(label, paint, changed);
  if (paint) {
    std::visit(
        [&](auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, paint::Solid>) {
            color_button(changed, p.color, "Color", palette);
          } else {
            // Every paint other than a solid one must have `stops`, or this branch will not
            // compile. Labels count from 1, so stops[0] is "Stop 1", and the number also keeps
            // their ids distinct.
            for (std::size_t i = 0; i < p.stops.size(); ++i)
              color_button(changed, p.stops[i].color, fmt::format("Stop {}", i + 1), palette);
            if constexpr (std::is_same_v<T, paint::Linear>)
              changed = slider("Angle", p.angle, 0, 360) || changed;
          }
        },
        *paint);
  }
  ImGui::PopID();
  return changed;
}

void set_curved(ArrowObj& arrow, bool curved) {
  if (!curved) {
    // Straightening drops the control point, so the former bend is not remembered. Curving again
    // takes its point from curve_target.
    arrow.control.reset();
    return;
  }
  update_drag_vector(arrow, curve_target(arrow));
}

bool properties_panel(PanelState& state, Object& object, Palette palette,
                      std::vector<Action>& actions, const SampleSource& samples) {
  ImGui::PushID("properties");
  const bool kind_changed = std::visit(
      [&](auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, ArrowObj>) {
          return arrow_rows(k, palette);
        } else if constexpr (std::is_same_v<T, ShapeObj>) {
          return shape_rows(k, palette);
        } else if constexpr (std::is_same_v<T, TextObj>) {
          return text_rows(state, k, palette);
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          return callout_rows(state, k, palette);
        } else if constexpr (std::is_same_v<T, StampObj>) {
          return stamp_rows(state, k, palette, actions, samples);
        } else if constexpr (std::is_same_v<T, ImageObj>) {
          return image_rows(k, palette);
        } else if constexpr (std::is_same_v<T, PenObj>) {
          return pen_rows(k, palette);
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          return highlighter_rows(k, palette);
        } else if constexpr (std::is_same_v<T, StepObj>) {
          return step_rows(k, palette);
        } else if constexpr (std::is_same_v<T, BlurObj>) {
          return blur_rows(k, palette);
        } else if constexpr (std::is_same_v<T, MagnifyObj>) {
          return magnify_rows(k, palette);
        } else if constexpr (std::is_same_v<T, SpotlightObj>) {
          return spotlight_rows(k, palette);
        } else {
          // Catches every kind not named above. A new kind needs its own branch, or it ends up
          // here and fails to compile unless simplify_rows accepts it.
          return simplify_rows(k, palette);
        }
      },
      object.kind);
  // Stored before the results are combined; writing the call to the right of || would hide the
  // common rows whenever a row of the kind had changed.
  const bool common_changed = common_rows(object, palette);
  ImGui::PopID();
  return kind_changed || common_changed;
}

}  // namespace vantelorix::panels
