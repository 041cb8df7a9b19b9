#include "capture/video/h264.hpp"

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <wels/codec_api.h>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/log.hpp"
#include "base/num.hpp"
#include "base/pool.hpp"

namespace vx_capture::video {
namespace {

constexpr std::string_view kLog = "vx_capture::video::h264";

constexpr std::uint64_t kLargePixels = 2'400'000;
constexpr unsigned kMaxEncoderThreads = 4;
constexpr unsigned kSlicesPerThread = 4;
// Screen-content coding searches the whole picture for moved and scrolled blocks on one thread
// whatever the slices; with moving content it keeps up with about 1280 x 720 at 30 fps.
constexpr std::uint64_t kScreenContentPixelRate = 1280ull * 720 * 30;
// The lowest QP of a picture coded on slices, which keeps detailed content inside the buffer
// the library gathers the slices of a picture in.
constexpr int kMinSliceQp = 24;

std::string cm_name(int rc) {
  switch (rc) {
    case cmInitParaError:
      return "invalid parameters";
    case cmUnknownReason:
      return "unknown reason";
    case cmMallocMemeError:
      return "out of memory";
    case cmInitExpected:
      return "not initialised";
    case cmUnsupportedData:
      return "unsupported data";
    default:
      return "unknown code";
  }
}

// OpenH264's error description: what the code means, with the code itself.
vx::Error library_error(std::string_view call, int rc) {
  return vx::Error(fmt::format("{} returned {} ({})", call, rc, cm_name(rc)));
}

// Decoder states are bit sets; every set bit is named.
vx::Error decoder_error(std::string_view call, long state) {
  static constexpr std::pair<long, std::string_view> kBits[] = {
      {dsFramePending, "frame pending"},
      {dsRefLost, "reference lost"},
      {dsBitstreamError, "bitstream error"},
      {dsDepLayerLost, "dependent layer lost"},
      {dsNoParamSets, "no parameter sets"},
      {dsDataErrorConcealed, "data error concealed"},
      {dsRefListNullPtrs, "reference list null pointers"},
      {dsInvalidArgument, "invalid argument"},
      {dsInitialOptExpected, "initialisation expected"},
      {dsOutOfMemory, "out of memory"},
      {dsDstBufNeedExpan, "destination buffer too small"},
  };
  std::string names;
  for (const auto& [bit, name] : kBits) {
    if ((state & bit) == 0) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  if (names.empty()) names = "unknown state";
  return vx::Error(fmt::format("{} returned state 0x{:x} ({})", call, state, names));
}

unsigned processor_count() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

void put_u32be(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Pixels of four bytes with red at byte R and blue at byte 2 - R: 0 for RGBA, 2 for the X
// server's B,G,R,X. The fourth byte is never read.
//
// Converts columns from..width of the two source rows 2j and 2j+1 into their Y rows and
// chroma row j; `from` is even.
template <int R>
void convert_row_pair_from(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t from,
                           std::uint32_t width, std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u,
                           std::uint8_t* v) {
  constexpr int B = 2 - R;
  for (std::uint32_t x = from; x < width; ++x) {
    const std::uint8_t* p0 = row0 + std::size_t{x} * 4;
    const std::uint8_t* p1 = row1 + std::size_t{x} * 4;
    y0[x] = static_cast<std::uint8_t>(((66 * p0[R] + 129 * p0[1] + 25 * p0[B]) >> 8) + 16);
    y1[x] = static_cast<std::uint8_t>(((66 * p1[R] + 129 * p1[1] + 25 * p1[B]) >> 8) + 16);
  }
  for (std::uint32_t i = from / 2; i < width / 2; ++i) {
    const std::uint8_t* a = row0 + std::size_t{i} * 8;
    const std::uint8_t* b = row1 + std::size_t{i} * 8;
    std::int32_t r = (a[R] + a[R + 4] + b[R] + b[R + 4] + 2) >> 2;
    std::int32_t g = (a[1] + a[5] + b[1] + b[5] + 2) >> 2;
    std::int32_t bl = (a[B] + a[B + 4] + b[B] + b[B + 4] + 2) >> 2;
    u[i] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * bl) >> 8) + 128);
    v[i] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * bl) >> 8) + 128);
  }
}

#if defined(__SSE2__)
// Red, green and blue of eight pixels as 16-bit lanes.
struct Planar8 {
  __m128i r, g, b;
};

template <int R>
Planar8 split8(const std::uint8_t* p) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const auto channel = [&](int shift) {
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, shift), low),
                           _mm_and_si128(_mm_srli_epi32(c, shift), low));
  };
  return {channel(8 * R), channel(8), channel(16 - 8 * R)};
}

// The weighted sum stays below 2^16, so unsigned 16-bit lanes hold it and shift it exactly.
__m128i luma8(const Planar8& p) {
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(p.r, _mm_set1_epi16(66)),
                                                  _mm_mullo_epi16(p.g, _mm_set1_epi16(129))),
                                    _mm_mullo_epi16(p.b, _mm_set1_epi16(25)));
  return _mm_add_epi16(_mm_srli_epi16(sum, 8), _mm_set1_epi16(16));
}

// The rounded means of the 2 x 2 blocks of sixteen columns, as eight 16-bit lanes.
__m128i block_means(__m128i top_a, __m128i bottom_a, __m128i top_b, __m128i bottom_b) {
  const __m128i ones = _mm_set1_epi16(1), two = _mm_set1_epi32(2);
  const __m128i a = _mm_madd_epi16(_mm_add_epi16(top_a, bottom_a), ones);
  const __m128i b = _mm_madd_epi16(_mm_add_epi16(top_b, bottom_b), ones);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a, two), 2),
                         _mm_srai_epi32(_mm_add_epi32(b, two), 2));
}

