#pragma once
// The widgets with looks of their own (the pill button, the tool button), text helpers
// (rich-text lines, measured and cut captions, short dates), the fitted texture, and the thin
// helpers through which the UI makes the toolkit's standard widgets.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/icons.hpp"
#include "app/ui/palette.hpp"
#include "app/ui/theme.hpp"
#include "core/document/datetime.hpp"
#include "core/style.hpp"

namespace vantelorix::ui {

using Response = icons::Response;

struct FontId {
  Family family = Family::proportional;
  float size = 13.5f;
};

// Text laid out in one font on one line.
struct TextLayout {
  std::string text;
  FontId font;
  Premul color;
  ImVec2 size;
};

// Lays `text` out with the context's fonts (which exist once the atlas is built) on one line
// of unlimited width.
TextLayout layout_text(ImGuiContext* ctx, std::string_view text, FontId font, Premul color);

// `text` on one row of at most `width` points, cut with "…" when it is longer (a line break
// counts as longer).
TextLayout thumbnail_caption(ImGuiContext* ctx, std::string_view text, FontId font, float width,
                             Premul color);

// Adds a laid-out text at `pos` (top-left) to `painter`.
void paint_text(ImDrawList* painter, ImVec2 pos, const TextLayout& text);

// The fill of a pill button in a state: pressed darkens all four channels to 85 %, hover
// lightens the colour channels by 14 in dark mode or darkens them by 10 in light mode, and a
// disabled button fades to 40 %.
Premul pill_fill(Premul fill, bool enabled, bool pressed, bool hovered, bool dark);

// A filled pill with a 13-point label: bold white on the accent red, the mode's text colour
// on any other fill. Disabled buttons sense only hovering.
Response pill_button(std::string_view text, Premul fill, float height, bool enabled);

// The tooltip label of a tool: "Arrow (Alt+A)", or the bare label for tools without letter.
std::string tool_label(vx_core::Tool tool);

// A 34 x 32 point button with the tool's icon, tinted red when selected.
Response tool_icon_button(vx_core::Tool tool, bool selected, std::string_view tooltip);

// A run of text in one format of a rich-text line.
struct TextSection {
  std::string text;
  FontId font;
  Premul color;
  Premul background{0, 0, 0, 0};  // transparent: none
  float line_height = 0;
};
struct TextJob {
  std::vector<TextSection> sections;
};

// A line with "**bold**" and "`code`" spans: normal text at 13.5 points, bold in the bold
// family, code at 12.5 points in the monospace family on `code_background`. Markers are not
// shown; an unclosed span runs to the end of the line.
TextJob rich_text_line(std::string_view line, Premul text_color, Premul code_background);

// Shows a text job as one label, its sections side by side, wrapped at word boundaries to
// the available width.
void text_job_label(const TextJob& job);

struct Texture {
  ImTextureID id = nullptr;
  ImVec2 size;  // pixels
};

// Paints `texture` centred in `rect`, scaled down to fit and never enlarged.
void thumbnail_texture(ImDrawList* painter, const Texture& texture, const ImRect& rect);

// "09:05" on the day of `now_unix_seconds` in the local time zone, "Yesterday" on the day
// before, else "Mar 5"; the day of `time` is its own local date (shifted by its offset).
std::string short_date(const vx_core::DateTime& time, std::int64_t now_unix_seconds);

// The toolkit's standard widgets with its default look.
bool button(std::string_view text);
// Called right after a drag field: a click on it that did not drag starts typing into it on the
// next frame, as a double click does, so a number can be typed after one click.
void type_on_click();

// A drag field bound to `value`, kept within [lo, hi].
bool drag_value_f32(std::string_view label, float& value, float lo, float hi);
// A whole-number drag field bound to `value`, kept within [lo, hi], showing no decimals.
bool drag_value_int(std::string_view label, std::uint8_t& value, std::uint8_t lo, std::uint8_t hi);
// Opens a combo box that shows `current` while closed; pair a true result with EndCombo.
bool begin_combo(std::string_view label, std::string_view current);

}  // namespace vantelorix::ui
