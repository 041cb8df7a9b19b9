#include "core/render/effects.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/render/render.hpp"
#include "core/render/text.hpp"

namespace vx_core::render::effects {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Pixmap filled(std::uint32_t w, std::uint32_t h, Rgba8 premultiplied) {
  Pixmap pm = Pixmap::create(w, h).value();
  pm.fill(premultiplied);
  return pm;
}

// Random opaque and half-transparent premultiplied pixels.
Pixmap noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  Pixmap pm = Pixmap::create(w, h).value();
  std::mt19937 rng(seed);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto a = static_cast<std::uint8_t>((x + y) % 2 ? 255 : 1 + rng() % 255);
      const auto c = [&] { return static_cast<std::uint8_t>(rng() % (a + 1u)); };
      pm.set_pixel(x, y, {c(), c(), c(), a});
    }
  }
  return pm;
}

EffectResult apply(Pixmap pm, const Effect& e, const CaptureMetadata& meta = {}) {
  vx::Result<EffectResult> r = apply_effect(std::move(pm), e, meta);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? std::move(*r) : EffectResult{};
}

void expect_near(Rgba8 got, Rgba8 want, int tolerance, const std::string& where) {
  EXPECT_NEAR(got.r, want.r, tolerance) << where;
  EXPECT_NEAR(got.g, want.g, tolerance) << where;
  EXPECT_NEAR(got.b, want.b, tolerance) << where;
  EXPECT_NEAR(got.a, want.a, tolerance) << where;
}

constexpr Rgba8 kWhite{255, 255, 255, 255};
constexpr Rgba8 kClear{0, 0, 0, 0};

TEST(Border, SizesOffsetsAndFrame) {
  struct Case {
    float width;
    std::uint32_t w, h;
    float offset;
  };
  const Case cases[] = {
      {0, 4, 3, 0}, {2.5f, 10, 9, 3}, {2.4f, 8, 7, 2}, {-5, 4, 3, 0}, {kNan, 4, 3, 0}};
  for (const Case& c : cases) {
    Pixmap in = noise(4, 3, 1);
    in.set_pixel(1, 1, kClear);
    const Pixmap copy = in;
    const EffectResult r =
        apply(std::move(in), effect::Border{Color::rgba(255, 0, 0, 128), c.width});
    ASSERT_EQ(r.pixmap.width(), c.w) << c.width;
    ASSERT_EQ(r.pixmap.height(), c.h) << c.width;
    EXPECT_EQ(r.offset.x, c.offset);
    EXPECT_EQ(r.offset.y, c.offset);
    const auto b = static_cast<std::uint32_t>(c.offset);
    for (std::uint32_t y = 0; y < 3; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x) {
        // The image's own pixels, its transparent one too: no frame colour below it.
        EXPECT_EQ(r.pixmap.pixel(x + b, y + b), copy.pixel(x, y)) << c.width;
      }
    }
    if (b > 0) {
      EXPECT_EQ(r.pixmap.pixel(0, 0), (Rgba8{128, 0, 0, 128}));
      EXPECT_EQ(r.pixmap.pixel(c.w - 1, b + 1), (Rgba8{128, 0, 0, 128}));
      EXPECT_EQ(r.pixmap.pixel(b + 1, c.h - 1), (Rgba8{128, 0, 0, 128}));
    }
  }
}

TEST(Shadow, PaddingFollowsBlurAndOffset) {
  struct Case {
    float blur, ox, oy;
    std::uint32_t w, h;
    float offset_x, offset_y;
  };
  // A 6 x 5 image: padding m - offset on the near sides and m + offset on the far ones.
  const Case cases[] = {
      {0, 4, 4, 10, 9, 0, 0},     {0, -4, -3, 10, 8, 4, 3},    {2, 0, 0, 12, 11, 3, 3},
      {1, 1.5f, -1, 11, 9, 1, 3}, {kNan, kNan, 2, 6, 7, 0, 0}, {-8, 0, 0, 6, 5, 0, 0},
  };
  for (const Case& c : cases) {
    const EffectResult r = apply(filled(6, 5, kWhite),
                                 effect::Shadow{Color::rgba(0, 0, 0, 255), 1, c.ox, c.oy, c.blur});
    EXPECT_EQ(r.pixmap.width(), c.w) << c.blur << " " << c.ox << " " << c.oy;
    EXPECT_EQ(r.pixmap.height(), c.h) << c.blur << " " << c.ox << " " << c.oy;
    EXPECT_EQ(r.offset.x, c.offset_x) << c.blur << " " << c.ox;
    EXPECT_EQ(r.offset.y, c.offset_y) << c.blur << " " << c.oy;
  }
}

