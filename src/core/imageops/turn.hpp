#pragma once
// Turning a picture by any angle onto a new canvas with bicubic sampling, as the rasteriser
// draws a pixmap under a turn: the same Catmull-Rom filter at 256 phases, samples outside the
// picture transparent, the picture clipped to its turned outline with anti-aliased edges, drawn
// over the background. The inside of the picture is sampled here, row bands on the pool, straight
// into the result; the few pixels along the outline are left to the rasteriser itself.

#include <cstdint>

#include "base/error.hpp"
#include "core/cairo.hpp"
#include "core/image.hpp"
#include "core/raster.hpp"

namespace vx_core::imageops {

// How the inside of the picture is sampled: one pixel at a time, or four side by side with
// AVX2. Both give the same bytes.
enum class TurnKernel : std::uint8_t { plain, avx2 };

// The fastest kernel this processor runs.
TurnKernel best_turn_kernel();

// A width × height straight image of `source` (premultiplied) placed by `placement`, which
// must turn and move without scaling, over the premultiplied `background`, sampled with
// `kernel` (the plain one where the processor lacks AVX2).
vx::Result<RgbaImage> turn_onto(const Pixmap& source, const cairo::Matrix& placement,
                                std::uint32_t width, std::uint32_t height, Rgba8 background,
                                TurnKernel kernel);

}  // namespace vx_core::imageops
