#include "core/imageops/turn.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/pool.hpp"

namespace vx_core::imageops {
namespace {

// Filter phases per pixel and taps per phase.
constexpr int kPhaseBits = 8;
constexpr int kPhases = 1 << kPhaseBits;
constexpr int kTaps = 4;

// Per phase, the weights of the four taps in 16.16 fixed point.
using Weights = std::array<std::array<std::int32_t, kTaps>, kPhases>;

double catmull_rom(double x) {
  const double ax = std::fabs(x);
  if (ax < 1) return ((1.5 * ax - 2.5) * ax) * ax + 1;
  if (ax < 2) return ((-0.5 * ax + 2.5) * ax - 4) * ax + 2;
  return 0;
}

// The rasteriser's bicubic filter: per phase, the kernel at the centres of the four pixels
// around the phase's middle, normalised with truncation and the rounding error put on the third
// tap.
const Weights& weights() {
  static const Weights table = [] {
    Weights w{};
    for (int i = 0; i < kPhases; ++i) {
      const double frac = (i + 0.5) / kPhases;
      const double x1 = std::ceil(frac - kTaps / 2.0 - 0.5) - frac + 0.5;
      double total = 0;
      for (int j = 0; j < kTaps; ++j) {
        const double v = catmull_rom(x1 + j);
        total += v;
        w[i][j] = static_cast<std::int32_t>(v * 65536.0);
      }
      std::int32_t sum = 0;
      for (int j = 0; j < kTaps; ++j) {
        w[i][j] = static_cast<std::int32_t>(w[i][j] * (1 / total));
        sum += w[i][j];
      }
      w[i][kTaps / 2] += 65536 - sum;
    }
    return w;
  }();
  return table;
}

// A sample position in 16.16 fixed point: the first of its four taps and its phase.
struct Tap {
  std::int64_t first;
  int phase;
};

Tap tap_of(double position) {
  const auto fixed = static_cast<std::int64_t>(std::floor(position * 65536.0 + 0.5));
  constexpr int shift = 16 - kPhaseBits;
  // The middle of the phase the position falls in.
  const std::int64_t middle = ((fixed >> shift) << shift) + ((1 << shift) >> 1);
  const std::int64_t offset = ((std::int64_t{kTaps} << 16) - 65536) >> 1;
  return {(middle - 1 - offset) >> 16, static_cast<int>((middle & 0xffff) >> shift)};
}

// The premultiplied B, G, R, A sample of the 4 × 4 taps from `p`, with the rasteriser's
// arithmetic: each tap's weight is the product of its two weights rounded to 16.16, and each
// channel's sum is rounded and clamped to a byte.
std::uint32_t sample_plain(const std::uint8_t* p, std::size_t stride, const std::int32_t* fx,
                           const std::int32_t* fy) {
  std::int32_t total[4] = {0, 0, 0, 0};
  for (int i = 0; i < kTaps; ++i) {
    for (int j = 0; j < kTaps; ++j) {
      const auto f = static_cast<std::int32_t>((std::int64_t{fx[j]} * fy[i] + 0x8000) >> 16);
      for (int c = 0; c < 4; ++c) total[c] += p[i * stride + j * 4 + c] * f;
    }
  }
  std::uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    out |= static_cast<std::uint32_t>(std::clamp((total[c] + 0x8000) >> 16, 0, 255)) << (8 * c);
  }
  return out;
}

#if defined(__x86_64__)
// The weights as doubles, aligned for vector loads: along x divided by 65536 (exact, a power of
// two), along y whole, so that one product is a tap's weight in 16.16 before its rounding.
struct WideWeights {
  alignas(32) std::array<std::array<double, kTaps>, kPhases> x, y;
};
const WideWeights& wide_weights() {
  static const WideWeights table = [] {
    WideWeights w{};
    for (int i = 0; i < kPhases; ++i) {
      for (int j = 0; j < kTaps; ++j) {
        w.x[i][j] = weights()[i][j] / 65536.0;
        w.y[i][j] = weights()[i][j];
      }
    }
    return w;
  }();
  return table;
}

// A product of two weights over 65536 lies within ±2^16: added with the rounding half, this
// makes every sum positive, so that truncating it gives its floor.
constexpr double kWeightBias = 131072.0;

// Row i's four weights rounded to 16.16 as floor(product / 65536 + 0.5), plus kWeightBias. The
// sum is exact: a product over 65536 has 16 bits after the point and 18 before.
__attribute__((target("avx2"))) inline __m128i row_weights(__m256d wx, const double* fy, int i) {
  return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(wx, _mm256_broadcast_sd(fy + i)),
                                           _mm256_set1_pd(kWeightBias + 0.5)));
}

