/*
 * Resamples an image through a 3×3 projective map: for each output pixel centre it computes the
 * matching input position and mixes the four nearest input pixels by distance. perspective passes
 * a pixmap's buffer and size to perspective_rows, which picks one row kernel and runs it over the
 * rows in parallel. For each row, row_terms precomputes what depends on Y alone, and the kernel
 * adds the X part, divides, tests the position and blends. The plain, AVX2 and AVX-512 kernels
 * carry out the same steps in 4, 8 or 16 lanes, so a change to the arithmetic of one belongs in
 * all three. Rows share nothing but the read-only input and map.
 */
#include "core/render/warp.hpp"

#include <immintrin.h>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/pool.hpp"

namespace vx_core::render::warp {

namespace {

// What every kernel reads: the input's pixels and the map's terms of one output row.
struct Row {
  // Borrowed from the input pixmap, as `m` is from the caller, so both must outlive the row call.
  const std::uint8_t* pixels;
  std::int32_t iw, ih;  // the input's sides; its pixels are iw × 4 bytes a row
  // The sides again as floats, for the bounds test on u and v.
  float fw, fh;
  const std::array<float, 9>* m;
  float bu, bv, bd;  // h1 Y + h2, h4 Y + h5, h7 Y + h8 at the row's centre Y
};

// Samples at the pixel centre, hence the half. With the identity map and y = 3, bv is 3.5 and bd
// is 1; the pixel at x = 2 then gets u = 2.5 and v = 3.5, which the kernels turn into input pixel
// (2, 3) with weight 1, an exact copy.
Row row_terms(const Pixmap& input, const std::array<float, 9>& m, std::uint32_t y) {
  const float cy = static_cast<float>(y) + 0.5f;
  return {input.data().data(),
          static_cast<std::int32_t>(input.width()),
          static_cast<std::int32_t>(input.height()),
          static_cast<float>(input.width()),
          static_cast<float>(input.height()),
          &m,
          m[1] * cy + m[2],
          m[4] * cy + m[5],
          m[7] * cy + m[8]};
}

// Compiler vector extensions rather than intrinsics, so row_plain needs no target attribute and
// serves as the fallback on any CPU.
typedef float Floats4 __attribute__((vector_size(16)));
typedef std::int32_t Ints4 __attribute__((vector_size(16)));
typedef std::uint8_t Bytes4 __attribute__((vector_size(4)));

// The four bytes of one pixel as floats. They are mixed alike, so the channel order does not
// matter here.
Floats4 channels(const std::uint8_t* p) {
  Bytes4 b;
  std::memcpy(&b, p, sizeof b);
  return __builtin_convertvector(b, Floats4);
}

// Each channel: at or below 0 (or NaN) gives 0, from 254.5 up 255, between them v + 0.5
// truncated.
void store_rounded(std::uint8_t* d, Floats4 v) {
  const Floats4 zero = {0, 0, 0, 0};
  // A comparison with NaN is false, so NaN takes the zero branch.
  const Floats4 positive = v > zero ? v : zero;
  const Ints4 whole = __builtin_convertvector(positive + 0.5f, Ints4);
  const Ints4 top = {255, 255, 255, 255};
  // The limit has to come before the narrowing, which keeps just the low byte: 256 would become 0.
  const Bytes4 bytes = __builtin_convertvector(whole < top ? whole : top, Bytes4);
  std::memcpy(d, &bytes, sizeof bytes);
}

// Four pixels at a time up to their weights, then each pixel's four channels at once.
void row_plain(const Row& r, std::uint8_t* out, std::uint32_t ow) {
  const std::array<float, 9>& m = *r.m;
  // The bounds reach one pixel past each side, so positions whose neighbours lie partly outside
  // still blend and the edge fades out. At u = 0 the left neighbour is column -1 and the right one
  // column 0, each with weight 0.5, giving half-transparent colour. At u = -1 both columns are
  // already outside, so nothing visible is cut off.
  const Floats4 lo = {-1.0f, -1.0f, -1.0f, -1.0f};
  const Floats4 hi_u = Floats4{1.0f, 1.0f, 1.0f, 1.0f} + r.fw;
  const Floats4 hi_v = Floats4{1.0f, 1.0f, 1.0f, 1.0f} + r.fh;
  const std::size_t stride = std::size_t(r.iw) * 4;
  for (std::uint32_t x4 = 0; x4 < ow; x4 += 4) {
    const auto x = static_cast<std::int32_t>(x4);
    const Floats4 cx = __builtin_convertvector((Ints4{x, x + 1, x + 2, x + 3}), Floats4) + 0.5f;
    // A zero denominator gives an infinity or NaN, and both fail the bounds test below, so such a
    // pixel comes out transparent without a check of its own.
    const Floats4 den = m[6] * cx + r.bd;
    const Floats4 u = (m[0] * cx + r.bu) / den;
    const Floats4 v = (m[3] * cx + r.bv) / den;
    const Ints4 inside = (u >= lo) & (v >= lo) & (u <= hi_u) & (v <= hi_v);
    // Outside lanes are skipped below; zeroing them keeps the conversions in range.
    const Floats4 su = (inside ? u : Floats4{}) - 0.5f;
    const Floats4 sv = (inside ? v : Floats4{}) - 0.5f;
    // Both are at least -1.5 in the lanes that count, so truncating them shifted by 2 floors
    // them.
    const Ints4 x0 = __builtin_convertvector(su + 2.0f, Ints4) - 2;
    const Ints4 y0 = __builtin_convertvector(sv + 2.0f, Ints4) - 2;
    // The fractions are the distances past the left and upper neighbour. For u = 10.75 and v =
    // 5.5, su is 10.25 and sv is 5, so x0 = 10, fx = 0.25 and fy = 0. The weights are then 0.75,
    // 0.25, 0 and 0: channel values 100 and 200 mix to 125.
    const Floats4 fx = su - __builtin_convertvector(x0, Floats4);
    const Floats4 fy = sv - __builtin_convertvector(y0, Floats4);
    const Floats4 w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy);
    const Floats4 w01 = (1 - fx) * fy, w11 = fx * fy;
    // The last step may be partial: with ow = 10 the third step starts at 8 and writes 2 pixels.
    // Writing all four would run past the row.
    const std::uint32_t lanes = std::min<std::uint32_t>(4, ow - x4);
    for (std::uint32_t i = 0; i < lanes; ++i) {
      std::uint8_t* d = out + (std::size_t{x4} + i) * 4;
      if (!inside[i]) {
        // Written explicitly, since nothing clears the output beforehand.
        std::memset(d, 0, 4);
        continue;
      }
      const std::int32_t px0 = x0[i], py0 = y0[i];
      // A neighbour outside the input contributes nothing: it reads as transparent black.
      const auto at = [&](std::int32_t px, std::int32_t py) {
        if (px < 0 || py < 0 || px >= r.iw || py >= r.ih) return Floats4{0, 0, 0, 0};
        return channels(r.pixels + static_cast<std::size_t>(py) * stride +
                        static_cast<std::size_t>(px) * 4);
      };
      Floats4 sum;
      // With all four neighbours inside, which is the usual case away from the edges, they can be
      // read without a test for each.
      if (px0 >= 0 && py0 >= 0 && px0 + 1 < r.iw && py0 + 1 < r.ih) {
        const std::uint8_t* p0 =
            r.pixels + static_cast<std::size_t>(py0) * stride + static_cast<std::size_t>(px0) * 4;
        const std::uint8_t* p1 = p0 + stride;
        sum = w00[i] * channels(p0) + w10[i] * channels(p0 + 4) + w01[i] * channels(p1) +
              w11[i] * channels(p1 + 4);
      } else {
        sum = w00[i] * at(px0, py0) + w10[i] * at(px0 + 1, py0) + w01[i] * at(px0, py0 + 1) +
              w11[i] * at(px0 + 1, py0 + 1);
      }
      store_rounded(d, sum);
    }
  }
}

// Which lanes of p lie in 0 ... side - 1.
__attribute__((target("avx2"))) __m256i within(__m256i p, __m256i side) {
  return _mm256_and_si256(_mm256_cmpgt_epi32(p, _mm256_set1_epi32(-1)),
                          _mm256_cmpgt_epi32(side, p));
}

// Channel C (byte C of each pixel) of eight pixels as floats.
template <int C>
__attribute__((target("avx2"))) __m256 channel(__m256i p) {
  return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8 * C), _mm256_set1_epi32(255)));
}

