/*
 * Draws moving test pictures that depend only on size and frame number, and scores how closely two
 * images agree in colour.
 */
#include "video_fixtures.hpp"

#include <cmath>
#include <limits>
#include <random>

namespace vx_capture::video::fixtures {

vx_core::RgbaImage synthetic_frame(std::uint32_t width, std::uint32_t height, int frame) {
  vx_core::RgbaImage img(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      auto r =
          static_cast<std::uint8_t>((x * 255 / width + static_cast<unsigned>(frame) * 2) & 0xff);
      auto g = static_cast<std::uint8_t>(y * 255 / height);
      auto b = static_cast<std::uint8_t>(((x + y) / 2 + static_cast<unsigned>(frame)) & 0xff);
      img.set_pixel(x, y, {r, g, b, 255});
    }
  }
  // Lines of dark "glyphs": bars of varying widths, shifted by a pixel a frame.
  for (std::uint32_t line = 0; line * 24 + 30 < height; ++line) {
    std::uint32_t top = 12 + line * 24;
    for (std::uint32_t gx = 8; gx + 10 < width; gx += 12) {
      std::uint32_t seed = (gx * 7 + line * 13) % 5;
      // Wrapping at width - 10 keeps bars inside the image: left is at most width - 11 and a bar
      // at most 7 wide, ending at column width - 5.
      std::uint32_t left = (gx + static_cast<std::uint32_t>(frame)) % (width - 10);
      for (std::uint32_t y = top; y < top + 14; ++y)
        for (std::uint32_t x = left; x < left + 3 + seed; ++x)
          if ((y - top) % (seed + 3) != 0) img.set_pixel(x, y, {20, 20, 30, 255});
    }
  }
  return img;
}

double psnr(const vx_core::RgbaImage& a, const vx_core::RgbaImage& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 0;
  double sum = 0;
  auto pa = a.bytes();
  auto pb = b.bytes();
  for (std::size_t i = 0; i < pa.size(); ++i) {
    // Alpha is left out, which is why the mean below divides by 3 samples a pixel.
    if (i % 4 == 3) continue;
    double d = double(pa[i]) - double(pb[i]);
    sum += d * d;
  }
  // Equal colours would make the division below one by zero.
  if (sum == 0) return std::numeric_limits<double>::infinity();
  double mse = sum / (double(a.width()) * a.height() * 3);
  // An error of 1 in every colour sample gives mse 1, about 48.1 dB.
  return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace vx_capture::video::fixtures
