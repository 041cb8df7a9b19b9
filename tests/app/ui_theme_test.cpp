#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "app/ui/palette.hpp"
#include "app/ui/theme.hpp"

namespace {

using namespace vantelorix::ui;
using vantelorix::settings::ThemePreference;
using vx_platform::color_scheme::Scheme;

TEST(Theme, PreferenceAndDesktopSchemeDecideTheMode) {
  EXPECT_TRUE(theme_is_dark(ThemePreference::System, std::nullopt));
  EXPECT_TRUE(theme_is_dark(ThemePreference::System, Scheme::dark));
  EXPECT_FALSE(theme_is_dark(ThemePreference::System, Scheme::light));
  EXPECT_TRUE(theme_is_dark(ThemePreference::Dark, Scheme::light));
  EXPECT_FALSE(theme_is_dark(ThemePreference::Light, Scheme::dark));
  EXPECT_FALSE(theme_is_dark(ThemePreference::Light, std::nullopt));
}

TEST(Theme, ColoursAndSpacingOfBothModes) {
  vx_test::ImGuiHarness h(true);
  h.frame();
  const auto col = [](ImGuiCol c) {
    return from_imgui(ImGui::GetColorU32(ImGui::GetStyle().Colors[c]));
  };
  struct Case {
    ImGuiCol slot;
    Premul light, dark;
  };
  const Case cases[] = {
      {ImGuiCol_Text, rgb(0x1D1D1F), rgb(0xF2F2F2)},
      {ImGuiCol_TextDisabled, rgb(0x6E6E73), rgb(0x9A9A9E)},
      {ImGuiCol_WindowBg, rgb(0xF6F6F8), rgb(0x2C2C2E)},
      {ImGuiCol_Button, rgb(0xDADADF), rgb(0x3A3A3C)},
      {ImGuiCol_ButtonHovered, rgb(0xD1D1D6), rgb(0x48484A)},
      {ImGuiCol_FrameBg, rgb(0xFFFFFF), rgb(0x161618)},
      {ImGuiCol_TextSelectedBg, rgb_alpha(0x0A84FF, 89), rgb_alpha(0x0A84FF, 153)},
      {ImGuiCol_Border, rgb(0xC7C7CC), rgb_alpha(0xFFFFFF, 24)},
      {ImGuiCol_Separator, rgb(0xC7C7CC), rgb(0x000000)},
  };
  for (bool dark : {false, true}) {
    apply_theme_mode(h.ctx(), dark);
    EXPECT_EQ(dark_mode(), dark);
    for (const Case& c : cases) {
      EXPECT_EQ(col(c.slot), dark ? c.dark : c.light) << c.slot << " dark " << dark;
    }
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(s.ItemSpacing.x, 8);
    EXPECT_EQ(s.ItemSpacing.y, 6);
    EXPECT_EQ(s.FramePadding.x, 10);
    EXPECT_FLOAT_EQ(ImGui::GetFontSize() + s.FramePadding.y * 2, 24);  // minimum widget height
    EXPECT_EQ(s.WindowRounding, 10);
    EXPECT_EQ(s.PopupRounding, 8);
    EXPECT_EQ(s.FrameRounding, 6);
  }
}

// Each family falls back in its own order: proportional text takes symbols from the emoji
// face, monospace text takes what the toolkit's monospace font lacks from Inter, and the bold
// family draws Latin with Inter-Bold.
TEST(Fonts, FamiliesFallBackInOrder) {
  vx_test::ImGuiHarness h(true);
  h.frame();
  ImFont* prop = font(Family::proportional, 13);
  ImFont* mono = font(Family::monospace, 13);
  ImFont* bold = bold_font(13);
  ASSERT_NE(prop, mono);
  ASSERT_NE(prop, bold);
  EXPECT_FLOAT_EQ(prop->FontSize, 13);
  EXPECT_FLOAT_EQ(font(Family::proportional, 13.4f)->FontSize, 13.5f);  // nearest baked size
  EXPECT_EQ(ImGui::GetFont()->FontSize, 13.5f);                         // the default font

  // 'λ' is not in the monospace font: it comes from Inter, as wide as in proportional text.
  const ImFontGlyph* mono_lambda = mono->FindGlyphNoFallback(0x03BB);
  ASSERT_NE(mono_lambda, nullptr);
  EXPECT_FLOAT_EQ(mono_lambda->AdvanceX, prop->FindGlyphNoFallback(0x03BB)->AdvanceX);
  // Latin letters of the monospace font are all as wide as each other; Inter's are not.
  EXPECT_EQ(mono->FindGlyph('i')->AdvanceX, mono->FindGlyph('W')->AdvanceX);
  EXPECT_NE(prop->FindGlyph('i')->AdvanceX, prop->FindGlyph('W')->AdvanceX);
  // Bold letters are wider than regular ones.
  EXPECT_GT(bold->FindGlyph('W')->AdvanceX, prop->FindGlyph('W')->AdvanceX);
  // The ellipsis and bullet the UI uses are present in every family.
  for (ImFont* f : {prop, mono, bold}) {
    EXPECT_NE(f->FindGlyphNoFallback(0x2026), nullptr);
    EXPECT_NE(f->FindGlyphNoFallback(0x2022), nullptr);
  }
}

TEST(Fonts, EmojiComeFromTheColourFace) {
  vx_test::ImGuiHarness h(true);
  h.frame();
  for (ImFont* f : {font(Family::proportional, 13.5f), font(Family::monospace, 12.5f)}) {
    const ImFontGlyph* sun = f->FindGlyphNoFallback(0x2600);
    ASSERT_NE(sun, nullptr);
    EXPECT_TRUE(sun->Colored);
    // Scaled from the face's bitmap strike to the font's size.
    EXPECT_GT(sun->AdvanceX, f->FontSize * 0.9f);
    EXPECT_LT(sun->AdvanceX, f->FontSize * 1.6f);
    EXPECT_LE(sun->Y1 - sun->Y0, f->FontSize * 1.3f);
  }
  // '⏏' is in both Inter and the emoji face: Inter draws it in proportional text, where it
  // comes first, and the emoji face in monospace text, where it comes before Inter.
  const ImFontGlyph* eject = font(Family::proportional, 13)->FindGlyphNoFallback(0x23CF);
  ASSERT_NE(eject, nullptr);
  EXPECT_FALSE(eject->Colored);
  const ImFontGlyph* mono_eject = font(Family::monospace, 13)->FindGlyphNoFallback(0x23CF);
  ASSERT_NE(mono_eject, nullptr);
  EXPECT_TRUE(mono_eject->Colored);
  // The bold family has no emoji of its own.
  EXPECT_EQ(bold_font(13)->FindGlyphNoFallback(0x2600), nullptr);
}

TEST(Palette, ConversionToStraightAlpha) {
  EXPECT_EQ(to_imgui(rgb(0x0A84FF)), IM_COL32(0x0A, 0x84, 0xFF, 255));
  EXPECT_EQ(to_imgui({36, 36, 36, 36}), IM_COL32(255, 255, 255, 36));
  EXPECT_EQ(to_imgui({0, 0, 0, 40}), IM_COL32(0, 0, 0, 40));
  EXPECT_EQ(to_imgui({10, 20, 30, 0}), 0u);
  // Premultiplied (46, 11, 9, 46): straight channels rounded back from the stored ones.
  EXPECT_EQ(rgb_alpha(0xFF3B30, 46), (Premul{46, 11, 9, 46}));
  EXPECT_EQ(to_imgui(rgb_alpha(0xFF3B30, 46)), IM_COL32(255, 61, 50, 46));
  EXPECT_EQ(from_imgui(to_imgui({50, 25, 0, 100})), (Premul{50, 25, 0, 100}));
  EXPECT_EQ(scale(rgb(0xF2F2F2), 0.5f), (Premul{121, 121, 121, 128}));
}

TEST(Palette, SlotsOfBothModes) {
  const PanelPalette& light = panel_palette(false);
  const PanelPalette& dark = panel_palette(true);
  const std::uint32_t want[kPaletteSize][2] = {
      {0xE4E4E7, 0x2B2B2D}, {0xEEEEF0, 0x232325}, {0xF5F5F7, 0x1C1C1E}, {0xF5F5F7, 0x1C1C1E},
      {0xD8D8DC, 0x000000}, {0x1D1D1F, 0xF2F2F2}, {0x6E6E73, 0x9A9A9E}, {0x8E8E93, 0x6E6E73},
      {0x1D1D1F, 0xF2F2F2}, {0xDEDEE2, 0x333336}, {0xD1D1D6, 0x48484A}, {0xC7C7CC, 0x000000},
      {0xDADADF, 0x3A3A3C}, {0xDEDEE2, 0x1C1C1E}, {0xFFFFFF, 0x48484A}, {0xC7C7CC, 0x48484A},
  };
  for (std::size_t i = 0; i < kPaletteSize; ++i) {
    EXPECT_EQ(light.slots[i], rgb(want[i][0])) << "slot " << i;
    EXPECT_EQ(dark.slots[i], rgb(want[i][1])) << "slot " << i;
  }
  EXPECT_EQ(light.overlay, (Premul{0, 0, 0, 40}));
  EXPECT_EQ(dark.overlay, (Premul{36, 36, 36, 36}));
}

}  // namespace
