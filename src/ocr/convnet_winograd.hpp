#pragma once
// Winograd's minimal filtering F(4 × 4, 3 × 3) for the 3 × 3 convolutions of stride 1: each 4 × 4
// tile of outputs comes from the 6 × 6 tile of inputs around it, transformed (B^T d B), multiplied
// term by term with the transformed kernel (G g G^T, made once when the model loads) and summed
// over the input channels, then transformed back (A^T m A). That is 36 multiplies per tile, input
// and output channel where the plain loops make 144; the transforms are a few operations per
// value, once per tile and channel. A dilated convolution takes its tiles on each grid of every
// D-th row and column. The values differ from the plain loops' in the last bits, and depend on
// where a tile starts: at rows and columns of the output that are a multiple of 4D, or 1 to D - 1
// more.

#include <vector>

#include "ocr/convnet.hpp"

namespace vx_ocr::convnet::winograd {

// Outputs along each side of a tile, and the transformed values of one tile.
inline constexpr int kTile = 4;
inline constexpr int kTerms = 36;

// Whether a convolution runs on tiles: a 3 × 3 kernel of stride 1 and dilation 1, 2 or 4 alike
// along both sides that adds no join, over enough input channels that the transforms cost less than
// the multiplies they save.
bool fits(const Net::Step& s);

// The transformed kernel of such a convolution, in blocks of eight output channels as the
// weights are: term t's value for input channel c and output channel o at
// [((o / 8 × 36 + t) × in_channels + c) × 8 + o % 8], zero beyond the last channel.
std::vector<float> filters(const Net::Step& s);

}  // namespace vx_ocr::convnet::winograd
