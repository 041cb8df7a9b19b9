/*
 * Builds the font atlas and the ImGui style the windows share. install_fonts bakes every listed
 * family and size, merging the fallback faces into one font each, and records the family in the
 * font's config name. fonts_installed and font find families again by that name, so no list of
 * fonts is kept beside the atlas and the two sides must agree on its form. apply_theme settles on
 * light or dark, and apply_theme_mode fills a new style and puts it in place of the context's,
 * taking its frame padding from the atlas's first font.
 */
#include "app/ui/theme.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include <imgui_freetype.h>

#include "app/ui/context.hpp"
#include "app/ui/emoji.hpp"
#include "app/ui/palette.hpp"
#include "core/render/fonts.hpp"

namespace vantelorix::ui {

namespace {

// The characters baked for the UI's text fonts: Latin, Greek and Cyrillic, punctuation
// ("…", "•", "·"), currency, letter-like symbols, arrows, mathematical operators, technical
// symbols (⌘ ⌥ ⇧ ⏎), boxes and geometric shapes.
constexpr ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000,
                                   0x206F, 0x20A0, 0x20CF, 0x2100, 0x21FF, 0x2200, 0x22FF,
                                   0x2300, 0x23FF, 0x25A0, 0x25FF, 0};

struct Bake {
  Family family;
  float size;
};
// Proportional 13.5 first: the default font of the context.
constexpr std::array<Bake, 8> kBakes{{{Family::proportional, 13.5f},
                                      {Family::proportional, 12.0f},
                                      {Family::proportional, 13.0f},
                                      {Family::proportional, 20.0f},
                                      {Family::bold, 13.0f},
                                      {Family::bold, 13.5f},
                                      {Family::monospace, 12.5f},
                                      {Family::monospace, 13.0f}}};

// These words are written into font names by set_name and compared by is_family, so they must stay
// distinct. The return after the switch covers a value outside the enum.
std::string_view family_name(Family f) {
  switch (f) {
    case Family::proportional:
      return "proportional";
    case Family::monospace:
      return "monospace";
    case Family::bold:
      return "bold";
  }
  return "proportional";
}

// The fonts of a family in fallback order. Emoji are placed by `emoji::Face` after the
// atlas is built: after Inter in the proportional family, after Hack in the monospace one.
enum class Source { inter, inter_bold, hack };

// In each list the first source creates the font and the rest fill gaps only, because ImGui keeps
// the first glyph it gets for a character.
constexpr Source kProportional[] = {Source::inter, Source::hack};
constexpr Source kMonospace[] = {Source::hack, Source::inter};
constexpr Source kBold[] = {Source::inter_bold, Source::inter, Source::hack};

std::span<const Source> sources_of(Family f) {
  switch (f) {
    case Family::proportional:
      return kProportional;
    case Family::monospace:
      return kMonospace;
    case Family::bold:
      return kBold;
  }
  return kProportional;
}

// Writes names such as "proportional 13.5" or "bold 13"; to_chars gives the shortest form of the
// size. The buffer is as large as cfg.Name and starts zeroed, and one byte is held back for the
// terminator.
void set_name(ImFontConfig& cfg, Family family, float size) {
  char buf[sizeof cfg.Name] = {};
  const std::string_view name = family_name(family);
  std::memcpy(buf, name.data(), name.size());
  std::size_t n = name.size();
  buf[n++] = ' ';
  const auto r = std::to_chars(buf + n, buf + sizeof buf - 1, size);
  *r.ptr = 0;
  std::memcpy(cfg.Name, buf, sizeof buf);
}

// The family of a baked font, read back from the name `set_name` gave it.
bool is_family(const ImFont* f, Family family) {
  if (f->ConfigData == nullptr || f->ConfigDataCount == 0) return false;
  // The first config belongs to the source that created the font, the one set_name labelled;
  // merged sources get no such name.
  const std::string_view name(f->ConfigData[0].Name);
  const std::string_view want = family_name(family);
  // The blank after the family must match too, so "bold 13" counts as bold and a longer word
  // starting with "bold" does not.
  return name.size() > want.size() && name.substr(0, want.size()) == want &&
         name[want.size()] == ' ';
}

ImFont* add_source(ImFontAtlas& atlas, Source source, Family family, float size, bool merge) {
  ImFontConfig cfg;
  cfg.MergeMode = merge;
  // AddFontDefault has no size argument and would fall back to its own default size without this.
  cfg.SizePixels = size;
  cfg.FontDataOwnedByAtlas = false;  // the faces are part of the program
  cfg.GlyphRanges = kTextRanges;
  if (!merge) set_name(cfg, family, size);
  if (source == Source::hack) {
    cfg.GlyphRanges = nullptr;  // the default font's own set
    return atlas.AddFontDefault(&cfg);
  }
  const auto face = vx_core::fonts::embedded_face(
      source == Source::inter ? vx_core::fonts::Embedded::regular : vx_core::fonts::Embedded::bold);
  // The cast only satisfies the signature: with FontDataOwnedByAtlas off, ImGui does not take over
  // or free the face's bytes.
  return atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.data()),
                                    static_cast<int>(face.size()), size, &cfg);
}