TEST(Shadow, HardSilhouetteAlphaAndPlace) {
  // Alpha 128 at opacity 0.5 gives 64 where the image is opaque.
  Pixmap in = filled(6, 5, kWhite);
  in.set_pixel(5, 4, {0, 0, 0, 0});
  EffectResult r =
      apply(std::move(in), effect::Shadow{Color::rgba(200, 100, 0, 128), 0.5f, 4, 4, 0});
  EXPECT_EQ(r.pixmap.pixel(2, 2), kWhite);
  // The shadow of the pixel (4, 4) lands at (8, 8); (5, 4) is transparent and casts none.
  EXPECT_EQ(r.pixmap.pixel(8, 8), (Rgba8{50, 25, 0, 64}));
  EXPECT_EQ(r.pixmap.pixel(9, 8), kClear);
  EXPECT_EQ(r.pixmap.pixel(9, 0), kClear);
  EXPECT_EQ(r.pixmap.pixel(0, 8), kClear);
  // The transparent image pixel shows the shadow of (1, 0) under it.
  EXPECT_EQ(r.pixmap.pixel(5, 4), (Rgba8{50, 25, 0, 64}));

  // A negative offset: padding left and top, the silhouette at the output's corner.
  r = apply(filled(6, 5, kWhite), effect::Shadow{Color::rgba(0, 0, 0, 255), 1, -4, -3, 0});
  EXPECT_EQ(r.pixmap.pixel(0, 0), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(r.pixmap.pixel(4, 3), kWhite);
  EXPECT_EQ(r.pixmap.pixel(9, 0), kClear);
}

TEST(Shadow, BlurSpreadsTheSilhouette) {
  const EffectResult r =
      apply(filled(20, 20, kWhite), effect::Shadow{Color::rgba(0, 0, 0, 255), 1, 0, 0, 6});
  ASSERT_EQ(r.pixmap.width(), 38u);
  // Outside the image the shadow fades outwards, and something of it reaches the padding.
  const std::uint8_t near = r.pixmap.pixel(8, 19).a;
  const std::uint8_t far = r.pixmap.pixel(3, 19).a;
  EXPECT_GT(near, far);
  EXPECT_GT(far, 0);
  EXPECT_LT(near, 255);
  // The layer is the silhouette blurred with sigma blur / 2, the image drawn over it.
  Pixmap want = Pixmap::create(38, 38).value();
  for (std::uint32_t y = 9; y < 29; ++y) {
    for (std::uint32_t x = 9; x < 29; ++x) want.set_pixel(x, y, {0, 0, 0, 255});
  }
  raster::gaussian_blur(want.data(), 38, 38, 3.0f);
  for (std::uint32_t y = 0; y < 38; ++y) {
    for (std::uint32_t x = 0; x < 38; ++x) {
      const bool image = x >= 9 && x < 29 && y >= 9 && y < 29;
      ASSERT_EQ(r.pixmap.pixel(x, y), image ? kWhite : want.pixel(x, y)) << x << "," << y;
    }
  }
  // Blurs beyond what the blur can spread act as the largest one, and do not fail.
  const EffectResult huge =
      apply(filled(2, 2, kWhite), effect::Shadow{Color::rgba(0, 0, 0, 255), 1, 0, 0, 1e9f});
  EXPECT_EQ(huge.pixmap.width(), 3002u);
  EXPECT_EQ(huge.offset.x, 1500.0f);
}

TEST(EdgeProfile, StylesAtKnownPositions) {
  struct Case {
    EdgeStyle style;
    float a, t;
    std::uint32_t seed;
    float want;
  };
  const Case cases[] = {
      // wave: period max(3a, 8); half way up at 0, the full depth a quarter period on.
      {EdgeStyle::wave, 10, 0, 0, 5},
      {EdgeStyle::wave, 10, 7.5f, 0, 10},
      {EdgeStyle::wave, 2, 2, 0, 2},  // period 8
      // sawtooth: period max(1.6a, 6), a triangle wave.
      {EdgeStyle::sawtooth, 10, 8, 0, 10},
      {EdgeStyle::sawtooth, 10, 4, 0, 5},
      {EdgeStyle::sawtooth, 10, 16, 0, 0},
      {EdgeStyle::sawtooth, 1, 3, 0, 1},  // period 6
      // scallop: period max(2a, 6), circular arcs.
      {EdgeStyle::scallop, 10, 0, 0, 10},
      {EdgeStyle::scallop, 10, 10, 0, 0},
      {EdgeStyle::scallop, 10, 5, 0, 10 * (1 - std::sqrt(0.75f))},
      // torn: hashed knots, values of the formula worked out apart.
      {EdgeStyle::torn, 10, 0, 0, 1.3031387f},
      {EdgeStyle::torn, 10, 4, 7, 4.7170639f},
      {EdgeStyle::torn, 10, -5, 3, 6.7989349f},
      {EdgeStyle::torn, 20, 33, 12345, 6.4192200f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(edge_profile(c.style, c.a, c.t, c.seed), c.want, 1e-4)
        << static_cast<int>(c.style) << " t=" << c.t;
  }
}

TEST(Edges, SizeIsClampedToAThirdOfTheShorterSide) {
  // Sawtooth on the top: with size 50 clamped to 20 the period is 32 and x = 40 lies a quarter
  // period in, at depth 10 (unclamped it would be 50).
  effect::Edges e{EdgeStyle::sawtooth, Sides{true, false, false, false}, 50, 0};
  const EffectResult r = apply(filled(100, 60, kWhite), e);
  EXPECT_EQ(r.pixmap.width(), 100u);
  EXPECT_EQ(r.offset.x, 0.0f);
  EXPECT_EQ(r.pixmap.pixel(40, 8), kClear);
  EXPECT_EQ(r.pixmap.pixel(40, 12), kWhite);
  EXPECT_EQ(r.pixmap.pixel(40, 30), kWhite);
  // At x = 16 the full depth of 20.
  EXPECT_EQ(r.pixmap.pixel(16, 17), kClear);
  EXPECT_EQ(r.pixmap.pixel(16, 21), kWhite);
  // The other sides are not cut.
  EXPECT_EQ(r.pixmap.pixel(0, 59), kWhite);
  EXPECT_EQ(r.pixmap.pixel(99, 59), kWhite);
}

// Each side follows its own profile, the seed plus 0, 1, 2 or 3 for top, right, bottom, left:
// a pixel well inside the outline keeps its alpha, one well outside loses it.
TEST(Edges, EachSideFollowsItsProfile) {
  const float a = 10;
  const std::uint32_t seed = 5;
  const EffectResult r =
      apply(filled(60, 60, kWhite),
            effect::Edges{EdgeStyle::torn, Sides{true, true, true, true}, a, seed});
  for (std::uint32_t side = 0; side < 4; ++side) {
    for (std::int64_t t = 14; t <= 44; t += 2) {
      // The outline between the points at t and t + 2, as a depth from the side.
      const float d0 = edge_profile(EdgeStyle::torn, a, static_cast<float>(t), seed + side);
      const float d1 = edge_profile(EdgeStyle::torn, a, static_cast<float>(t + 2), seed + side);
      const auto in = static_cast<std::uint32_t>(std::ceil(std::fmax(d0, d1))) + 1;
      const auto out = static_cast<std::int64_t>(std::floor(std::fmin(d0, d1))) - 2;
      const auto along = static_cast<std::uint32_t>(t);
      // Pixel at depth k from the side, at position `along` on it.
      const auto at = [&](std::uint32_t k) {
        switch (side) {
          case 0:
            return r.pixmap.pixel(along, k);
          case 1:
            return r.pixmap.pixel(59 - k, along);
          case 2:
            return r.pixmap.pixel(along, 59 - k);
          default:
            return r.pixmap.pixel(k, along);
        }
      };
      EXPECT_EQ(at(in), kWhite) << side << " " << t;
      if (out >= 0) {
        EXPECT_EQ(at(static_cast<std::uint32_t>(out)), kClear) << side << " " << t;
      }
    }
  }
}

TEST(Edges, NoSidesDegenerateImagesAndSeeds) {
  const Pixmap base = noise(40, 30, 2);
  // No side: the outline is the image rectangle.
  EXPECT_EQ(apply(base, effect::Edges{EdgeStyle::torn, Sides{}, 5, 0}).pixmap, base);
  // Below 3 pixels a side there is no room for an edge.
  for (const auto& [w, h] : {std::pair{2u, 50u}, std::pair{1u, 1u}}) {
    const Pixmap small = noise(w, h, 3);
    EXPECT_EQ(
        apply(small, effect::Edges{EdgeStyle::wave, Sides{true, true, true, true}, 5, 0}).pixmap,
        small);
  }
  const auto torn = [&](std::uint32_t seed) {
    return apply(base, effect::Edges{EdgeStyle::torn, Sides{true, true, true, true}, 8, seed})
        .pixmap;
  };
  EXPECT_EQ(torn(0), torn(0));
  EXPECT_NE(torn(1), torn(0));
  // Every side is cut, the middle untouched, and the cut edge is anti-aliased somewhere.
  const Pixmap cut = torn(0);
  EXPECT_EQ(cut.pixel(20, 15), base.pixel(20, 15));
  std::size_t changed = 0;
  for (std::uint32_t x = 0; x < 40; ++x) changed += !(cut.pixel(x, 0) == base.pixel(x, 0));
  EXPECT_GT(changed, 20u);
}

TEST(Homography, SolvesOrRefuses) {
  const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Point> moved = {{2, 3}, {12, 3}, {12, 13}, {2, 13}};
  const auto m = homography(moved, square);
  ASSERT_TRUE(m);
  const std::array<float, 9> want = {1, 0, -2, 0, 1, -3, 0, 0, 1};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR((*m)[i], want[i], 1e-5) << i;
  EXPECT_FALSE(homography({{0, 0}, {1, 1}, {2, 2}, {3, 3}}, square));
  EXPECT_FALSE(homography({{0, 0}, {10, 0}, {10, kNan}, {0, 10}}, square));
  EXPECT_FALSE(homography({{0, 0}, {10, 0}, {10, 10}}, square));
}

TEST(Perspective, FlatTurnIsAFourPixelMargin) {
  const Pixmap in = noise(5, 4, 4);
  const EffectResult r = apply(in, effect::Perspective{0, 0});
  ASSERT_EQ(r.pixmap.width(), 9u);
  ASSERT_EQ(r.pixmap.height(), 8u);
  EXPECT_NEAR(r.offset.x, 2.0f, 1e-4);
  EXPECT_NEAR(r.offset.y, 2.0f, 1e-4);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 9; ++x) {
      const bool inside = x >= 2 && x < 7 && y >= 2 && y < 6;
      EXPECT_EQ(r.pixmap.pixel(x, y), inside ? in.pixel(x - 2, y - 2) : kClear) << x << "," << y;
    }
  }
}

