#include "core/render/warp.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/pool.hpp"
#include "core/render/effects.hpp"

namespace vx_core::render::warp {
namespace {

// Random bytes in every channel, so that each byte of a pixel is checked on its own.
Pixmap noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  Pixmap pm = Pixmap::create(w, h).value();
  std::mt19937 rng(seed);
  for (std::uint8_t& b : pm.data()) b = static_cast<std::uint8_t>(rng());
  return pm;
}

// The output of `kernel`, over a pixmap first filled with `junk` so that a pixel the kernel
// leaves unwritten shows.
Pixmap warped(const Pixmap& in, const std::array<float, 9>& m, std::uint32_t w, std::uint32_t h,
              Kernel kernel, Rgba8 junk) {
  Pixmap out = Pixmap::for_overwrite(w, h).value();
  out.fill(junk);
  perspective(in, m, out, kernel);
  return out;
}

std::string name(Kernel k) {
  return k == Kernel::plain ? "plain" : k == Kernel::avx2 ? "avx2" : "avx512";
}

std::array<float, 9> quad_map(std::uint32_t w, std::uint32_t h, const std::vector<Point>& quad) {
  const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
  return effects::homography(quad, {{0, 0}, {fw, 0}, {fw, fh}, {0, fh}}).value();
}

TEST(Warp, EveryKernelGivesThePlainBytes) {
  struct Case {
    std::uint32_t iw, ih;                     // input
    std::uint32_t ow, oh;                     // output; widths leave partial groups of 4, 8 and 16
    std::optional<std::array<float, 9>> map;  // none: a quad map of the output's size
    std::vector<Point> quad;
  };
  const Case cases[] = {
      // Shifted by fractions into a larger output: the input's borders fall between pixels.
      {17, 9, 23, 15, std::array<float, 9>{1, 0, -1.3f, 0, 1, -2.7f, 0, 0, 1}, {}},
      {1, 1, 5, 3, std::array<float, 9>{1, 0, -1.5f, 0, 1, -0.75f, 0, 0, 1}, {}},
      // Shrinking across and stretching down, past every side.
      {61, 37, 45, 33, std::array<float, 9>{1.37f, 0, -0.2f, 0, 0.41f, -1, 0, 0, 1}, {}},
      // The denominator changes sign inside the output, and is 0 at the centres of column 16,
      // where u is 0 / 0 and v infinite: points there are outside.
      {30, 20, 33, 17, std::array<float, 9>{1, 0, 0, 0, 1, 0, -0.05f, 0, 1}, {}},
      {30, 20, 33, 17, std::array<float, 9>{-1, 0, 16.5f, 0, 1, 0, -0.0625f, 0, 1.03125f}, {}},
      // Turned and tilted quads, as the effect makes them.
      {61, 37, 71, 49, std::nullopt, {{2, 7.5f}, {66.3f, 2}, {69, 46.1f}, {5.2f, 41}}},
      {40, 64, 31, 70, std::nullopt, {{3.1f, 2}, {29, 9.4f}, {27.7f, 61}, {2, 67.9f}}},
      {3, 2, 7, 1, std::nullopt, {{0.5f, -0.3f}, {6.6f, 0.2f}, {6.1f, 1.9f}, {0.1f, 1.2f}}},
  };
  const std::vector<Kernel> kernels = available_kernels();
  EXPECT_EQ(kernels.front(), Kernel::plain);
  EXPECT_EQ(kernels.back(), fastest_kernel());
  for (const Case& c : cases) {
    const Pixmap in = noise(c.iw, c.ih, c.iw * 7 + c.ow);
    const std::array<float, 9> m = c.map ? *c.map : quad_map(c.iw, c.ih, c.quad);
    const Pixmap want = warped(in, m, c.ow, c.oh, Kernel::plain, {1, 2, 3, 4});
    std::size_t covered = 0;
    for (std::uint8_t b : want.data()) covered += b != 0;
    EXPECT_GT(covered, 0u) << c.iw << "x" << c.ih;
    for (const Kernel k : kernels) {
      const Pixmap got = warped(in, m, c.ow, c.oh, k, {9, 8, 7, 6});
      std::size_t differ = 0;
      for (std::size_t i = 0; i < got.data().size(); ++i) differ += got.data()[i] != want.data()[i];
      EXPECT_EQ(differ, 0u) << name(k) << " on " << c.iw << "x" << c.ih << " into " << c.ow << "x"
                            << c.oh;
    }
  }
}

// A kernel's last, partial group of pixels stays inside its row: rows padded past their pixels,
// and a tail past the last row, keep their marker bytes for every width modulo 16, while the
// pixels match those written into a pixmap by the plain kernel.
TEST(Warp, NoKernelWritesPastARow) {
  constexpr std::uint32_t h = 3;
  constexpr std::size_t pad = 64, tail = 64;
  constexpr std::uint8_t marker = 0xCD;
  // The identity map puts every point inside, so each group takes the path that mixes pixels.
  const std::array<float, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (std::uint32_t w = 1; w <= 33; ++w) {
    const Pixmap in = noise(w, h, w);
    const Pixmap want = warped(in, identity, w, h, Kernel::plain, {1, 2, 3, 4});
    const std::size_t stride = std::size_t{w} * 4 + pad;
    for (const Kernel k : available_kernels()) {
      std::vector<std::uint8_t> bytes(stride * h + tail, marker);
      perspective_rows(in, identity, bytes.data(), stride, w, h, k);
      std::size_t overwritten = 0, differ = 0;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t y = i / stride, x = i % stride;
        if (y < h && x < std::size_t{w} * 4) {
          differ += bytes[i] != want.row(static_cast<std::uint32_t>(y))[x];
        } else {
          overwritten += bytes[i] != marker;
        }
      }
      EXPECT_EQ(overwritten, 0u) << name(k) << " at width " << w;
      EXPECT_EQ(differ, 0u) << name(k) << " at width " << w;
    }
  }
}

// Rows split over the pool give the bytes of one thread.
TEST(Warp, ThePoolGivesTheBytesOfOneThread) {
  const Pixmap in = noise(300, 200, 3);
  const std::array<float, 9> m = quad_map(300, 200, {{2, 40}, {310, 2}, {330, 250}, {9, 210}});
  for (const Kernel k : available_kernels()) {
    const Pixmap pooled = warped(in, m, 341, 263, k, {1, 1, 1, 1});
    std::optional<Pixmap> serial;
    {
      const vx::pool::SerialScope one;
      serial = warped(in, m, 341, 263, k, {2, 2, 2, 2});
    }
    EXPECT_TRUE(pooled == *serial) << name(k);
  }
}

}  // namespace
}  // namespace vx_core::render::warp
