#include "core/render/effects.hpp"

#include <gtest/gtest.h>

#include "core/render/render.hpp"
#include "core/render/text.hpp"
#include "render_effects_fixture.hpp"

namespace vx_core::render::effects {
namespace {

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

}  // namespace
}  // namespace vx_core::render::effects