TEST(Perspective, ProjectedSizesAndClampedAngles) {
  struct Case {
    float rotation, tilt;
    std::uint32_t w, h;
    float offset_x, offset_y;
  };
  // 100 x 100, D = 180. Rotation 30: the left edge recedes (scale 180 / 205), the right edge
  // comes nearer (180 / 155): 88.30 + 4 wide, 116.13 + 4 high; the top-left corner at
  // (2, 58.06 - 43.90 + 2). Tilt turns the same way about the other axis.
  const Case cases[] = {
      {30, 0, 93, 121, 2, 16.16f},
      {-30, 0, 93, 121, 2, 2},
      {0, 30, 121, 93, 2, 2},
  };
  for (const Case& c : cases) {
    const EffectResult r = apply(filled(100, 100, kWhite), effect::Perspective{c.rotation, c.tilt});
    EXPECT_EQ(r.pixmap.width(), c.w) << c.rotation << " " << c.tilt;
    EXPECT_EQ(r.pixmap.height(), c.h) << c.rotation << " " << c.tilt;
    EXPECT_NEAR(r.offset.x, c.offset_x, 0.02) << c.rotation << " " << c.tilt;
    EXPECT_NEAR(r.offset.y, c.offset_y, 0.02) << c.rotation << " " << c.tilt;
    // The middle of the picture is image, the corners of the output are not.
    EXPECT_EQ(r.pixmap.pixel(c.w / 2, c.h / 2), kWhite);
    EXPECT_EQ(r.pixmap.pixel(0, 0), kClear);
  }
  // The slanted top edge is soft on both sides: pixels whose centres map just above the image
  // still take a little of its first row.
  const Pixmap turned = apply(filled(100, 100, kWhite), effect::Perspective{30, 0}).pixmap;
  std::size_t faint = 0;
  for (std::uint32_t x = 10; x < 80; ++x) {
    for (std::uint32_t y = 0; y < turned.height(); ++y) {
      if (turned.pixel(x, y).a == 0) continue;
      faint += turned.pixel(x, y).a < 128;
      break;
    }
  }
  EXPECT_GT(faint, 10u);
  const Pixmap in = noise(30, 20, 5);
  EXPECT_EQ(apply(in, effect::Perspective{100, -95}).pixmap,
            apply(in, effect::Perspective{80, -80}).pixmap);
  EXPECT_EQ(apply(in, effect::Perspective{-20, 95}).pixmap,
            apply(in, effect::Perspective{-20, 80}).pixmap);
  EXPECT_NE(apply(in, effect::Perspective{-20, 80}).pixmap,
            apply(in, effect::Perspective{-20, 70}).pixmap);
  EXPECT_EQ(apply(in, effect::Perspective{kNan, kNan}).pixmap,
            apply(in, effect::Perspective{0, 0}).pixmap);
}

// The sampling rule written out one pixel at a time, with the effect's own order of float
// operations: the output must match it byte for byte, also where the image meets the margin.
Pixmap perspective_by_rule(const Pixmap& in, float rotation, float tilt) {
  const float k = std::numbers::pi_v<float> / 180.0f;
  const float rot = rotation * k, tl = tilt * k;
  const auto fw = static_cast<float>(in.width()), fh = static_cast<float>(in.height());
  const float depth = 1.8f * std::fmax(fw, fh);
  std::vector<Point> dest;
  float minx = kInf, miny = kInf, maxx = -kInf, maxy = -kInf;
  for (const Point c : {Point{-fw / 2, -fh / 2}, Point{fw / 2, -fh / 2}, Point{fw / 2, fh / 2},
                        Point{-fw / 2, fh / 2}}) {
    const float xp = c.x * std::cos(rot), zp = -c.x * std::sin(rot);
    const float yp = c.y * std::cos(tl) - zp * std::sin(tl);
    const float zpp = c.y * std::sin(tl) + zp * std::cos(tl);
    const float sc = depth / (zpp + depth);
    dest.push_back({xp * sc, yp * sc});
    minx = std::fmin(minx, xp * sc);
    miny = std::fmin(miny, yp * sc);
    maxx = std::fmax(maxx, xp * sc);
    maxy = std::fmax(maxy, yp * sc);
  }
  for (Point& p : dest) p = {p.x - minx + 2.0f, p.y - miny + 2.0f};
  const std::array<float, 9> m = homography(dest, {{0, 0}, {fw, 0}, {fw, fh}, {0, fh}}).value();
  Pixmap out = Pixmap::create(static_cast<std::uint32_t>(std::ceil(double{maxx} - minx + 4)),
                              static_cast<std::uint32_t>(std::ceil(double{maxy} - miny + 4)))
                   .value();
  const auto px = [&](std::int64_t x, std::int64_t y, int c) -> float {
    if (x < 0 || y < 0 || x >= in.width() || y >= in.height()) return 0.0f;
    return in.data()[static_cast<std::size_t>(y) * in.stride() + static_cast<std::size_t>(x) * 4 +
                     static_cast<std::size_t>(c)];
  };
  for (std::uint32_t y = 0; y < out.height(); ++y) {
    for (std::uint32_t x = 0; x < out.width(); ++x) {
      const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
      const float den = m[6] * cx + (m[7] * cy + m[8]);
      const float u = (m[0] * cx + (m[1] * cy + m[2])) / den;
      const float v = (m[3] * cx + (m[4] * cy + m[5])) / den;
      if (u < -1 || v < -1 || u > fw + 1 || v > fh + 1) continue;
      const float su = u - 0.5f, sv = v - 0.5f;
      // The floor as the effect takes it: su, sv >= -1.5 are shifted by 2 and truncated.
      const auto x0 = static_cast<std::int64_t>(su + 2.0f) - 2;
      const auto y0 = static_cast<std::int64_t>(sv + 2.0f) - 2;
      const float fx = su - static_cast<float>(x0), fy = sv - static_cast<float>(y0);
      std::uint8_t* d = out.data().data() + std::size_t{y} * out.stride() + std::size_t{x} * 4;
      for (int c = 0; c < 4; ++c) {
        const float sum = (1 - fx) * (1 - fy) * px(x0, y0, c) + fx * (1 - fy) * px(x0 + 1, y0, c) +
                          (1 - fx) * fy * px(x0, y0 + 1, c) + fx * fy * px(x0 + 1, y0 + 1, c);
        d[c] = sum <= 0 ? 0 : sum >= 254.5f ? 255 : static_cast<std::uint8_t>(sum + 0.5f);
      }
    }
  }
  return out;
}