ImVec4 vec(Premul c) {
  return ImGui::ColorConvertU32ToFloat4(to_imgui(c));
}

}  // namespace

void install_fonts(ImGuiContext* ctx) {
  ContextScope scope(ctx);
  install_fonts(*ImGui::GetIO().Fonts);
}

bool fonts_installed(const ImFontAtlas& atlas) {
  // The proportional family can stand for the whole set because install_fonts adds all of them in
  // one go.
  return atlas.IsBuilt() &&
         std::any_of(atlas.Fonts.begin(), atlas.Fonts.end(),
                     [](const ImFont* f) { return is_family(f, Family::proportional); });
}

void install_fonts(ImFontAtlas& atlas) {
  // Frees the fonts already in the atlas, so an ImFont pointer taken from it earlier must not be
  // used after this.
  atlas.Clear();
  // The builder and its flags are read by Build, so they have to be set before it runs.
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  emoji::Face emoji;
  std::vector<emoji::Pending> pending;
  for (const Bake& bake : kBakes) {
    ImFont* font = nullptr;
    for (const Source source : sources_of(bake.family)) {
      // ImGui merges into the font added last, so all sources of one bake must follow each other
      // with no other font between them. `font` is null only for the first, which therefore is not
      // merged.
      ImFont* added = add_source(atlas, source, bake.family, bake.size, font != nullptr);
      if (font == nullptr) font = added;
    }
    if (bake.family != Family::bold) {
      emoji.reserve(atlas, font, bake.size,
                    bake.family == Family::proportional ? kTextRanges : nullptr, pending);
    }
  }
  // The reservations gathered in `pending` before the build are drawn after it, when the atlas has
  // its pixels; a failed build leaves them undrawn.
  if (atlas.Build()) emoji.draw(atlas, pending);
}

// Bold at 13.2 gives the 13 point font (0.2 away against 0.3 for 13.5). On a tie the font added
// first stays, so proportional at 12.5 gives 12. The result is null when no context is current,
// and callers have to check for that.
ImFont* font(Family family, float size) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (ctx == nullptr) return nullptr;
  ImFont* best = nullptr;
  float best_diff = 0;
  for (ImFont* f : ImGui::GetIO().Fonts->Fonts) {
    if (!is_family(f, family)) continue;
    const float diff = std::fabs(f->FontSize - size);
    if (best == nullptr || diff < best_diff) {
      best = f;
      best_diff = diff;
    }
  }
  return best != nullptr ? best : ImGui::GetFont();
}

ImFont* bold_font(float size) {
  return font(Family::bold, size);
}

bool theme_is_dark(settings::ThemePreference preference,
                   std::optional<vx_platform::color_scheme::Scheme> system) {
  switch (preference) {
    case settings::ThemePreference::Light:
      return false;
    case settings::ThemePreference::Dark:
      return true;
    case settings::ThemePreference::System:
      // An empty optional is unequal to `light`, so a desktop that reports nothing gets the dark
      // look.
      return system != vx_platform::color_scheme::Scheme::light;
  }
  return true;
}

void apply_theme(ImGuiContext* ctx, settings::ThemePreference preference) {
  // The desktop is asked only for `System`; theme_is_dark ignores the second argument for the
  // other two.
  const bool dark = theme_is_dark(preference, preference == settings::ThemePreference::System
                                                  ? vx_platform::color_scheme::system_scheme()
                                                  : std::nullopt);
  apply_theme_mode(ctx, dark);
}