// The same arithmetic with AVX2, exact: the products of the weights and the half added before
// the floor are exact in doubles. Each tap's weight is split into its low 15 bits and the rest
// (-1, 0 or 1) so that both fit 16-bit lanes; the two rows of a pair sit in the two halves of a
// register, the bytes of two neighbouring taps of one channel side by side, and pmaddwd sums
// their products.
__attribute__((target("avx2"))) inline __m128i sample_avx2(const std::uint8_t* p,
                                                           std::size_t stride, const double* fx,
                                                           const double* fy) {
  const __m256d wx = _mm256_load_pd(fx);
  // Per 128-bit half: taps 0 and 1, or 2 and 3, as 16-bit B, G, R, A pairs.
  const __m256i taps01 = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0,
                                          -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  const __m256i taps23 =
      _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12, -1,
                       9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
  const __m256i low15 = _mm256_set1_epi32(0x7fff);
  const __m256i bias = _mm256_set1_epi32(static_cast<std::int32_t>(kWeightBias));
  __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
  for (int i = 0; i < kTaps; i += 2) {
    const __m256i f =
        _mm256_sub_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(row_weights(wx, fy, i)),
                                                 row_weights(wx, fy, i + 1), 1),
                         bias);
    // Per half, as 32-bit pairs of 16-bit weights: low bits of taps 0 1, of 2 3, rest of 0 1, of
    // 2 3.
    const __m256i w = _mm256_packs_epi32(_mm256_and_si256(f, low15), _mm256_srai_epi32(f, 15));
    const std::uint8_t* row = p + i * stride;
    const __m256i px = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + stride)), 1);
    const __m256i p01 = _mm256_shuffle_epi8(px, taps01);
    const __m256i p23 = _mm256_shuffle_epi8(px, taps23);
    low = _mm256_add_epi32(low, _mm256_madd_epi16(p01, _mm256_shuffle_epi32(w, 0x00)));
    low = _mm256_add_epi32(low, _mm256_madd_epi16(p23, _mm256_shuffle_epi32(w, 0x55)));
    high = _mm256_add_epi32(high, _mm256_madd_epi16(p01, _mm256_shuffle_epi32(w, 0xaa)));
    high = _mm256_add_epi32(high, _mm256_madd_epi16(p23, _mm256_shuffle_epi32(w, 0xff)));
  }
  const __m256i total = _mm256_add_epi32(low, _mm256_slli_epi32(high, 15));
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(0x8000)), 16);
  // The pixel in the lowest 32 bits.
  return _mm_packus_epi16(_mm_packs_epi32(sum, sum), sum);
}
#endif

// a × b / 255, rounded as the rasteriser rounds.
std::uint32_t mul_un8(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t t = a * b + 0x80;
  return ((t >> 8) + t) >> 8;
}

// What sampling a run of pixels needs: the source, its filter table, the inverse turn and the
// background under a sample of each alpha.
struct Sampler {
  const std::uint8_t* src;
  std::size_t stride;
  std::int64_t width, height;
  const Weights* weights;
  const std::array<std::uint32_t, 256>* under;
  cairo::Matrix m;

