#pragma once
// Choosing one colour: the 36 x 20 colour button of the panels, the style bar's row of colour
// dots, and the popup both open (the palette swatches, the toolkit's picker, the hex field
// with the opacity, and "Pick from Image…", which hands the choice to the canvas). A pick
// comes back through the eyedropper hand-over on a later frame and replaces red, green and
// blue only, so a translucent colour stays translucent.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/palette.hpp"
#include "core/document/values.hpp"

namespace vantelorix::panels {

// The colour as the toolkit's picker takes it: each channel c × a / 255 rounded to nearest
// with integer arithmetic; transparent black for alpha 0, unchanged for alpha 255.
vx_core::Color premultiply(vx_core::Color c);
// Back from the picker: c × (255 / a) + 0.5, truncated and clamped, for alpha 1 to 254; the
// bytes as they are for alpha 0 and 255.
vx_core::Color unpremultiply(vx_core::Color c);

// The hex field's edit: text that reads as a colour replaces it, alpha included; other text
// changes nothing. Whether it changed the colour.
bool apply_hex_text(vx_core::Color& color, std::string_view text);
// The opacity field's value of an alpha, in percent.
float opacity_percent(std::uint8_t alpha);
// The alpha of an opacity in percent, rounded half away from zero and clamped.
std::uint8_t alpha_of_percent(float percent);

// A white rectangle with a two-by-two light grey checker, the colour over it, a red diagonal
// for a fully transparent colour and a grey frame, all rounded by 3.
void paint_swatch(ImDrawList* painter, const ImRect& rect, vx_core::Color color);

// The 36 x 20 swatch, the label to its right when there is one, and the popup its click opens.
// The swatch's id is made from the label under the current id scope, so two buttons of one
// panel need distinct labels or scopes. Sets `changed` when the colour changed.
void color_button(bool& changed, vx_core::Color& color, std::string_view label,
                  std::span<const vx_core::Color> palette);
// The same, answering whether the colour changed.
bool color_button(vx_core::Color& color, std::string_view label,
                  std::span<const vx_core::Color> palette);
// A row holding `color_button`; whether the colour changed.
bool labeled_row(std::string_view label, vx_core::Color& color,
                 std::span<const vx_core::Color> palette);

}  // namespace vantelorix::panels

namespace vantelorix::style_bar {

// The colours of the style bar that its colour dots use.
struct DotColors {
  ui::Premul outline;
  ui::Premul accent;
  ui::Premul button;
  ui::Premul icon;
};

// The popup's body, 230 wide: swatches, separator, the toolkit's picker, the hex and opacity
// row and "Pick from Image…", which asks the canvas for a pick on behalf of `requester` and
// closes the popup. Sets `changed` when the colour changed.
void color_popup(std::span<const vx_core::Color> palette, vx_core::Color& color, bool& changed,
                 std::uint64_t requester);
// One 22 x 22 swatch per palette colour, then one for fully transparent, wrapping.
void swatch_row(std::span<const vx_core::Color> palette, vx_core::Color& color, bool& changed);
// "Hex", the text field and the opacity in percent.
void hex_opacity_row(vx_core::Color& color, bool& changed);

// The style bar's colour control: dots for the first six palette colours and "More colors…",
// which shows the plus sign while the colour is one of the dots and the colour itself
// otherwise. Sets `changed` when the colour changed.
void color_picker(std::span<const vx_core::Color> palette, vx_core::Color& color, bool& changed,
                  const DotColors& colors);

}  // namespace vantelorix::style_bar
