#pragma once
// The typefaces and the look shared by every window of the program.

#include <optional>

#include <imgui.h>

#include "platform/color_scheme.hpp"
#include "settings/settings.hpp"

namespace vantelorix::ui {

// The font families. A family is an ordered fallback list baked into one ImGui font per size:
// the first font of the list that has a glyph draws it.
enum class Family { proportional, monospace, bold };

// Replaces the context's fonts with the program's families at the sizes the UI uses and builds
// the atlas (the renderer uploads it before the next frame). The first font, proportional at
// 13.5 points, is the default font.
void install_fonts(ImGuiContext* ctx);
// The same on an atlas alone, which needs no context: the window host builds it on a thread of
// its own while it sets up the GL context.
void install_fonts(ImFontAtlas& atlas);
// Whether the atlas holds the program's families already.
bool fonts_installed(const ImFontAtlas& atlas);

// The baked font of a family closest to `size` points (the exact one when baked); draw it at
// `size` with the draw list's sized text calls. Falls back to the context's default font
// when the program's fonts are not installed.
ImFont* font(Family family, float size);
// The `bold` family at `size` points.
ImFont* bold_font(float size);

// Light or dark: `Light` and `Dark` as named, `System` light only when the desktop reports
// a light preference.
bool theme_is_dark(settings::ThemePreference preference,
                   std::optional<vx_platform::color_scheme::Scheme> system);

// Sets the context's look and spacing for `preference`; `System` asks the desktop.
void apply_theme(ImGuiContext* ctx, settings::ThemePreference preference);
// The same with the mode already decided.
void apply_theme_mode(ImGuiContext* ctx, bool dark);

}  // namespace vantelorix::ui