void apply_theme_mode(ImGuiContext* ctx, bool dark) {
  ContextScope scope(ctx);
  // Starting from a new style rather than the current one means nothing of the previous mode
  // remains, but also that any size changed on the context's style beforehand is lost.
  ImGuiStyle style;
  if (dark) {
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }
  ImVec4* c = style.Colors;
  // The light colour comes first and the dark one second in each call below.
  const auto pick = [dark](std::uint32_t light, std::uint32_t dark_hex) {
    return vec(rgb(dark ? dark_hex : light));
  };
  c[ImGuiCol_TextDisabled] = pick(0x6E6E73, 0x9A9A9E);
  c[ImGuiCol_Text] = pick(0x1D1D1F, 0xF2F2F2);
  c[ImGuiCol_Separator] = pick(0xC7C7CC, 0x000000);
  const ImVec4 inactive = pick(0xDADADF, 0x3A3A3C);
  const ImVec4 hovered = pick(0xD1D1D6, 0x48484A);
  for (ImGuiCol i : {ImGuiCol_Button, ImGuiCol_Tab, ImGuiCol_TabUnfocused, ImGuiCol_ScrollbarGrab,
                     ImGuiCol_SliderGrab}) {
    c[i] = inactive;
  }
  // Hovered and active parts share one colour, so pressing a stock widget looks the same as
  // pointing at it.
  for (ImGuiCol i :
       {ImGuiCol_ButtonHovered, ImGuiCol_FrameBgHovered, ImGuiCol_HeaderHovered,
        ImGuiCol_TabHovered, ImGuiCol_ScrollbarGrabHovered, ImGuiCol_ButtonActive,
        ImGuiCol_FrameBgActive, ImGuiCol_HeaderActive, ImGuiCol_TabActive,
        ImGuiCol_TabUnfocusedActive, ImGuiCol_ScrollbarGrabActive, ImGuiCol_SliderGrabActive}) {
    c[i] = hovered;
  }
  // The selection blue has an alpha of 153/255 = 60% in dark mode and 89/255, about 35%, in light
  // mode.
  const ImVec4 selection = vec(rgb_alpha(0x0A84FF, dark ? 153 : 89));
  c[ImGuiCol_TextSelectedBg] = selection;
  c[ImGuiCol_Header] = selection;
  c[ImGuiCol_CheckMark] = vec(kAccentBlue);
  c[ImGuiCol_NavHighlight] = vec(kAccentBlue);
  c[ImGuiCol_TableRowBgAlt] = pick(0xDEDEE2, 0x1C1C1E);
  c[ImGuiCol_FrameBg] = pick(0xFFFFFF, 0x161618);
  c[ImGuiCol_WindowBg] = pick(0xF6F6F8, 0x2C2C2E);
  // Copies the window colour, so it must come after that has been set.
  c[ImGuiCol_PopupBg] = c[ImGuiCol_WindowBg];
  c[ImGuiCol_MenuBarBg] = pick(0xF5F5F7, 0x1C1C1E);
  c[ImGuiCol_Border] = dark ? vec(rgb_alpha(0xFFFFFF, 24)) : vec(rgb(0xC7C7CC));
  style.WindowBorderSize = 1;
  style.PopupBorderSize = 1;
  style.FrameRounding = 6;
  style.GrabRounding = 6;
  style.TabRounding = 6;
  style.WindowRounding = 10;
  style.PopupRounding = 8;
  style.ItemSpacing = ImVec2(8, 6);
  // Interactive widgets are at least 24 points high: the frame padding grows to reach that
  // height with the default font.
  const float font_size =
      ImGui::GetIO().Fonts->Fonts.empty() ? 13.5f : ImGui::GetIO().Fonts->Fonts[0]->FontSize;
  // At 13.5 points the padding is (24 - 13.5) / 2 = 5.25 above and below, which makes 24 in all;
  // from 16 points up the minimum of 4 applies.
  style.FramePadding = ImVec2(10, std::fmax(4.0f, (24.0f - font_size) * 0.5f));
  ImGui::GetStyle() = style;
}

}  // namespace vantelorix::ui
