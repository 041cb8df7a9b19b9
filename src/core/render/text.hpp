#pragma once
// Text layout and painting: a text in a `TextStyle` becomes the glyph outlines of one path
// (each distinct outline kept once and placed at its pen positions), glyph pictures for glyphs
// without outlines (colour emoji), underline and strike-through bars and line boxes. Layouts are
// immutable, shared and cached process-wide (512 entries).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cairo.hpp"
#include "core/document/values.hpp"
#include "core/raster.hpp"
#include "core/render/glyphs.hpp"
#include "core/render/path.hpp"

namespace vx_core::fonts {
class FontDatabase;
}

namespace vx_core::text {

// A glyph without an outline, drawn as a picture: its premultiplied `pixels` are drawn into the
// box (x, y, w, h). A mask carries coverage in all four channels and is drawn in the text
// colour; a colour picture is drawn as it is. Every use of one glyph in a layout shares one
// pixmap.
struct GlyphPicture {
  enum class Kind : std::uint8_t { color, mask };
  Kind kind = Kind::mask;
  float x = 0, y = 0, w = 0, h = 0;
  std::shared_ptr<const Pixmap> pixels;
};

struct Decoration {
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct LineBox {
  float top = 0;
  float height = 0;
  float width = 0;    // the line's advance width
  float start_x = 0;  // left edge of its first glyph, at least 0; 0 without glyphs
};

// Coordinates are pixels from the layout origin, the top-left corner of the first line box.
struct TextLayout {
  // Every outline, replayed as one path and filled with the non-zero rule.
  std::optional<GlyphPath> glyph_path;
  // The glyph pictures, in paint order (drawn after the path).
  std::vector<GlyphPicture> items;
  std::vector<Decoration> decorations;
  std::vector<LineBox> lines;
  float width = 0;   // the widest line
  float height = 0;  // the bottom of the last line box
};

// Lays `text` out (cached). With `wrap` lines also break at `width`; otherwise only at line
// breaks in the text.
std::shared_ptr<const TextLayout> layout_to_path(std::string_view text, const TextStyle& style,
                                                 bool wrap, float width);

// The uncached layout over a given database; the caller holds that database's lock.
TextLayout layout_with(fonts::FontDatabase& db, std::string_view text, const TextStyle& style,
                       bool wrap, float width);

// Paints a layout with its origin at (x, y) under `transform` (then multiplied onto the
// context's matrix). A transform that cannot be inverted draws nothing.
void draw_layout(cairo::Context& cr, const TextLayout& layout, float x, float y,
                 const cairo::Matrix& transform, Color color, const std::optional<Stroke>& outline,
                 float opacity);
void draw_layout(Pixmap& target, const TextLayout& layout, float x, float y,
                 const cairo::Matrix& transform, Color color, const std::optional<Stroke>& outline,
                 float opacity);

// The text alone, unwrapped, on a transparent pixmap just large enough for it (one pixel of
// margin each side); none when that size is beyond what a pixmap holds.
std::optional<Pixmap> render_to_pixmap(std::string_view text, const TextStyle& style);

// Every family name the font database knows, sorted by bytes, without duplicates.
std::vector<std::string> font_family_names();

// The number of layouts in the process-wide cache.
std::size_t layout_cache_size();

}  // namespace vx_core::text
