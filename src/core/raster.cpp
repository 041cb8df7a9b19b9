#include "core/raster.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include <emmintrin.h>
#include <immintrin.h>
#include <tbb/enumerable_thread_specific.h>

#include "base/pool.hpp"

namespace vx_core {

static_assert(std::endian::native == std::endian::little,
              "Pixmap stores Cairo's ARGB32 words as B, G, R, A bytes");

namespace {

// Pixels per pool task for the per-pixel conversions.
constexpr std::size_t kPixelGrain = 16384;
// Bytes of each row that one vertical blur piece works on: its two strip buffers of a 4K
// image's height stay in the per-core cache, and its window sums in L1.
constexpr std::size_t kStripBytes = 128;

std::uint32_t load(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store(std::uint8_t* p, std::uint32_t v) {
  std::memcpy(p, &v, 4);
}

vx::Status check_size(std::uint64_t width, std::uint64_t height) {
  if (width > Pixmap::kMaxWidth || width * height > Pixmap::kMaxPixels) {
    return vx::fail("raster of {}x{} pixels is too large", width, height);
  }
  return {};
}

// start + length without overflow; a negative length ends at the start.
std::int64_t saturating_end(std::int64_t start, std::int64_t length) {
  if (length <= 0) return start;
  if (start > std::numeric_limits<std::int64_t>::max() - length) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return start + length;
}

}  // namespace

Pixmap::Pixmap() : data_(std::vector<std::uint8_t>(4)) {}

template <typename Make>
vx::Result<Pixmap> Pixmap::allocate(std::uint32_t width, std::uint32_t height, Make make) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  VX_TRY_VOID(check_size(width, height));
  try {
    return Pixmap(width, height, make(std::size_t{width} * height * 4));
  } catch (const std::bad_alloc&) {
    return vx::fail("out of memory for a {}x{} raster", width, height);
  }
}

vx::Result<Pixmap> Pixmap::create(std::uint32_t width, std::uint32_t height) {
  return allocate(width, height, PixelBytes::zeroed);
}

vx::Result<Pixmap> Pixmap::for_overwrite(std::uint32_t width, std::uint32_t height) {
  return allocate(width, height, PixelBytes::for_overwrite);
}

void Pixmap::fill(Rgba8 c) {
  std::uint8_t px[4] = {c.b, c.g, c.r, c.a};
  const std::uint32_t word = load(px);
  std::uint8_t* base = data_.data();
  vx::pool::parallel_for(0, std::size_t{width_} * height_, kPixelGrain,
                         [&](std::size_t lo, std::size_t hi) {
                           for (std::size_t i = lo; i < hi; ++i) store(base + i * 4, word);
                         });
}

vx::Status Pixmap::draw(const std::function<void(cairo::Context&)>& draw) {
  return draw_region(0, 0, width_, height_, draw);
}

vx::Status Pixmap::draw_region(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                               const std::function<void(cairo::Context&)>& draw) {
  const std::int64_t x0 = std::clamp<std::int64_t>(x, 0, width_);
  const std::int64_t y0 = std::clamp<std::int64_t>(y, 0, height_);
  const std::int64_t x1 = std::clamp<std::int64_t>(saturating_end(x, w), 0, width_);
  const std::int64_t y1 = std::clamp<std::int64_t>(saturating_end(y, h), 0, height_);
  for (std::int64_t by = y0; by < y1; by += kBandSide) {
    for (std::int64_t bx = x0; bx < x1; bx += kBandSide) {
      const auto bw = static_cast<std::uint32_t>(std::min<std::int64_t>(kBandSide, x1 - bx));
      const auto bh = static_cast<std::uint32_t>(std::min<std::int64_t>(kBandSide, y1 - by));
      cairo::Surface s =
          VX_TRY(surface(static_cast<std::uint32_t>(bx), static_cast<std::uint32_t>(by), bw, bh));
      s.set_device_offset(static_cast<double>(-bx), static_cast<double>(-by));
      cairo::Context cr = VX_TRY(cairo::Context::create(s));
      draw(cr);
      if (!cr.ok()) return vx::fail("drawing failed in Cairo: {}", cr.status_message());
      s.flush();
    }
  }
  return {};
}

vx::Result<cairo::Surface> Pixmap::surface(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                           std::uint32_t h) const {
  if (std::uint64_t{x} + w > width_ || std::uint64_t{y} + h > height_) {
    return vx::fail("surface {}x{} at ({}, {}) lies outside a {}x{} raster", w, h, x, y, width_,
                    height_);
  }
  std::uint8_t* start = data_.data() + std::size_t{y} * stride() + std::size_t{x} * 4;
  return cairo::Surface::for_data(start, cairo::Format::argb32, static_cast<int>(w),
                                  static_cast<int>(h), static_cast<int>(stride()));
}

}  // namespace vx_core

