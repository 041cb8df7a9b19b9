#pragma once
// Projective resampling of a pixmap, the pixel work of the perspective effect: one plain kernel
// and wider ones for processors that have them, all giving the same bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/raster.hpp"

namespace vx_core::render::warp {

enum class Kernel { plain, avx2, avx512 };

// The kernels this processor runs, plain first and the fastest last.
std::vector<Kernel> available_kernels();
// The last of them, found once.
Kernel fastest_kernel();

// Writes every pixel of `out` from `input` through the map m (h0 ... h8): output pixel (x, y)
// looks at source point u = (h0 X + h1 Y + h2) / (h6 X + h7 Y + h8), v likewise with h3 ... h5,
// at its centre (X, Y) = (x + 0.5, y + 0.5). A point more than one pixel outside the input gives
// a transparent pixel; any other mixes the four pixels around (u - 0.5, v - 0.5) bilinearly,
// those outside the input counting as transparent, each channel rounded half up into 0 ... 255.
// Every variant does the same float operations in the same order per pixel (no contraction), so
// the bytes do not depend on the kernel or on how the rows are split over the pool.
void perspective(const Pixmap& input, const std::array<float, 9>& m, Pixmap& out,
                 Kernel kernel = fastest_kernel());

// The same into `height` rows of `width` pixels, `stride` bytes apart from `out`; no byte past
// a row's pixels is written.
void perspective_rows(const Pixmap& input, const std::array<float, 9>& m, std::uint8_t* out,
                      std::size_t stride, std::uint32_t width, std::uint32_t height,
                      Kernel kernel = fastest_kernel());

}  // namespace vx_core::render::warp