  bool taps_inside(Tap tx, Tap ty) const {
    return tx.first >= 0 && ty.first >= 0 && tx.first + kTaps <= width &&
           ty.first + kTaps <= height;
  }
  const std::uint8_t* taps(std::int64_t first_x, std::int64_t first_y) const {
    return src + static_cast<std::size_t>(first_y) * stride + static_cast<std::size_t>(first_x) * 4;
  }
  // The sample over the background, each byte saturating.
  std::uint32_t over(std::uint32_t s) const {
    const std::uint32_t u = (*under)[s >> 24];
    std::uint32_t o = 0;
    for (int c = 0; c < 4; ++c) {
      const std::uint32_t v = ((s >> (8 * c)) & 0xff) + ((u >> (8 * c)) & 0xff);
      o |= std::min<std::uint32_t>(v, 255) << (8 * c);
    }
    return o;
  }
};

// Samples the pixels [a, b) of a row whose centres lie at height cy, one at a time; taps that
// leave the source give a transparent sample.
void sample_run_plain(const Sampler& s, std::uint8_t* row, double cy, std::int64_t a,
                      std::int64_t b) {
  const cairo::Matrix& m = s.m;
  for (std::int64_t x = a; x < b; ++x) {
    const double cx = static_cast<double>(x) + 0.5;
    const Tap tx = tap_of(m.xx * cx + m.xy * cy + m.x0);
    const Tap ty = tap_of(m.yx * cx + m.yy * cy + m.y0);
    std::uint32_t v = 0;
    if (s.taps_inside(tx, ty)) {
      v = sample_plain(s.taps(tx.first, ty.first), s.stride, (*s.weights)[tx.phase].data(),
                       (*s.weights)[ty.phase].data());
    }
    raster::store_straight(row + x * 4, s.over(v));
  }
}

#if defined(__x86_64__)
// The tap positions of four pixels along one axis, as tap_of finds them, in doubles: every
// step is exact, so the floors and remainders are those of its integer arithmetic.
struct Taps4 {
  __m256d first, phase;
};
__attribute__((target("avx2"))) inline Taps4 taps_of4(__m256d position) {
  const __m256d fixed = _mm256_floor_pd(
      _mm256_add_pd(_mm256_mul_pd(position, _mm256_set1_pd(65536.0)), _mm256_set1_pd(0.5)));
  // fixed >> 8, then the middle of that phase.
  const __m256d cell = _mm256_floor_pd(_mm256_mul_pd(fixed, _mm256_set1_pd(1.0 / 256)));
  const __m256d middle =
      _mm256_add_pd(_mm256_mul_pd(cell, _mm256_set1_pd(256.0)), _mm256_set1_pd(128.0));
  constexpr double offset = ((kTaps << 16) - 65536) / 2 + 1;
  const __m256d first = _mm256_floor_pd(
      _mm256_mul_pd(_mm256_sub_pd(middle, _mm256_set1_pd(offset)), _mm256_set1_pd(1.0 / 65536)));
  const __m256d phase = _mm256_sub_pd(
      cell, _mm256_mul_pd(_mm256_floor_pd(_mm256_mul_pd(cell, _mm256_set1_pd(1.0 / 256))),
                          _mm256_set1_pd(256.0)));
  return {first, phase};
}

