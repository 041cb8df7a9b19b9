// The convolution kernel (convnet_kernel.hpp) with AVX-512: 16 lanes.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "base/pool.hpp"
#include "ocr/convnet_rows.hpp"

namespace vx_ocr::convnet {
namespace {

// Vectors of output columns per pass (24 accumulators of its 32 registers).
constexpr int kWideVectors = 3;

// GCC and clang each take their own pragma for a region of functions of one instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
namespace wide {
using V = __m512;
using M = __mmask16;
constexpr int kWidth = 16;
constexpr int kChannels = kBlock;
constexpr int kVectors = kWideVectors;
constexpr bool kFetchAhead = false;
constexpr int kInputs = 0;
inline V load(const float* p) {
  return _mm512_loadu_ps(p);
}
inline V splat(float v) {
  return _mm512_set1_ps(v);
}
inline V fma(V a, V b, V c) {
  return _mm512_fmadd_ps(a, b, c);
}
inline V relu(V a) {
  return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(a, _mm512_setzero_ps(), _CMP_GT_OQ), a);
}
// The first n lanes (1 to kWidth).
inline M lanes(int n) {
  return static_cast<M>((1u << n) - 1u);
}
inline V add(V a, V b) {
  return _mm512_add_ps(a, b);
}
// The eight values from p, each twice.
inline V doubled(const float* p) {
  return _mm512_maskz_permutexvar_ps(
      0xffff, _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7),
      _mm512_maskz_loadu_ps(0x00ff, p));
}
inline void store(float* p, V v) {
  _mm512_storeu_ps(p, v);
}
inline void store_lanes(float* p, M m, V v) {
  _mm512_mask_storeu_ps(p, m, v);
}
#include "ocr/convnet_kernel.hpp"
}  // namespace wide
}  // namespace

void wide_rows(const Conv& a, int y0, int y1) {
  wide::conv_rows(a, y0, y1);
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace vx_ocr::convnet