// Channel C of the four neighbours mixed, rounded into 0 ... 255 and moved to byte C.
template <int C>
__attribute__((target("avx2"))) __m256i mixed(const __m256 (&w)[4], const __m256i (&p)[4]) {
  // The products are added in the same order as in row_plain. Float addition is not associative,
  // so another order could round differently.
  const __m256 sum =
      _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w[0], channel<C>(p[0])),
                                                _mm256_mul_ps(w[1], channel<C>(p[1]))),
                                  _mm256_mul_ps(w[2], channel<C>(p[2]))),
                    _mm256_mul_ps(w[3], channel<C>(p[3])));
  // max gives its second operand for NaN and for ±0, so this is `sum > 0 ? sum : 0`.
  const __m256i whole = _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(0.5f)));
  // Limited to 255 before the shift, so no bits spill into the next channel and the caller can
  // join the four channels with a plain OR.
  return _mm256_slli_epi32(_mm256_min_epi32(whole, _mm256_set1_epi32(255)), 8 * C);
}

// Eight pixels a step, one channel of all eight at a time; the neighbours are gathered as
// whole pixels, those outside the input (or of outside pixels) left 0.
__attribute__((target("avx2"))) void row_avx2(const Row& r, std::uint8_t* out, std::uint32_t ow) {
  const std::array<float, 9>& m = *r.m;
  const __m256 m0 = _mm256_set1_ps(m[0]), m3 = _mm256_set1_ps(m[3]), m6 = _mm256_set1_ps(m[6]);
  const __m256 bu = _mm256_set1_ps(r.bu), bv = _mm256_set1_ps(r.bv), bd = _mm256_set1_ps(r.bd);
  const __m256 lo = _mm256_set1_ps(-1.0f);
  const __m256 hi_u = _mm256_set1_ps(1.0f + r.fw), hi_v = _mm256_set1_ps(1.0f + r.fh);
  const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256i two_i = _mm256_set1_epi32(2), one_i = _mm256_set1_epi32(1);
  const __m256i iw = _mm256_set1_epi32(r.iw), ih = _mm256_set1_epi32(r.ih);
  const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // The gathers take int pointers and 32-bit indices that count whole pixels.
  const auto* base = reinterpret_cast<const int*>(r.pixels);
  for (std::uint32_t x8 = 0; x8 < ow; x8 += 8) {
    const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(x8)), steps);
    const __m256 cx = _mm256_add_ps(_mm256_cvtepi32_ps(xs), half);
    const __m256 den = _mm256_add_ps(_mm256_mul_ps(m6, cx), bd);
    const __m256 u = _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(m0, cx), bu), den);
    const __m256 v = _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(m3, cx), bv), den);
    // Ordered comparisons are false for NaN, so a 0 / 0 position counts as outside.
    const __m256 inside = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(u, lo, _CMP_GE_OQ), _mm256_cmp_ps(v, lo, _CMP_GE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(u, hi_u, _CMP_LE_OQ), _mm256_cmp_ps(v, hi_v, _CMP_LE_OQ)));
    const std::uint32_t lanes = std::min<std::uint32_t>(8, ow - x8);
    auto* d = reinterpret_cast<__m256i*>(out + std::size_t{x8} * 4);
    // Sets the lanes whose step number is below `lanes`: for 3 remaining pixels, lanes 0, 1 and 2.
    // The masked store leaves the bytes after the row alone, which may belong to a row another
    // thread is writing.
    const __m256i store_mask =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(lanes)), steps);
    // When no lane hits the input, the gathers and the blend are skipped, but the zeros still have
    // to be stored.
    if (_mm256_movemask_ps(inside) == 0) {
      _mm256_maskstore_epi32(reinterpret_cast<int*>(d), store_mask, _mm256_setzero_si256());
      continue;
    }
    // Outside lanes are masked off the gathers and the store, whatever they hold.
    const __m256 su = _mm256_sub_ps(u, half);
    const __m256 sv = _mm256_sub_ps(v, half);
    // Adding 2 before truncating floors here too. Outside lanes need no zeroing first, unlike in
    // row_plain: this instruction has a defined result for NaN and values out of range.
    const __m256i x0 = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(su, two)), two_i);
    const __m256i y0 = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(sv, two)), two_i);
    const __m256 fx = _mm256_sub_ps(su, _mm256_cvtepi32_ps(x0));
    const __m256 fy = _mm256_sub_ps(sv, _mm256_cvtepi32_ps(y0));
    const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
    const __m256 w00 = _mm256_mul_ps(gx, gy), w10 = _mm256_mul_ps(fx, gy);
    const __m256 w01 = _mm256_mul_ps(gx, fy), w11 = _mm256_mul_ps(fx, fy);
    // Which neighbour columns and rows lie inside the input.
    const __m256i x1 = _mm256_add_epi32(x0, one_i), y1 = _mm256_add_epi32(y0, one_i);
    const __m256i in = _mm256_castps_si256(inside);
    // The column masks carry `inside`. Each gather combines one column mask with one row mask, so
    // the row masks need not repeat it.
    const __m256i cx0 = _mm256_and_si256(in, within(x0, iw));
    const __m256i cx1 = _mm256_and_si256(in, within(x1, iw));
    const __m256i ry0 = within(y0, ih), ry1 = within(y1, ih);
    // The index of the upper left neighbour, in pixels; adding `iw` moves one row down, which
    // relies on input rows being packed without padding. The result must fit a signed 32-bit
    // integer. In lanes that are masked off it may be meaningless, as those are never read.
    const __m256i i00 = _mm256_add_epi32(_mm256_mullo_epi32(y0, iw), x0);
    const __m256i i01 = _mm256_add_epi32(i00, iw);
    const __m256i z = _mm256_setzero_si256();
    // Same order as the weights in `w`: upper left, upper right, lower left, lower right.
    // Masked-off lanes take their value from `z`, so a missing neighbour reads as transparent
    // black.
    const __m256i p[4] = {_mm256_mask_i32gather_epi32(z, base, i00, _mm256_and_si256(cx0, ry0), 4),
                          _mm256_mask_i32gather_epi32(z, base, _mm256_add_epi32(i00, one_i),
                                                      _mm256_and_si256(cx1, ry0), 4),
                          _mm256_mask_i32gather_epi32(z, base, i01, _mm256_and_si256(cx0, ry1), 4),
                          _mm256_mask_i32gather_epi32(z, base, _mm256_add_epi32(i01, one_i),
                                                      _mm256_and_si256(cx1, ry1), 4)};
    const __m256 w[4] = {w00, w10, w01, w11};
    __m256i result = _mm256_or_si256(_mm256_or_si256(mixed<0>(w, p), mixed<1>(w, p)),
                                     _mm256_or_si256(mixed<2>(w, p), mixed<3>(w, p)));
    result = _mm256_and_si256(result, in);
    // A full step can use the ordinary store, in its unaligned form because nothing here
    // guarantees the alignment of a row.
    if (lanes == 8) {
      _mm256_storeu_si256(d, result);
    } else {
      _mm256_maskstore_epi32(reinterpret_cast<int*>(d), store_mask, result);
    }
  }
}

