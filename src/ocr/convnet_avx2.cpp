// The convolution kernel (convnet_kernel.hpp) with AVX2 and FMA: 8 lanes, and a kernel of its
// own for 3 × 3 convolutions over neighbouring columns.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/pool.hpp"
#include "ocr/convnet_rows.hpp"
#include "ocr/convnet_winograd.hpp"

namespace vx_ocr::convnet {
namespace {

// GCC and clang each take their own pragma for a region of functions of one instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace narrow {
using V = __m256;
using M = __m256i;
constexpr int kWidth = 8;
// Eight accumulators (four channels by two vectors), the two input vectors and a weight leave
// room among AVX2's sixteen registers, so that the compiler keeps each input vector in a register
// for its four multiply-adds; with three vectors the sixteen are full and it reloads most inputs
// from memory, which makes a pass slower.
constexpr int kChannels = 4;
constexpr int kVectors = 2;
// Fetching the next pass's inputs ahead saves a few percent of a network pass with AVX2.
constexpr bool kFetchAhead = true;
// Passes over 16 input channels at a time keep their weights and inputs in the first-level cache.
constexpr int kInputs = 16;
inline V load(const float* p) {
  return _mm256_loadu_ps(p);
}
inline V splat(float v) {
  return _mm256_set1_ps(v);
}
inline V fma(V a, V b, V c) {
  return _mm256_fmadd_ps(a, b, c);
}
inline V relu(V a) {
  return _mm256_and_ps(a, _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ));
}
// The first n lanes (1 to kWidth).
inline M lanes(int n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
inline V add(V a, V b) {
  return _mm256_add_ps(a, b);
}
// The four values from p, each twice.
inline V doubled(const float* p) {
  return _mm256_permutevar8x32_ps(_mm256_zextps128_ps256(_mm_loadu_ps(p)),
                                  _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
}
inline void store(float* p, V v) {
  _mm256_storeu_ps(p, v);
}
inline void store_lanes(float* p, M m, V v) {
  _mm256_maskstore_ps(p, m, v);
}
#include "ocr/convnet_kernel.hpp"

// Winograd tiles: four output channels by three vectors of tiles.
constexpr int kTileChannels = 4;
constexpr int kTileVectors = 3;
inline V sub(V a, V b) {
  return _mm256_sub_ps(a, b);
}
inline V mul(V a, V b) {
  return _mm256_mul_ps(a, b);
}
inline V load_lanes(const float* p, M m) {
  return _mm256_maskload_ps(p, m);
}
// The even (Odd 0) or the odd (Odd 1) runs of D of the 16 values of a and b.
template <int D, int Odd>
inline V runs(V a, V b) {
  if constexpr (D == 1) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(a, b, Odd == 0 ? 0x88 : 0xdd)), 0xd8));
  } else if constexpr (D == 2) {
    const __m256d x = _mm256_castps_pd(a), y = _mm256_castps_pd(b);
    return _mm256_castpd_ps(_mm256_permute4x64_pd(
        Odd == 0 ? _mm256_unpacklo_pd(x, y) : _mm256_unpackhi_pd(x, y), 0xd8));
  } else {
    return _mm256_permute2f128_ps(a, b, Odd == 0 ? 0x20 : 0x31);
  }
}
// a's and b's runs of D in turn: the first eight values in a, the others in b.
template <int D>
inline void interleave(V& a, V& b) {
  if constexpr (D == 1) {
    const V lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);
    a = _mm256_permute2f128_ps(lo, hi, 0x20);
    b = _mm256_permute2f128_ps(lo, hi, 0x31);
  } else if constexpr (D == 2) {
    const __m256d x = _mm256_permute4x64_pd(_mm256_castps_pd(a), 0xd8),
                  y = _mm256_permute4x64_pd(_mm256_castps_pd(b), 0xd8);
    a = _mm256_castpd_ps(_mm256_unpacklo_pd(x, y));
    b = _mm256_castpd_ps(_mm256_unpackhi_pd(x, y));
  } else {
    const V lo = _mm256_permute2f128_ps(a, b, 0x20);
    b = _mm256_permute2f128_ps(a, b, 0x31);
    a = lo;
  }
}
#include "ocr/convnet_winograd_kernel.hpp"