// ((kr R + kg G + kb B) >> 8) + 128 with an arithmetic shift; every partial sum fits in a
// signed 16-bit lane (at most 112 x 255 either way).
__m128i chroma8(__m128i r, __m128i g, __m128i b, short kr, short kg, short kb) {
  const __m128i sum = _mm_add_epi16(
      _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(kr)), _mm_mullo_epi16(g, _mm_set1_epi16(kg))),
      _mm_mullo_epi16(b, _mm_set1_epi16(kb)));
  return _mm_add_epi16(_mm_srai_epi16(sum, 8), _mm_set1_epi16(128));
}
#endif

// Converts the two source rows 2j and 2j+1 into their Y rows and chroma row j; sixteen columns
// at a time where the processor has the vectors, with the same integer results.
template <int R>
void convert_row_pair(const std::uint8_t* row0, const std::uint8_t* row1, std::uint32_t width,
                      std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
  std::uint32_t x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= width; x += 16) {
    const Planar8 t0 = split8<R>(row0 + std::size_t{x} * 4),
                  t1 = split8<R>(row0 + std::size_t{x} * 4 + 32);
    const Planar8 b0 = split8<R>(row1 + std::size_t{x} * 4),
                  b1 = split8<R>(row1 + std::size_t{x} * 4 + 32);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), _mm_packus_epi16(luma8(t0), luma8(t1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), _mm_packus_epi16(luma8(b0), luma8(b1)));
    const __m128i r = block_means(t0.r, b0.r, t1.r, b1.r);
    const __m128i g = block_means(t0.g, b0.g, t1.g, b1.g);
    const __m128i b = block_means(t0.b, b0.b, t1.b, b1.b);
    const __m128i zero = _mm_setzero_si128();
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2),
                     _mm_packus_epi16(chroma8(r, g, b, -38, -74, 112), zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2),
                     _mm_packus_epi16(chroma8(r, g, b, 112, -94, -18), zero));
  }
#endif
  convert_row_pair_from<R>(row0, row1, x, width, y0, y1, u, v);
}

// Rows of four-byte pixels `stride` bytes apart, of even width and height, into I420.
template <int R>
void pixels_to_i420(const std::uint8_t* pixels, std::size_t stride, std::uint32_t w,
                    std::uint32_t h, std::span<std::uint8_t> yuv) {
  if (w == 0 || h == 0) return;
  const std::size_t luma = std::size_t{w} * h;
  const std::size_t chroma_stride = w / 2;
  std::uint8_t* y_plane = yuv.data();
  std::uint8_t* u_plane = y_plane + luma;
  std::uint8_t* v_plane = u_plane + luma / 4;
  // Pieces of whole row pairs.
  const std::size_t pairs = vx::pool::rows_per_piece(2 * std::size_t{w} * 4);
  vx::pool::parallel_for(0, h / 2, pairs, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t j = lo; j < hi; ++j) {
      const std::size_t r0 = 2 * j;
      convert_row_pair<R>(pixels + r0 * stride, pixels + (r0 + 1) * stride, w, y_plane + r0 * w,
                          y_plane + (r0 + 1) * w, u_plane + j * chroma_stride,
                          v_plane + j * chroma_stride);
    }
  });
}

// The inverse BT.601 limited-range matrix of one pixel in 32-bit floats, each channel clamped
// and truncated. The vector path below performs the same operations in the same order.
constexpr float kLuma = 1.1643835f;
constexpr float kRedV = 1.5960267f;
constexpr float kGreenU = 0.39176223f;
constexpr float kGreenV = 0.81296754f;
constexpr float kBlueU = 2.017232f;