// Every lane. The AVX-512 operations are written in their zero-masked forms with it: the
// unmasked ones of GCC 12's headers pass an undefined vector that -Wmaybe-uninitialized flags.
constexpr __mmask16 kAll = 0xFFFF;

// The sixteen-lane overload of the AVX2 helper; the vector type of the argument selects between
// them.
template <int C>
__attribute__((target("avx512f"))) __m512 channel(__m512i p) {
  return _mm512_maskz_cvtepi32_ps(
      kAll, _mm512_and_si512(_mm512_maskz_srli_epi32(kAll, p, 8 * C), _mm512_set1_epi32(255)));
}

// Follows the AVX2 overload step by step, with the same order of additions. The maximum again has
// zero as its second operand, so NaN becomes 0.
template <int C>
__attribute__((target("avx512f"))) __m512i mixed(const __m512 (&w)[4], const __m512i (&p)[4]) {
  const __m512 sum =
      _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(w[0], channel<C>(p[0])),
                                                _mm512_mul_ps(w[1], channel<C>(p[1]))),
                                  _mm512_mul_ps(w[2], channel<C>(p[2]))),
                    _mm512_mul_ps(w[3], channel<C>(p[3])));
  const __m512i whole = _mm512_maskz_cvttps_epi32(
      kAll,
      _mm512_add_ps(_mm512_maskz_max_ps(kAll, sum, _mm512_setzero_ps()), _mm512_set1_ps(0.5f)));
  return _mm512_maskz_slli_epi32(kAll, _mm512_maskz_min_epi32(kAll, whole, _mm512_set1_epi32(255)),
                                 8 * C);
}