TEST(Perspective, EveryPixelFollowsTheSamplingRule) {
  // Odd widths leave a partial group of four pixels at the end of each row.
  const std::pair<float, float> angles[] = {{25, 10}, {-40, 0}, {0, -35}, {80, 80}, {-7, 63}};
  for (const auto& [w, h] : {std::pair{61u, 37u}, std::pair{40u, 64u}}) {
    const Pixmap in = noise(w, h, w + h);
    for (const auto& [rotation, tilt] : angles) {
      const Pixmap got = apply(in, effect::Perspective{rotation, tilt}).pixmap;
      const Pixmap want = perspective_by_rule(in, rotation, tilt);
      ASSERT_EQ(got.width(), want.width()) << rotation << " " << tilt;
      ASSERT_EQ(got.height(), want.height()) << rotation << " " << tilt;
      std::size_t differ = 0;
      for (std::size_t i = 0; i < got.data().size(); ++i) differ += got.data()[i] != want.data()[i];
      EXPECT_EQ(differ, 0u) << w << "x" << h << " turned " << rotation << " tilted " << tilt;
    }
  }
}

TEST(Reflection, RowsGapAndFading) {
  Pixmap in = Pixmap::create(2, 4).value();
  for (std::uint32_t y = 0; y < 4; ++y) {
    const auto v = static_cast<std::uint8_t>(50 * (y + 1));
    for (std::uint32_t x = 0; x < 2; ++x) in.set_pixel(x, y, {v, v, 0, 255});
  }
  struct Case {
    float size, opacity, gap;
    std::uint32_t h;
  };
  const Case cases[] = {
      {0, 1, 3, 7}, {1, 0.5f, 0, 8}, {0.5f, 1, 2.4f, 8}, {2, 1, -4, 8}, {kNan, kNan, kNan, 4}};
  for (const Case& c : cases) {
    const EffectResult r = apply(in, effect::Reflection{c.size, c.opacity, c.gap});
    EXPECT_EQ(r.pixmap.width(), 2u);
    EXPECT_EQ(r.pixmap.height(), c.h) << c.size << " " << c.gap;
    EXPECT_EQ(r.offset.x, 0.0f);
    EXPECT_EQ(r.offset.y, 0.0f);
    for (std::uint32_t y = 0; y < 4; ++y) EXPECT_EQ(r.pixmap.pixel(1, y), in.pixel(1, y));
  }
  // Size 0: only the gap rows, transparent.
  const EffectResult gap = apply(in, effect::Reflection{0, 1, 3});
  for (std::uint32_t y = 4; y < 7; ++y) EXPECT_EQ(gap.pixmap.pixel(0, y), kClear);
  // Size 1, no gap: the first row mirrors the last image row at the opacity, then fading by
  // 1 - r / 4: row 5 is row 2 (150) at 0.75 x 0.5.
  const EffectResult full = apply(in, effect::Reflection{1, 0.5f, 0});
  EXPECT_EQ(full.pixmap.pixel(0, 4), (Rgba8{100, 100, 0, 128}));
  EXPECT_EQ(full.pixmap.pixel(0, 5), (Rgba8{56, 56, 0, 96}));
  EXPECT_EQ(full.pixmap.pixel(0, 7), (Rgba8{6, 6, 0, 32}));
  // Half size with a gap of 2: reflection rows at 6 and 7.
  const EffectResult half = apply(in, effect::Reflection{0.5f, 1, 2.4f});
  EXPECT_EQ(half.pixmap.pixel(0, 5), kClear);
  EXPECT_EQ(half.pixmap.pixel(0, 6), (Rgba8{200, 200, 0, 255}));
  EXPECT_EQ(half.pixmap.pixel(0, 7), (Rgba8{75, 75, 0, 128}));
}

TEST(Filter, EachKindOnChosenPixels) {
  struct Case {
    FilterKind kind;
    Rgba8 in, want;  // premultiplied
  };
  const Case cases[] = {
      {FilterKind::grayscale, {100, 150, 200, 255}, {141, 141, 141, 255}},
      {FilterKind::grayscale, {50, 75, 100, 128}, {70, 70, 70, 128}},
      {FilterKind::grayscale, {254, 254, 254, 255}, {254, 254, 254, 255}},
      {FilterKind::sepia, {10, 20, 30, 255}, {25, 22, 17, 255}},
      {FilterKind::sepia, {200, 200, 200, 255}, {255, 241, 187, 255}},
      {FilterKind::invert, {128, 128, 128, 128}, {0, 0, 0, 128}},
      {FilterKind::invert, {10, 20, 30, 255}, {245, 235, 225, 255}},
      // Luminance exactly 140 is black, 141 white.
      {FilterKind::black_and_white, {140, 140, 140, 255}, {0, 0, 0, 255}},
      {FilterKind::black_and_white, {141, 141, 141, 255}, {255, 255, 255, 255}},
      {FilterKind::blueprint, {100, 150, 200, 255}, {60, 123, 191, 255}},
      {FilterKind::vintage, {100, 100, 100, 255}, {114, 97, 68, 255}},
      // Transparent pixels are skipped.
      {FilterKind::invert, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const EffectResult r = apply(filled(3, 2, c.in), effect::Filter{c.kind});
    EXPECT_EQ(r.pixmap.pixel(2, 1), c.want) << static_cast<int>(c.kind);
    EXPECT_EQ(r.pixmap.width(), 3u);
  }
}

TEST(HslToRgb, KnownColours) {
  struct Case {
    float h, s, l;
    std::array<float, 3> rgb;
  };
  const Case cases[] = {
      {0, 1, 0.5f, {1, 0, 0}},
      {1.0f / 3, 1, 0.5f, {0, 1, 0}},
      {2.0f / 3, 1, 0.5f, {0, 0, 1}},
      {0.5f, 1, 0.5f, {0, 1, 1}},
      {0.25f, 0, 0.3f, {0.3f, 0.3f, 0.3f}},
      {0, 0.5f, 0.25f, {0.375f, 0.125f, 0.125f}},
      {0.0833333f, 1, 0.75f, {1, 0.75f, 0.5f}},
      // Green just past two thirds is p; red wrapped just past 0 rises.
      {0.68f, 1, 0.5f, {0.08f, 0, 1}},
  };
  for (const Case& c : cases) {
    const std::array<float, 3> got = hsl_to_rgb(c.h, c.s, c.l);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.rgb[i], 1e-4) << c.h << " " << i;
  }
}