namespace vx_core::raster {

namespace {

// Four bytes as 32-bit lanes.
__m128i widen(const std::uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_cvtsi32_si128(static_cast<int>(load(p)));
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
}

// The window mean (sum + r) div (2r + 1) of four 32-bit lanes, exact through a 32-bit
// reciprocal: sums stay below 2^18, so the rounding error stays below 2^-14, far under the
// 1/(2r + 1) gap to the next integer.
struct BoxMean {
  explicit BoxMean(std::uint32_t r)
      : bias(_mm_set1_epi32(static_cast<int>(r))),
        mul(_mm_set1_epi32(static_cast<int>((std::uint64_t{1} << 32) / (2 * r + 1) + 1))) {}
  __m128i operator()(__m128i sum) const {
    const __m128i t = _mm_add_epi32(sum, bias);
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(t, mul), 32);
    const __m128i odd = _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(t, 32), mul), odd_lanes);
    return _mm_or_si128(even, odd);
  }
  __m128i bias;
  __m128i mul;
  __m128i odd_lanes = _mm_set_epi32(-1, 0, -1, 0);
};

// Four lanes of values up to 255 as four bytes.
std::uint32_t narrow(__m128i v) {
  const __m128i w = _mm_packs_epi32(v, v);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}

// One box pass of radius r >= 1 down `rows` rows of `len` bytes (a multiple of 4), from `in`
// to `out` (rows `in_stride` and `out_stride` bytes apart; the two must not overlap), edges
// repeating the first and last row. Every byte position keeps its own window sum, and a whole
// row piece advances at once, so the pass reads and writes memory in order, 16 bytes a step.
void box_strip(const std::uint8_t* in, std::size_t in_stride, std::uint8_t* out,
               std::size_t out_stride, std::size_t rows, std::size_t len, std::uint32_t r,
               std::uint32_t* sums) {
  const BoxMean mean(r);
  const __m128i zero = _mm_setzero_si128();
  const std::size_t last = rows - 1;
  for (std::size_t k = 0; k < len; ++k) sums[k] = (r + 1) * in[k];
  for (std::size_t j = 1; j <= r; ++j) {
    const std::uint8_t* row = in + std::min(j, last) * in_stride;
    for (std::size_t k = 0; k < len; ++k) sums[k] += row[k];
  }
  const std::size_t wide = len / 16 * 16;
  const auto lanes = [&](std::size_t k) { return reinterpret_cast<__m128i*>(sums + k); };
  for (std::size_t i = 0; i < rows; ++i) {
    std::uint8_t* o = out + i * out_stride;
    const std::uint8_t* add = in + std::min(i + r + 1, last) * in_stride;
    const std::uint8_t* sub = in + (i >= r ? i - r : 0) * in_stride;
    for (std::size_t k = 0; k < wide; k += 16) {
      __m128i s[4];
      for (int q = 0; q < 4; ++q) s[q] = _mm_loadu_si128(lanes(k + 4 * q));
      const __m128i lo = _mm_packs_epi32(mean(s[0]), mean(s[1]));
      const __m128i hi = _mm_packs_epi32(mean(s[2]), mean(s[3]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_packus_epi16(lo, hi));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + k));
      const __m128i a16[2] = {_mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero)};
      const __m128i b16[2] = {_mm_unpacklo_epi8(b, zero), _mm_unpackhi_epi8(b, zero)};
      for (int q = 0; q < 4; ++q) {
        const __m128i a32 = q % 2 == 0 ? _mm_unpacklo_epi16(a16[q / 2], zero)
                                       : _mm_unpackhi_epi16(a16[q / 2], zero);
        const __m128i b32 = q % 2 == 0 ? _mm_unpacklo_epi16(b16[q / 2], zero)
                                       : _mm_unpackhi_epi16(b16[q / 2], zero);
        _mm_storeu_si128(lanes(k + 4 * q), _mm_sub_epi32(_mm_add_epi32(s[q], a32), b32));
      }
    }
    for (std::size_t k = wide; k < len; k += 4) {
      const __m128i sk = _mm_loadu_si128(lanes(k));
      store(o + k, narrow(mean(sk)));
      _mm_storeu_si128(lanes(k), _mm_sub_epi32(_mm_add_epi32(sk, widen(add + k)), widen(sub + k)));
    }
  }
}

// Radii up to this keep every window sum, (2r + 1) × 255, and the rounding bias in 16 bits.
constexpr std::uint32_t kMaxNarrowRadius = 127;