// As row_avx2 with sixteen pixels a step.
__attribute__((target("avx512f"))) void row_avx512(const Row& r, std::uint8_t* out,
                                                   std::uint32_t ow) {
  const std::array<float, 9>& m = *r.m;
  const __m512 m0 = _mm512_set1_ps(m[0]), m3 = _mm512_set1_ps(m[3]), m6 = _mm512_set1_ps(m[6]);
  const __m512 bu = _mm512_set1_ps(r.bu), bv = _mm512_set1_ps(r.bv), bd = _mm512_set1_ps(r.bd);
  const __m512 lo = _mm512_set1_ps(-1.0f);
  const __m512 hi_u = _mm512_set1_ps(1.0f + r.fw), hi_v = _mm512_set1_ps(1.0f + r.fh);
  const __m512 half = _mm512_set1_ps(0.5f), one = _mm512_set1_ps(1.0f);
  const __m512 two = _mm512_set1_ps(2.0f);
  const __m512i two_i = _mm512_set1_epi32(2), one_i = _mm512_set1_epi32(1);
  const __m512i iw = _mm512_set1_epi32(r.iw), ih = _mm512_set1_epi32(r.ih);
  const __m512i steps = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (std::uint32_t x16 = 0; x16 < ow; x16 += 16) {
    const __m512i xs = _mm512_add_epi32(_mm512_set1_epi32(static_cast<std::int32_t>(x16)), steps);
    const __m512 cx = _mm512_add_ps(_mm512_maskz_cvtepi32_ps(kAll, xs), half);
    const __m512 den = _mm512_add_ps(_mm512_mul_ps(m6, cx), bd);
    const __m512 u = _mm512_div_ps(_mm512_add_ps(_mm512_mul_ps(m0, cx), bu), den);
    const __m512 v = _mm512_div_ps(_mm512_add_ps(_mm512_mul_ps(m3, cx), bv), den);
    const __mmask16 inside =
        _mm512_cmp_ps_mask(u, lo, _CMP_GE_OQ) & _mm512_cmp_ps_mask(v, lo, _CMP_GE_OQ) &
        _mm512_cmp_ps_mask(u, hi_u, _CMP_LE_OQ) & _mm512_cmp_ps_mask(v, hi_v, _CMP_LE_OQ);
    const std::uint32_t lanes = std::min<std::uint32_t>(16, ow - x16);
    // One bit per remaining pixel: 5 pixels give 31, a full step gives 0xFFFF. The shift is done
    // in 32 bits, so a count of 16 still fits.
    const auto store_mask = static_cast<__mmask16>((std::uint32_t{1} << lanes) - 1);
    std::uint8_t* d = out + std::size_t{x16} * 4;
    if (inside == 0) {
      _mm512_mask_storeu_epi32(d, store_mask, _mm512_setzero_si512());
      continue;
    }
    const __m512 su = _mm512_sub_ps(u, half);
    const __m512 sv = _mm512_sub_ps(v, half);
    const __m512i x0 =
        _mm512_sub_epi32(_mm512_maskz_cvttps_epi32(kAll, _mm512_add_ps(su, two)), two_i);
    const __m512i y0 =
        _mm512_sub_epi32(_mm512_maskz_cvttps_epi32(kAll, _mm512_add_ps(sv, two)), two_i);
    const __m512 fx = _mm512_sub_ps(su, _mm512_maskz_cvtepi32_ps(kAll, x0));
    const __m512 fy = _mm512_sub_ps(sv, _mm512_maskz_cvtepi32_ps(kAll, y0));
    const __m512 gx = _mm512_sub_ps(one, fx), gy = _mm512_sub_ps(one, fy);
    const __m512 w00 = _mm512_mul_ps(gx, gy), w10 = _mm512_mul_ps(fx, gy);
    const __m512 w01 = _mm512_mul_ps(gx, fy), w11 = _mm512_mul_ps(fx, fy);
    const __m512i x1 = _mm512_add_epi32(x0, one_i), y1 = _mm512_add_epi32(y0, one_i);
    // Unsigned comparisons: a negative position is far above any side.
    const __mmask16 cx0 = inside & _mm512_cmplt_epu32_mask(x0, iw);
    const __mmask16 cx1 = inside & _mm512_cmplt_epu32_mask(x1, iw);
    // These leave out `inside`, since the column masks above already include it.
    const __mmask16 ry0 = _mm512_cmplt_epu32_mask(y0, ih), ry1 = _mm512_cmplt_epu32_mask(y1, ih);
    const __m512i i00 = _mm512_add_epi32(_mm512_mullo_epi32(y0, iw), x0);
    const __m512i i01 = _mm512_add_epi32(i00, iw);
    const __m512i z = _mm512_setzero_si512();
    const __m512i p[4] = {
        _mm512_mask_i32gather_epi32(z, cx0 & ry0, i00, r.pixels, 4),
        _mm512_mask_i32gather_epi32(z, cx1 & ry0, _mm512_add_epi32(i00, one_i), r.pixels, 4),
        _mm512_mask_i32gather_epi32(z, cx0 & ry1, i01, r.pixels, 4),
        _mm512_mask_i32gather_epi32(z, cx1 & ry1, _mm512_add_epi32(i01, one_i), r.pixels, 4)};
    const __m512 w[4] = {w00, w10, w01, w11};
    const __m512i result = _mm512_or_si512(_mm512_or_si512(mixed<0>(w, p), mixed<1>(w, p)),
                                           _mm512_or_si512(mixed<2>(w, p), mixed<3>(w, p)));
    // One masked store serves full and partial steps. The two masks differ in effect: lanes
    // missing from `inside` are written as zero, lanes missing from `store_mask` are not written
    // at all.
    _mm512_mask_storeu_epi32(d, store_mask, _mm512_maskz_mov_epi32(inside, result));
  }
}

}  // namespace

