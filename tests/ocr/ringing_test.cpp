#include "ocr/ringing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/export/jpeg.hpp"
#include "core/render/text.hpp"
#include "ocr/engine.hpp"

namespace vx_ocr {
namespace {

using vx_core::RgbaImage;

// A small window of antialiased labels, dark on light and light on a dark bar, at odd places.
RgbaImage drawn_screen() {
  RgbaImage img(480, 240, {246, 245, 244, 255});
  for (std::uint32_t y = 150; y < 190; ++y)
    for (std::uint32_t x = 0; x < 480; ++x) img.set_pixel(x, y, {48, 50, 56, 255});
  const char* labels[] = {"Recipient: Jonas Becker", "Street: Kastanienallee 17", "Token: 4eZ9qWx2",
                          "Weekend delivery 72.40"};
  vx_core::TextStyle style;
  style.font = {"DejaVu Sans", 13.0f};
  for (std::uint32_t i = 0; i < std::size(labels); ++i) {
    const auto pixmap = vx_core::text::render_to_pixmap(labels[i], style);
    EXPECT_TRUE(pixmap) << labels[i];
    if (!pixmap) continue;
    const std::uint32_t x0 = 13 + 37 * i, y0 = 21 + 43 * i;
    const bool light = y0 >= 150;
    for (std::uint32_t y = 0; y < pixmap->height() && y0 + y < img.height(); ++y)
      for (std::uint32_t x = 0; x < pixmap->width() && x0 + x < img.width(); ++x) {
        const int a = pixmap->pixel(x, y).a;
        const auto g = img.pixel(x0 + x, y0 + y).r;
        const int ink = light ? 236 : 30;
        const auto v = static_cast<std::uint8_t>((g * (255 - a) + ink * a + 127) / 255);
        img.set_pixel(x0 + x, y0 + y, {v, v, v, 255});
      }
  }
  return img;
}

RgbaImage jpeg_copy(const RgbaImage& img, std::uint8_t quality) {
  auto bytes = vx_core::export_::jpeg::encode(img.bytes(), vx_core::export_::jpeg::Packing::rgbx,
                                              img.width(), img.height(), quality);
  EXPECT_TRUE(bytes) << bytes.error().display();
  auto decoded = vx_core::export_::jpeg::decode(*bytes);
  EXPECT_TRUE(decoded) << decoded.error().display();
  return std::move(*decoded);
}

RgbaImage cropped(const RgbaImage& img, std::uint32_t dx, std::uint32_t dy) {
  RgbaImage out(img.width() - dx, img.height() - dy, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < out.height(); ++y)
    for (std::uint32_t x = 0; x < out.width(); ++x) out.set_pixel(x, y, img.pixel(x + dx, y + dy));
  return out;
}

RgbaImage grainy(RgbaImage img, double sigma) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, sigma);
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      const auto v = static_cast<std::uint8_t>(
          std::clamp(std::round(img.pixel(x, y).r + noise(rng)), 0.0, 255.0));
      img.set_pixel(x, y, {v, v, v, 255});
    }
  return img;
}

TEST(Ringing, BlockCompressionIsToldFromDrawnAndGrainyScreens) {
  const RgbaImage drawn = drawn_screen();
  const RgbaImage jpeg = jpeg_copy(drawn, 40);
  struct Case {
    const char* what;
    RgbaImage image;
    bool compressed;
  };
  const Case cases[] = {
      {"drawn", drawn, false},
      {"JPEG q40", jpeg, true},
      {"JPEG q60", jpeg_copy(drawn, 60), true},
      // Cut off the grid's origin: the grid is found wherever it lies.
      {"JPEG q40 cut by 3, 5", cropped(jpeg, 3, 5), true},
      {"drawn, cut by 3, 5", cropped(drawn, 3, 5), false},
      // Grain ripples everywhere, on no grid.
      {"grainy", grainy(drawn, 4.0), false},
      {"flat", RgbaImage(64, 64, {255, 255, 255, 255}), false},
      {"too small", RgbaImage(12, 12, {0, 0, 0, 255}), false},
  };
  for (const Case& c : cases) {
    const auto rgb = engine::flatten_over_white(c.image.bytes());
    const auto marks = ringing::block_marks({rgb, c.image.width(), c.image.height()});
    EXPECT_EQ(ringing::block_compressed(marks), c.compressed)
        << c.what << ": grid share " << marks.grid_share << ", ripples per ink "
        << marks.ripples_per_ink;
  }
}

TEST(Ringing, OnlyBlockCompressedPicturesAreSmoothedAndTheDrawnOneIsKept) {
  const RgbaImage drawn = drawn_screen();
  auto rgb = engine::flatten_over_white(drawn.bytes());
  const auto before = rgb;
  EXPECT_TRUE(ringing::smooth_block_ringing(rgb, drawn.width(), drawn.height()).empty());
  EXPECT_EQ(rgb, before);

  const RgbaImage jpeg = jpeg_copy(drawn, 40);
  auto jpeg_rgb = engine::flatten_over_white(jpeg.bytes());
  const auto as_decoded = jpeg_rgb;
  EXPECT_EQ(ringing::smooth_block_ringing(jpeg_rgb, jpeg.width(), jpeg.height()), as_decoded);
  EXPECT_NE(jpeg_rgb, as_decoded);
  // Smoothed, the copy lies nearer the drawn screen than the decoded one does.
  auto error = [&](const std::vector<std::uint8_t>& a) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - before[i]);
    return sum;
  };
  EXPECT_LT(error(jpeg_rgb), error(as_decoded));
}

}  // namespace
}  // namespace vx_ocr