// The window mean (sum + r) div (2r + 1) of eight 16-bit lanes, r <= kMaxNarrowRadius. The
// estimate t × floor(2^16 / d) div 2^16 is at most one below t div d (the error is under
// t / 2^16 < 1), so one comparison of the remainder with d corrects it.
struct BoxMean16 {
  explicit BoxMean16(std::uint32_t r)
      : bias(_mm_set1_epi16(static_cast<short>(r))),
        divisor(_mm_set1_epi16(static_cast<short>(2 * r + 1))),
        below(_mm_set1_epi16(static_cast<short>(2 * r))),
        mul(_mm_set1_epi16(static_cast<short>(65536 / (2 * r + 1)))) {}
  __m128i operator()(__m128i sum) const {
    const __m128i t = _mm_add_epi16(sum, bias);
    const __m128i q = _mm_mulhi_epu16(t, mul);
    // The remainder lies in 0 ... 2d - 1 < 2^15, so the signed comparison holds.
    const __m128i rem = _mm_sub_epi16(t, _mm_mullo_epi16(q, divisor));
    return _mm_sub_epi16(q, _mm_cmpgt_epi16(rem, below));
  }
  __m128i bias;
  __m128i divisor;
  __m128i below;
  __m128i mul;
};

// box_strip with 16-bit sums, r <= kMaxNarrowRadius: sixteen bytes are two registers of sums.
void box_strip16(const std::uint8_t* in, std::size_t in_stride, std::uint8_t* out,
                 std::size_t out_stride, std::size_t rows, std::size_t len, std::uint32_t r,
                 std::uint16_t* sums) {
  const BoxMean16 mean(r);
  const __m128i zero = _mm_setzero_si128();
  const std::size_t last = rows - 1;
  for (std::size_t k = 0; k < len; ++k) sums[k] = static_cast<std::uint16_t>((r + 1) * in[k]);
  for (std::size_t j = 1; j <= r; ++j) {
    const std::uint8_t* row = in + std::min(j, last) * in_stride;
    for (std::size_t k = 0; k < len; ++k) sums[k] = static_cast<std::uint16_t>(sums[k] + row[k]);
  }
  const std::size_t wide = len / 16 * 16;
  const auto lanes = [&](std::size_t k) { return reinterpret_cast<__m128i*>(sums + k); };
  for (std::size_t i = 0; i < rows; ++i) {
    std::uint8_t* o = out + i * out_stride;
    const std::uint8_t* add = in + std::min(i + r + 1, last) * in_stride;
    const std::uint8_t* sub = in + (i >= r ? i - r : 0) * in_stride;
    for (std::size_t k = 0; k < wide; k += 16) {
      const __m128i lo = _mm_loadu_si128(lanes(k));
      const __m128i hi = _mm_loadu_si128(lanes(k + 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_packus_epi16(mean(lo), mean(hi)));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + k));
      _mm_storeu_si128(lanes(k), _mm_sub_epi16(_mm_add_epi16(lo, _mm_unpacklo_epi8(a, zero)),
                                               _mm_unpacklo_epi8(b, zero)));
      _mm_storeu_si128(lanes(k + 8), _mm_sub_epi16(_mm_add_epi16(hi, _mm_unpackhi_epi8(a, zero)),
                                                   _mm_unpackhi_epi8(b, zero)));
    }
    for (std::size_t k = wide; k < len; k += 4) {
      const __m128i sk = _mm_loadl_epi64(lanes(k));
      const __m128i m = mean(sk);
      store(o + k, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(m, m))));
      const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(load(add + k))), zero);
      const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(load(sub + k))), zero);
      _mm_storel_epi64(lanes(k), _mm_sub_epi16(_mm_add_epi16(sk, a), b));
    }
  }
}

