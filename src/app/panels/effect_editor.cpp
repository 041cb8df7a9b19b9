/*
 * Draws the sliders, checkboxes and pickers for one effect and changes the effect in place. The
 * effect is a variant: the entry function visits it, and overload resolution picks the rows for
 * the kind it holds. The rows gather their edits into one flag, which goes back to the caller;
 * nothing here touches a document or an undo step.
 */
#include "app/panels/effect_editor.hpp"

#include <array>
#include <string>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/panels/color_popup.hpp"
#include "app/panels/pickers.hpp"

namespace vantelorix::panels {
namespace {

using namespace vx_core;
using Palette = std::span<const Color>;

bool slider(const char* label, float& value, float lo, float hi) {
  return ImGui::SliderFloat(label, &value, lo, hi);
}

bool rows(effect::Border& e, Palette palette) {
  bool changed = false;
  color_button(changed, e.color, "Color", palette);
  // The widget call stands left of the ||, here and in the other rows. The other way round, an
  // earlier change would short-circuit it, and the widget would vanish for that frame.
  changed = slider("Width", e.width, 1, 60) || changed;
  return changed;
}

bool rows(effect::Shadow& e, Palette palette) {
  bool changed = false;
  color_button(changed, e.color, "Color", palette);
  changed = slider("Opacity", e.opacity, 0, 1) || changed;
  changed = slider("Offset X", e.offset_x, -60, 60) || changed;
  changed = slider("Offset Y", e.offset_y, -60, 60) || changed;
  changed = slider("Blur", e.blur, 0, 80) || changed;
  return changed;
}

// The palette goes unused but stays in the signature, so that the visitor can call every kind of
// rows in the same way.
bool rows(effect::Edges& e, Palette) {
  bool changed = false;
  edge_style_picker(e.style, changed);
  sides_toggles(e.sides, changed);
  changed = slider("Size", e.size, 2, 80) || changed;
  if (ImGui::Button("Randomize")) {
    // The next seed follows from the current one, so the same number of presses from the same
    // start gives the same seed: 0, 7919, 15838.
    e.seed = next_seed(e.seed);
    changed = true;
  }
  return changed;
}

bool rows(effect::Perspective& e, Palette) {
  bool changed = slider("Rotation", e.rotation, -60, 60);
  changed = slider("Tilt", e.tilt, -60, 60) || changed;
  return changed;
}

bool rows(effect::Reflection& e, Palette) {
  bool changed = slider("Size", e.size, 0.05f, 1);
  changed = slider("Opacity", e.opacity, 0, 1) || changed;
  changed = slider("Gap", e.gap, 0, 40) || changed;
  return changed;
}

bool rows(effect::Filter& e, Palette) {
  bool changed = false;
  filter_kind_picker(e.filter, changed);
  return changed;
}

bool rows(effect::ColorAdjust& e, Palette) {
  bool changed = slider("Brightness", e.brightness, -100, 100);
  changed = slider("Contrast", e.contrast, -100, 100) || changed;
  changed = slider("Saturation", e.saturation, -100, 100) || changed;
  changed = slider("Hue", e.hue, -180, 180) || changed;
  return changed;
}

bool rows(effect::Fade& e, Palette) {
  bool changed = false;
  sides_toggles(e.sides, changed);
  changed = slider("Size", e.size, 2, 200) || changed;
  return changed;
}

bool rows(effect::CaptureInfo& e, Palette palette) {
  bool changed = false;
  // Pairs each label with the address of its flag, so the checkboxes write straight into the
  // effect. ImGui also makes the ids from the labels, so they must differ from each other.
  const std::pair<const char*, bool*> fields[] = {
      {"Date & time", &e.fields.date_time},
      {"Application", &e.fields.application},
      {"Window title", &e.fields.window_title},
      {"URL", &e.fields.url},
      {"Operating system", &e.fields.os},
      {"Dimensions", &e.fields.dimensions},
      {"User", &e.fields.user},
  };
  for (const auto& [label, flag] : fields) changed = ImGui::Checkbox(label, flag) || changed;
  info_position_picker(e.position, changed);
  color_button(changed, e.background, "Background", palette);
  color_button(changed, e.text_color, "Text", palette);
  changed = slider("Font size", e.font_size, 8, 40) || changed;
  return changed;
}

bool rows(effect::Watermark& e, Palette palette) {
  bool changed = false;
  // The rows depend on which source the watermark holds. They edit that source but do not switch
  // between text and image; the rows after the branch apply to both.
  if (auto* text = std::get_if<watermark_source::Text>(&e.source)) {
    changed = ImGui::InputText("##wm-text", &text->text) || changed;
    color_button(changed, text->color, "Color", palette);
    changed = slider("Size", text->size, 8, 200) || changed;
  } else if (auto* image = std::get_if<watermark_source::Image>(&e.source)) {
    changed = slider("Scale", image->scale, 0.05f, 3) || changed;
  }
  // BeginCombo takes a C string, so the label is kept in a terminated string for the call.
  const std::string face(anchor_label(e.anchor));
  // The list is drawn and EndCombo called just while the combo is open; ImGui requires this
  // pairing.
  if (ImGui::BeginCombo("##wm-anchor", face.c_str())) {
    anchor_list(e.anchor, changed);
    ImGui::EndCombo();
  }
  changed = slider("Opacity", e.opacity, 0, 1) || changed;
  changed = ImGui::Checkbox("Tile", &e.tiled) || changed;
  changed = ImGui::Checkbox("Underlay (behind image)", &e.underlay) || changed;
  return changed;
}

bool rows(effect::PageCurl& e, Palette) {
  bool changed = false;
  curl_corner_picker(e.corner, changed);
  changed = slider("Size", e.size, 10, 300) || changed;
  return changed;
}

bool rows(effect::RoundCorners& e, Palette) {
  return slider("Radius", e.radius, 1, 120);
}

}  // namespace

std::uint32_t next_seed(std::uint32_t seed) {
  // Unsigned arithmetic makes the wrap well defined: 4294967295 becomes 7918.
  return seed + 7919u;
}

bool effect_editor(Effect& effect, Palette palette) {
  // Labels such as "Size" recur across kinds, and this id is the same for each effect. A caller
  // showing several effects must therefore push an id of its own around each call.
  ImGui::PushID("effect");
  // A kind added to the variant without a matching rows overload fails to compile here.
  const bool changed = std::visit([&](auto& e) { return rows(e, palette); }, effect);
  ImGui::PopID();
  return changed;
}

}  // namespace vantelorix::panels