TEST(ColorAdjust, ChosenPixels) {
  struct Case {
    effect::ColorAdjust adjust;
    Rgba8 in, want;
  };
  const Case cases[] = {
      // Contrast -100 leaves 0.5 + brightness in every channel.
      {{10, -100, 0, 0}, {30, 200, 90, 255}, {153, 153, 153, 255}},
      {{10, -300, 0, 0}, {30, 200, 90, 255}, {153, 153, 153, 255}},
      // Contrast 25: factor 1.5 about the middle.
      {{0, 25, 0, 0}, {100, 200, 128, 255}, {86, 236, 128, 255}},
      {{100, 0, 0, 0}, {0, 100, 200, 255}, {255, 255, 255, 255}},
      {{-100, 0, 0, 0}, {0, 100, 200, 255}, {0, 0, 0, 255}},
      // Hue half a turn takes red to cyan; a whole turn and more wraps.
      {{0, 0, 0, 180}, {255, 0, 0, 255}, {0, 255, 255, 255}},
      {{0, 0, 0, -180}, {255, 0, 0, 255}, {0, 255, 255, 255}},
      {{0, 0, 0, 480}, {255, 0, 0, 255}, {0, 255, 0, 255}},
      // Saturation -100 keeps the lightness only.
      {{0, 0, -100, 0}, {200, 100, 100, 255}, {150, 150, 150, 255}},
      // Half-transparent: un-premultiplied, changed, premultiplied again.
      {{0, 0, 0, 120}, {128, 0, 0, 128}, {0, 128, 0, 128}},
      {{50, 50, 50, 50}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const EffectResult r = apply(filled(2, 2, c.in), c.adjust);
    EXPECT_EQ(r.pixmap.pixel(1, 1), c.want) << c.adjust.brightness << " " << c.adjust.contrast
                                            << " " << c.adjust.saturation << " " << c.adjust.hue;
  }
  // All zero: unchanged, half-transparent pixels included.
  const Pixmap in = noise(16, 16, 6);
  EXPECT_EQ(apply(in, effect::ColorAdjust{0, 0, 0, 0}).pixmap, in);
  EXPECT_EQ(apply(in, effect::ColorAdjust{kNan, kNan, kNan, kNan}).pixmap, in);
}

TEST(Fade, SmoothstepFactorsPerSide) {
  // Size 10 on the left only: column x has u = (x + 0.5) / 10.
  const EffectResult r =
      apply(filled(20, 4, kWhite), effect::Fade{Sides{false, false, false, true}, 10});
  const std::pair<std::uint32_t, std::uint8_t> columns[] = {
      {0, 2}, {5, 147}, {9, 253}, {10, 255}, {19, 255}};
  for (const auto& [x, v] : columns) {
    EXPECT_EQ(r.pixmap.pixel(x, 2), (Rgba8{v, v, v, v})) << x;
  }
  // Every side: the corner takes the smallest factor; size below 1 acts as 1.
  const EffectResult all =
      apply(filled(10, 10, kWhite), effect::Fade{Sides{true, true, true, true}, 4});
  EXPECT_EQ(all.pixmap.pixel(0, 1).a, 11);  // left 0.5 / 4 below top 1.5 / 4
  EXPECT_EQ(all.pixmap.pixel(9, 5).a, 11);  // right 0.5 / 4
  EXPECT_EQ(all.pixmap.pixel(5, 8).a, 81);  // bottom 1.5 / 4
  EXPECT_EQ(all.pixmap.pixel(5, 5), kWhite);
  const EffectResult thin =
      apply(filled(3, 3, kWhite), effect::Fade{Sides{true, false, false, false}, kNan});
  EXPECT_EQ(thin.pixmap.pixel(1, 0).a, 128);  // u = 0.5
  EXPECT_EQ(thin.pixmap.pixel(1, 1), kWhite);
  const Pixmap in = noise(8, 8, 7);
  EXPECT_EQ(apply(in, effect::Fade{Sides{}, 4}).pixmap, in);
}

CaptureMetadata sample_meta() {
  CaptureMetadata m;
  m.created = DateTime{86400 * 365 + 3600 * 5 + 61, 0, 7200};  // 1971-01-01 05:01:01 UTC
  m.app_name = "Editor";
  m.window_title = "notes.txt";
  m.url = std::nullopt;
  m.os = "Linux (x86_64)";
  m.user = "ann";
  return m;
}

TEST(CaptureInfo, LinesInOrderAndTheDateAlone) {
  const CaptureMetadata meta = sample_meta();
  const CaptureInfoFields all{true, true, true, true, true, true, true};
  EXPECT_EQ(capture_info_lines(all, meta, 64, 32),
            (std::vector<std::string>{"1971-01-01 07:01:01", "Editor", "notes.txt",
                                      "Linux (x86_64)", "64 \u00d7 32 px", "ann"}));
  CaptureInfoFields some;
  some.dimensions = true;
  some.user = true;
  EXPECT_EQ(capture_info_lines(some, meta, 5, 7),
            (std::vector<std::string>{"5 \u00d7 7 px", "ann"}));
  // Nothing set, or only absent values: the date and time alone.
  EXPECT_EQ(capture_info_lines({}, meta, 5, 7), (std::vector<std::string>{"1971-01-01 07:01:01"}));
  CaptureInfoFields url_only;
  url_only.url = true;
  EXPECT_EQ(capture_info_lines(url_only, meta, 5, 7),
            (std::vector<std::string>{"1971-01-01 07:01:01"}));
  CaptureMetadata west = meta;
  west.created.offset_seconds = -6 * 3600;
  EXPECT_EQ(capture_info_lines({}, west, 5, 7), (std::vector<std::string>{"1970-12-31 23:01:01"}));
}

TEST(CaptureInfo, BarAboveOrBelowWithTheText) {
  const CaptureMetadata meta = sample_meta();
  TextStyle style;
  style.font = FontSpec{"Inter", 10, false, false, false, false};
  const float layout_h = text::layout_to_path("1971-01-01 07:01:01", style, true, 108)->height;
  const float bar = 12 + layout_h;  // padding 6 above and below
  const Color bg = Color::rgba(0, 0, 255, 255);
  const Color ink = Color::rgba(255, 0, 0, 255);
  const Pixmap in = noise(120, 20, 8);
  for (const CaptionPosition pos : {CaptionPosition::top, CaptionPosition::bottom}) {
    const EffectResult r = apply(in, effect::CaptureInfo{{}, pos, bg, ink, 10}, meta);
    ASSERT_EQ(r.pixmap.width(), 120u);
    ASSERT_EQ(r.pixmap.height(), static_cast<std::uint32_t>(std::ceil(20 + bar)));
    const bool top = pos == CaptionPosition::top;
    const auto image_y = static_cast<std::uint32_t>(top ? bar : 0);
    EXPECT_EQ(r.offset.x, 0.0f);
    EXPECT_EQ(r.offset.y, static_cast<float>(image_y));
    for (std::uint32_t y = 0; y < 20; ++y) {
      EXPECT_EQ(r.pixmap.pixel(7, y + image_y), in.pixel(7, y)) << y;
    }
    const std::uint32_t bar_y = top ? 0 : 20;
    EXPECT_EQ(r.pixmap.pixel(119, bar_y + 1), (Rgba8{0, 0, 255, 255}));
    // The text is drawn in its colour inside the padding.
    std::size_t inked = 0;
    for (std::uint32_t y = bar_y; y < bar_y + static_cast<std::uint32_t>(bar); ++y) {
      for (std::uint32_t x = 0; x < 120; ++x) {
        const Rgba8 p = r.pixmap.pixel(x, y);
        inked += p.r > 200 && p.b < 60;
        if (x < 5 || y < bar_y + 5) {
          EXPECT_EQ(p, (Rgba8{0, 0, 255, 255})) << x << "," << y;
        }
      }
    }
    EXPECT_GT(inked, 20u);
  }
  // The text wraps at the image width less the padding on both sides: an image just too narrow
  // for the line at that width gets a bar of two lines.
  TextStyle big = style;
  big.font.size = 20;
  const float line = text::layout_to_path("1971-01-01 07:01:01", big, false, 0)->width;
  const auto narrow = static_cast<std::uint32_t>(std::ceil(line)) + 24 - 6;
  const float wrapped =
      text::layout_to_path("1971-01-01 07:01:01", big, true, static_cast<float>(narrow) - 24)
          ->height;
  EXPECT_GT(wrapped, text::layout_to_path("1971-01-01 07:01:01", big, false, 0)->height);
  const EffectResult two = apply(
      noise(narrow, 20, 8), effect::CaptureInfo{{}, CaptionPosition::bottom, bg, ink, 20}, meta);
  EXPECT_EQ(two.pixmap.height(), static_cast<std::uint32_t>(std::ceil(20 + 24 + wrapped)));
  // A negative or NaN font size pads nothing and never cuts the image.
  for (const float size : {-40.0f, kNan}) {
    const EffectResult r =
        apply(in, effect::CaptureInfo{{}, CaptionPosition::top, bg, ink, size}, meta);
    EXPECT_GT(r.pixmap.height(), 20u);
    EXPECT_EQ(r.pixmap.pixel(7, 19 + static_cast<std::uint32_t>(r.offset.y)), in.pixel(7, 19));
  }
}

// The bar shows the pieces joined by a bullet between three spaces on each side, laid out by the
// text module at the padding: the bar's inside equals that layout drawn on the bar colour.
TEST(CaptureInfo, PiecesJoinedByTheBullet) {
  CaptureMetadata meta = sample_meta();
  CaptureInfoFields fields;
  fields.application = true;
  fields.os = true;
  const Color bg = Color::rgba(240, 240, 240, 255);
  const Color ink = Color::rgba(20, 20, 20, 255);
  const EffectResult r =
      apply(filled(300, 10, kWhite),
            effect::CaptureInfo{fields, CaptionPosition::bottom, bg, ink, 10}, meta);
  TextStyle style;
  style.font = FontSpec{"Inter", 10, false, false, false, false};
  const std::shared_ptr<const text::TextLayout> layout =
      text::layout_to_path("Editor   \u2022   Linux (x86_64)", style, true, 288);
  ASSERT_EQ(r.pixmap.height(), static_cast<std::uint32_t>(std::ceil(10 + 12 + layout->height)));
  Pixmap want = filled(300, r.pixmap.height(), {240, 240, 240, 255});
  text::draw_layout(want, *layout, 6, 16, cairo::Matrix::identity(), ink, std::nullopt, 1.0f);
  std::size_t inked = 0;
  for (std::uint32_t y = 11; y + 1 < r.pixmap.height(); ++y) {
    for (std::uint32_t x = 0; x < 300; ++x) {
      ASSERT_EQ(r.pixmap.pixel(x, y), want.pixel(x, y)) << x << "," << y;
      inked += want.pixel(x, y).r < 128;
    }
  }
  EXPECT_GT(inked, 20u);
}

ImageRef red_square(std::uint32_t side) {
  return ImageRef::create(RgbaImage(side, side, Rgba8{255, 0, 0, 255}));
}

bool red(Rgba8 p) {
  return p.r > 250 && p.g < 5 && p.a == 255;
}

TEST(Watermark, AnchoredWithAMargin) {
  // 1000 x 500 at bottom right: margin max(15, 4), so the 10 x 10 mark ends 15 pixels in.
  effect::Watermark e{watermark_source::Image{red_square(10), 1}, Anchor::bottom_right, 1, false,
                      false};
  const EffectResult r = apply(filled(1000, 500, kWhite), e);
  EXPECT_TRUE(red(r.pixmap.pixel(984, 484)));
  EXPECT_TRUE(red(r.pixmap.pixel(975, 475)));
  EXPECT_EQ(r.pixmap.pixel(985, 484), kWhite);
  EXPECT_EQ(r.pixmap.pixel(984, 485), kWhite);
  EXPECT_EQ(r.pixmap.pixel(974, 480), kWhite);
  // Top left on a small image: margin 4. Scale 0.5 halves the mark; opacity 0.5 blends it.
  e.anchor = Anchor::top_left;
  e.opacity = 0.5f;
  std::get<watermark_source::Image>(e.source).scale = 0.5f;
  const EffectResult small = apply(filled(40, 40, kWhite), e);
  expect_near(small.pixmap.pixel(6, 6), {255, 128, 128, 255}, 1, "blended");
  EXPECT_EQ(small.pixmap.pixel(9, 9), kWhite);
  EXPECT_EQ(small.pixmap.pixel(3, 3), kWhite);
}

TEST(Watermark, TiledRowsShiftByHalfAStep) {
  // 10 x 10 mark: steps 16 across and 25 down; rows at y = -10, 15, 40; odd rows start 8 on.
  effect::Watermark e{watermark_source::Image{red_square(10), 1}, Anchor::center, 1, false, true};
  const EffectResult r = apply(filled(60, 60, kWhite), e);
  struct Probe {
    std::uint32_t x, y;
    bool marked;
  };
  const Probe probes[] = {
      {0, 0, false},   {0, 20, true},   {7, 20, true},  {8, 20, false}, {14, 20, true},
      {23, 20, true},  {24, 20, false}, {6, 45, true},  {5, 45, false}, {15, 45, true},
      {16, 45, false}, {22, 45, true},  {6, 14, false}, {6, 25, false},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(red(r.pixmap.pixel(p.x, p.y)), p.marked) << p.x << "," << p.y;
  }
}

TEST(Watermark, UnderlayTextAndUnmakeableMarks) {
  effect::Watermark e{watermark_source::Image{red_square(10), 1}, Anchor::top_left, 1, true, false};
  // Behind an opaque image nothing shows; behind a transparent one the mark does.
  EXPECT_EQ(apply(filled(40, 40, kWhite), e).pixmap, filled(40, 40, kWhite));
  Pixmap holes = filled(40, 40, kWhite);
  holes.set_pixel(5, 5, kClear);
  EXPECT_TRUE(red(apply(std::move(holes), e).pixmap.pixel(5, 5)));
  // A text mark is drawn with the text module.
  effect::Watermark t{watermark_source::Text{"VX", Color::rgba(0, 0, 0, 255), 20}, Anchor::center,
                      1, false, false};
  const Pixmap text = apply(filled(80, 60, kWhite), t).pixmap;
  std::size_t dark = 0;
  for (std::uint32_t y = 0; y < 60; ++y) {
    for (std::uint32_t x = 0; x < 80; ++x) dark += text.pixel(x, y).r < 100;
  }
  EXPECT_GT(dark, 30u);
  // The text is set bold in the embedded family at the mark's size: at top left the mark lies at
  // the 4-pixel margin, a whole pixel, so the result is that picture placed there.
  t.anchor = Anchor::top_left;
  TextStyle bold;
  bold.font = FontSpec{"Inter", 20, true, false, false, false};
  bold.color = Color::rgba(0, 0, 0, 255);
  Pixmap want = filled(80, 60, kWhite);
  const Pixmap mark = text::render_to_pixmap("VX", bold).value();
  ASSERT_TRUE(want.draw([&](cairo::Context& cr) {
    EXPECT_TRUE(raster::draw_pixmap(cr, mark, cairo::Matrix::translation(4, 4), 1.0,
                                    cairo::Operator::over, cairo::Filter::nearest));
  }));
  EXPECT_EQ(apply(filled(80, 60, kWhite), t).pixmap, want);
  // A mark beyond what a pixmap holds leaves the image as it was.
  t.source = watermark_source::Text{"VX", Color::rgba(0, 0, 0, 255), 1e9f};
  EXPECT_EQ(apply(filled(8, 8, kWhite), t).pixmap, filled(8, 8, kWhite));
}

TEST(PageCurl, CutShadowAndFlap) {
  // 100 x 100, size 200: s = 60, the tip at (55.2, 55.2).
  const EffectResult r =
      apply(filled(100, 100, kWhite), effect::PageCurl{PageCurlCorner::top_left, 200});
  EXPECT_EQ(r.pixmap.width(), 100u);
  EXPECT_EQ(r.offset.x, 0.0f);
  EXPECT_EQ(r.pixmap.pixel(1, 1), kClear);
  EXPECT_EQ(r.pixmap.pixel(56, 1), kClear);
  // The flap's gradient: 0.12 of the way from the fold to the tip.
  expect_near(r.pixmap.pixel(30, 35), {206, 206, 206, 255}, 2, "flap");
  // The shadow beyond the tip: black at alpha 70 over white.
  expect_near(r.pixmap.pixel(56, 56), {185, 185, 185, 255}, 1, "shadow");
  EXPECT_EQ(r.pixmap.pixel(80, 80), kWhite);
  // The shadow is the flap moved by 2: its tip at (57.2, 57.2) barely touches pixel (57, 57).
  EXPECT_GE(r.pixmap.pixel(57, 57).r, 245);
  EXPECT_EQ(r.pixmap.pixel(62, 1), kWhite);
  // The other corners mirror it.
  struct Case {
    PageCurlCorner corner;
    std::uint32_t cut_x, cut_y, flap_x, flap_y;
  };
  const Case cases[] = {{PageCurlCorner::top_right, 98, 1, 69, 35},
                        {PageCurlCorner::bottom_left, 1, 98, 30, 64},
                        {PageCurlCorner::bottom_right, 98, 98, 69, 64}};
  for (const Case& c : cases) {
    const Pixmap p = apply(filled(100, 100, kWhite), effect::PageCurl{c.corner, 200}).pixmap;
    EXPECT_EQ(p.pixel(c.cut_x, c.cut_y), kClear) << static_cast<int>(c.corner);
    EXPECT_NEAR(p.pixel(c.flap_x, c.flap_y).r, 206, 3) << static_cast<int>(c.corner);
    EXPECT_EQ(p.pixel(1, 1).a + p.pixel(98, 1).a + p.pixel(1, 98).a + p.pixel(98, 98).a, 3 * 255);
  }
  // A size below 4 folds 4 pixels; an image too small for that is left alone.
  const EffectResult tiny =
      apply(filled(50, 50, kWhite), effect::PageCurl{PageCurlCorner::top_left, 0});
  EXPECT_EQ(tiny.pixmap.pixel(0, 0), kClear);
  EXPECT_EQ(tiny.pixmap.pixel(2, 0), kClear);
  EXPECT_EQ(tiny.pixmap.pixel(8, 8), kWhite);
  EXPECT_EQ(apply(filled(6, 6, kWhite), effect::PageCurl{PageCurlCorner::top_left, 9}).pixmap,
            filled(6, 6, kWhite));
}

TEST(RoundCorners, CutsTheCornersOnly) {
  const EffectResult r = apply(filled(100, 60, kWhite), effect::RoundCorners{20});
  EXPECT_EQ(r.pixmap.pixel(0, 0), kClear);
  EXPECT_EQ(r.pixmap.pixel(1, 1), kClear);
  EXPECT_EQ(r.pixmap.pixel(99, 59), kClear);
  EXPECT_EQ(r.pixmap.pixel(0, 30), kWhite);
  EXPECT_EQ(r.pixmap.pixel(50, 0), kWhite);
  EXPECT_EQ(r.pixmap.pixel(50, 30), kWhite);
  // A radius beyond half the shorter side acts as that half: a semicircle at each end.
  const Pixmap pill = apply(filled(100, 60, kWhite), effect::RoundCorners{1000}).pixmap;
  EXPECT_EQ(pill.pixel(5, 5), kClear);
  EXPECT_EQ(pill.pixel(30, 1), kWhite);
  EXPECT_GT(pill.pixel(0, 29).a, 200);
  // 0.01 and less, and NaN, keep square corners.
  const Pixmap in = noise(10, 10, 9);
  for (const float radius : {0.01f, 0.0f, -5.0f, kNan}) {
    EXPECT_EQ(apply(in, effect::RoundCorners{radius}).pixmap, in) << radius;
  }
}

// Every effect on a 1 x 1 image and with hostile numbers: a sound result or an error, never a
// crash or an allocation beyond the raster limit.
TEST(ApplyEffect, DegenerateInputsAndHugeOutputs) {
  const ImageRef mark = red_square(3);
  const auto every = [&](float v) {
    return std::vector<Effect>{
        effect::Border{Color::rgba(1, 2, 3, 255), v},
        effect::Shadow{Color::rgba(0, 0, 0, 255), v, v, v, v},
        effect::Edges{EdgeStyle::torn, Sides{true, true, true, true}, v, 3},
        effect::Perspective{v, v},
        effect::Reflection{v, v, v},
        effect::Filter{FilterKind::sepia},
        effect::ColorAdjust{v, v, v, v},
        effect::Fade{Sides{true, true, true, true}, v},
        effect::CaptureInfo{CaptureInfoFields{true, true, true, true, true, true, true},
                            CaptionPosition::bottom, Color::rgba(0, 0, 0, 255),
                            Color::rgba(255, 255, 255, 255), v},
        effect::Watermark{watermark_source::Image{mark, v}, Anchor::center, v, false, true},
        effect::Watermark{watermark_source::Text{"x", Color::rgba(0, 0, 0, 255), v}, Anchor::bottom,
                          v, true, false},
        effect::PageCurl{PageCurlCorner::bottom_right, v},
        effect::RoundCorners{v},
    };
  };
  for (const float v : {0.0f, 1.0f, -1.0f, kNan, kInf, -kInf, 1e30f, -1e30f, 3e9f}) {
    for (const Effect& e : every(v)) {
      for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{7u, 3u}}) {
        vx::Result<EffectResult> r = apply_effect(noise(w, h, 10), e, sample_meta());
        if (!r) continue;  // refused: the output would pass the raster limit
        const std::uint64_t pixels = std::uint64_t{r->pixmap.width()} * r->pixmap.height();
        EXPECT_LE(pixels, Pixmap::kMaxPixels);
        // Only a perspective can make the picture narrower.
        if (!std::holds_alternative<effect::Perspective>(e)) {
          EXPECT_GE(r->pixmap.width(), w) << e.index() << " " << v;
        }
      }
    }
  }
  // A negative blur takes the padding away: the silhouette lands far outside and is dropped.
  const EffectResult away =
      apply(filled(3, 3, kWhite), effect::Shadow{Color::rgba(0, 0, 0, 255), 1, 1e30f, 0, -1e30f});
  EXPECT_EQ(away.pixmap, filled(3, 3, kWhite));
  // Outputs beyond the limit are errors.
  const Effect refused[] = {
      effect::Border{Color::rgba(1, 2, 3, 255), 1e30f},
      effect::Border{Color::rgba(1, 2, 3, 255), 40000},
      effect::Shadow{Color::rgba(0, 0, 0, 255), 1, 1e9f, 0, 0},
      effect::Shadow{Color::rgba(0, 0, 0, 255), 1, -1e30f, 0, 0},
      effect::Reflection{1, 1, 2e9f},
      effect::CaptureInfo{{},
                          CaptionPosition::top,
                          Color::rgba(0, 0, 0, 255),
                          Color::rgba(255, 255, 255, 255),
                          1e12f},
  };
  for (const Effect& e : refused) {
    EXPECT_FALSE(apply_effect(noise(4, 4, 11), e, sample_meta())) << e.index();
  }
}