std::uint8_t channel(float value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

void yuv_pixel(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t* dst) {
  const float l = (float(y) - 16.0f) * kLuma;
  const float cb = float(u) - 128.0f;
  const float cr = float(v) - 128.0f;
  dst[0] = channel(l + kRedV * cr);
  dst[1] = channel(l - kGreenU * cb - kGreenV * cr);
  dst[2] = channel(l + kBlueU * cb);
  dst[3] = 255;
}

#if defined(__SSE2__)
// Eight pixels from x (even): luma x .. x+7 and chroma x/2 .. x/2+3. IEEE single precision
// lane by lane, with the scalar rule's operations and order, gives the scalar bytes.
void yuv_pixels8(const std::uint8_t* ys, const std::uint8_t* us, const std::uint8_t* vs,
                 std::uint8_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const auto widen = [&](__m128i bytes, __m128& lo, __m128& hi) {
    const __m128i words = _mm_unpacklo_epi8(bytes, zero);
    lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
    hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero));
  };
  const auto pairs = [](const std::uint8_t* p) {
    std::int32_t four;
    std::memcpy(&four, p, 4);
    const __m128i c = _mm_cvtsi32_si128(four);
    return _mm_unpacklo_epi8(c, c);  // each chroma sample for two pixels
  };
  __m128 y_lo, y_hi, u_lo, u_hi, v_lo, v_hi;
  widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys)), y_lo, y_hi);
  widen(pairs(us), u_lo, u_hi);
  widen(pairs(vs), v_lo, v_hi);
  const __m128 k16 = _mm_set1_ps(16.0f), k128 = _mm_set1_ps(128.0f);
  const __m128 luma = _mm_set1_ps(kLuma), red_v = _mm_set1_ps(kRedV);
  const __m128 green_u = _mm_set1_ps(kGreenU), green_v = _mm_set1_ps(kGreenV);
  const __m128 blue_u = _mm_set1_ps(kBlueU);
  const __m128 lowest = _mm_setzero_ps(), highest = _mm_set1_ps(255.0f);
  const auto clamp = [&](__m128 f) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, lowest), highest));
  };
  __m128i r[2], g[2], b[2];
  const __m128 ysrc[2] = {y_lo, y_hi}, usrc[2] = {u_lo, u_hi}, vsrc[2] = {v_lo, v_hi};
  for (int h = 0; h < 2; ++h) {
    const __m128 l = _mm_mul_ps(_mm_sub_ps(ysrc[h], k16), luma);
    const __m128 cb = _mm_sub_ps(usrc[h], k128);
    const __m128 cr = _mm_sub_ps(vsrc[h], k128);
    r[h] = clamp(_mm_add_ps(l, _mm_mul_ps(red_v, cr)));
    g[h] = clamp(_mm_sub_ps(_mm_sub_ps(l, _mm_mul_ps(green_u, cb)), _mm_mul_ps(green_v, cr)));
    b[h] = clamp(_mm_add_ps(l, _mm_mul_ps(blue_u, cb)));
  }
  const __m128i alpha = _mm_set1_epi16(255);
  const __m128i rb = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(b[0], b[1]));
  const __m128i ga = _mm_packus_epi16(_mm_packs_epi32(g[0], g[1]), alpha);
  const __m128i rg = _mm_unpacklo_epi8(rb, ga);  // r0 g0 r1 g1 ...
  const __m128i ba = _mm_unpackhi_epi8(rb, ga);  // b0 a0 b1 a1 ...
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(rg, ba));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(rg, ba));
}
#endif

#if defined(__x86_64__)
// Two chroma samples per pixel pair: four bytes widened to eight floats.
__attribute__((target("avx2"))) inline __m256 chroma_pairs_avx2(const std::uint8_t* p) {
  std::int32_t four;
  std::memcpy(&four, p, 4);
  const __m128i c = _mm_cvtsi32_si128(four);
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpacklo_epi8(c, c)));
}

__attribute__((target("avx2"))) inline __m256i channel_avx2(__m256 f) {
  return _mm256_cvttps_epi32(
      _mm256_min_ps(_mm256_max_ps(f, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

// Eight pixels at a time in one 256-bit register per channel: the same operations lane by
// lane, each pixel then assembled as the little-endian word R | G << 8 | B << 16 | A << 24.
__attribute__((target("avx2"))) void yuv_row_avx2(const std::uint8_t* ys, const std::uint8_t* us,
                                                  const std::uint8_t* vs, std::uint32_t width,
                                                  std::uint8_t* dst) {
  const __m256 k16 = _mm256_set1_ps(16.0f), k128 = _mm256_set1_ps(128.0f);
  const __m256 luma = _mm256_set1_ps(kLuma), red_v = _mm256_set1_ps(kRedV);
  const __m256 green_u = _mm256_set1_ps(kGreenU), green_v = _mm256_set1_ps(kGreenV);
  const __m256 blue_u = _mm256_set1_ps(kBlueU);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (std::uint32_t x = 0; x + 8 <= width; x += 8) {
    const __m256 yf = _mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys + x))));
    const __m256 l = _mm256_mul_ps(_mm256_sub_ps(yf, k16), luma);
    const __m256 cb = _mm256_sub_ps(chroma_pairs_avx2(us + x / 2), k128);
    const __m256 cr = _mm256_sub_ps(chroma_pairs_avx2(vs + x / 2), k128);
    const __m256i r = channel_avx2(_mm256_add_ps(l, _mm256_mul_ps(red_v, cr)));
    const __m256i g = channel_avx2(
        _mm256_sub_ps(_mm256_sub_ps(l, _mm256_mul_ps(green_u, cb)), _mm256_mul_ps(green_v, cr)));
    const __m256i b = channel_avx2(_mm256_add_ps(l, _mm256_mul_ps(blue_u, cb)));
    const __m256i rgba = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                         _mm256_or_si256(_mm256_slli_epi32(b, 16), alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), rgba);
  }
}
#endif

void yuv_row(const std::uint8_t* ys, const std::uint8_t* us, const std::uint8_t* vs,
             std::uint32_t width, std::uint8_t* dst, h264::RowKernel kernel) {
  std::uint32_t x = 0;
#if defined(__x86_64__)
  if (kernel == h264::RowKernel::avx2) {
    yuv_row_avx2(ys, us, vs, width, dst);
    x = width / 8 * 8;
  }
#endif
#if defined(__SSE2__)
  if (kernel != h264::RowKernel::plain)
    for (; x + 8 <= width; x += 8) yuv_pixels8(ys + x, us + x / 2, vs + x / 2, dst + 4 * x);
#endif
  for (; x < width; ++x) yuv_pixel(ys[x], us[x / 2], vs[x / 2], dst + 4 * x);
}

