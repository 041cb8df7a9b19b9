#pragma once
// The "stripe font" that the synthetic recognition model of make_models.py reads: each
// character a code cell of 8 columns (column 0 dark, columns 1 to 7 its bits) and a separator
// cell (column 0 dark), each column 4 pixels wide and the glyph 32 pixels high; a space is two
// white cells. Light text is read on a navy bar (kNavy) only.

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/image.hpp"

namespace vx_ocr_test {

inline constexpr int kGlyphHeight = 32;
// Word boxes reach a quarter of the glyph height above and below the ink.
inline constexpr int kBoxMargin = kGlyphHeight / 4;
inline constexpr int kBoxHeight = kGlyphHeight + 2 * kBoxMargin;
inline constexpr int kColumnPx = 4;
inline constexpr int kCellPx = 8 * kColumnPx;
inline constexpr int kGlyphPx = 2 * kCellPx;
inline constexpr vx_core::Rgba8 kNavy{0, 0, 128, 255};

// The 8 column bits of a character's code cell (a space is all white).
inline std::vector<int> cell_bits(char ch) {
  if (ch == ' ') return std::vector<int>(8, 0);
  int index = 0;
  for (int p = 1; p < 128; ++p) {
    const int ones = std::popcount(static_cast<unsigned>(p));
    if (ones < 1 || ones > 4) continue;
    if (index == ch - 0x21) {
      std::vector<int> bits{1};
      for (int i = 0; i < 7; ++i) bits.push_back((p >> (6 - i)) & 1);
      return bits;
    }
    ++index;
  }
  return std::vector<int>(8, 0);
}

// Draws the text at (x, y) in the ink colour, each glyph `scale` times the base size; returns
// the x after the last glyph.
inline double draw_text(vx_core::RgbaImage& img, double x, double y, std::string_view text,
                        vx_core::Rgba8 ink = {0, 0, 0, 255}, double scale = 1.0) {
  const double col = kColumnPx * scale;
  const double h = kGlyphHeight * scale;
  auto fill_column = [&](double cx) {
    const auto x0 = static_cast<std::uint32_t>(cx + 0.5);
    const auto x1 = static_cast<std::uint32_t>(cx + col + 0.5);
    const auto y0 = static_cast<std::uint32_t>(y + 0.5);
    const auto y1 = static_cast<std::uint32_t>(y + h + 0.5);
    for (std::uint32_t yy = y0; yy < y1 && yy < img.height(); ++yy)
      for (std::uint32_t xx = x0; xx < x1 && xx < img.width(); ++xx) img.set_pixel(xx, yy, ink);
  };
  for (char ch : text) {
    const auto bits = cell_bits(ch);
    for (int c = 0; c < 8; ++c)
      if (bits[c]) fill_column(x + c * col);
    if (ch != ' ') fill_column(x + 8 * col);
    x += 16 * col;
  }
  return x;
}

// The pixel width of a word of n glyphs as the engine boxes it, its ink: the last glyph ends
// with the dark first column of its separator cell.
inline double word_width(std::size_t glyphs, double scale = 1.0) {
  return (static_cast<double>(glyphs) * kGlyphPx - kCellPx + kColumnPx) * scale;
}

}  // namespace vx_ocr_test