// Ordered from the narrowest kernel to the widest; fastest_kernel takes the last entry, so a new
// kernel has to be inserted by speed. The plain one is present on every CPU, so the list is never
// empty.
std::vector<Kernel> available_kernels() {
  std::vector<Kernel> kernels = {Kernel::plain};
  if (__builtin_cpu_supports("avx2")) kernels.push_back(Kernel::avx2);
  if (__builtin_cpu_supports("avx512f")) kernels.push_back(Kernel::avx512);
  return kernels;
}

Kernel fastest_kernel() {
  // Detected on the first call and kept; initialising a local static is thread-safe.
  static const Kernel fastest = available_kernels().back();
  return fastest;
}

// `kernel` must be one that available_kernels lists, as a CPU without those instructions would
// fault on them. `out` needs `height` rows, `stride` bytes apart, with at least `width` × 4 bytes
// in each, and must not overlap the input, which other rows are still reading. Every pixel in that
// area is overwritten.
void perspective_rows(const Pixmap& input, const std::array<float, 9>& m, std::uint8_t* out,
                      std::size_t stride, std::uint32_t width, std::uint32_t height,
                      Kernel kernel) {
  // Also keeps the division for the grain below from dividing by zero.
  if (width == 0) return;
  const auto row = kernel == Kernel::avx512 ? row_avx512
                   : kernel == Kernel::avx2 ? row_avx2
                                            : row_plain;
  // Sizes the grain in rows to hold about 16384 pixels: a width of 1920 gives 8 rows. Above 16384
  // the division yields 0, so the minimum of one row applies.
  const std::size_t grain = std::max<std::size_t>(1, 16384 / width);
  vx::pool::parallel_for(0, height, grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t y = lo; y < hi; ++y) {
      // The terms are computed afresh from y rather than stepped from the row before, so the
      // result does not depend on how the rows are split, and no rounding error builds up down the
      // image.
      row(row_terms(input, m, static_cast<std::uint32_t>(y)), out + y * stride, width);
    }
  });
}

// The size of `out` decides how much is computed; the map takes its pixel centres to input
// positions, not the other way round.
void perspective(const Pixmap& input, const std::array<float, 9>& m, Pixmap& out, Kernel kernel) {
  perspective_rows(input, m, out.data().data(), out.stride(), out.width(), out.height(), kernel);
}

}  // namespace vx_core::render::warp