// box_strip16 on 32 bytes a step for processors with AVX2, over exactly `Len` bytes (a
// multiple of 32) so that all window sums stay in registers. The byte unpacking and the
// packing back both work within 128-bit halves, so the sums are kept in that shuffled order
// from the start and every byte still gets its own window.
template <std::size_t Len>
__attribute__((target("avx2"))) void box_strip16_avx2(const std::uint8_t* in, std::size_t in_stride,
                                                      std::uint8_t* out, std::size_t out_stride,
                                                      std::size_t rows, std::uint32_t r) {
  constexpr std::size_t steps = Len / 32;
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(r));
  const __m256i divisor = _mm256_set1_epi16(static_cast<short>(2 * r + 1));
  const __m256i below = _mm256_set1_epi16(static_cast<short>(2 * r));
  const __m256i mul = _mm256_set1_epi16(static_cast<short>(65536 / (2 * r + 1)));
  const __m256i first = _mm256_set1_epi16(static_cast<short>(r + 1));
  const __m256i zero = _mm256_setzero_si256();
  const std::size_t last = rows - 1;
  __m256i lo[steps];
  __m256i hi[steps];
  for (std::size_t k = 0; k < steps; ++k) {
    const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * k));
    lo[k] = _mm256_mullo_epi16(_mm256_unpacklo_epi8(top, zero), first);
    hi[k] = _mm256_mullo_epi16(_mm256_unpackhi_epi8(top, zero), first);
  }
  for (std::size_t j = 1; j <= r; ++j) {
    const std::uint8_t* row = in + std::min<std::size_t>(j, last) * in_stride;
    for (std::size_t k = 0; k < steps; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * k));
      lo[k] = _mm256_add_epi16(lo[k], _mm256_unpacklo_epi8(v, zero));
      hi[k] = _mm256_add_epi16(hi[k], _mm256_unpackhi_epi8(v, zero));
    }
  }
  for (std::size_t i = 0; i < rows; ++i) {
    std::uint8_t* o = out + i * out_stride;
    const std::uint8_t* add = in + std::min(i + r + 1, last) * in_stride;
    const std::uint8_t* sub = in + (i >= r ? i - r : 0) * in_stride;
    for (std::size_t k = 0; k < steps; ++k) {
      __m256i m[2];
      const __m256i sum[2] = {lo[k], hi[k]};
      for (int h = 0; h < 2; ++h) {
        // The window mean as in BoxMean16.
        const __m256i t = _mm256_add_epi16(sum[h], bias);
        const __m256i q = _mm256_mulhi_epu16(t, mul);
        const __m256i rem = _mm256_sub_epi16(t, _mm256_mullo_epi16(q, divisor));
        m[h] = _mm256_sub_epi16(q, _mm256_cmpgt_epi16(rem, below));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32 * k), _mm256_packus_epi16(m[0], m[1]));
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + 32 * k));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sub + 32 * k));
      lo[k] = _mm256_sub_epi16(_mm256_add_epi16(lo[k], _mm256_unpacklo_epi8(a, zero)),
                               _mm256_unpacklo_epi8(b, zero));
      hi[k] = _mm256_sub_epi16(_mm256_add_epi16(hi[k], _mm256_unpackhi_epi8(a, zero)),
                               _mm256_unpackhi_epi8(b, zero));
    }
  }
}

// Open Sse2Scope objects: while there are any, the AVX2 kernels are passed over.
std::atomic<int> sse2_scopes{0};

// Rows blurred together by the horizontal passes: their slots hold several 16-byte window
// sums, whose updates do not wait on each other. Rows too long for the slot buffers of that
// many rows to stay small, and images of fewer rows, go four at a time.
constexpr std::size_t kRowGroup = 16;
constexpr std::size_t kSlotBytes = kRowGroup * 4;
constexpr std::size_t kMaxRowBuffers = std::size_t{8} << 20;

// One box pass over `rows` rows of `len` bytes, 16-bit sums where the radius allows.
struct BoxSums {
  std::uint32_t wide[kStripBytes];
  std::uint16_t narrow[kStripBytes];
};
void box_pass(const std::uint8_t* in, std::size_t in_stride, std::uint8_t* out,
              std::size_t out_stride, std::size_t rows, std::size_t len, std::uint32_t r,
              BoxSums& sums) {
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  const bool avx2 = has_avx2 && sse2_scopes.load(std::memory_order_relaxed) == 0;
  if (r <= kMaxNarrowRadius && avx2 && len == kStripBytes) {
    box_strip16_avx2<kStripBytes>(in, in_stride, out, out_stride, rows, r);
  } else if (r <= kMaxNarrowRadius && avx2 && len == kSlotBytes) {
    box_strip16_avx2<kSlotBytes>(in, in_stride, out, out_stride, rows, r);
  } else if (r <= kMaxNarrowRadius) {
    box_strip16(in, in_stride, out, out_stride, rows, len, r, sums.narrow);
  } else {
    box_strip(in, in_stride, out, out_stride, rows, len, r, sums.wide);
  }
}

// Four rows of w pixels into places of w slots (pixel i of row j at slot i, place j), or
// back: a 4 × 4 transpose of 32-bit words, four pixels a step.
void interleave(std::uint8_t* const* rows, std::uint8_t* slots, std::size_t slot, std::size_t w,
                bool back) {
  std::size_t i = 0;
  for (; i + 4 <= w; i += 4) {
    __m128i v[4];
    for (std::size_t j = 0; j < 4; ++j) {
      const std::uint8_t* src = back ? slots + (i + j) * slot : rows[j] + i * 4;
      v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    }
    const __m128i t0 = _mm_unpacklo_epi32(v[0], v[1]);
    const __m128i t1 = _mm_unpacklo_epi32(v[2], v[3]);
    const __m128i t2 = _mm_unpackhi_epi32(v[0], v[1]);
    const __m128i t3 = _mm_unpackhi_epi32(v[2], v[3]);
    const __m128i o[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                          _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint8_t* dst = back ? rows[j] + i * 4 : slots + (i + j) * slot;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), o[j]);
    }
  }
  for (; i < w; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      if (back) {
        std::memcpy(rows[j] + i * 4, slots + i * slot + j * 4, 4);
      } else {
        std::memcpy(slots + i * slot + j * 4, rows[j] + i * 4, 4);
      }
    }
  }
}

