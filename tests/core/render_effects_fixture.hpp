/*
 * Builds repeatable inputs for the effect tests and runs a single effect on them. A test passes a
 * pixmap to apply, with metadata where a caption needs it, then checks the returned pixels and
 * offset. The functions are inline because more than one test file includes them.
 */
#pragma once
// The fixtures of the whole-image effect tests: pixmaps to start from, one effect applied with
// its failure reported, and pixel comparison with a tolerance.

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

#include "core/render/effects.hpp"
#include "core/render/render.hpp"

namespace vx_core::render::effects {

inline constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

inline Pixmap filled(std::uint32_t w, std::uint32_t h, Rgba8 premultiplied) {
  Pixmap pm = Pixmap::create(w, h).value();
  pm.fill(premultiplied);
  return pm;
}

// Random opaque and half-transparent premultiplied pixels.
inline Pixmap noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  Pixmap pm = Pixmap::create(w, h).value();
  std::mt19937 rng(seed);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Odd x + y gives an opaque pixel, the rest an alpha from 1 to 255, so no pixel is fully
      // transparent.
      const auto a = static_cast<std::uint8_t>((x + y) % 2 ? 255 : 1 + rng() % 255);
      // The remainder by a + 1 keeps each channel at or below alpha, as premultiplied colour
      // requires.
      const auto c = [&] { return static_cast<std::uint8_t>(rng() % (a + 1u)); };
      pm.set_pixel(x, y, {c(), c(), c(), a});
    }
  }
  return pm;
}

inline EffectResult apply(Pixmap pm, const Effect& e, const CaptureMetadata& meta = {}) {
  vx::Result<EffectResult> r = apply_effect(std::move(pm), e, meta);
  // A failure is recorded without stopping the test, which goes on with an empty result.
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? std::move(*r) : EffectResult{};
}

inline void expect_near(Rgba8 got, Rgba8 want, int tolerance, const std::string& where) {
  EXPECT_NEAR(got.r, want.r, tolerance) << where;
  EXPECT_NEAR(got.g, want.g, tolerance) << where;
  EXPECT_NEAR(got.b, want.b, tolerance) << where;
  EXPECT_NEAR(got.a, want.a, tolerance) << where;
}

inline constexpr Rgba8 kWhite{255, 255, 255, 255};
inline constexpr Rgba8 kClear{0, 0, 0, 0};

inline CaptureMetadata sample_meta() {
  CaptureMetadata m;
  // The offset of 7200 seconds makes the local time 07:01:01, which the caption tests expect.
  m.created = DateTime{86400 * 365 + 3600 * 5 + 61, 0, 7200};  // 1971-01-01 05:01:01 UTC
  m.app_name = "Editor";
  m.window_title = "notes.txt";
  // Absent, so requesting the URL adds no caption line.
  m.url = std::nullopt;
  m.os = "Linux (x86_64)";
  m.user = "ann";
  return m;
}

inline ImageRef red_square(std::uint32_t side) {
  return ImageRef::create(RgbaImage(side, side, Rgba8{255, 0, 0, 255}));
}

}  // namespace vx_core::render::effects
