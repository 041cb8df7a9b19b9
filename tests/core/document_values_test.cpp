// Colours and their text form, and the main colour of paints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document.hpp"

namespace vx_core {
namespace {

// Pins down how colour text is read and written, which colour stands for a whole paint, and the
// values that default-built records start with. The tests share no state, so their order does not
// matter.
TEST(ColorText, Parse) {
  struct Case {
    const char* text;
    std::optional<Color> color;
  };
  // Three digits are doubled, so a becomes 0xAA, 170; eight carry alpha, 80 being 128. Spaces,
  // Unicode ones too, are dropped only at the ends. The three two-byte letters make six bytes, so
  // a length check alone would accept them.
  const std::vector<Case> cases = {
      {"#abc", Color{170, 187, 204, 255}},
      {"abc", Color{170, 187, 204, 255}},
      {"##ff000080", Color{255, 0, 0, 128}},
      {"  #00ff00 \n", Color{0, 255, 0, 255}},
      {"\u00A0#abc\u3000", Color{170, 187, 204, 255}},
      {"#ab\u00A0c", std::nullopt},
      {"#A1b2C3", Color{0xA1, 0xB2, 0xC3, 255}},
      {"#abcd", std::nullopt},
      {"#abcde", std::nullopt},
      {"#abcdef0", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"#GG0000", std::nullopt},
      {"#ff 000", std::nullopt},
      {"#Zbc", std::nullopt},
      {"#\xc3\xa9\xc3\xa9\xc3\xa9", std::nullopt},
      {"#ff0000#", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Color::parse_hex(c.text), c.color) << c.text;
}

TEST(ColorText, WriteAndRoundTrip) {
  EXPECT_EQ((Color{255, 0, 0, 255}).to_hex(), "#FF0000");
  // Alpha is written only below 255: 254 adds FE.
  EXPECT_EQ((Color{255, 0, 0, 254}).to_hex(), "#FF0000FE");
  EXPECT_EQ((Color{0, 0, 0, 0}).to_hex(), "#00000000");
  EXPECT_EQ(Color::parse_hex("#a1b2c3")->to_hex(), "#A1B2C3");
  EXPECT_EQ(color::bad_color_error("#GG0000").message(), "bad color #GG0000");
  // The lowest byte is alpha: 0x6E is 110.
  EXPECT_EQ(Color::hex_alpha(0x0000006E), (Color{0, 0, 0, 110}));
}

TEST(PaintMainColor, SolidAndGradients) {
  const Color red{255, 0, 0, 255};
  EXPECT_EQ(paint::main_color(paint::Solid{red}), red);
  // The stop at 0 decides, with no blending towards white.
  EXPECT_EQ(paint::main_color(paint::Linear{{{0, red}, {1, kWhite}}, 45}), red);
  EXPECT_EQ(paint::main_color(paint::Linear{}), kBlack);
  EXPECT_EQ(paint::main_color(paint::Radial{}), kBlack);
}

TEST(RecordDefaults, AsStated) {
  const TextStyle style;
  EXPECT_EQ(style.font.family, "Inter");
  // Exact comparison holds because 24 is exact in a float.
  EXPECT_EQ(style.font.size, 24.0f);
  EXPECT_EQ(style.color, kBlack);
  EXPECT_EQ(style.align, TextAlign::left);
  EXPECT_EQ(style.valign, VAlign::top);
  EXPECT_FALSE(style.outline.has_value());
  EXPECT_EQ(style.line_spacing, 1.0f);
  const Object o;
  EXPECT_EQ(o.opacity, 1.0f);
  EXPECT_EQ(Stroke{}.dash, DashStyle::solid);
}

}  // namespace
}  // namespace vx_core
