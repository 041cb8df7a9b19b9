#pragma once
// Colours of the UI: premultiplied 8-bit RGBA constants, the one conversion to the straight
// alpha that ImGui blends with, and the panel palette of the main window's panels.

#include <array>
#include <cstdint>

#include <imgui.h>

namespace vantelorix::ui {

// A premultiplied 8-bit RGBA colour; an opaque colour reads the same either way.
struct Premul {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend constexpr bool operator==(Premul, Premul) = default;
};

// An opaque colour from 0xRRGGBB.
constexpr Premul rgb(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
          static_cast<std::uint8_t>(hex), 255};
}

// A straight colour 0xRRGGBB at opacity `alpha`, premultiplied (channels rounded).
constexpr Premul rgb_alpha(std::uint32_t hex, std::uint8_t alpha) {
  const auto mul = [alpha](std::uint32_t c) {
    return static_cast<std::uint8_t>(((c & 0xFFu) * alpha + 127) / 255);
  };
  return {mul(hex >> 16), mul(hex >> 8), mul(hex), alpha};
}

// All four channels multiplied by `f` (0..1), rounded: the same colour at a fraction of its
// strength.
Premul scale(Premul c, float f);

// The colour in ImGui's packed straight-alpha form. A fully transparent colour is 0.
ImU32 to_imgui(Premul c);
// Back from ImGui's packed straight form (for reading draw lists).
Premul from_imgui(ImU32 c);

inline constexpr Premul kAccentRed = rgb(0xFF3B30);
inline constexpr Premul kAccentBlue = rgb(0x0A84FF);
inline constexpr Premul kWhite = rgb(0xFFFFFF);
inline constexpr Premul kTextLight = rgb(0x1D1D1F);
inline constexpr Premul kTextDark = rgb(0xF2F2F2);

// The text colour of a mode.
constexpr Premul text_color(bool dark) {
  return dark ? kTextDark : kTextLight;
}

// Whether the context's current look is the dark one: its window fill is dark. The theme
// sets a light or dark window fill, so this follows `apply_theme` on the next frame.
bool dark_mode(const ImGuiStyle& style);
bool dark_mode();  // of the current context

inline constexpr std::size_t kPaletteSize = 16;

struct PanelPalette {
  std::array<Premul, kPaletteSize> slots;
  Premul overlay;
};

// The palette of the light or the dark mode.
const PanelPalette& panel_palette(bool dark);

}  // namespace vantelorix::ui
