#pragma once
// A made-up tall page for the stitching suites: a fixed header, lines of text-like glyph runs
// of varied length and colour with blank gaps and paragraph breaks, and a sticky footer. Views
// of it at any scroll offset are what a window showing the page would show.

#include <algorithm>
#include <cstdint>
#include <random>

#include "core/image.hpp"

namespace vx_test::stitch_page {

struct Page {
  vx_core::RgbaImage header;
  vx_core::RgbaImage content;
  vx_core::RgbaImage footer;
  std::uint32_t width() const { return content.width(); }
};

inline vx_core::RgbaImage bar(std::uint32_t width, std::uint32_t height, std::uint8_t tone,
                              std::uint32_t seed) {
  vx_core::RgbaImage out(width, height, {tone, static_cast<std::uint8_t>(tone / 2), 90, 255});
  std::mt19937 rng(seed);
  // A title and a few buttons, so the bar is not flat.
  for (std::uint32_t y = height / 4; y < height - height / 4; ++y)
    for (std::uint32_t x = 8; x + 8 < width; ++x)
      if ((x / 5 + rng() % 3) % 4 == 0)
        out.set_pixel(x, y, {255, 255, static_cast<std::uint8_t>(rng()), 255});
  return out;
}

// Text-like content: 18-row line pitch, 12-row glyph runs, ragged right ends.
inline vx_core::RgbaImage text(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  vx_core::RgbaImage out(width, height, {250, 250, 246, 255});
  std::mt19937 rng(seed);
  for (std::uint32_t line = 0; line * 18 < height; ++line) {
    if (rng() % 7 == 0) continue;  // paragraph break
    const std::uint32_t y0 = line * 18 + 3;
    const std::uint32_t end = width / 3 + rng() % (width - width / 3);
    std::uint32_t x = 10 + rng() % 6;
    while (x + 10 < end) {
      const std::uint32_t glyph = 3 + rng() % 7;
      const vx_core::Rgba8 ink{static_cast<std::uint8_t>(rng() % 90),
                               static_cast<std::uint8_t>(rng() % 90),
                               static_cast<std::uint8_t>(rng() % 160), 255};
      for (std::uint32_t y = y0; y < std::min(height, y0 + 12); ++y)
        for (std::uint32_t gx = x; gx < x + glyph; ++gx)
          if (rng() % 3 != 0) out.set_pixel(gx, y, ink);
      x += glyph + 2 + (rng() % 5 == 0 ? 6 : 0);
    }
  }
  return out;
}

// A terminal listing numbers: each 18-row line shows its number, right-aligned in a column of
// four 6 × 10 digits at the left, on a blank background that fills the rest of the width.
inline vx_core::RgbaImage numbers(std::uint32_t width, std::uint32_t height) {
  static constexpr const char* kDigits[10] = {
      "111101101101111", "010110010010111", "111001111100111", "111001111001111",
      "101101111001001", "111100111001111", "111100111101111", "111001001001001",
      "111101111101111", "111101111001111"};
  vx_core::RgbaImage out(width, height, {12, 12, 16, 255});
  for (std::uint32_t line = 0; line * 18 < height; ++line) {
    std::uint32_t n = line + 1;
    for (std::uint32_t slot = 4; slot-- > 0 && n > 0; n /= 10) {
      const char* glyph = kDigits[n % 10];
      for (std::uint32_t cell = 0; cell < 15; ++cell) {
        if (glyph[cell] != '1') continue;
        const std::uint32_t x0 = 6 + slot * 8 + cell % 3 * 2, y0 = line * 18 + 4 + cell / 3 * 2;
        for (std::uint32_t y = y0; y < std::min(height, y0 + 2); ++y)
          for (std::uint32_t x = x0; x < x0 + 2; ++x) out.set_pixel(x, y, {220, 220, 210, 255});
      }
    }
  }
  return out;
}

inline Page make(std::uint32_t width, std::uint32_t content_rows, std::uint32_t header_rows,
                 std::uint32_t footer_rows, std::uint32_t seed = 7) {
  return {bar(width, header_rows, 40, seed + 1), text(width, content_rows, seed),
          bar(width, footer_rows, 200, seed + 2)};
}

// A page whose content is noise: no row of it ever looks like another.
inline Page noise_page(std::uint32_t width, std::uint32_t rows, std::uint32_t header,
                       std::uint32_t footer) {
  Page p = make(width, rows, header, footer);
  std::mt19937 rng(17);
  auto bytes = p.content.bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(rng());
  return p;
}

inline void put_rows(vx_core::RgbaImage& dst, std::uint32_t at, const vx_core::RgbaImage& src,
                     std::uint32_t from, std::uint32_t rows) {
  for (std::uint32_t y = 0; y < rows; ++y) {
    auto s = src.row(from + y);
    std::copy(s.begin(), s.end(), dst.row(at + y).begin());
  }
}

// The view of `band` content rows from `offset` on, between the header and the footer. With a
// scrollbar, its trailing `bar_width` columns show a track with a thumb that moves down as the
// view moves down.
inline vx_core::RgbaImage view(const Page& page, std::uint32_t offset, std::uint32_t band,
                               std::uint32_t bar_width = 0) {
  const std::uint32_t hh = page.header.height(), fh = page.footer.height();
  vx_core::RgbaImage out(page.width(), hh + band + fh);
  put_rows(out, 0, page.header, 0, hh);
  put_rows(out, hh, page.content, offset, band);
  put_rows(out, hh + band, page.footer, 0, fh);
  if (bar_width > 0) {
    const std::uint32_t thumb = band / 5;
    const std::uint32_t range = page.content.height() - band;
    const std::uint32_t at = hh + (range == 0 ? 0 : offset * (band - thumb) / range);
    for (std::uint32_t y = hh; y < hh + band; ++y)
      for (std::uint32_t x = page.width() - bar_width; x < page.width(); ++x)
        out.set_pixel(x, y,
                      y >= at && y < at + thumb ? vx_core::Rgba8{90, 90, 90, 255}
                                                : vx_core::Rgba8{230, 230, 230, 255});
  }
  return out;
}

// The whole page as one image, less `cut` trailing columns.
inline vx_core::RgbaImage whole(const Page& page, std::uint32_t cut = 0) {
  const std::uint32_t hh = page.header.height(), ch = page.content.height();
  vx_core::RgbaImage all(page.width(), hh + ch + page.footer.height());
  put_rows(all, 0, page.header, 0, hh);
  put_rows(all, hh, page.content, 0, ch);
  put_rows(all, hh + ch, page.footer, 0, page.footer.height());
  return vx_core::image::sub_image(all, 0, 0, page.width() - cut, all.height());
}

}  // namespace vx_test::stitch_page