// As sample_run_plain, four pixels a step: their positions and taps side by side, their samples
// with the AVX2 kernel, and four opaque results stored at once.
__attribute__((target("avx2"))) void sample_run_avx2(const Sampler& s, std::uint8_t* row, double cy,
                                                     std::int64_t a, std::int64_t b) {
  const cairo::Matrix& m = s.m;
  const __m256d xx = _mm256_set1_pd(m.xx), yx = _mm256_set1_pd(m.yx);
  const __m256d u_row = _mm256_set1_pd(m.xy * cy), v_row = _mm256_set1_pd(m.yy * cy);
  const __m256d x0 = _mm256_set1_pd(m.x0), y0 = _mm256_set1_pd(m.y0);
  const __m256d steps = _mm256_setr_pd(0.5, 1.5, 2.5, 3.5);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d last_x = _mm256_set1_pd(static_cast<double>(s.width - kTaps));
  const __m256d last_y = _mm256_set1_pd(static_cast<double>(s.height - kTaps));
  const __m128i rgba = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const WideWeights& wide = wide_weights();
  std::int64_t x = a;
  for (; x + 4 <= b; x += 4) {
    const __m256d cx = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(x)), steps);
    const Taps4 tx = taps_of4(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(xx, cx), u_row), x0));
    const Taps4 ty = taps_of4(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(yx, cx), v_row), y0));
    const __m256d inside =
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(tx.first, zero, _CMP_GE_OQ),
                                    _mm256_cmp_pd(tx.first, last_x, _CMP_LE_OQ)),
                      _mm256_and_pd(_mm256_cmp_pd(ty.first, zero, _CMP_GE_OQ),
                                    _mm256_cmp_pd(ty.first, last_y, _CMP_LE_OQ)));
    const int lanes = _mm256_movemask_pd(inside);
    alignas(16) std::int32_t fx[4], fy[4], px[4], py[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(fx),
                    _mm256_cvttpd_epi32(_mm256_and_pd(tx.first, inside)));
    _mm_store_si128(reinterpret_cast<__m128i*>(fy),
                    _mm256_cvttpd_epi32(_mm256_and_pd(ty.first, inside)));
    _mm_store_si128(reinterpret_cast<__m128i*>(px), _mm256_cvttpd_epi32(tx.phase));
    _mm_store_si128(reinterpret_cast<__m128i*>(py), _mm256_cvttpd_epi32(ty.phase));
    // The four samples side by side, without a round trip through memory.
    __m128i got[4];
    for (int k = 0; k < 4; ++k) {
      got[k] = lanes & (1 << k) ? sample_avx2(s.taps(fx[k], fy[k]), s.stride, wide.x[px[k]].data(),
                                              wide.y[py[k]].data())
                                : _mm_setzero_si128();
    }
    const __m128i v =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(got[0], got[1]), _mm_unpacklo_epi32(got[2], got[3]));
    // Opaque samples hide the background (it adds nothing under alpha 255).
    const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1))) & 0x8888;
    if (opaque == 0x8888) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x * 4), _mm_shuffle_epi8(v, rgba));
    } else {
      alignas(16) std::uint32_t words[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(words), v);
      for (int k = 0; k < 4; ++k) raster::store_straight(row + (x + k) * 4, s.over(words[k]));
    }
  }
  sample_run_plain(s, row, cy, x, b);
}
#endif

void sample_run(const Sampler& s, [[maybe_unused]] TurnKernel kernel, std::uint8_t* row, double cy,
                std::int64_t a, std::int64_t b) {
#if defined(__x86_64__)
  if (kernel == TurnKernel::avx2) return sample_run_avx2(s, row, cy, a, b);
#endif
  sample_run_plain(s, row, cy, a, b);
}

// Pixel columns [lo, hi) of one row, as a half-open range clamped to the canvas.
struct Span {
  std::int64_t lo = 0, hi = 0;
  bool empty() const { return hi <= lo; }
};