// The macroblock rows of the largest slice when the library cuts `rows` rows into `count`
// slices: each slice but the last gets its share rounded down to whole groups of rows (the rate
// control's unit: two rows up to 30 macroblocks wide, four beyond), the last one the rest. At
// 1440p, 16 slices left the last one a third of the picture, more than its buffer holds for
// detailed content; eleven, ten of 8 rows and one of 10, do not. 0 when a share is below a group.
std::uint32_t largest_slice_rows(std::uint32_t rows, std::uint32_t mb_width, std::uint32_t count) {
  const std::uint32_t group = mb_width <= 30 ? 2 : 4;
  const std::uint32_t share = rows / count / group * group;
  if (share == 0) return 0;
  return std::max(share, rows - (count - 1) * share);
}

// The slice count up to `most` whose largest slice is smallest, the larger count on a tie.
std::uint16_t even_slice_count(std::uint32_t rows, std::uint32_t mb_width, std::uint32_t most) {
  std::uint32_t best = 1, best_rows = rows;
  for (std::uint32_t n = 2; n <= most; ++n) {
    const std::uint32_t largest = largest_slice_rows(rows, mb_width, n);
    if (largest != 0 && largest <= best_rows) {
      best = n;
      best_rows = largest;
    }
  }
  return static_cast<std::uint16_t>(best);
}

}  // namespace

namespace h264 {

EncoderSettings encoder_settings(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                 unsigned processors, EncoderPace pace) {
  EncoderSettings s;
  s.width = width;
  s.height = height;
  std::uint64_t pixels = std::uint64_t{width} * height;
  s.large = pixels > kLargePixels;
  s.fps = fps == 0 ? 1 : std::min<std::uint32_t>(fps, 120);
  std::uint64_t bitrate = pixels * std::min<std::uint32_t>(s.fps, 30) / 8;
  s.bitrate = static_cast<std::int32_t>(std::clamp<std::uint64_t>(bitrate, 500'000, 40'000'000));
  if (pace == EncoderPace::file) {
    s.slice_count = static_cast<std::uint16_t>(std::clamp(processors, 1u, 4u));
    s.thread_count = s.slice_count;
    s.camera = s.large;
    // A smaller picture at a higher rate than 2.4 MP at 30 fps (1080p60) gets the slices too.
    s.multi_slice = processors >= 2 && (s.large || pixels * s.fps > kLargePixels * 30);
    return s;
  }
  // The library runs at most four encoding threads, and a picture waits for its slowest slice:
  // up to four slices a thread let a thread that is done take the next, so threads do not idle
  // while one finishes a costly band. The count is the one whose largest slice is smallest.
  s.thread_count = static_cast<std::uint16_t>(std::clamp(processors, 1u, kMaxEncoderThreads));
  s.slice_count = processors >= 2 ? even_slice_count((height + 15) / 16, (width + 15) / 16,
                                                     kSlicesPerThread * s.thread_count)
                                  : 1;
  // Beyond that rate a picture below the size rule would lose frames (1080p30 kept about 12 of
  // 30), so it is coded as camera video on several slices, as a large one is.
  s.camera = s.large || pixels * s.fps > kScreenContentPixelRate;
  s.multi_slice = processors >= 2 && s.camera && s.slice_count >= 2;
  if (!s.multi_slice) s.slice_count = s.thread_count = 1;
  s.low_cost = s.camera;
  s.balance_slices = true;
  return s;
}

void apply_settings(SEncParamExt& p, const EncoderSettings& s) {
  float fps = static_cast<float>(s.fps);
  p.iUsageType = s.camera ? CAMERA_VIDEO_REAL_TIME : SCREEN_CONTENT_REAL_TIME;
  p.iPicWidth = static_cast<int>(s.width);
  p.iPicHeight = static_cast<int>(s.height);
  p.iTargetBitrate = s.bitrate;
  p.iRCMode = RC_QUALITY_MODE;
  p.fMaxFrameRate = fps;
  p.iTemporalLayerNum = 1;
  p.iSpatialLayerNum = 1;
  SSpatialLayerConfig& layer = p.sSpatialLayers[0];
  layer.iVideoWidth = static_cast<int>(s.width);
  layer.iVideoHeight = static_cast<int>(s.height);
  layer.fFrameRate = fps;
  layer.iSpatialBitrate = s.bitrate;
  layer.iMaxSpatialBitrate = s.bitrate;
  layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  layer.sSliceArgument.uiSliceNum = 1;
  layer.bVideoSignalTypePresent = true;
  layer.bFullRange = false;
  layer.bColorDescriptionPresent = true;
  layer.uiColorPrimaries = CP_SMPTE170M;
  layer.uiTransferCharacteristics = TRC_SMPTE170M;
  layer.uiColorMatrix = CM_SMPTE170M;
  p.iComplexityMode = s.low_cost ? LOW_COMPLEXITY : MEDIUM_COMPLEXITY;
  p.uiIntraPeriod = 2 * s.fps;
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.bEnableFrameSkip = false;
  // On slices the library copies every slice into one buffer of about the raw picture's size
  // without checking that they fit (a single slice is checked, and fails): random pixels take
  // 1.19 times the raw picture at QP 8, 0.87 at QP 20 and 0.73 at QP 24.
  p.iMinQp = s.multi_slice ? kMinSliceQp : 8;
  p.iMaxQp = 38;
  p.bEnableLongTermReference = false;
  p.iLtrMarkPeriod = 30;
  // 0 would let the library pick a thread count of its own; one thread until the switch.
  p.iMultipleThreadIdc = 1;
  p.iLoopFilterDisableIdc = 0;
  p.bEnableDenoise = false;
  p.bEnableBackgroundDetection = s.large && !s.low_cost;
  p.bEnableAdaptiveQuant = s.large && !s.low_cost;
  p.bEnableSceneChangeDetect = !s.low_cost;
  // Moving slice borders by the threads' timing would give an export other bytes each time.
  p.bUseLoadBalancing = s.balance_slices;
}

vx::Result<vx_core::RgbaImage> fit_frame(const vx_core::RgbaImage& frame, std::uint32_t width,
                                         std::uint32_t height) {
  if (frame.empty()) return vx::fail("empty frame ({}x{})", frame.width(), frame.height());
  if (frame.width() == width && frame.height() == height) return frame;
  const vx_core::RgbaImage* src = &frame;
  vx_core::RgbaImage scaled;
  if (frame.width() > width || frame.height() > height) {
    double s = std::min(double(height) / frame.height(), double(width) / frame.width());
    auto w = std::clamp(vx::sat_round<std::uint32_t>(frame.width() * s), 1u, width);
    auto h = std::clamp(vx::sat_round<std::uint32_t>(frame.height() * s), 1u, height);
    scaled = VX_TRY(vx_core::image::resize(frame, w, h, vx_core::image::Filter::triangle));
    if (w == width && h == height) return scaled;
    src = &scaled;
  }
  vx_core::RgbaImage out(width, height);
  std::size_t copied = src->stride();
  for (std::uint32_t y = 0; y < height; ++y) {
    auto from = src->row(std::min(y, src->height() - 1));
    auto to = out.row(y);
    std::memcpy(to.data(), from.data(), copied);
    const std::uint8_t* last = from.data() + copied - 4;
    for (std::size_t x = copied; x < to.size(); x += 4) std::memcpy(&to[x], last, 4);
  }
  return out;
}

void rgba_to_i420(const vx_core::RgbaImage& image, std::span<std::uint8_t> yuv) {
  pixels_to_i420<0>(image.bytes().data(), image.stride(), image.width(), image.height(), yuv);
}

void bgrx_to_i420(const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
                  std::uint32_t height, std::span<std::uint8_t> yuv) {
  pixels_to_i420<2>(pixels, stride, width, height, yuv);
}

vx::Status frame_to_i420(const vx_core::RgbaImage& frame, std::uint32_t width, std::uint32_t height,
                         std::span<std::uint8_t> yuv) {
  if (yuv.size() != std::size_t{width} * height * 3 / 2)
    return vx::fail("an I420 buffer of {} bytes for {}x{}", yuv.size(), width, height);
  if (frame.width() == width && frame.height() == height) {
    rgba_to_i420(frame, yuv);
    return {};
  }
  auto fitted = fit_frame(frame, width, height);
  if (!fitted) return vx::fail(std::move(fitted).error().add_context("fitting the frame"));
  rgba_to_i420(*fitted, yuv);
  return {};
}

vx::Status check_picture(const DecodedPicture& pic) {
  if (pic.width == 0 || pic.height == 0) return vx::fail("decoder returned an empty picture");
  if (std::uint64_t{pic.width} * pic.height > vx_core::kMaxImagePixels ||
      pic.y_stride < pic.width || pic.uv_stride < (pic.width + 1) / 2 || !pic.y || !pic.u || !pic.v)
    return vx::fail("bad decoded frame");
  return {};
}

namespace {

// Converts every row into `out`, and copies each band into `copy` as well when there is one.
void convert_picture(const DecodedPicture& pic, vx_core::RgbaImage& out, vx_core::RgbaImage* copy,
                     h264::RowKernel kernel) {
  const std::size_t rows = vx::pool::rows_per_piece(out.stride());
  vx::pool::parallel_for(0, pic.height, rows, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t y = lo; y < hi; ++y)
      yuv_row(pic.y + y * pic.y_stride, pic.u + (y / 2) * pic.uv_stride,
              pic.v + (y / 2) * pic.uv_stride, pic.width,
              out.row(static_cast<std::uint32_t>(y)).data(), kernel);
    if (copy)
      std::memcpy(copy->row(static_cast<std::uint32_t>(lo)).data(),
                  out.row(static_cast<std::uint32_t>(lo)).data(), (hi - lo) * out.stride());
  });
}

}  // namespace

RowKernel best_row_kernel() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return RowKernel::avx2;
#endif
#if defined(__SSE2__)
  return RowKernel::sse2;
#else
  return RowKernel::plain;
#endif
}