TEST(ApplyEffects, OffsetsAddUpInOrder) {
  const std::vector<Effect> list = {
      effect::Border{Color::rgba(0, 0, 0, 255), 3},
      effect::Shadow{Color::rgba(0, 0, 0, 255), 1, -4, -2, 0},
      effect::Reflection{1, 1, 0},
      effect::CaptureInfo{{},
                          CaptionPosition::bottom,
                          Color::rgba(0, 0, 0, 255),
                          Color::rgba(255, 255, 255, 255),
                          10},
  };
  const Pixmap in = noise(10, 8, 12);
  const EffectResult r = apply_effects(in, list, sample_meta()).value();
  EXPECT_EQ(r.offset.x, 7.0f);
  EXPECT_EQ(r.offset.y, 5.0f);
  EXPECT_EQ(r.pixmap.width(), 20u);
  EXPECT_EQ(r.pixmap.pixel(8, 5), in.pixel(1, 0));
  EXPECT_EQ(r.pixmap.pixel(16, 11), in.pixel(9, 6));
  // The order matters: a border after the shadow frames the shadow too.
  const std::vector<Effect> swapped = {list[1], list[0]};
  const EffectResult s = apply_effects(in, swapped, sample_meta()).value();
  EXPECT_EQ(r.pixmap.pixel(19, 0), kClear);
  EXPECT_EQ(s.pixmap.pixel(19, 0), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(s.offset.x, 7.0f);
  EXPECT_EQ(apply_effects(in, {}, sample_meta()).value().pixmap, in);
}

TEST(RenderDocument, AppliesTheEffectsInOrder) {
  Document d = Document::create(RgbaImage(10, 6, Rgba8{255, 255, 255, 255}));
  ShapeObj s;
  s.rect = {2, 2, 3, 2};
  s.fill = Paint{paint::Solid{Color::rgba(0, 0, 255, 255)}};
  Object o;
  o.id = 1;
  o.kind = s;
  d.objects.push_back(o);
  d.effects = {effect::Border{Color::rgba(255, 0, 0, 255), 2}, effect::Reflection{1, 1, 1}};
  const RgbaImage flat = render_flat(d).value();
  const RgbaImage out = render_document(d).value();
  ASSERT_EQ(out.width(), 14u);
  ASSERT_EQ(out.height(), 10u + 1 + 10);
  EXPECT_EQ(out.pixel(0, 0), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(out.pixel(5, 5), flat.pixel(3, 3));
  EXPECT_EQ(out.pixel(5, 5), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(out.pixel(5, 10), (Rgba8{0, 0, 0, 0}));
  // The first reflection row mirrors the frame's last row.
  EXPECT_EQ(out.pixel(5, 11), (Rgba8{255, 0, 0, 255}));
  // The other order reflects the bare image and frames both.
  std::swap(d.effects[0], d.effects[1]);
  const RgbaImage swapped = render_document(d).value();
  EXPECT_EQ(swapped.width(), 14u);
  EXPECT_EQ(swapped.height(), 6u + 1 + 6 + 4);
  EXPECT_EQ(swapped.pixel(5, 2 + 6), (Rgba8{0, 0, 0, 0}));
}

// The pixels below a magnifier reach at most 64 pixels beyond the base image: past that the
// magnifier has nothing to show, and its area becomes transparent. The same holds for a region
// that holds the whole sampling rectangle (a copy of the canvas) and for a tile that does not
// (the objects below drawn afresh).
TEST(RenderBackdrop, ClampedSixtyFourPixelsOutsideTheBase) {
  struct Case {
    const char* side;
    Rect shape, lens;
    PixelRect region, tile;
    Point inside, outside;  // image pixels
  };
  const Case cases[] = {
      {"right",
       {80, 0, 60, 30},
       {85, 5, 40, 20},
       {0, 0, 160, 30},
       {100, 0, 60, 30},
       {103, 15},
       {104, 15}},
      {"left",
       {-100, 0, 60, 30},
       {-95, 5, 40, 20},
       {-120, 0, 160, 30},
       {-66, 0, 10, 30},
       {-64, 15},
       {-65, 15}},
      {"top",
       {0, -100, 40, 60},
       {5, -95, 30, 40},
       {0, -120, 40, 160},
       {0, -66, 40, 10},
       {20, -64},
       {20, -65}},
      {"bottom",
       {0, 70, 40, 60},
       {5, 75, 30, 40},
       {0, 0, 40, 160},
       {0, 90, 40, 30},
       {20, 93},
       {20, 94}},
  };
  for (const Case& c : cases) {
    Document d = Document::create(RgbaImage(40, 30, Rgba8{255, 255, 255, 255}));
    ShapeObj s;
    s.rect = c.shape;
    s.fill = Paint{paint::Solid{Color::rgba(255, 0, 0, 255)}};
    MagnifyObj m;
    m.rect = c.lens;
    m.zoom = 1;
    Object a, b;
    a.id = 1;
    a.kind = s;
    b.id = 2;
    b.kind = m;
    d.objects = {a, b};
    for (const PixelRect region : {c.region, c.tile}) {
      const auto at = [&](const Pixmap& pm, Point p) {
        return pm.pixel(static_cast<std::uint32_t>(static_cast<std::int32_t>(p.x) - region.x),
                        static_cast<std::uint32_t>(static_cast<std::int32_t>(p.y) - region.y));
      };
      const Pixmap pm = render_region(d, region, 2, {}).value();
      EXPECT_EQ(at(pm, c.inside), (Rgba8{255, 0, 0, 255})) << c.side << " " << region.x;
      EXPECT_EQ(at(pm, c.outside), kClear) << c.side << " " << region.x;
      // Without the magnifier the shape is there.
      EXPECT_EQ(at(render_region(d, region, 1, {}).value(), c.outside), (Rgba8{255, 0, 0, 255}))
          << c.side << " " << region.x;
    }
  }
}

}  // namespace
}  // namespace vx_core::render::effects
