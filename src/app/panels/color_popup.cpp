/*
 * Draws the controls that edit one colour in place and report through a flag whether it changed. A
 * colour button or the dot row opens a popup, whose swatches, picker, hex field and opacity field
 * write to the same colour one after another within a frame. The picker works on premultiplied
 * bytes, so the colour is converted on the way in and out. A pick from the image spans frames: the
 * popup sends a request under the id of the control that opened it, and that control collects the
 * answer under the same id, which must therefore stay stable.
 */
#include "app/panels/color_popup.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/icons.hpp"
#include "app/ui/eyedropper.hpp"

namespace vantelorix {
namespace {

// Red, green and blue of a finished pick for `id`; the alpha stays.
bool take_pick(std::uint64_t id, vx_core::Color& color) {
  const std::optional<vx_core::Color> picked =
      ui::eyedropper::take_result(ImGui::GetCurrentContext(), id);
  if (!picked) return false;
  color = {picked->r, picked->g, picked->b, color.a};
  return true;
}

}  // namespace
}  // namespace vantelorix

namespace vantelorix::panels {
namespace {

using vx_core::Color;

constexpr float kRound = 3.0f;

// Divides by 255 with shifts: 128 is added for rounding, and adding t >> 8 corrects for dividing
// by 256 instead. For c 200 and a 128, t is 25728, the sum 25828 and the result 100, where the
// exact value is 100.39.
std::uint8_t premul_channel(std::uint8_t c, std::uint8_t a) {
  const unsigned t = static_cast<unsigned>(c) * a + 128u;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

Color premultiply(Color c) {
  if (c.a == 0) return vx_core::kTransparent;
  if (c.a == 255) return c;
  return {premul_channel(c.r, c.a), premul_channel(c.g, c.a), premul_channel(c.b, c.a), c.a};
}

Color unpremultiply(Color c) {
  // Alpha 0 would divide by zero below, and alpha 255 needs no scaling.
  if (c.a == 0 || c.a == 255) return c;
  // The way back is not exact: 200 at alpha 128 was stored as 100, and 100 × 1.992 + 0.5 truncates
  // to 199. The popup converts back just when the picker reports an edit, so an untouched colour
  // does not drift.
  const float factor = 255.0f / static_cast<float>(c.a);
  const auto un = [factor](std::uint8_t v) {
    const float s = static_cast<float>(v) * factor + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(std::trunc(s), 0.0f, 255.0f));
  };
  return {un(c.r), un(c.g), un(c.b), c.a};
}

bool apply_hex_text(Color& color, std::string_view text) {
  const std::optional<Color> parsed = Color::parse_hex(text);
  if (!parsed || *parsed == color) return false;
  color = *parsed;
  return true;
}

float opacity_percent(std::uint8_t alpha) {
  return static_cast<float>(alpha) / 255.0f * 100.0f;
}

std::uint8_t alpha_of_percent(float percent) {
  // Written as a negated comparison so that NaN gives 0 too, like zero and negative values.
  if (!(percent > 0.0f)) return 0;
  // 50 percent is 127.5 and becomes 128; the limit below keeps values above 100 percent within a
  // byte.
  const float a = std::round(percent / 100.0f * 255.0f);
  return static_cast<std::uint8_t>(std::fmin(a, 255.0f));
}

void paint_swatch(ImDrawList* painter, const ImRect& r, Color color) {
  const ImVec2 c = r.GetCenter();
  painter->AddRectFilled(r.Min, r.Max, IM_COL32(255, 255, 255, 255), kRound);
  // The two grey quarters, top left and bottom right, complete the checker that shows through a
  // translucent colour.
  painter->AddRectFilled(r.Min, c, IM_COL32(200, 200, 200, 255));
  painter->AddRectFilled(c, r.Max, IM_COL32(200, 200, 200, 255));
  const Color p = premultiply(color);
  if (p.a > 0) painter->AddRectFilled(r.Min, r.Max, ui::to_imgui({p.r, p.g, p.b, p.a}), kRound);
  if (color.a == 0)
    painter->AddLine({r.Min.x, r.Max.y}, {r.Max.x, r.Min.y}, IM_COL32(255, 0, 0, 255), 1.5f);
  painter->AddRect(r.Min, r.Max, IM_COL32(120, 120, 120, 255), kRound, 0, 1.0f);
}

void color_button(bool& changed, Color& color, std::string_view label,
                  std::span<const Color> palette) {
  ImGui::PushID(label.data(), label.data() + label.size());
  ImGui::InvisibleButton("##swatch", {36, 20});
  // The id, rectangle and click belong to the last item drawn, so they are read before the label
  // becomes that item.
  const ImGuiID id = ImGui::GetItemID();
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  // Taken before painting, so the swatch shows the picked colour in the frame it arrives.
  if (take_pick(id, color)) changed = true;
  paint_swatch(ImGui::GetWindowDrawList(), rect, color);
  if (!label.empty()) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
  }
  // Opened under the same pushed id as the BeginPopup below; in another id scope the name would
  // mean a different popup.
  if (clicked) ImGui::OpenPopup("color-popup");
  ImGui::SetNextWindowPos({rect.Min.x, rect.Max.y});
  if (ImGui::BeginPopup("color-popup")) {
    bool local = false;
    style_bar::color_popup(palette, color, local, id);
    changed = changed || local;
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

bool color_button(Color& color, std::string_view label, std::span<const Color> palette) {
  bool changed = false;
  color_button(changed, color, label, palette);
  return changed;
}

bool labeled_row(std::string_view label, Color& color, std::span<const Color> palette) {
  ImGui::BeginGroup();
  const bool changed = color_button(color, label, palette);
  ImGui::EndGroup();
  return changed;
}

}  // namespace vantelorix::panels

namespace vantelorix::style_bar {
namespace {

using vx_core::Color;

constexpr float kPopupWidth = 230.0f;
constexpr float kDot = 18.0f;
constexpr float kDotRadius = 9.0f;

ImU32 opaque(Color c) {
  return IM_COL32(c.r, c.g, c.b, 255);
}

// Leaves alpha out, so a palette dot stays marked after the opacity is lowered.
bool same_rgb(Color a, Color b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Refers to the item drawn last, so it must be called before the next item. The "%s" keeps percent
// signs in the text from being read as formats.
void tooltip(const std::string& text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

}  // namespace

void swatch_row(std::span<const Color> palette, Color& color, bool& changed) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, 4});
  // The right edge is fixed in screen coordinates before the cursor starts to move along the row.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  // Runs one step past the palette for the transparent swatch, which is thus there even for an
  // empty palette.
  for (std::size_t i = 0; i <= palette.size(); ++i) {
    const Color swatch = i < palette.size() ? palette[i] : vx_core::kTransparent;
    if (i > 0) {
      ImGui::SameLine();
      // SameLine moves the cursor to where the swatch would start, and NewLine undoes that when it
      // does not fit. With 230 free and steps of 26, the ninth swatch starts at 208 and ends
      // exactly at 230, so the tenth wraps.
      if (ImGui::GetCursorScreenPos().x + 22 > right) ImGui::NewLine();
    }
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::InvisibleButton("##swatch", {22, 22})) {
      // Clicking the colour already set is no change. Unlike a pick from the image, a swatch
      // replaces alpha as well.
      if (color != swatch) changed = true;
      color = swatch;
    }
    panels::paint_swatch(ImGui::GetWindowDrawList(),
                         ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), swatch);
    tooltip(swatch.to_hex());
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

void hex_opacity_row(Color& color, bool& changed) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Hex");
  ImGui::SameLine();
  // Refilled from the colour on each frame; while the field is being edited, ImGui keeps its own
  // text, so half-typed input is not overwritten.
  std::array<char, 32> text{};
  const std::string hex = color.to_hex();
  // One byte is held back for the terminating zero.
  std::copy_n(hex.begin(), std::min(hex.size(), text.size() - 1), text.begin());
  ImGui::SetNextItemWidth(90);
  if (ImGui::InputText("##hex", text.data(), text.size()) &&
      panels::apply_hex_text(color, text.data()))
    changed = true;
  ImGui::SameLine();
  float percent = panels::opacity_percent(color.a);
  ImGui::SetNextItemWidth(70);
  if (ImGui::DragFloat("##opacity", &percent, 1.0f, 0.0f, 100.0f, "%.0f%%",
                       ImGuiSliderFlags_AlwaysClamp)) {
    // Compared as bytes: alpha 128 shows as 50%, and entering 50 gives 128 again, which is no
    // change.
    const std::uint8_t alpha = panels::alpha_of_percent(percent);
    if (alpha != color.a) {
      color.a = alpha;
      changed = true;
    }
  }
}

// Must run between BeginPopup and EndPopup, since the pick button closes the current popup.
void color_popup(std::span<const Color> palette, Color& color, bool& changed,
                 std::uint64_t requester) {
  ImGui::PushItemWidth(kPopupWidth);
  // An empty item that holds the popup open to its full width, so the swatch row has room before
  // it wraps.
  ImGui::Dummy({kPopupWidth, 0});
  swatch_row(palette, color, changed);
  ImGui::Separator();
  const Color shown = panels::premultiply(color);
  float rgba[4] = {shown.r / 255.0f, shown.g / 255.0f, shown.b / 255.0f, shown.a / 255.0f};
  if (ImGui::ColorPicker4("##picker", rgba,
                          ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_NoSidePreview |
                              ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
    const auto byte = [](float v) {
      return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
    };
    const Color picked =
        panels::unpremultiply({byte(rgba[0]), byte(rgba[1]), byte(rgba[2]), byte(rgba[3])});
    // Compared after the conversion back, so a picker movement too small to alter a byte is not
    // reported.
    if (picked != color) {
      color = picked;
      changed = true;
    }
  }
  ImGui::PopItemWidth();
  hex_opacity_row(color, changed);
  if (ImGui::Button("Pick from Image…")) {
    // The answer goes to the control that calls take_pick with this same id.
    ui::eyedropper::request(ImGui::GetCurrentContext(), requester);
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Click a point of the image to use its colour (Esc cancels)");
}

void color_picker(std::span<const Color> palette, Color& color, bool& changed,
                  const DotColors& colors) {
  // Centres are 24 apart, so the accent ring, reaching 12.25 from its centre, stays clear of the
  // next dot, which begins at 15.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, ImGui::GetStyle().ItemSpacing.y});
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const std::size_t quick = std::min<std::size_t>(palette.size(), 6);
  bool matches_dot = false;
  for (std::size_t i = 0; i < quick; ++i) {
    if (i > 0) ImGui::SameLine();
    ImGui::PushID(static_cast<int>(i));
    const Color dot = palette[i];
    if (ImGui::InvisibleButton("##dot", {kDot, kDot})) {
      if (color != dot) changed = true;
      color = dot;
    }
    const ImVec2 c = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()).GetCenter();
    painter->AddCircleFilled(c, kDotRadius, opaque(dot));
    painter->AddCircle(c, kDotRadius, ui::to_imgui(colors.outline), 0, 1.0f);
    // Tested after the click is applied, so a newly chosen dot gets its ring in the same frame.
    if (same_rgb(dot, color)) {
      painter->AddCircle(c, 11.5f, ui::to_imgui(colors.accent), 0, 1.5f);
      matches_dot = true;
    }
    tooltip(dot.to_hex());
    ImGui::PopID();
  }
  if (quick > 0) ImGui::SameLine();
  ImGui::InvisibleButton("##more", {kDot, kDot});
  const ImGuiID id = ImGui::GetItemID();
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  tooltip("More colors…");
  if (take_pick(id, color)) changed = true;
  const ImVec2 c = rect.GetCenter();
  if (matches_dot) {
    painter->AddCircleFilled(c, kDotRadius, ui::to_imgui(colors.button));
    icons::paint_tool_icon(painter, ImRect({c.x - 5, c.y - 5}, {c.x + 5, c.y + 5}),
                           icons::Icon::Plus, colors.icon);
  } else {
    const Color p = panels::premultiply(color);
    if (p.a > 0) painter->AddCircleFilled(c, kDotRadius, ui::to_imgui({p.r, p.g, p.b, p.a}));
    painter->AddCircle(c, kDotRadius, ui::to_imgui(colors.outline), 0, 1.0f);
    painter->AddCircle(c, 11.5f, ui::to_imgui(colors.accent), 0, 1.5f);
  }
  // Restored before the popup is drawn, so the tight dot spacing does not carry into it.
  ImGui::PopStyleVar();
  if (clicked) ImGui::OpenPopup("color-popup");
  ImGui::SetNextWindowPos({rect.Min.x, rect.Max.y});
  if (ImGui::BeginPopup("color-popup")) {
    bool local = false;
    color_popup(palette, color, local, id);
    changed = changed || local;
    ImGui::EndPopup();
  }
}

}  // namespace vantelorix::style_bar
