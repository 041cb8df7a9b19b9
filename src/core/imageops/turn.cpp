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
// The same arithmetic eight lanes at a time: the products of the weights are exact in doubles.
__attribute__((target("avx2"))) std::uint32_t sample_avx2(const std::uint8_t* p, std::size_t stride,
                                                          const std::int32_t* fx,
                                                          const std::int32_t* fy) {
  const __m256d wx = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fx)));
  const __m256d half = _mm256_set1_pd(32768.0), unit = _mm256_set1_pd(1.0 / 65536.0);
  const __m256i taps01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i taps23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  __m256i total = _mm256_setzero_si256();
  for (int i = 0; i < kTaps; ++i) {
    const __m256d product = _mm256_mul_pd(wx, _mm256_set1_pd(static_cast<double>(fy[i])));
    const __m256i f = _mm256_castsi128_si256(
        _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_mul_pd(_mm256_add_pd(product, half), unit))));
    const std::uint8_t* row = p + i * stride;
    const __m256i p01 =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)));
    const __m256i p23 =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 8)));
    total =
        _mm256_add_epi32(total, _mm256_mullo_epi32(p01, _mm256_permutevar8x32_epi32(f, taps01)));
    total =
        _mm256_add_epi32(total, _mm256_mullo_epi32(p23, _mm256_permutevar8x32_epi32(f, taps23)));
  }
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(0x8000)), 16);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, sum), sum);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

std::uint32_t sample_inside(const std::uint8_t* src, std::size_t stride, Tap tx, Tap ty) {
  const std::uint8_t* p =
      src + static_cast<std::size_t>(ty.first) * stride + static_cast<std::size_t>(tx.first) * 4;
  const std::int32_t* fx = weights()[tx.phase].data();
  const std::int32_t* fy = weights()[ty.phase].data();
#if defined(__x86_64__)
  if (has_avx2()) return sample_avx2(p, stride, fx, fy);
#endif
  return sample_plain(p, stride, fx, fy);
}

// a × b / 255, rounded as the rasteriser rounds.
std::uint32_t mul_un8(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t t = a * b + 0x80;
  return ((t >> 8) + t) >> 8;
}

// A premultiplied B, G, R, A pixel as straight R, G, B, A bytes; colour above alpha saturates.
void store_straight(std::uint8_t* d, std::uint32_t bgra) {
  const std::uint32_t a = bgra >> 24;
  const std::uint32_t b = bgra & 0xff, g = (bgra >> 8) & 0xff, r = (bgra >> 16) & 0xff;
  if (a == 255) {
    d[0] = static_cast<std::uint8_t>(r);
    d[1] = static_cast<std::uint8_t>(g);
    d[2] = static_cast<std::uint8_t>(b);
  } else if (a == 0) {
    d[0] = d[1] = d[2] = 0;
  } else {
    const auto un = [a](std::uint32_t c) {
      return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    d[0] = un(r);
    d[1] = un(g);
    d[2] = un(b);
  }
  d[3] = static_cast<std::uint8_t>(a);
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

}  // namespace

vx::Result<RgbaImage> turn_onto(const Pixmap& source, const cairo::Matrix& placement,
                                std::uint32_t width, std::uint32_t height, Rgba8 background) {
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

  RgbaImage out(width, height);
  std::uint8_t bg_straight[4];
  store_straight(bg_straight, std::uint32_t{background.b} | std::uint32_t{background.g} << 8 |
                                  std::uint32_t{background.r} << 16 |
                                  std::uint32_t{background.a} << 24);
  // The background under a sample of each alpha, premultiplied B, G, R, A.
  std::array<std::uint32_t, 256> under{};
  for (std::uint32_t sa = 0; sa < 256; ++sa) {
    under[sa] = mul_un8(background.b, 255 - sa) | mul_un8(background.g, 255 - sa) << 8 |
                mul_un8(background.r, 255 - sa) << 16 | mul_un8(background.a, 255 - sa) << 24;
  }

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
      for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint8_t* row = out.row(y0 + r).data();
        const std::int64_t a = std::clamp<std::int64_t>(
            left.empty() ? inside[r].lo : std::max(inside[r].lo, left.hi), 0, width);
        const std::int64_t b = std::clamp<std::int64_t>(
            right.empty() ? inside[r].hi : std::min(inside[r].hi, right.lo), a, width);
        // The background around the sampled columns (the outline's boxes are drawn over it).
        const auto background_from = [&](std::int64_t from, std::int64_t to) {
          for (std::int64_t x = from; x < to; ++x) std::memcpy(row + x * 4, bg_straight, 4);
        };
        background_from(0, a);
        background_from(b, width);
        const double cy = y0 + r + 0.5;
        for (std::int64_t x = a; x < b; ++x) {
          const double cx = static_cast<double>(x) + 0.5;
          const Tap tx = tap_of(m.xx * cx + m.xy * cy + m.x0);
          const Tap ty = tap_of(m.yx * cx + m.yy * cy + m.y0);
          std::uint32_t s = 0;
          if (tx.first >= 0 && ty.first >= 0 && tx.first + kTaps <= static_cast<std::int64_t>(sw) &&
              ty.first + kTaps <= static_cast<std::int64_t>(sh)) {
            s = sample_inside(src, src_stride, tx, ty);
          }
          // Over the background, each byte saturating.
          const std::uint32_t u = under[s >> 24];
          std::uint32_t o = 0;
          for (int c = 0; c < 4; ++c) {
            const std::uint32_t v = ((s >> (8 * c)) & 0xff) + ((u >> (8 * c)) & 0xff);
            o |= std::min<std::uint32_t>(v, 255) << (8 * c);
          }
          store_straight(row + x * 4, o);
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
            store_straight(d + std::size_t{x} * 4, bgra);
          }
        }
      }
    }
  });
  for (vx::Status& r : results) VX_TRY_VOID(std::move(r));
  return out;
}

}  // namespace vx_core::imageops