// The horizontal passes, all of them for a group of rows before the next group: the rows are
// interleaved into slots of one pixel of each, so that a pass along the rows is the column
// pass over slot-long rows, sixteen bytes a step; the slots go back and forth between two
// buffers that stay in the cache. Groups of rows are the pool's pieces.
void blur_rows(std::uint8_t* data, std::size_t w, std::size_t h,
               std::span<const std::uint32_t> radii) {
  const std::size_t stride = w * 4;
  const std::size_t group =
      h >= kRowGroup && 2 * kRowGroup * stride <= kMaxRowBuffers ? kRowGroup : 4;
  const std::size_t slot = group * 4;
  const std::size_t groups = (h + group - 1) / group;
  const std::size_t grain = std::max<std::size_t>(1, 16384 / w);
  vx::pool::parallel_for(0, groups, grain, [&](std::size_t lo, std::size_t hi) {
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(2 * group * stride);
    std::uint8_t* bufs[2] = {buffer.get(), buffer.get() + group * stride};
    BoxSums sums;
    for (std::size_t g = lo; g < hi; ++g) {
      // Rows past the end repeat the last row; they are written back with the same bytes.
      std::uint8_t* rows[kRowGroup];
      for (std::size_t j = 0; j < group; ++j)
        rows[j] = data + std::min(g * group + j, h - 1) * stride;
      for (std::size_t q = 0; q < group; q += 4)
        interleave(rows + q, bufs[0] + q * 4, slot, w, false);
      for (std::size_t k = 0; k < radii.size(); ++k) {
        box_pass(bufs[k % 2], slot, bufs[(k + 1) % 2], slot, w, slot, radii[k], sums);
      }
      std::uint8_t* result = bufs[radii.size() % 2];
      for (std::size_t q = 0; q < group; q += 4)
        interleave(rows + q, result + q * 4, slot, w, true);
    }
  });
}

// The vertical passes, all of them for one strip of columns before the next: the first pass
// reads the strip from the data, the passes between run on two strip buffers, and the last one
// writes the strip back (a single pass goes through one buffer and is copied back). Strips
// are narrow enough that their buffers stay in the cache, and they are the pool's pieces.
void blur_columns(std::uint8_t* data, std::size_t w, std::size_t h,
                  std::span<const std::uint32_t> radii) {
  const std::size_t stride = w * 4;
  const std::size_t strip = std::min(stride, kStripBytes);
  const std::size_t strips = (stride + strip - 1) / strip;
  // Each worker allocates its strip buffers once per call and keeps them for every strip it
  // takes, so strips can be single pieces that balance well.
  tbb::enumerable_thread_specific<std::unique_ptr<std::uint8_t[]>> buffers;
  vx::pool::parallel_for(0, strips, 1, [&](std::size_t lo, std::size_t hi) {
    std::unique_ptr<std::uint8_t[]>& buffer = buffers.local();
    if (!buffer) buffer = std::make_unique_for_overwrite<std::uint8_t[]>(2 * h * strip);
    std::uint8_t* bufs[2] = {buffer.get(), buffer.get() + h * strip};
    BoxSums sums;
    for (std::size_t s = lo; s < hi; ++s) {
      const std::size_t b0 = s * strip;
      const std::size_t len = std::min(strip, stride - b0);
      std::uint8_t* column = data + b0;
      const std::size_t n = radii.size();
      for (std::size_t k = 0; k < n; ++k) {
        const bool first = k == 0;
        const bool last = k + 1 == n && n > 1;
        const std::uint8_t* in = first ? column : bufs[(k + 1) % 2];
        std::uint8_t* out = last ? column : bufs[k % 2];
        const std::size_t in_stride = first ? stride : strip;
        const std::size_t out_stride = last ? stride : strip;
        box_pass(in, in_stride, out, out_stride, h, len, radii[k], sums);
      }
      if (n == 1) {
        for (std::size_t y = 0; y < h; ++y) {
          std::memcpy(column + y * stride, bufs[0] + y * strip, len);
        }
      }
    }
  });
}