vx::Result<vx_core::RgbaImage> picture_to_rgba(const DecodedPicture& pic, RowKernel kernel) {
  VX_TRY_VOID(check_picture(pic));
  // Every byte of every row is written by the conversion.
  auto out = vx_core::RgbaImage::for_overwrite(pic.width, pic.height);
  convert_picture(pic, out, nullptr, std::min(kernel, best_row_kernel()));
  return out;
}

vx::Result<vx_core::RgbaImage> picture_to_rgba(const DecodedPicture& pic) {
  return picture_to_rgba(pic, best_row_kernel());
}

vx::Result<vx_core::RgbaImage> picture_to_rgba(const DecodedPicture& pic,
                                               vx_core::RgbaImage& copy) {
  VX_TRY_VOID(check_picture(pic));
  auto out = vx_core::RgbaImage::for_overwrite(pic.width, pic.height);
  if (copy.width() != pic.width || copy.height() != pic.height)
    copy = vx_core::RgbaImage::for_overwrite(pic.width, pic.height);
  convert_picture(pic, out, &copy, best_row_kernel());
  return out;
}

std::optional<EncodedSample> annexb_to_sample(std::span<const std::uint8_t> s,
                                              std::vector<std::uint8_t>& sps,
                                              std::vector<std::uint8_t>& pps) {
  // Positions just past each start code, and where each start code begins.
  std::vector<std::pair<std::size_t, std::size_t>> codes;
  for (std::size_t p = 0; p + 3 <= s.size();) {
    if (s[p] == 0 && s[p + 1] == 0 && s[p + 2] == 1) {
      codes.emplace_back(p, p + 3);
      p += 3;
    } else {
      ++p;
    }
  }
  EncodedSample sample;
  sample.data.reserve(s.size() + 16);
  bool picture = false;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    std::size_t begin = codes[k].second;
    std::size_t end = s.size();
    if (k + 1 < codes.size()) {
      end = codes[k + 1].first;
      while (end > begin && s[end - 1] == 0) --end;
    }
    if (end <= begin) continue;
    auto unit = s.subspan(begin, end - begin);
    switch (unit[0] & 0x1f) {
      case 7:
        if (sps.empty()) sps.assign(unit.begin(), unit.end());
        continue;
      case 8:
        if (pps.empty()) pps.assign(unit.begin(), unit.end());
        continue;
      case 9:
        continue;
      case 5:
        sample.is_key = true;
        picture = true;
        break;
      case 1:
        picture = true;
        break;
      default:
        break;
    }
    put_u32be(sample.data, static_cast<std::uint32_t>(unit.size()));
    sample.data.insert(sample.data.end(), unit.begin(), unit.end());
  }
  if (!picture) return std::nullopt;
  return sample;
}

