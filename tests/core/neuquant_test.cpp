// The NeuQuant quantiser: exact palettes when the colours fit, a learnt palette that beats a
// uniform one on photo-like pictures, and a lookup that finds the nearest entry.

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/neuquant.hpp"

namespace vx_core::neuquant {
namespace {

int l1(const std::uint8_t* a, const std::uint8_t* b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// Smooth gradients, a soft highlight and grain, as a photograph has.
std::vector<std::uint8_t> photo(int w, int h) {
  std::mt19937 rng(7);
  std::normal_distribution<double> grain(0.0, 4.0);
  std::vector<std::uint8_t> px;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double sky = 1.0 - double(y) / h;
      double sun = std::exp(-((x - w * 0.7) * (x - w * 0.7) + (y - h * 0.3) * (y - h * 0.3)) /
                            (w * w * 0.02));
      double r = 40 + 150 * sky + 90 * sun + grain(rng);
      double g = 70 + 120 * sky * (0.5 + 0.5 * std::sin(x * 0.03)) + 60 * sun + grain(rng);
      double b = 120 + 120 * sky - 60 * sun + 30 * std::cos(y * 0.05) + grain(rng);
      for (double v : {r, g, b}) px.push_back(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
      px.push_back(255);
    }
  }
  return px;
}

// The mean of the channel differences between each pixel and the entry it maps to.
double mean_error(const std::vector<std::uint8_t>& px, const std::vector<std::uint8_t>& map,
                  auto index_of) {
  double sum = 0;
  for (std::size_t i = 0; i < px.size(); i += 4)
    sum += l1(&px[i], &map[static_cast<std::size_t>(index_of(px[i], px[i + 1], px[i + 2])) * 3]);
  return sum / static_cast<double>(px.size() / 4 * 3);
}

TEST(NeuQuant, KeepsEveryColourWhenTheyFit) {
  std::vector<std::uint8_t> px;
  std::mt19937 rng(3);
  std::set<std::uint32_t> colours;
  while (colours.size() < 256) colours.insert(rng() & 0xFFFFFF);
  std::vector<std::uint32_t> list(colours.begin(), colours.end());
  for (int rep = 0; rep < 40; ++rep) {
    for (std::uint32_t c : list)
      px.insert(px.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255});
    std::shuffle(list.begin(), list.end(), rng);
  }
  for (int sampling : {1, 10, 30}) {
    NeuQuant q = NeuQuant::learn(px, 256, sampling);
    ASSERT_EQ(q.size(), 256u);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      std::uint8_t idx = q.index_of(px[i], px[i + 1], px[i + 2]);
      ASSERT_EQ(l1(&px[i], &q.colour_map()[std::size_t{idx} * 3]), 0) << i;
    }
  }
  // One colour too many for the palette: it is learnt instead, and has the size asked for.
  EXPECT_EQ(NeuQuant::learn(px, 255, 1).size(), 255u);
  EXPECT_EQ(NeuQuant::learn(px, 16, 1).size(), 16u);
}

TEST(NeuQuant, BeatsAUniformPaletteOnAPhoto) {
  const auto px = photo(320, 240);
  // The uniform peer: 8 levels of red and green, 4 of blue.
  std::vector<std::uint8_t> uniform;
  for (int r = 0; r < 8; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 4; ++b)
        uniform.insert(uniform.end(), {std::uint8_t(r * 255 / 7), std::uint8_t(g * 255 / 7),
                                       std::uint8_t(b * 255 / 3)});
  const double uniform_error = mean_error(px, uniform, [](int r, int g, int b) {
    return ((r * 7 + 127) / 255) * 32 + ((g * 7 + 127) / 255) * 4 + (b * 3 + 127) / 255;
  });
  struct Case {
    int colours, sampling;
    double at_most;  // share of the uniform palette's error (without the frequency bias that
                     // spreads the colours over the neurons, the error is 20% larger)
  };
  const Case cases[] = {
      {256, 1, 0.24}, {256, 4, 0.25}, {256, 10, 0.26}, {255, 1, 0.24}, {64, 1, 0.37}};
  for (const Case& c : cases) {
    NeuQuant q = NeuQuant::learn(px, c.colours, c.sampling);
    const double error = mean_error(px, q.colour_map(), [&](int r, int g, int b) {
      return q.index_of(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
    });
    fmt::print("{} colours, sampling {}: mean error {:.2f}, uniform palette {:.2f}\n", c.colours,
               c.sampling, error, uniform_error);
    EXPECT_LT(error, uniform_error * c.at_most) << c.colours << " colours, sampling " << c.sampling
                                                << ": " << error << " against " << uniform_error;
  }
}

TEST(NeuQuant, LookupFindsTheNearestEntry) {
  const auto px = photo(200, 150);
  NeuQuant q = NeuQuant::learn(px, 255, 4);
  const auto& map = q.colour_map();
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t v = rng();
    const std::uint8_t c[3] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)};
    int best = 1 << 30;
    for (std::size_t e = 0; e < q.size(); ++e) best = std::min(best, l1(c, &map[e * 3]));
    ASSERT_EQ(l1(c, &map[std::size_t{q.index_of(c[0], c[1], c[2])} * 3]), best) << i;
  }
}

TEST(NeuQuant, TinyAndEmptyInputsGiveAUsablePalette) {
  const std::vector<std::uint8_t> one = {9, 8, 7, 255};
  NeuQuant single = NeuQuant::learn(one, 255, 10);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single.index_of(200, 200, 200), 0);
  NeuQuant none = NeuQuant::learn({}, 4, 1);
  EXPECT_EQ(none.size(), 4u);
  EXPECT_LT(none.index_of(255, 255, 255), 4);
}

}  // namespace
}  // namespace vx_core::neuquant
