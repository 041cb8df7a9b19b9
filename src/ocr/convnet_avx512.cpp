// The convolution kernel (convnet_kernel.hpp) with AVX-512: 16 lanes.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/pool.hpp"
#include "ocr/convnet_rows.hpp"
#include "ocr/convnet_winograd.hpp"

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

// Winograd tiles: a block's eight output channels by two vectors of tiles.
constexpr int kTileChannels = kBlock;
constexpr int kTileVectors = 2;
inline V sub(V a, V b) {
  return _mm512_sub_ps(a, b);
}
inline V mul(V a, V b) {
  return _mm512_mul_ps(a, b);
}
inline V load_lanes(const float* p, M m) {
  return _mm512_maskz_loadu_ps(m, p);
}
// The even (Odd 0) or the odd (Odd 1) runs of D of the 32 values of a and b: lane l takes value
// 2D × (l / D) + l % D + Odd × D.
template <int D, int Odd>
inline V runs(V a, V b) {
  alignas(64) std::int32_t at[16];
  for (int l = 0; l < 16; ++l) at[l] = 2 * D * (l / D) + l % D + Odd * D;
  return _mm512_permutex2var_ps(a, _mm512_load_si512(at), b);
}
// a's and b's runs of D in turn: the first sixteen values in a, the others in b. Value x of
// the 32 is a's lane x / 2D × D + x % 2D when x % 2D < D, else b's lane (16 more among both).
template <int D>
inline void interleave(V& a, V& b) {
  alignas(64) std::int32_t at[32];
  for (int x = 0; x < 32; ++x)
    at[x] = x / (2 * D) * D + x % (2 * D) % D + (x % (2 * D) < D ? 0 : 16);
  const V lo = _mm512_permutex2var_ps(a, _mm512_load_si512(at), b);
  b = _mm512_permutex2var_ps(a, _mm512_load_si512(at + 16), b);
  a = lo;
}
#include "ocr/convnet_winograd_kernel.hpp"
}  // namespace wide
}  // namespace

void wide_rows(const Conv& a, int y0, int y1) {
  if (!a.step->winograd.empty()) {
    wide::tile_rows(a, y0, y1);
  } else {
    wide::conv_rows(a, y0, y1);
  }
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace vx_ocr::convnet
