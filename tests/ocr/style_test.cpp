#include "ocr/style.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vx_ocr::style {
namespace {

using vx_core::Color;
using vx_core::Rect;
using vx_core::Rgba8;
using vx_core::RgbaImage;

constexpr Color kBlack{0, 0, 0, 255};
constexpr Color kWhite{255, 255, 255, 255};

// Vertical strokes `stroke` pixels wide every 10 pixels from x = 10 to 89, rows top .. bottom.
RgbaImage strokes(std::uint32_t width, std::uint32_t height, std::uint32_t top,
                  std::uint32_t bottom, std::uint32_t stroke, Rgba8 ink = {0, 0, 0, 255},
                  Rgba8 paper = {255, 255, 255, 255}) {
  RgbaImage img(width, height, paper);
  for (std::uint32_t y = top; y <= bottom; ++y) {
    for (std::uint32_t x0 = 10; x0 < 90; x0 += 10) {
      for (std::uint32_t x = x0; x < x0 + stroke; ++x) img.set_pixel(x, y, ink);
    }
  }
  return img;
}

TEST(Style, DegenerateBoxes) {
  const RgbaImage img(50, 50, Rgba8{10, 10, 10, 255});
  EXPECT_EQ(estimate_text_style(img, {60, 0, 10, 20}),
            (TextStyleEstimate{kBlack, kWhite, 15, false}));
  EXPECT_EQ(estimate_text_style(img, {0, 0, 0, 0.4f}),
            (TextStyleEstimate{kBlack, kWhite, 1, false}));
  EXPECT_EQ(estimate_text_style(img, {NAN, NAN, NAN, NAN}),
            (TextStyleEstimate{kBlack, kWhite, 1, false}));
}

TEST(Style, UniformBoxes) {
  // No text pixels: black on a light background, white on a dark one, the default size.
  const RgbaImage light(40, 40, Rgba8{200, 200, 200, 255});
  EXPECT_EQ(estimate_text_style(light, {-5, -5, 30, 20}),
            (TextStyleEstimate{kBlack, Color{200, 200, 200, 255}, 15, false}));
  const RgbaImage dark(40, 40, Rgba8{20, 30, 40, 128});
  EXPECT_EQ(estimate_text_style(dark, {0, 0, 30, 20}),
            (TextStyleEstimate{kWhite, Color{20, 30, 40, 128}, 15, false}));
}

TEST(Style, CrispTextSizeAndWeight) {
  // Text rows 5 .. 24 in a box 30 high: height 20 to the baseline, size 20 / 0.74.
  const TextStyleEstimate thin = estimate_text_style(strokes(100, 30, 5, 24, 2), {0, 0, 100, 30});
  EXPECT_EQ(thin.text_color, kBlack);
  EXPECT_EQ(thin.background_color, kWhite);
  EXPECT_FLOAT_EQ(thin.size, 20.0f / 0.74f);
  EXPECT_FALSE(thin.bold);  // strokes 2 / 20 = 0.1
  // Strokes 4 wide: 4 / 20 = 0.2 reaches 0.156.
  EXPECT_TRUE(estimate_text_style(strokes(100, 30, 5, 24, 4), {0, 0, 100, 30}).bold);
  // 3 / 20 = 0.15 does not.
  EXPECT_FALSE(estimate_text_style(strokes(100, 30, 5, 24, 3), {0, 0, 100, 30}).bold);
}

TEST(Style, SizeIsClamped) {
  // Ink over the full 20 rows gives 27.03, above 1.3 x 20.
  EXPECT_FLOAT_EQ(estimate_text_style(strokes(100, 20, 0, 19, 2), {0, 0, 100, 20}).size, 26.0f);
  // Two rows of ink give 2.7, below 0.6 x 0.75 x 30.
  EXPECT_FLOAT_EQ(estimate_text_style(strokes(100, 30, 10, 11, 2), {0, 0, 100, 30}).size, 13.5f);
  // A single row of ink falls back to the default size.
  const TextStyleEstimate one_row =
      estimate_text_style(strokes(100, 30, 10, 10, 2), {0, 0, 100, 30});
  EXPECT_FLOAT_EQ(one_row.size, 22.5f);
  EXPECT_EQ(one_row.text_color, kBlack);
}

TEST(Style, BaselineIsTheLargestDropInTheLowerHalf) {
  // Descenders: rows 20 .. 27 carry one stroke, rows 5 .. 19 eight. The largest drop is after
  // row 19, so the text height is 15.
  RgbaImage img = strokes(100, 32, 5, 19, 2);
  for (std::uint32_t y = 20; y < 28; ++y) img.set_pixel(30, y, Rgba8{0, 0, 0, 255});
  EXPECT_FLOAT_EQ(estimate_text_style(img, {0, 0, 100, 32}).size, 15.0f / 0.74f);
  // Two equal drops (8 to 4 after row 14, 4 to 0 after row 19): the first is the baseline.
  RgbaImage steps = strokes(100, 30, 5, 19, 2);
  for (std::uint32_t y = 15; y < 20; ++y) {
    for (std::uint32_t x = 50; x < 90; ++x) steps.set_pixel(x, y, Rgba8{255, 255, 255, 255});
  }
  EXPECT_FLOAT_EQ(estimate_text_style(steps, {0, 0, 100, 30}).size, 10.0f / 0.74f);
}

TEST(Style, TextColourIsTheMeanOfTheFullestBin) {
  // Most ink is black and near-black (one bin, mean 5); a few anti-aliased grey pixels are far
  // enough from the background to count as text but fall into other bins.
  RgbaImage img = strokes(100, 30, 5, 24, 2);
  for (std::uint32_t y = 5; y <= 24; ++y) {
    for (std::uint32_t x = 11; x < 90; x += 10) img.set_pixel(x, y, Rgba8{10, 10, 10, 255});
    img.set_pixel(12, y, Rgba8{100, 100, 100, 255});
  }
  EXPECT_EQ(estimate_text_style(img, {0, 0, 100, 30}).text_color, (Color{5, 5, 5, 255}));
  // Two bins with equal counts: the larger key wins (red 0xF8 over red 0x08).
  RgbaImage tie(100, 30, Rgba8{255, 255, 255, 255});
  for (std::uint32_t y = 5; y < 25; ++y) {
    tie.set_pixel(20, y, Rgba8{8, 0, 0, 255});
    tie.set_pixel(40, y, Rgba8{248, 0, 0, 255});
  }
  EXPECT_EQ(estimate_text_style(tie, {0, 0, 100, 30}).text_color, (Color{248, 0, 0, 255}));
}

TEST(Style, LightTextOnDarkBackground) {
  const RgbaImage img =
      strokes(100, 30, 5, 24, 4, Rgba8{250, 250, 250, 255}, Rgba8{20, 40, 60, 255});
  const TextStyleEstimate e = estimate_text_style(img, {0.5f, 0.5f, 99, 29});
  EXPECT_EQ(e.background_color, (Color{20, 40, 60, 255}));
  EXPECT_EQ(e.text_color, (Color{250, 250, 250, 255}));
  EXPECT_TRUE(e.bold);
}

TEST(Style, TextPixelsAreThoseAtLeastSixTenthsOfTheLargestDistanceAway) {
  // Black strokes with wider grey 120 edges: the grey lies 234 from white, short of
  // 0.6 x 442 = 265, so only the black counts as text although the grey is more common.
  RgbaImage img = strokes(100, 30, 5, 24, 2);
  for (std::uint32_t y = 5; y <= 24; ++y) {
    for (std::uint32_t x0 = 10; x0 < 90; x0 += 10) {
      for (std::uint32_t x = x0 + 2; x < x0 + 5; ++x)
        img.set_pixel(x, y, Rgba8{120, 120, 120, 255});
    }
  }
  EXPECT_EQ(estimate_text_style(img, {0, 0, 100, 30}).text_color, kBlack);
}

TEST(Style, BorderIsTwoPixelsFromFivePixelsOnASide) {
  // A 5 x 5 box: the outer ring holds 9 white and 7 blue pixels, the ring inside it 8 blue.
  // With a border of 2 the blue wins, 15 to 9.
  RgbaImage img(5, 5, Rgba8{0, 0, 255, 255});
  for (std::uint32_t x = 0; x < 5; ++x) img.set_pixel(x, 0, Rgba8{255, 255, 255, 255});
  for (std::uint32_t y = 1; y < 5; ++y) img.set_pixel(0, y, Rgba8{255, 255, 255, 255});
  EXPECT_EQ(estimate_text_style(img, {0, 0, 5, 5}).background_color, (Color{0, 0, 255, 255}));
}

}  // namespace
}  // namespace vx_ocr::style
