#pragma once
// The small value records that objects and effects are made of: positions, rectangles, colours,
// fills, strokes, shadows, fonts, text styles and sets of image sides. Field names and orders are
// the JSON keys and their order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace vx_core {

// A position in image pixels.
struct Point {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Point&, const Point&) = default;
};

// An axis-aligned rectangle in image pixels. All four fields exactly 0 means "no rectangle yet"
// wherever rectangles are joined.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle of whole image pixels: columns x .. x + w - 1, rows y .. y + h - 1.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Straight (not premultiplied) 8-bit RGBA. As one 32-bit number red is the lowest byte.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b, 255};
  }
  static constexpr Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
  }
  // 0xRRGGBB, opaque.
  static constexpr Color hex(std::uint32_t rrggbb) {
    return {static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
            static_cast<std::uint8_t>(rrggbb), 255};
  }
  // 0xRRGGBBAA.
  static constexpr Color hex_alpha(std::uint32_t rrggbbaa) {
    return {static_cast<std::uint8_t>(rrggbbaa >> 24), static_cast<std::uint8_t>(rrggbbaa >> 16),
            static_cast<std::uint8_t>(rrggbbaa >> 8), static_cast<std::uint8_t>(rrggbbaa)};
  }

  // The text form: "#" and upper-case RRGGBB, plus AA when alpha is below 255.
  std::string to_hex() const;
  // Reads the text form: surrounding white space and any number of leading "#" are skipped;
  // then exactly 3, 6 or 8 hexadecimal digits of either case. Anything else is no colour.
  static std::optional<Color> parse_hex(std::string_view text);

  friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kTransparent{0, 0, 0, 0};
inline constexpr Color kBlack{0, 0, 0, 255};
inline constexpr Color kWhite{255, 255, 255, 255};

// The text without the Unicode white space (as in U+0020, U+00A0, U+3000) at either end; text
// typed or pasted into a field often carries it.
std::string_view trim_white_space(std::string_view text);

namespace color {
// The reading error for a refused colour text: "bad color {text}".
vx::Error bad_color_error(std::string_view text);
}  // namespace color

struct GradientStop {
  float pos = 0.0f;
  Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

namespace paint {
struct Solid {
  Color color;
  friend bool operator==(const Solid&, const Solid&) = default;
};
struct Linear {
  std::vector<GradientStop> stops;
  float angle = 0.0f;  // degrees
  friend bool operator==(const Linear&, const Linear&) = default;
};
struct Radial {
  std::vector<GradientStop> stops;
  friend bool operator==(const Radial&, const Radial&) = default;
};
}  // namespace paint

// A fill; JSON tag "type": "solid", "linear", "radial".
using Paint = std::variant<paint::Solid, paint::Linear, paint::Radial>;

namespace paint {
// The one colour that stands for the fill: a solid paint's colour, a gradient's first stop, or
// opaque black for a gradient without stops.
Color main_color(const Paint& p);
}  // namespace paint

enum class DashStyle : std::uint8_t { solid, dash, dot, dash_dot, long_dash };

struct Stroke {
  Color color;
  float width = 0.0f;
  DashStyle dash = DashStyle::solid;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// The drop shadow of an object (not the shadow effect).
struct Shadow {
  Color color;
  float offset_x = 0.0f;
  float offset_y = 0.0f;
  float blur = 0.0f;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct FontSpec {
  std::string family = "Inter";
  float size = 24.0f;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

enum class TextAlign : std::uint8_t { left, center, right };
enum class VAlign : std::uint8_t { top, middle, bottom };

struct TextStyle {
  FontSpec font;
  Color color = kBlack;
  TextAlign align = TextAlign::left;
  VAlign valign = VAlign::top;
  std::optional<Stroke> outline;
  float line_spacing = 1.0f;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Which sides of the image an effect works on.
struct Sides {
  bool top = false;
  bool right = false;
  bool bottom = false;
  bool left = false;
  friend bool operator==(const Sides&, const Sides&) = default;
};

}  // namespace vx_core
