#pragma once
// Text drawn as a UI draws it, for the tests that read it back: antialiased runs of one font
// at fractional positions, in one colour on a plain ground, with each run's coverage kept so
// that a test can tell which pixels are its ink.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "core/render/text.hpp"

namespace vx_ocr_test {

struct TextRun {
  std::string text;
  float x = 0, y = 0;  // the origin of its layout
};

struct DrawnText {
  vx_core::RgbaImage image;
  std::vector<std::vector<std::uint8_t>> coverage;  // per run, 0 to 255 for each pixel
};

// How far `text` in `font` advances.
inline float text_advance(const std::string& text, const vx_core::FontSpec& font) {
  vx_core::TextStyle style;
  style.font = font;
  return vx_core::text::layout_to_path(text, style, false, 0.0f)->width;
}

inline DrawnText draw_text(std::span<const TextRun> runs, const vx_core::FontSpec& font,
                           std::uint32_t width, std::uint32_t height, vx_core::Rgba8 ground,
                           vx_core::Rgba8 ink) {
  DrawnText out{vx_core::RgbaImage(width, height, ground), {}};
  std::vector<std::uint8_t> all(std::size_t{width} * height, 0);
  vx_core::TextStyle style;
  style.font = font;
  for (const TextRun& run : runs) {
    const auto layout = vx_core::text::layout_to_path(run.text, style, false, 0.0f);
    auto pixmap = vx_core::Pixmap::create(width, height);
    EXPECT_TRUE(pixmap);
    if (!pixmap) return out;
    vx_core::text::draw_layout(*pixmap, *layout, run.x, run.y, vx_core::cairo::Matrix::identity(),
                               vx_core::kBlack, std::nullopt, 1.0f);
    auto& cover = out.coverage.emplace_back(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t p = std::size_t{y} * width + x;
        cover[p] = pixmap->pixel(x, y).a;
        all[p] = std::max(all[p], cover[p]);
      }
    // A font the renderer cannot draw would leave the test nothing to read.
    EXPECT_TRUE(std::ranges::any_of(cover, [](std::uint8_t c) { return c != 0; }))
        << "\"" << run.text << "\" in " << font.family << " draws no ink";
  }
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const int a = all[std::size_t{y} * width + x];
      auto mix = [a](std::uint8_t g, std::uint8_t t) {
        return static_cast<std::uint8_t>((g * (255 - a) + t * a + 127) / 255);
      };
      out.image.set_pixel(x, y,
                          {mix(ground.r, ink.r), mix(ground.g, ink.g), mix(ground.b, ink.b), 255});
    }
  return out;
}

}  // namespace vx_ocr_test