// Straight R, G, B, A to premultiplied B, G, R, A, pixel by pixel.
void premultiply_pixels(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* s = in + i * 4;
    std::uint8_t* d = out + i * 4;
    const std::uint32_t a = s[3];
    if (a == 255) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    } else {
      d[0] = static_cast<std::uint8_t>((s[2] * a + 127) / 255);
      d[1] = static_cast<std::uint8_t>((s[1] * a + 127) / 255);
      d[2] = static_cast<std::uint8_t>((s[0] * a + 127) / 255);
    }
    d[3] = static_cast<std::uint8_t>(a);
  }
}

// Premultiplied B, G, R, A to straight R, G, B, A; `in` and `out` may be the same bytes.
void unpremultiply_pixels(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bgra = 0;
    std::memcpy(&bgra, in + i * 4, 4);
    store_straight(out + i * 4, bgra);
  }
}

}  // namespace

vx::Result<Pixmap> image_to_pixmap(const RgbaImage& image) {
  if (image.empty()) return Pixmap();
  Pixmap pm = VX_TRY(Pixmap::for_overwrite(image.width(), image.height()));
  const std::uint8_t* in = image.bytes().data();
  std::uint8_t* out = pm.data().data();
  vx::pool::parallel_for(0, std::size_t{image.width()} * image.height(), kPixelGrain,
                         [&](std::size_t lo, std::size_t hi) {
                           premultiply_pixels(in + lo * 4, out + lo * 4, hi - lo);
                         });
  return pm;
}

void premultiply_onto(Pixmap& dst, const RgbaImage& src, std::int64_t dx, std::int64_t dy) {
  const std::int64_t l = std::max<std::int64_t>(0, dx);
  const std::int64_t t = std::max<std::int64_t>(0, dy);
  const std::int64_t r = std::min<std::int64_t>(dst.width(), dx + std::int64_t{src.width()});
  const std::int64_t b = std::min<std::int64_t>(dst.height(), dy + std::int64_t{src.height()});
  if (r <= l || b <= t) return;
  const auto w = static_cast<std::size_t>(r - l);
  vx::pool::parallel_for(
      static_cast<std::size_t>(t), static_cast<std::size_t>(b),
      std::max<std::size_t>(1, kPixelGrain / w), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t y = lo; y < hi; ++y) {
          const auto sy = static_cast<std::uint32_t>(static_cast<std::int64_t>(y) - dy);
          premultiply_pixels(src.row(sy).data() + (l - dx) * 4,
                             dst.row(static_cast<std::uint32_t>(y)).data() + l * 4, w);
        }
      });
}

RgbaImage pixmap_to_image(const Pixmap& pixmap) {
  RgbaImage image = RgbaImage::for_overwrite(pixmap.width(), pixmap.height());
  const std::uint8_t* in = pixmap.data().data();
  std::uint8_t* out = image.bytes().data();
  vx::pool::parallel_for(0, std::size_t{pixmap.width()} * pixmap.height(), kPixelGrain,
                         [&](std::size_t lo, std::size_t hi) {
                           unpremultiply_pixels(in + lo * 4, out + lo * 4, hi - lo);
                         });
  return image;
}

RgbaImage pixmap_to_image(Pixmap&& pixmap) {
  const std::uint32_t w = pixmap.width(), h = pixmap.height();
  PixelBytes bytes = std::move(pixmap).take_bytes();
  std::uint8_t* data = bytes.data();
  vx::pool::parallel_for(0, std::size_t{w} * h, kPixelGrain, [&](std::size_t lo, std::size_t hi) {
    unpremultiply_pixels(data + lo * 4, data + lo * 4, hi - lo);
  });
  return RgbaImage::from_pixel_bytes(w, h, std::move(bytes));
}

void blend_masked(Pixmap& dst, const Pixmap& src, std::int32_t x, std::int32_t y,
                  std::span<const std::uint8_t> mask) {
  const std::int64_t dw = dst.width();
  const std::int64_t c0 = std::max<std::int64_t>(x, 0);
  const std::int64_t c1 = std::min<std::int64_t>(dw, std::int64_t{x} + src.width());
  const std::int64_t r0 = std::max<std::int64_t>(y, 0);
  const std::int64_t r1 = std::min<std::int64_t>(dst.height(), std::int64_t{y} + src.height());
  if (c0 >= c1 || r0 >= r1) return;
  std::uint8_t* d = dst.data().data();
  const std::uint8_t* s = src.data().data();
  const std::size_t sstride = src.stride();
  const auto rows = static_cast<std::size_t>(r1 - r0);
  const std::size_t grain =
      std::max<std::size_t>(1, kPixelGrain / static_cast<std::size_t>(c1 - c0));
  vx::pool::parallel_for(0, rows, grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      const std::int64_t r = r0 + static_cast<std::int64_t>(k);
      const auto mrow = static_cast<std::size_t>(r * dw);
      if (mrow + static_cast<std::size_t>(c0) >= mask.size()) return;
      const std::int64_t end =
          std::min<std::int64_t>(c1, static_cast<std::int64_t>(mask.size() - mrow));
      std::uint8_t* drow = d + mrow * 4;
      const std::uint8_t* srow = s + static_cast<std::size_t>(r - y) * sstride;
      for (std::int64_t c = c0; c < end; ++c) {
        const std::uint32_t m = mask[mrow + static_cast<std::size_t>(c)];
        if (m == 0) continue;
        std::uint8_t* dp = drow + c * 4;
        const std::uint8_t* sp = srow + (c - x) * 4;
        if (m == 255) {
          std::memcpy(dp, sp, 4);
          continue;
        }
        for (int ch = 0; ch < 4; ++ch) {
          dp[ch] = static_cast<std::uint8_t>((dp[ch] * (255 - m) + sp[ch] * m + 127) / 255);
        }
      }
    }
  });
}

