/*
 * Converts between premultiplied colours and ImGui's packed straight-alpha form, and picks the
 * light or dark panel colours from the style's window fill. Conversions round to 8 bits, so a
 * round trip through a low alpha can lose colour detail.
 */
#include "app/ui/palette.hpp"

#include <cmath>

namespace vantelorix::ui {

namespace {

constexpr PanelPalette kLight{
    {rgb(0xE4E4E7), rgb(0xEEEEF0), rgb(0xF5F5F7), rgb(0xF5F5F7), rgb(0xD8D8DC), rgb(0x1D1D1F),
     rgb(0x6E6E73), rgb(0x8E8E93), rgb(0x1D1D1F), rgb(0xDEDEE2), rgb(0xD1D1D6), rgb(0xC7C7CC),
     rgb(0xDADADF), rgb(0xDEDEE2), rgb(0xFFFFFF), rgb(0xC7C7CC)},
    {0, 0, 0, 40}};

constexpr PanelPalette kDark{
    {rgb(0x2B2B2D), rgb(0x232325), rgb(0x1C1C1E), rgb(0x1C1C1E), rgb(0x000000), rgb(0xF2F2F2),
     rgb(0x9A9A9E), rgb(0x6E6E73), rgb(0xF2F2F2), rgb(0x333336), rgb(0x48484A), rgb(0x000000),
     rgb(0x3A3A3C), rgb(0x1C1C1E), rgb(0x48484A), rgb(0x48484A)},
    {36, 36, 36, 36}};

std::uint8_t round_channel(float v) {
  // Written as a negation so that NaN also gives 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v));
}

}  // namespace

Premul scale(Premul c, float f) {
  return {round_channel(c.r * f), round_channel(c.g * f), round_channel(c.b * f),
          round_channel(c.a * f)};
}

ImU32 to_imgui(Premul c) {
  // Also keeps the division below from dividing by zero.
  if (c.a == 0) return 0;
  const auto unmul = [a = c.a](std::uint8_t v) -> ImU32 {
    // Adding half the divisor rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
    // channel above its alpha would pass 255 and is capped.
    const unsigned s = (static_cast<unsigned>(v) * 255u + a / 2u) / a;
    return s > 255u ? 255u : s;
  };
  return IM_COL32(unmul(c.r), unmul(c.g), unmul(c.b), c.a);
}

Premul from_imgui(ImU32 c) {
  const auto ch = [c](int shift) { return static_cast<std::uint8_t>((c >> shift) & 0xFF); };
  const std::uint8_t a = ch(IM_COL32_A_SHIFT);
  const auto mul = [a](std::uint8_t v) {
    return static_cast<std::uint8_t>((static_cast<unsigned>(v) * a + 127u) / 255u);
  };
  return {mul(ch(IM_COL32_R_SHIFT)), mul(ch(IM_COL32_G_SHIFT)), mul(ch(IM_COL32_B_SHIFT)), a};
}

bool dark_mode(const ImGuiStyle& style) {
  const ImVec4& bg = style.Colors[ImGuiCol_WindowBg];
  // Weighs the channels by perceived brightness, green the most; a grey of 0.2 gives 0.2 and
  // counts as dark.
  return 0.2126f * bg.x + 0.7152f * bg.y + 0.0722f * bg.z < 0.5f;
}

bool dark_mode() {
  return dark_mode(ImGui::GetStyle());
}

const PanelPalette& panel_palette(bool dark) {
  return dark ? kDark : kLight;
}

}  // namespace vantelorix::ui
