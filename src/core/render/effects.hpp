#pragma once
// Whole-image effects on a rendered pixmap: frames, drop shadows, cut edges, perspective,
// reflections, colour filters and adjustments, fades, a capture-info bar, watermarks, a curled
// corner and rounded corners. Each reports where the input's top-left pixel lies in its output.
//
// Out-of-range parameters are brought into range when applied; the stored effect is never
// changed. Degenerate cases (a path that cannot be built, a perspective without a mapping, a
// watermark that cannot be drawn) return the input unchanged. The only error is an output
// beyond what a pixmap holds.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/document/effects.hpp"
#include "core/document/metadata.hpp"
#include "core/document/values.hpp"
#include "core/raster.hpp"

namespace vx_core::render::effects {

struct EffectResult {
  Pixmap pixmap;
  // The position of the input's top-left pixel in `pixmap`.
  Point offset;
};

// Applies one effect to `pixmap` (changed in place or replaced). `metadata` is read by the
// capture-info bar only. Refused when the output would exceed Pixmap's limits.
vx::Result<EffectResult> apply_effect(Pixmap pixmap, const Effect& effect,
                                      const CaptureMetadata& metadata);
// Applies the effects in list order, each to the result of the one before. The offset is where
// the first input's top-left pixel lies in the final pixmap: the effects' offsets added up.
vx::Result<EffectResult> apply_effects(Pixmap pixmap, std::span<const Effect> effects,
                                       const CaptureMetadata& metadata);

// The inward depth (0 ... amplitude) of a cut edge at `position` pixels along a side.
float edge_profile(EdgeStyle style, float amplitude, float position, std::uint32_t seed);

// The projective map h0 ... h8 (h8 = 1) taking the first four destination points onto the first
// four source points: u = (h0 X + h1 Y + h2) / (h6 X + h7 Y + h8), v likewise with h3 ... h5.
// None for fewer than four points, a non-finite coordinate or a singular system.
std::optional<std::array<float, 9>> homography(const std::vector<Point>& destination,
                                               const std::vector<Point>& source);

// Hue in turns, saturation and lightness (0 ... 1) to red, green and blue (0 ... 1).
std::array<float, 3> hsl_to_rgb(float h, float s, float l);

// Cuts the pixmap to the rounded rectangle of its own size (radius at most half the shorter
// side; 0.01 or less keeps square corners).
void round_corners(Pixmap& pixmap, float radius);

// The texts of a capture-info bar, in printing order; the date and time alone when nothing else
// results. Width and height are those of the pixmap the effect receives.
std::vector<std::string> capture_info_lines(const CaptureInfoFields& fields,
                                            const CaptureMetadata& metadata, std::uint32_t width,
                                            std::uint32_t height);

}  // namespace vx_core::render::effects