void pixelate(Pixmap& pixmap, std::uint32_t block, std::int32_t origin_x, std::int32_t origin_y) {
  const std::int64_t b = std::max<std::uint32_t>(block, 2);
  // The first cell edge at or left of / above the pixmap's first pixel.
  const auto grid_start = [b](std::int64_t origin) { return -(((origin % b) + b) % b); };
  const std::int64_t w = pixmap.width();
  const std::int64_t h = pixmap.height();
  const std::int64_t start_x = grid_start(origin_x);
  const std::int64_t start_y = grid_start(origin_y);
  const auto cells_x = static_cast<std::size_t>((w - start_x + b - 1) / b);
  const auto cells_y = static_cast<std::size_t>((h - start_y + b - 1) / b);
  std::uint8_t* data = pixmap.data().data();
  const std::size_t stride = pixmap.stride();
  // The column range of cell i, clipped to the pixmap.
  const auto cell_cols = [&](std::size_t i) {
    const std::int64_t cx = start_x + static_cast<std::int64_t>(i) * b;
    return std::pair{std::max<std::int64_t>(cx, 0), std::min(cx + b, w)};
  };
  const std::size_t grain = std::max<std::size_t>(1, kPixelGrain / static_cast<std::size_t>(w * b));
  // One task per row of cells; each walks its pixel rows in memory order.
  vx::pool::parallel_for(0, cells_y, grain, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::uint64_t> sums(cells_x * 4);
    std::vector<std::uint32_t> words(cells_x);
    for (std::size_t cy = lo; cy < hi; ++cy) {
      const std::int64_t top = start_y + static_cast<std::int64_t>(cy) * b;
      const std::int64_t y0 = std::max<std::int64_t>(top, 0);
      const std::int64_t y1 = std::min(top + b, h);
      std::fill(sums.begin(), sums.end(), 0);
      for (std::int64_t yy = y0; yy < y1; ++yy) {
        const std::uint8_t* row = data + static_cast<std::size_t>(yy) * stride;
        for (std::size_t i = 0; i < cells_x; ++i) {
          const auto [x0, x1] = cell_cols(i);
          std::uint64_t* sum = &sums[i * 4];
          for (const std::uint8_t* p = row + x0 * 4; p < row + x1 * 4; p += 4) {
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
            sum[3] += p[3];
          }
        }
      }
      for (std::size_t i = 0; i < cells_x; ++i) {
        const auto [x0, x1] = cell_cols(i);
        const auto count = static_cast<std::uint64_t>((x1 - x0) * (y1 - y0));
        std::uint8_t avg[4];
        for (int k = 0; k < 4; ++k) avg[k] = static_cast<std::uint8_t>(sums[i * 4 + k] / count);
        words[i] = load(avg);
      }
      for (std::int64_t yy = y0; yy < y1; ++yy) {
        std::uint8_t* row = data + static_cast<std::size_t>(yy) * stride;
        for (std::size_t i = 0; i < cells_x; ++i) {
          const auto [x0, x1] = cell_cols(i);
          for (std::uint8_t* p = row + x0 * 4; p < row + x1 * 4; p += 4) store(p, words[i]);
        }
      }
    }
  });
}