// The columns whose pixel centres (x + 0.5, y) map into [lo, hi] × [lo_v, hi_v] of the source,
// u = u0 + du × x and v = v0 + dv × x.
Span columns_within(double u0, double du, double v0, double dv, double lo_u, double hi_u,
                    double lo_v, double hi_v, std::int64_t width) {
  double a = -INFINITY, b = INFINITY;
  const auto limit = [&](double p0, double dp, double lo, double hi) {
    if (lo > hi) {
      b = -INFINITY;
      return;
    }
    if (dp == 0) {
      if (p0 < lo || p0 > hi) b = -INFINITY;
      return;
    }
    double t0 = (lo - p0) / dp, t1 = (hi - p0) / dp;
    if (t0 > t1) std::swap(t0, t1);
    a = std::max(a, t0);
    b = std::min(b, t1);
  };
  limit(u0, du, lo_u, hi_u);
  limit(v0, dv, lo_v, hi_v);
  if (!(b >= a)) return {};
  // x + 0.5 in [a, b].
  const double first = std::ceil(a - 0.5), last = std::floor(b - 0.5);
  return {static_cast<std::int64_t>(std::clamp(first, 0.0, static_cast<double>(width))),
          static_cast<std::int64_t>(std::clamp(last + 1, 0.0, static_cast<double>(width)))};
}

// The source rows that the taps of a block of canvas pixels reach, and the block grown by the
// taps' reach.
struct SourcePatch {
  std::int64_t first = 0, last = -1;
  double x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
};

// The patch of canvas columns [x_lo, x_hi) on rows [y_lo, y_hi), through the inverse turn `m`.
SourcePatch patch_of(const cairo::Matrix& m, std::int64_t x_lo, std::int64_t x_hi,
                     std::uint32_t y_lo, std::uint32_t y_hi, std::int64_t height) {
  double v_lo = INFINITY, v_hi = -INFINITY;
  for (const double x : {static_cast<double>(x_lo), static_cast<double>(x_hi)}) {
    for (const double y : {static_cast<double>(y_lo), static_cast<double>(y_hi)}) {
      const double v = m.yx * x + m.yy * y + m.y0;
      v_lo = std::min(v_lo, v);
      v_hi = std::max(v_hi, v);
    }
  }
  constexpr double kReach = 3;
  return {std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(v_lo - kReach))),
          std::min<std::int64_t>(height - 1, static_cast<std::int64_t>(std::ceil(v_hi + kReach))),
          static_cast<double>(x_lo) - kReach,
          static_cast<double>(x_hi) + kReach,
          static_cast<double>(y_lo) - kReach,
          static_cast<double>(y_hi) + kReach};
}

// Asks the cache for part `r` of `parts` of the patch's source rows, each over the columns whose
// pixels `placement` puts inside the patch's grown block. A turned block's taps come from
// scattered short pieces of many source rows, which the processor does not foresee.
void fetch_ahead(const cairo::Matrix& placement, const SourcePatch& patch, std::uint32_t r,
                 std::uint32_t parts, const std::uint8_t* src, std::size_t stride,
                 std::int64_t width) {
  const std::int64_t count = patch.last - patch.first + 1;
  if (count <= 0) return;
  const std::int64_t from = patch.first + count * r / parts;
  const std::int64_t to = patch.first + count * (r + 1) / parts;
  for (std::int64_t v = from; v < to; ++v) {
    const double cy = static_cast<double>(v) + 0.5;
    const Span cols =
        columns_within(placement.xx * 0.5 + placement.xy * cy + placement.x0, placement.xx,
                       placement.yx * 0.5 + placement.yy * cy + placement.y0, placement.yx,
                       patch.x_lo, patch.x_hi, patch.y_lo, patch.y_hi, width);
    if (cols.empty()) continue;
    const std::uint8_t* line = src + static_cast<std::size_t>(v) * stride;
    for (std::int64_t b = cols.lo * 4 & ~std::int64_t{63}; b < cols.hi * 4; b += 64) {
      __builtin_prefetch(line + b);
    }
  }
}

}  // namespace

TurnKernel best_turn_kernel() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return TurnKernel::avx2;
#endif
  return TurnKernel::plain;
}

