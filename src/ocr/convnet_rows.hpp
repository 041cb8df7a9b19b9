#pragma once
// The convolution kernels' side of convnet.cpp: the operands it hands them and the one entry of
// each instruction set, each compiled in its own file so that no file compiles both.

#include <cstddef>

#include "ocr/convnet.hpp"

namespace vx_ocr::convnet {

// Output channels one pass of the kernel computes.
inline constexpr int kBlock = 8;

// A convolution's operands for the kernel: its input as rows of `in_row` floats and channel
// planes of `in_plane` (the value of output (0, 0) under kernel tap (0, 0) at `in`, kernel
// column kx `taps[kx]` further), and its output rows likewise.
struct Conv {
  const Net::Step* step = nullptr;
  const float* in = nullptr;
  std::size_t in_row = 0, in_plane = 0;
  const std::size_t* taps = nullptr;
  float* out = nullptr;
  std::size_t out_row = 0, out_plane = 0;
  int oh = 0, ow = 0;
  // The tensor added to the output, channel 0's value of output (0, 0) at `join`, upscaled by
  // jfh and jfw; none when null.
  const float* join = nullptr;
  std::size_t join_row = 0, join_plane = 0;
  int jfh = 1, jfw = 1;
};

// The output rows y0 to y1 of a prepared convolution with AVX-512 (convnet_avx512.cpp) and with
// AVX2 and FMA (convnet_avx2.cpp). Both make the same fused multiply-adds in the same order for
// every output, so they give the same values.
void wide_rows(const Conv& a, int y0, int y1);
void narrow_rows(const Conv& a, int y0, int y1);

}  // namespace vx_ocr::convnet