// A 3 × 3 convolution over neighbouring columns with the eight output channels of a block in the
// lanes of one register and up to twelve columns in flight, one register each: each input is
// broadcast once for the three kernel columns that read it, each tap's eight weights are one
// load, and the twelve independent sums keep both multiply-add units busy. Every
// output gets the same multiply-adds in the same order as from conv_block, so the same values.

// r[0..7] (column j's eight channels in r[j]) turned into channel o's eight columns in r[o].
inline void transpose8(V r[8]) {
  V t[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
  }
  V u[8];
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
    u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xee);
    u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
    u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xee);
  }
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
  }
}

// r[0..3] (four columns' eight channels) turned into channel o's four columns at column `at`
// of t[o].
inline void transpose4(const V r[4], float (*t)[16], int at) {
  const V t0 = _mm256_unpacklo_ps(r[0], r[1]);
  const V t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const V t2 = _mm256_unpacklo_ps(r[2], r[3]);
  const V t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const V u[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xee),
                  _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xee)};
  for (int o = 0; o < 4; ++o) {
    _mm_storeu_ps(t[o] + at, _mm256_castps256_ps128(u[o]));
    _mm_storeu_ps(t[o + 4] + at, _mm256_extractf128_ps(u[o], 1));
  }
}

// The first n of the four values from p (1 to 4), the others zero.
inline __m128 first_of_four(const float* p, int n) {
  return _mm_maskload_ps(p, _mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_setr_epi32(0, 1, 2, 3)));
}