vx::Result<RgbaImage> turn_onto(const Pixmap& source, const cairo::Matrix& placement,
                                std::uint32_t width, std::uint32_t height, Rgba8 background,
                                TurnKernel kernel) {
  // A kernel the processor cannot run falls back to the plain one.
  if (best_turn_kernel() == TurnKernel::plain) kernel = TurnKernel::plain;
  const std::optional<cairo::Matrix> inverse = placement.inverse();
  if (!inverse) return vx::fail("the turn cannot be inverted");
  // The rasteriser samples with its matrix in 16.16 fixed point, exact at the picture's centre:
  // the same rounded steps keep the phases its own.
  cairo::Matrix m = *inverse;
  {
    const auto fixed = [](double v) { return std::nearbyint(v * 65536.0) / 65536.0; };
    const auto centre = placement.apply(source.width() / 2.0, source.height() / 2.0);
    m.xx = fixed(m.xx);
    m.xy = fixed(m.xy);
    m.yx = fixed(m.yx);
    m.yy = fixed(m.yy);
    m.x0 = source.width() / 2.0 - (m.xx * centre[0] + m.xy * centre[1]);
    m.y0 = source.height() / 2.0 - (m.yx * centre[0] + m.yy * centre[1]);
  }
  const double sw = source.width(), sh = source.height();
  const std::uint8_t* src = source.data().data();
  const std::size_t src_stride = source.stride();
  // Pixels whose centres lie this far inside the outline are wholly covered and all their taps
  // fall inside; this far outside, nothing of the picture reaches them.
  constexpr double kMargin = 3.5;

  // Every pixel is written below: the background around the sampled columns, the samples and
  // the outline's boxes.
  RgbaImage out = RgbaImage::for_overwrite(width, height);
  std::uint8_t bg_straight[4];
  raster::store_straight(bg_straight,
                         std::uint32_t{background.b} | std::uint32_t{background.g} << 8 |
                             std::uint32_t{background.r} << 16 | std::uint32_t{background.a} << 24);
  // The background under a sample of each alpha, premultiplied B, G, R, A.
  std::array<std::uint32_t, 256> under{};
  for (std::uint32_t sa = 0; sa < 256; ++sa) {
    under[sa] = mul_un8(background.b, 255 - sa) | mul_un8(background.g, 255 - sa) << 8 |
                mul_un8(background.r, 255 - sa) << 16 | mul_un8(background.a, 255 - sa) << 24;
  }

  const Sampler sampler{src, src_stride, source.width(), source.height(), &weights(), &under, m};

  constexpr std::uint32_t kBandRows = 16;
  const std::size_t bands = (std::size_t{height} + kBandRows - 1) / kBandRows;
  std::vector<vx::Status> results(bands);
  vx::pool::parallel_for(0, bands, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t band = lo; band < hi; ++band) {
      const auto y0 = static_cast<std::uint32_t>(band * kBandRows);
      const std::uint32_t rows = std::min(kBandRows, height - y0);
      // Per row: the columns well inside and those the picture can reach at all. The pixels
      // between, along the outline, are drawn by the rasteriser in at most two boxes a band.
      std::vector<Span> inside(rows), reach(rows);
      Span left{INT64_MAX, INT64_MIN}, right{INT64_MAX, INT64_MIN};
      for (std::uint32_t r = 0; r < rows; ++r) {
        const double cy = y0 + r + 0.5;
        const double u0 = m.xx * 0.5 + m.xy * cy + m.x0, v0 = m.yx * 0.5 + m.yy * cy + m.y0;
        inside[r] =
            columns_within(u0, m.xx, v0, m.yx, kMargin, sw - kMargin, kMargin, sh - kMargin, width);
        reach[r] = columns_within(u0, m.xx, v0, m.yx, -kMargin, sw + kMargin, -kMargin,
                                  sh + kMargin, width);
        if (reach[r].empty()) continue;
        const Span in = inside[r].empty() ? Span{reach[r].hi, reach[r].hi} : inside[r];
        left = {std::min(left.lo, reach[r].lo), std::max(left.hi, in.lo)};
        right = {std::min(right.lo, inside[r].empty() ? reach[r].lo : in.hi),
                 std::max(right.hi, reach[r].hi)};
      }
      if (!left.empty() && !right.empty() && right.lo <= left.hi) {
        left = {std::min(left.lo, right.lo), std::max(left.hi, right.hi)};
        right = {};
      }
      // Per row, the sampled columns [a, b) and the background around them (the outline's
      // boxes are drawn over it).
      std::vector<Span> sampled(rows);
      std::int64_t from = width, to = 0;
      for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint8_t* row = out.row(y0 + r).data();
        const std::int64_t a = std::clamp<std::int64_t>(
            left.empty() ? inside[r].lo : std::max(inside[r].lo, left.hi), 0, width);
        const std::int64_t b = std::clamp<std::int64_t>(
            right.empty() ? inside[r].hi : std::min(inside[r].hi, right.lo), a, width);
        const auto background_from = [&](std::int64_t lo, std::int64_t hi) {
          for (std::int64_t x = lo; x < hi; ++x) std::memcpy(row + x * 4, bg_straight, 4);
        };
        background_from(0, a);
        background_from(b, width);
        sampled[r] = {a, b};
        if (a < b) {
          from = std::min(from, a);
          to = std::max(to, b);
        }
      }
      // The band is sampled in narrow columns: the taps of a few dozen neighbouring pixels on
      // all its rows come from one small patch of the source, which stays in the cache, where
      // a whole turned row walks across thousands of source rows.
      constexpr std::int64_t kTileColumns = 64;
      for (std::int64_t tile = from; tile < to; tile += kTileColumns) {
        // While this tile is sampled, the next one's source is fetched, a part per row.
        const SourcePatch next = tile + kTileColumns < to
                                     ? patch_of(m, tile + kTileColumns, tile + 2 * kTileColumns, y0,
                                                y0 + rows, source.height())
                                     : SourcePatch{};
        for (std::uint32_t r = 0; r < rows; ++r) {
          fetch_ahead(placement, next, r, rows, src, src_stride, source.width());
          std::uint8_t* row = out.row(y0 + r).data();
          const std::int64_t a = std::max(sampled[r].lo, tile);
          const std::int64_t b = std::min(sampled[r].hi, tile + kTileColumns);
          sample_run(sampler, kernel, row, y0 + r + 0.5, a, b);
        }
      }
      // The outline's boxes, drawn by the rasteriser over the background.
      for (const Span& box : {left, right}) {
        if (box.empty()) continue;
        vx::Result<Pixmap> part = Pixmap::create(static_cast<std::uint32_t>(box.hi - box.lo), rows);
        if (!part) {
          results[band] = vx::fail(std::move(part).error());
          break;
        }
        part->fill(background);
        vx::Status drawn;
        vx::Status painted = part->draw([&](cairo::Context& cr) {
          if (!drawn) return;
          cr.translate(-static_cast<double>(box.lo), -static_cast<double>(y0));
          drawn = raster::draw_pixmap(cr, source, placement, 1.0, cairo::Operator::over,
                                      cairo::Filter::best);
        });
        if (!painted) {
          results[band] = std::move(painted);
          break;
        }
        if (!drawn) {
          results[band] = std::move(drawn);
          break;
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
          const std::uint8_t* p = part->row(r).data();
          std::uint8_t* d = out.row(y0 + r).data() + box.lo * 4;
          for (std::uint32_t x = 0; x < part->width(); ++x) {
            std::uint32_t bgra;
            std::memcpy(&bgra, p + std::size_t{x} * 4, 4);
            raster::store_straight(d + std::size_t{x} * 4, bgra);
          }
        }
      }
    }
  });
  for (vx::Status& r : results) VX_TRY_VOID(std::move(r));
  return out;
}

}  // namespace vx_core::imageops