std::optional<std::string_view> unsupported_profile(std::span<const std::uint8_t> sps) {
  if (sps.size() < 2) return std::nullopt;
  switch (sps[1]) {  // profile_idc, after the NAL header byte
    case 110:
      return "High 10";
    case 122:
      return "High 4:2:2";
    case 244:
      return "High 4:4:4 Predictive";
    case 44:
      return "CAVLC 4:4:4 Intra";
    default:
      return std::nullopt;
  }
}

bool holds_idr_slice(std::span<const std::uint8_t> sample, unsigned nal_length_size) {
  const std::size_t n = nal_length_size;
  std::size_t p = 0;
  while (n > 0 && sample.size() - p >= n) {
    std::uint64_t length = 0;
    for (std::size_t k = 0; k < n; ++k) length = length << 8 | sample[p + k];
    p += n;
    if (length > sample.size() - p) return false;
    if (length > 0 && (sample[p] & 0x1F) == 5) return true;
    p += static_cast<std::size_t>(length);
  }
  return false;
}

vx::Status avcc_to_annexb(std::span<const std::uint8_t> sample, unsigned n,
                          std::vector<std::uint8_t>& out) {
  if (n < 1 || n > 4) return vx::fail("unsupported NAL length size {}", n);
  std::size_t p = 0;
  while (sample.size() - p >= n) {
    std::uint64_t len = 0;
    for (unsigned i = 0; i < n; ++i) len = (len << 8) | sample[p + i];
    if (len > sample.size() - p - n)
      return vx::fail("corrupt H.264 sample (NAL length {} exceeds sample)", len);
    out.insert(out.end(), {0, 0, 0, 1});
    auto unit = sample.subspan(p + n, static_cast<std::size_t>(len));
    out.insert(out.end(), unit.begin(), unit.end());
    p += n + static_cast<std::size_t>(len);
  }
  return {};
}

}  // namespace h264

void H264Encoder::EncoderDeleter::operator()(ISVCEncoder* encoder) const {
  encoder->Uninitialize();
  WelsDestroySVCEncoder(encoder);
}

H264Encoder::H264Encoder(EncoderPtr encoder, h264::EncoderSettings settings)
    : encoder_(std::move(encoder)),
      settings_(settings),
      yuv_(std::size_t{settings.width} * settings.height * 3 / 2, 0),
      multi_slice_pending_(settings.multi_slice) {}

H264Encoder::H264Encoder(H264Encoder&&) noexcept = default;
H264Encoder& H264Encoder::operator=(H264Encoder&&) noexcept = default;
H264Encoder::~H264Encoder() = default;

vx::Result<H264Encoder> H264Encoder::create(std::uint32_t width, std::uint32_t height,
                                            std::uint32_t fps, h264::EncoderPace pace) {
  if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0)
    return vx::fail("encoder dimensions must be even and non-zero ({}x{})", width, height);
  ISVCEncoder* raw = nullptr;
  int rc = WelsCreateSVCEncoder(&raw);
  if (rc != 0 || raw == nullptr) {
    if (raw) WelsDestroySVCEncoder(raw);
    return vx::fail("cannot create H.264 encoder: {}",
                    library_error("WelsCreateSVCEncoder", rc).message());
  }
  EncoderPtr encoder(raw);
  return H264Encoder(std::move(encoder),
                     h264::encoder_settings(width, height, fps, processor_count(), pace));
}

namespace {

// The library's parameters for several slices on several threads.
void set_multi_slice(SEncParamExt& params, const h264::EncoderSettings& settings) {
  params.iMultipleThreadIdc = settings.thread_count;
  params.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
  params.sSpatialLayers[0].sSliceArgument.uiSliceNum = settings.slice_count;
}

}  // namespace

