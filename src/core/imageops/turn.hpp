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

// A width × height straight image of `source` (premultiplied) placed by `placement`, which
// must turn and move without scaling, over the premultiplied `background`.
vx::Result<RgbaImage> turn_onto(const Pixmap& source, const cairo::Matrix& placement,
                                std::uint32_t width, std::uint32_t height, Rgba8 background);

// While one lives, turn_onto samples one pixel at a time with its plain kernel, as on a
// processor without AVX2, so that tests can compare both paths on any machine. Open it only
// while no other thread turns a picture.
class PlainTurnScope {
 public:
  PlainTurnScope();
  ~PlainTurnScope();
  PlainTurnScope(const PlainTurnScope&) = delete;
  PlainTurnScope& operator=(const PlainTurnScope&) = delete;
};

}  // namespace vx_core::imageops