std::array<std::uint32_t, 3> blur_radii(float sigma) {
  // Below the blur threshold (NaN too) no pass blurs; the integer conversions below need it.
  if (!(sigma >= 0.3f)) return {0, 0, 0};
  const float s = std::min(sigma, 500.0f);
  const float ideal = std::sqrt(12.0f * s * s / 3.0f + 1.0f);
  auto w_lo = static_cast<std::int32_t>(std::floor(ideal));
  if (w_lo % 2 == 0) w_lo -= 1;
  const std::int32_t w_hi = w_lo + 2;
  const auto lo = static_cast<float>(w_lo);
  const float m_exact = (12.0f * s * s - 3.0f * lo * lo - 12.0f * lo - 9.0f) / (-4.0f * lo - 4.0f);
  const auto m = static_cast<std::int32_t>(std::round(m_exact));
  std::array<std::uint32_t, 3> radii{};
  for (std::int32_t k = 0; k < 3; ++k) {
    const std::int32_t width = k < m ? w_lo : w_hi;
    radii[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>((width - 1) / 2);
  }
  return radii;
}

void gaussian_blur(std::span<std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                   float sigma) {
  if (width == 0 || height == 0 || !std::isfinite(sigma) || sigma < 0.3f) return;
  const std::size_t w = width;
  const std::size_t h = height;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(w * 4, h, &bytes) || data.size() != bytes) return;
  const std::array<std::uint32_t, 3> radii = blur_radii(sigma);
  if (radii == std::array<std::uint32_t, 3>{0, 0, 0}) return;
  std::array<std::uint32_t, 3> passes{};
  std::size_t n = 0;
  for (std::uint32_t r : radii) {
    if (r != 0) passes[n++] = r;
  }
  const std::span<const std::uint32_t> nonzero(passes.data(), n);
  blur_rows(data.data(), w, h, nonzero);
  blur_columns(data.data(), w, h, nonzero);
}

Sse2Scope::Sse2Scope() {
  sse2_scopes.fetch_add(1, std::memory_order_relaxed);
}

Sse2Scope::~Sse2Scope() {
  sse2_scopes.fetch_sub(1, std::memory_order_relaxed);
}

vx::Status draw_pixmap(cairo::Context& cr, const Pixmap& src, const cairo::Matrix& placement,
                       double opacity, cairo::Operator op, cairo::Filter filter) {
  if (!placement.invertible()) return {};
  const std::uint32_t side = Pixmap::kBandSide;
  const bool pieces = src.width() > side || src.height() > side;
  for (std::uint32_t by = 0; by < src.height(); by += side) {
    for (std::uint32_t bx = 0; bx < src.width(); bx += side) {
      const std::uint32_t bw = std::min(side, src.width() - bx);
      const std::uint32_t bh = std::min(side, src.height() - by);
      cairo::Surface surface = VX_TRY(src.surface(bx, by, bw, bh));
      cairo::Pattern pattern = cairo::Pattern::for_surface(surface, filter);
      // Pieces repeat their edge pixels so that filtered samples meet without seams.
      pattern.set_extend(pieces ? cairo::Extend::pad : cairo::Extend::none);
      pattern.set_matrix(
          cairo::Matrix::translation(-static_cast<double>(bx), -static_cast<double>(by)));
      cr.save();
      if (cr.transform(placement)) {
        cr.new_path();
        cr.rectangle(bx, by, bw, bh);
        cr.clip();
        cr.set_source(pattern);
        cr.set_operator(op);
        cr.paint_with_alpha(opacity);
      }
      cr.restore();
    }
  }
  return {};
}

vx::Result<GrayImage> fill_mask(std::uint32_t width, std::uint32_t height, cairo::FillRule rule,
                                bool antialias, const std::function<void(cairo::Context&)>& build) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  VX_TRY_VOID(check_size(width, height));
  GrayImage mask(width, height);
  const std::uint32_t side = Pixmap::kBandSide;
  for (std::uint32_t by = 0; by < height; by += side) {
    for (std::uint32_t bx = 0; bx < width; bx += side) {
      const std::uint32_t bw = std::min(side, width - bx);
      const std::uint32_t bh = std::min(side, height - by);
      cairo::Surface surface = VX_TRY(
          cairo::Surface::create(cairo::Format::a8, static_cast<int>(bw), static_cast<int>(bh)));
      surface.set_device_offset(-static_cast<double>(bx), -static_cast<double>(by));
      {
        cairo::Context cr = VX_TRY(cairo::Context::create(surface));
        cr.set_fill_rule(rule);
        cr.set_antialias(antialias ? cairo::Antialias::gray : cairo::Antialias::none);
        build(cr);
        cr.set_source_rgba(0.0, 0.0, 0.0, 1.0);
        cr.fill();
        if (!cr.ok()) return vx::fail("filling a mask failed in Cairo: {}", cr.status_message());
      }
      surface.flush();
      const std::span<std::uint8_t> bytes = surface.data();
      const auto stride = static_cast<std::size_t>(surface.stride());
      for (std::uint32_t r = 0; r < bh; ++r) {
        std::memcpy(mask.row(by + r).data() + bx, bytes.data() + r * stride, bw);
      }
    }
  }
  return mask;
}

}  // namespace vx_core::raster