vx::Status H264Encoder::initialise(bool on_slices) {
  const std::uint32_t longer = std::max(settings_.width, settings_.height);
  const std::uint32_t shorter = std::min(settings_.width, settings_.height);
  if (longer > 3840 || shorter > 2160)
    return vx::fail("Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
  SEncParamExt params;
  std::memset(&params, 0, sizeof params);
  if (int rc = encoder_->GetDefaultParams(&params); rc != 0)
    return vx::fail(library_error("GetDefaultParams", rc));
  h264::apply_settings(params, settings_);
  if (on_slices) set_multi_slice(params, settings_);
  // Quiet before initialising too: the library would otherwise print its parameter warnings.
  int trace = WELS_LOG_QUIET;
  if (int rc = encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace); rc != 0)
    return vx::fail(library_error("SetOption", rc));
  if (int rc = encoder_->InitializeExt(&params); rc != 0)
    return vx::fail(library_error("InitializeExt", rc));
  int format = videoFormatI420;
  int rc = encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
  if (rc == 0) rc = encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  if (rc != 0) {
    encoder_->Uninitialize();
    return vx::fail(library_error("SetOption", rc));
  }
  initialised_ = true;
  return {};
}

vx::Status H264Encoder::restart() {
  ISVCEncoder* raw = nullptr;
  int rc = WelsCreateSVCEncoder(&raw);
  if (rc != 0 || raw == nullptr) {
    if (raw) WelsDestroySVCEncoder(raw);
    return vx::fail(library_error("WelsCreateSVCEncoder", rc));
  }
  encoder_.reset(raw);
  initialised_ = broken_ = false;
  return initialise(on_slices_);
}

void H264Encoder::enable_multi_slice() {
  multi_slice_pending_ = false;
  SEncParamExt params;
  std::memset(&params, 0, sizeof params);
  int rc = encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &params);
  if (rc == 0) {
    set_multi_slice(params, settings_);
    rc = encoder_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &params);
  }
  if (rc != 0) {
    vx::log::warn(kLog, "the library refused {} slices on {} threads ({}); encoding on one",
                  settings_.slice_count, settings_.thread_count, cm_name(rc));
    return;
  }
  on_slices_ = true;
}

vx::Result<std::optional<EncodedSample>> H264Encoder::encode(const vx_core::RgbaImage& frame,
                                                             std::uint64_t timestamp_ms) {
  VX_TRY_VOID(convert(frame, yuv_));
  return encode_i420(yuv_, timestamp_ms);
}

vx::Status H264Encoder::check_i420(std::size_t size) const {
  if (size == yuv_.size()) return {};
  return vx::fail("an I420 buffer of {} bytes for {}x{}", size, settings_.width, settings_.height);
}

vx::Status H264Encoder::convert(const vx_core::RgbaImage& frame,
                                std::span<std::uint8_t> yuv) const {
  VX_TRY_VOID(check_i420(yuv.size()));
  return h264::frame_to_i420(frame, settings_.width, settings_.height, yuv);
}

vx::Result<std::optional<EncodedSample>> H264Encoder::encode_i420(std::span<const std::uint8_t> yuv,
                                                                  std::uint64_t timestamp_ms) {
  VX_TRY_VOID(check_i420(yuv.size()));
  if (broken_) {
    if (vx::Status s = restart(); !s)
      return vx::fail("H.264 encoding failed: {}", s.error().display());
  } else if (!initialised_) {
    if (vx::Status s = initialise(on_slices_); !s)
      return vx::fail("H.264 encoding failed: {}", s.error().display());
  }
  const std::size_t luma = std::size_t{settings_.width} * settings_.height;
  SSourcePicture pic;
  std::memset(&pic, 0, sizeof pic);
  pic.iColorFormat = videoFormatI420;
  pic.iStride[0] = static_cast<int>(settings_.width);
  pic.iStride[1] = pic.iStride[2] = static_cast<int>(settings_.width / 2);
  // The library takes plain pointers but only reads the source planes.
  auto* planes = const_cast<std::uint8_t*>(yuv.data());
  pic.pData[0] = planes;
  pic.pData[1] = planes + luma;
  pic.pData[2] = planes + luma + luma / 4;
  pic.iPicWidth = static_cast<int>(settings_.width);
  pic.iPicHeight = static_cast<int>(settings_.height);
  pic.uiTimeStamp = static_cast<long long>(std::min<std::uint64_t>(timestamp_ms, INT64_MAX));
  SFrameBSInfo info;
  std::memset(&info, 0, sizeof info);
  int rc = encoder_->EncodeFrame(&pic, &info);
  if (rc != 0) {
    // A picture that overflows its single slice's buffer ends the library's encoder. Random
    // pixels after still pictures, which let the rate control fall to QP 8, take 1.19 times the
    // raw picture there; a new encoder starts at a QP for its bit rate and codes the same picture
    // again, as an IDR picture.
    vx::log::warn(kLog, "{}; restarting the encoder", library_error("EncodeFrame", rc).message());
    if (vx::Status s = restart(); !s)
      return vx::fail("H.264 encoding failed: {}", s.error().display());
    std::memset(&info, 0, sizeof info);
    rc = encoder_->EncodeFrame(&pic, &info);
  }
  if (rc != 0) {
    // The next frame starts on a new encoder again.
    broken_ = true;
    return vx::fail("H.264 encoding failed: {}", library_error("EncodeFrame", rc).message());
  }

  stream_.clear();
  for (int l = 0; l < info.iLayerNum && l < MAX_LAYER_NUM_OF_FRAME; ++l) {
    const SLayerBSInfo& layer = info.sLayerInfo[l];
    std::size_t size = 0;
    for (int n = 0; n < layer.iNalCount; ++n)
      size += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
    stream_.insert(stream_.end(), layer.pBsBuf, layer.pBsBuf + size);
  }
  if (multi_slice_pending_) enable_multi_slice();
  return h264::annexb_to_sample(stream_, sps_, pps_);
}