// NC columns (4, 8 or 12) from column x of output row y of `block`, of which the first n are
// stored, over input channels c0 to c1: the bias (or, after c0 > 0, the sums kept in `sums`, eight
// floats a column), the multiply-adds, then the sums kept unless c1 is the last; once it is, the
// columns turned into channel rows, relu and the joined tensor's value as conv_block adds them.
// Reads the inputs of all NC columns.
template <int NC>
inline void lane_columns(const Conv& a, int block, int y, int x, int n, int count, int c0, int c1,
                         float* sums) {
  const Net::Step& s = *a.step;
  V acc[NC];
  if (c0 == 0) {
    const V bias = load(&s.bias[static_cast<std::size_t>(block) * kBlock]);
#pragma GCC unroll 12
    for (int j = 0; j < NC; ++j) acc[j] = bias;
  } else {
#pragma GCC unroll 12
    for (int j = 0; j < NC; ++j) acc[j] = load(sums + (x + j) * kBlock);
  }
  const float* w = &s.weights[(static_cast<std::size_t>(block) * s.in_channels + c0) * 9 * kBlock];
  const float* in = a.in + static_cast<std::size_t>(c0) * a.in_plane +
                    static_cast<std::size_t>(y * s.sh) * a.in_row + x;
  const std::size_t down = static_cast<std::size_t>(s.dh) * a.in_row;
  for (int c = c0; c < c1; ++c, in += a.in_plane) {
    const float* row = in;
#pragma GCC unroll 3
    for (int ky = 0; ky < 3; ++ky, row += down, w += 3 * kBlock) {
      const V w0 = load(w), w1 = load(w + kBlock), w2 = load(w + 2 * kBlock);
      // Input column i serves kernel column 0 of output i, 1 of i - 1 and 2 of i - 2, so each
      // output still adds its kernel columns in order.
#pragma GCC unroll 14
      for (int i = 0; i < NC + 2; ++i) {
        const V v = _mm256_broadcast_ss(row + i);
        if (i < NC) acc[i] = fma(v, w0, acc[i]);
        if (i >= 1 && i - 1 < NC) acc[i - 1] = fma(v, w1, acc[i - 1]);
        if (i >= 2) acc[i - 2] = fma(v, w2, acc[i - 2]);
      }
    }
  }
  if (c1 < s.in_channels) {
#pragma GCC unroll 12
    for (int j = 0; j < NC; ++j) store(sums + (x + j) * kBlock, acc[j]);
    return;
  }
  // The sums copied out, so that acc never has its address taken and stays in registers.
  V r[NC];
#pragma GCC unroll 12
  for (int j = 0; j < NC; ++j) r[j] = acc[j];
  alignas(32) float t[kBlock][16];
  if constexpr (NC >= 8) {
    transpose8(r);
    for (int o = 0; o < kBlock; ++o) _mm256_store_ps(t[o], r[o]);
  }
  if constexpr (NC % 8 == 4) transpose4(r + NC - 4, t, NC - 4);
  for (int o = 0; o < count; ++o) {
    float* out = a.out + static_cast<std::size_t>(block * kBlock + o) * a.out_plane +
                 static_cast<std::size_t>(y) * a.out_row + x;
    const float* join = a.join == nullptr
                            ? nullptr
                            : a.join + static_cast<std::size_t>(block * kBlock + o) * a.join_plane +
                                  static_cast<std::size_t>(y / a.jfh) * a.join_row;
    for (int v = 0; v * kWidth < n; ++v) {
      const int m = std::min(kWidth, n - v * kWidth);
      const int at = x + v * kWidth;
      // Four-column pieces are read as half a vector; nothing past the stored columns is read.
      V r =
          m > 4 ? load(t[o] + v * kWidth) : _mm256_zextps128_ps256(_mm_load_ps(t[o] + v * kWidth));
      if (s.relu) r = relu(r);
      if (join != nullptr) {
        V j;
        if (a.jfw == 1) {
          j = m == kWidth ? load(join + at) : _mm256_maskload_ps(join + at, lanes(m));
        } else {
          j = _mm256_permutevar8x32_ps(
              _mm256_zextps128_ps256(first_of_four(join + at / 2, (m + 1) / 2)),
              _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
        }
        r = add(j, r);
      }
      if (m == kWidth) {
        store(out + v * kWidth, r);
      } else {
        store_lanes(out + v * kWidth, lanes(m), r);
      }
    }
  }
}

// The output rows y0 to y1 of a 3 × 3 convolution, kInputs input channels at a time (their
// weights and inputs stay in the first-level cache), each time twelve columns at a time, the last
// columns in a pass of the fours that hold them.
inline void lane_rows(const Conv& a, int y0, int y1) {
  const int in_channels = a.step->in_channels;
  for_block_rows(a, y0, y1, [&](int block, int y, int count) {
    thread_local std::vector<float> sums;
    if (in_channels > kInputs) sums.resize(static_cast<std::size_t>(a.ow + 12) * kBlock);
    for (int c0 = 0; c0 < in_channels; c0 += kInputs) {
      const int c1 = std::min(in_channels, c0 + kInputs);
      int x = 0;
      for (; x + 12 <= a.ow; x += 12)
        lane_columns<12>(a, block, y, x, 12, count, c0, c1, sums.data());
      const int left = a.ow - x;
      if (left > 8) {
        lane_columns<12>(a, block, y, x, left, count, c0, c1, sums.data());
      } else if (left > 4) {
        lane_columns<8>(a, block, y, x, left, count, c0, c1, sums.data());
      } else if (left > 0) {
        lane_columns<4>(a, block, y, x, left, count, c0, c1, sums.data());
      }
    }
  });
}
}  // namespace narrow
}  // namespace

void narrow_rows(const Conv& a, int y0, int y1) {
  if (!a.step->winograd.empty()) {
    narrow::tile_rows(a, y0, y1);
  } else if (a.step->kh == 3 && a.step->kw == 3 && a.taps[1] == 1 && a.taps[2] == 2) {
    narrow::lane_rows(a, y0, y1);
  } else {
    narrow::conv_rows(a, y0, y1);
  }
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace vx_ocr::convnet