void H264Encoder::force_intra_frame() {
  (void)encoder_->ForceIntraFrame(true);
}

vx::Status H264Encoder::warm_up(std::span<const std::uint8_t> picture) {
  VX_TRY_VOID(picture.empty() ? vx::Status{} : check_i420(picture.size()));
  if (!initialised_) {
    // Initialised on its slices at once: a switch after a first picture would start the
    // library anew.
    if (vx::Status s = initialise(multi_slice_pending_); !s)
      return vx::fail("H.264 encoding failed: {}", s.error().display());
    on_slices_ = multi_slice_pending_;
    multi_slice_pending_ = false;
  }
  // Once a frame is coded its parameter sets are kept: it is too late for a picture ahead.
  if (picture.empty() || !sps_.empty()) return {};
  for (int i = 0; i < 2; ++i) {
    auto sample = encode_i420(picture, 0);
    if (!sample) return vx::fail(std::move(sample).error());
  }
  sps_.clear();
  pps_.clear();
  // Without the IDR the first frame would refer to the dropped pictures.
  if (int rc = encoder_->ForceIntraFrame(true); rc != 0)
    return vx::fail("H.264 encoding failed: {}", library_error("ForceIntraFrame", rc).message());
  return {};
}

void H264Decoder::DecoderDeleter::operator()(ISVCDecoder* decoder) const {
  decoder->Uninitialize();
  WelsDestroyDecoder(decoder);
}

vx::Result<H264Decoder> H264Decoder::create() {
  ISVCDecoder* raw = nullptr;
  long rc = WelsCreateDecoder(&raw);
  if (rc != 0 || raw == nullptr) {
    if (raw) WelsDestroyDecoder(raw);
    return vx::fail("cannot create H.264 decoder: {}",
                    library_error("WelsCreateDecoder", static_cast<int>(rc)).message());
  }
  struct Owned {
    ISVCDecoder* d;
    ~Owned() {
      if (d) WelsDestroyDecoder(d);
    }
  } owned{raw};
  SDecodingParam param;
  std::memset(&param, 0, sizeof param);
  if (long r = raw->Initialize(&param); r != 0)
    return vx::fail("cannot create H.264 decoder: {}",
                    library_error("Initialize", static_cast<int>(r)).message());
  int trace = WELS_LOG_QUIET;
  int threads = 0;
  int concealment = ERROR_CON_DISABLE;
  long r = raw->SetOption(DECODER_OPTION_TRACE_LEVEL, &trace);
  if (r == 0) r = raw->SetOption(DECODER_OPTION_NUM_OF_THREADS, &threads);
  if (r == 0) r = raw->SetOption(DECODER_OPTION_ERROR_CON_IDC, &concealment);
  if (r != 0) {
    raw->Uninitialize();
    return vx::fail("cannot create H.264 decoder: {}",
                    library_error("SetOption", static_cast<int>(r)).message());
  }
  owned.d = nullptr;
  return H264Decoder(DecoderPtr(raw));
}

namespace {

DecodedPicture picture_of(std::uint8_t* const dst[3], const SBufferInfo& info) {
  const SSysMEMBuffer& b = info.UsrData.sSystemBuffer;
  DecodedPicture pic;
  pic.y = dst[0];
  pic.u = dst[1];
  pic.v = dst[2];
  pic.y_stride = static_cast<std::size_t>(std::max(b.iStride[0], 0));
  pic.uv_stride = static_cast<std::size_t>(std::max(b.iStride[1], 0));
  pic.width = static_cast<std::uint32_t>(std::max(b.iWidth, 0));
  pic.height = static_cast<std::uint32_t>(std::max(b.iHeight, 0));
  return pic;
}

}  // namespace

vx::Result<std::optional<DecodedPicture>> H264Decoder::decode(
    std::span<const std::uint8_t> annexb) {
  std::uint8_t* dst[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof info);
  DECODING_STATE state = decoder_->DecodeFrameNoDelay(
      annexb.data(), static_cast<int>(std::min<std::size_t>(annexb.size(), INT32_MAX)), dst, &info);
  if (state != dsErrorFree)
    return vx::fail("H.264 decoding failed: {}",
                    decoder_error("DecodeFrameNoDelay", state).message());
  if (info.iBufferStatus != 1) return std::optional<DecodedPicture>();
  return std::optional<DecodedPicture>(picture_of(dst, info));
}

vx::Result<std::vector<vx_core::RgbaImage>> H264Decoder::flush() {
  int remaining = 0;
  if (long r = decoder_->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &remaining);
      r != 0)
    return vx::fail("H.264 flush failed: {}", decoder_error("GetOption", r).message());
  std::vector<vx_core::RgbaImage> frames;
  for (int i = 0; i < remaining; ++i) {
    std::uint8_t* dst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    DECODING_STATE state = decoder_->FlushFrame(dst, &info);
    if (state != dsErrorFree)
      return vx::fail("H.264 flush failed: {}", decoder_error("FlushFrame", state).message());
    if (info.iBufferStatus != 1) continue;
    frames.push_back(VX_TRY(h264::picture_to_rgba(picture_of(dst, info))));
  }
  return frames;
}

}  // namespace vx_capture::video
