/*
 * Stores pixels and copies, flips, turns, blends and scales them. PixelBytes keeps its bytes
 * either in a vector handed to it or in a block of its own and reaches both through one pointer,
 * which therefore has to travel with the storage. RgbaImage adds a width and height at four bytes
 * a pixel, GrayImage at one. Flips, turns, replace and resize share templates for both kinds,
 * while thumbnail chooses between box reducers for colour images. Work given to the pool is split
 * by output rows, so tasks share the source for reading but never write the same row.
 */
#include "core/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include <emmintrin.h>

#include "base/pool.hpp"

namespace vx_core {

// Meant to run on the sizes a file claims, before memory is taken for them. Beyond a free
// allowance of pixels, the file must have at least one byte for every pixels_per_byte pixels,
// which must not be zero.
vx::Status check_decode_size(std::uint64_t width, std::uint64_t height, std::uint64_t file_bytes,
                             std::uint64_t pixels_per_byte) {
  if (width == 0 || height == 0)
    return vx::fail("image of {}x{} pixels has no pixels", width, height);
  // Each side is checked before the product, because two unrestricted 64-bit numbers could
  // multiply to a value that wraps round to a small one.
  if (width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels) {
    return vx::fail("image of {}x{} pixels is too large", width, height);
  }
  const std::uint64_t pixels = width * height;
  // The division rounds down in the file's favour: with 1000 pixels a byte and a file of 10 bytes,
  // 10999 pixels over the allowance pass and 11000 fail.
  if (pixels > kFreeDecodePixels && (pixels - kFreeDecodePixels) / pixels_per_byte > file_bytes) {
    return vx::fail("image of {}x{} pixels cannot be held in {} bytes", width, height, file_bytes);
  }
  return {};
}

// Takes over the vector without copying the bytes. The pointer and size are read from vector_, not
// from the parameter, which has been moved from by then; this relies on vector_ being initialised
// first.
PixelBytes::PixelBytes(std::vector<std::uint8_t> bytes)
    : vector_(std::move(bytes)), data_(vector_.data()), size_(vector_.size()) {}

// The contents count as undefined until written, so a caller has to fill every byte before reading
// any.
PixelBytes PixelBytes::for_overwrite(std::size_t size) {
  PixelBytes b;
  b.block_ = vx::Buffer(size);
  b.data_ = b.block_.data();
  b.size_ = size;
  return b;
}

PixelBytes PixelBytes::zeroed(std::size_t size) {
  PixelBytes b = for_overwrite(size);
  if (size != 0) std::memset(b.data_, 0, size);
  return b;
}

// The copy lands in a block even when the other object keeps its bytes in a vector, so equal
// objects may differ in which member holds the storage.
PixelBytes::PixelBytes(const PixelBytes& other) : PixelBytes(for_overwrite(other.size_)) {
  if (size_ != 0) std::memcpy(data_, other.data_, size_);
}

// Bytes of the same size are copied into the storage this already owns instead of a new block.
PixelBytes& PixelBytes::operator=(const PixelBytes& other) {
  if (this == &other) return *this;
  if (size_ == other.size_) {
    if (size_ != 0) std::memcpy(data_, other.data_, size_);
    return *this;
  }
  // The copy is complete before anything here is replaced, so an allocation that throws leaves the
  // old bytes in place.
  return *this = PixelBytes(other);
}

// The vector's and the block's storage move with them, so the pointer stays valid.
PixelBytes::PixelBytes(PixelBytes&& other) noexcept
    : vector_(std::move(other.vector_)),
      block_(std::move(other.block_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

PixelBytes& PixelBytes::operator=(PixelBytes&& other) noexcept {
  // Moving the vector onto itself would free the bytes the pointer still names.
  if (this == &other) return *this;
  vector_ = std::move(other.vector_);
  block_ = std::move(other.block_);
  // The source is left with a null pointer and size 0, matching the storage it gave away, so it
  // can still be compared, copied or assigned to.
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

bool operator==(const PixelBytes& a, const PixelBytes& b) {
  // Empty objects may hold a null pointer, which must not reach memcmp, so size 0 is settled
  // first.
  return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
}

// The default colour is written by clearing the storage in one go; any other colour takes
// uncleared storage, which the loop then fills completely. The width is widened to size_t before
// multiplying, so the byte count is not worked out in 32 bits.
RgbaImage::RgbaImage(std::uint32_t width, std::uint32_t height, Rgba8 fill)
    : width_(width),
      height_(height),
      data_(fill == Rgba8{} ? PixelBytes::zeroed(std::size_t{width} * height * 4)
                            : PixelBytes::for_overwrite(std::size_t{width} * height * 4)) {
  if (fill == Rgba8{}) return;
  for (std::size_t i = 0; i < data_.size(); i += 4) {
    data_[i] = fill.r;
    data_[i + 1] = fill.g;
    data_[i + 2] = fill.b;
    data_[i + 3] = fill.a;
  }
}

// The vector must hold exactly four bytes a pixel, 24 for a 3 by 2 image. With any other length
// the result is a default image and not an error, so callers have to check for it.
RgbaImage RgbaImage::from_bytes(std::uint32_t width, std::uint32_t height,
                                std::vector<std::uint8_t> bytes) {
  if (bytes.size() != std::size_t{width} * height * 4) return {};
  return from_pixel_bytes(width, height, PixelBytes(std::move(bytes)));
}

RgbaImage RgbaImage::from_pixel_bytes(std::uint32_t width, std::uint32_t height, PixelBytes bytes) {
  RgbaImage img;
  // Checked before the sides are set, so an image never claims more pixels than it has bytes for.
  if (bytes.size() != std::size_t{width} * height * 4) return img;
  img.width_ = width;
  img.height_ = height;
  img.data_ = std::move(bytes);
  return img;
}

// For callers that write every pixel themselves and so can do without the clearing pass of the
// constructor.
RgbaImage RgbaImage::for_overwrite(std::uint32_t width, std::uint32_t height) {
  RgbaImage img;
  img.width_ = width;
  img.height_ = height;
  img.data_ = PixelBytes::for_overwrite(std::size_t{width} * height * 4);
  return img;
}

GrayImage::GrayImage(std::uint32_t width, std::uint32_t height, std::uint8_t fill)
    : width_(width), height_(height), data_(std::size_t{width} * height, fill) {}

}  // namespace vx_core

namespace vx_core::image {

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Copies of fewer bytes run on the calling thread; larger ones in pieces of about this many
// bytes on the pool.
constexpr std::size_t kParallelCopyBytes = std::size_t{1} << 20;
// Divided by the bytes in a row, this gives the number of rows in a piece.
constexpr std::size_t kCopyGrainBytes = std::size_t{256} << 10;

// Bytes per pixel, used as the stride factor by the shared templates. Every type other than
// RgbaImage counts as one channel.
template <typename Image>
constexpr std::size_t channels_of() {
  if constexpr (std::is_same_v<Image, RgbaImage>) {
    return 4;
  } else {
    return 1;
  }
}

template <typename Image>
Image make_image(std::uint32_t w, std::uint32_t h) {
  return Image(w, h);
}

template <typename Image>
Image sub_image_of(const Image& img, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                   std::uint32_t h) {
  constexpr std::size_t n = channels_of<Image>();
  // The position is clamped before the size, so the subtractions below cannot wrap under zero. In
  // an image 10 wide, x = 8 with w = 5 keeps 2 columns, and x = 12 becomes 10 and keeps none.
  x = std::min(x, img.width());
  y = std::min(y, img.height());
  w = std::min(w, img.width() - x);
  h = std::min(h, img.height() - y);
  Image out = make_image<Image>(w, h);
  for (std::uint32_t r = 0; r < h; ++r) {
    const auto src = img.row(y + r).subspan(std::size_t{x} * n, std::size_t{w} * n);
    std::copy(src.begin(), src.end(), out.row(r).begin());
  }
  return out;
}

// The overlapping rows and columns of src placed at (x, y) on dst, in dst coordinates.
struct Overlap {
  // Both ranges are half open: x1 and y1 lie one past the last shared column and row.
  std::int64_t x0, x1, y0, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Overlap overlap(std::uint32_t dw, std::uint32_t dh, std::uint32_t sw, std::uint32_t sh,
                std::int64_t x, std::int64_t y) {
  // Offsets beyond ±2^40 cannot overlap any image and would overflow the sums below.
  constexpr std::int64_t far = std::int64_t{1} << 40;
  x = std::clamp(x, -far, far);
  y = std::clamp(y, -far, far);
  // A source 4 wide at x = -1 on a destination 10 wide gives columns 0 to 3, the end excluded;
  // these show source columns 1 to 3. Images that do not meet give a start at or past the end,
  // which empty() reports.
  return {std::max<std::int64_t>(x, 0), std::min<std::int64_t>(dw, x + sw),
          std::max<std::int64_t>(y, 0), std::min<std::int64_t>(dh, y + sh)};
}

template <typename Image>
void replace_in(Image& dst, const Image& src, std::int64_t x, std::int64_t y) {
  constexpr std::size_t n = channels_of<Image>();
  const Overlap o = overlap(dst.width(), dst.height(), src.width(), src.height(), x, y);
  if (o.empty()) return;
  const auto len = static_cast<std::size_t>(o.x1 - o.x0) * n;
  for (std::int64_t r = o.y0; r < o.y1; ++r) {
    // Subtracting the offset turns a destination coordinate back into a source one. The overlap
    // keeps the result inside the source, so the casts to unsigned types lose nothing.
    const auto s = src.row(static_cast<std::uint32_t>(r - y))
                       .subspan(static_cast<std::size_t>(o.x0 - x) * n, len);
    std::copy(
        s.begin(), s.end(),
        dst.row(static_cast<std::uint32_t>(r)).begin() + static_cast<std::ptrdiff_t>(o.x0 * n));
  }
}

// Maps every destination pixel to a source pixel through `source_of(dx, dy) -> {sx, sy}`.
template <typename Image, typename Map>
Image remap(const Image& img, std::uint32_t w, std::uint32_t h, Map source_of) {
  // The map works backwards, from output to source, so each output pixel is written exactly once.
  // It must return coordinates inside the source, as nothing here checks them.
  constexpr std::size_t n = channels_of<Image>();
  Image out = make_image<Image>(w, h);
  const std::uint8_t* in = img.bytes().data();
  std::uint8_t* o = out.bytes().data();
  const std::size_t sw = img.width();
  // A piece covers about 16384 pixels, such as 16 rows at a width of 1000, and at least one row.
  // The inner maximum keeps a width of 0 from dividing by zero.
  vx::pool::parallel_for(0, h, std::max<std::size_t>(1, 16384 / std::max<std::size_t>(w, 1)),
                         [&](std::size_t lo, std::size_t hi) {
                           for (std::size_t dy = lo; dy < hi; ++dy) {
                             for (std::size_t dx = 0; dx < w; ++dx) {
                               const auto [sx, sy] = source_of(dx, dy);
                               std::memcpy(o + (dy * w + dx) * n, in + (sy * sw + sx) * n, n);
                             }
                           }
                         });
  return out;
}

template <typename Image>
Image flip_h(const Image& img) {
  // The map runs only for x below w, so w - 1 - x cannot wrap; at width 4, output column 0 reads
  // source column 3.
  const std::size_t w = img.width();
  return remap(img, img.width(), img.height(), [w](std::size_t x, std::size_t y) {
    return std::pair{w - 1 - x, y};
  });
}

template <typename Image>
Image flip_v(const Image& img) {
  const std::size_t h = img.height();
  return remap(img, img.width(), img.height(), [h](std::size_t x, std::size_t y) {
    return std::pair{x, h - 1 - y};
  });
}

// Source (x, y) lands at (H - 1 - y, x).
template <typename Image>
Image turn90(const Image& img) {
  // The lambda is the inverse of the mapping stated above. For a source 3 wide and 2 high the
  // output is 2 wide and 3 high, and its pixel (0, 0) reads source (0, 1), the bottom left corner.
  const std::size_t h = img.height();
  return remap(img, img.height(), img.width(), [h](std::size_t x, std::size_t y) {
    return std::pair{y, h - 1 - x};
  });
}

template <typename Image>
Image turn180(const Image& img) {
  const std::size_t w = img.width();
  const std::size_t h = img.height();
  return remap(img, img.width(), img.height(), [w, h](std::size_t x, std::size_t y) {
    return std::pair{w - 1 - x, h - 1 - y};
  });
}

// Source (x, y) lands at (y, W - 1 - x).
template <typename Image>
Image turn270(const Image& img) {
  // The inverse again: with a source 3 wide, output (0, 0) reads source (2, 0), the top right
  // corner.
  const std::size_t w = img.width();
  return remap(img, img.height(), img.width(), [w](std::size_t x, std::size_t y) {
    return std::pair{w - 1 - y, x};
  });
}

float sinc(float t) {
  const float a = t * kPi;
  // The limit at 0 is 1, and the quotient would be 0 / 0 there.
  return t == 0.0f ? 1.0f : std::sin(a) / a;
}

// The weight at distance x from the centre of the output pixel. Weights need not add up to one,
// since axis_taps divides by their sum; the constant for nearest is enough because that filter
// gets a single tap.
float kernel(Filter f, float x) {
  switch (f) {
    case Filter::nearest:
      return 1.0f;
    case Filter::triangle: {
      const float ax = std::abs(x);
      return ax < 1.0f ? 1.0f - ax : 0.0f;
    }
    case Filter::gaussian: {
      constexpr float r = 0.5f;
      return (1.0f / (std::sqrt(2.0f * kPi) * r)) * std::exp(-(x * x) / (2.0f * (r * r)));
    }
    case Filter::lanczos3:
      return std::abs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f;
  }
  return 0.0f;
}

// The distance from the centre within which axis_taps collects source pixels. It has to match the
// range where kernel returns useful weights; the Gaussian, with a deviation of 0.5, is cut off at
// six deviations.
float support(Filter f) {
  switch (f) {
    case Filter::nearest:
      return 0.0f;
    case Filter::triangle:
      return 1.0f;
    case Filter::gaussian:
    case Filter::lanczos3:
      return 3.0f;
  }
  return 0.0f;
}

// The source pixels and normalised weights of one output pixel along one axis.
struct Taps {
  // Source pixel first + k carries weights[k].
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Works out the taps of each output pixel; both sizes must be at least 1. Shrinking 4 pixels to 2
// with the triangle filter, output 0 has its centre at 1 and a support of 2, so it takes pixels 0
// to 2 with raw weights 0.75, 0.75 and 0.25, which become 3/7, 3/7 and 1/7.
std::vector<Taps> axis_taps(std::uint32_t src, std::uint32_t dst, Filter filter) {
  std::vector<Taps> taps(dst);
  const float ratio = static_cast<float>(src) / static_cast<float>(dst);
  // When shrinking, the kernel is stretched by the ratio so that every source pixel under it
  // contributes. When enlarging it keeps its own width and interpolates.
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float src_support = support(filter) * sratio;
  for (std::uint32_t o = 0; o < dst; ++o) {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const auto left = static_cast<std::int64_t>(std::floor(centre - src_support));
    const std::int64_t first = std::clamp<std::int64_t>(left, 0, std::int64_t{src} - 1);
    const auto right = static_cast<std::int64_t>(std::ceil(centre + src_support));
    // The lower bound first + 1 guarantees one tap, even for nearest, whose support is 0 and whose
    // two edges can fall on the same integer.
    const std::int64_t end = std::clamp<std::int64_t>(right, first + 1, src);
    // Source pixel i has its centre at i + 0.5, so moving the centre by half a pixel lets plain
    // indices be subtracted from it.
    const float c = centre - 0.5f;
    Taps& t = taps[o];
    t.first = static_cast<std::uint32_t>(first);
    float sum = 0.0f;
    for (std::int64_t i = first; i < end; ++i) {
      const float w = kernel(filter, (static_cast<float>(i) - c) / sratio);
      t.weights.push_back(w);
      sum += w;
    }
    if (sum == 0.0f) {
      // No tap carries weight (cannot happen for these kernels); take the nearest pixel.
      std::fill(t.weights.begin(), t.weights.end(), 0.0f);
      const std::int64_t near =
          std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre)) - first, 0,
                                   static_cast<std::int64_t>(t.weights.size()) - 1);
      t.weights[static_cast<std::size_t>(near)] = 1.0f;
      continue;
    }
    // With a sum of one, a flat area keeps its value, also at the borders, where the clamping
    // above has cut taps off.
    for (float& w : t.weights) w /= sum;
  }
  return taps;
}

// Clamps to 0 ... 255 (NaN to 0) and rounds half away from zero. The fraction test is exact (the
// truncated value and the difference are representable) and compiles to plain instructions,
// where the library's roundf would be a call per channel.
std::uint8_t to_byte(float v) {
  const float c = v > 0.0f ? std::min(v, 255.0f) : 0.0f;
  // 12.5 has the whole part 12 and the fraction 0.5, so it becomes 13; 12.25 stays 12.
  const auto whole = static_cast<std::uint32_t>(c);
  return static_cast<std::uint8_t>(whole + (c - static_cast<float>(whole) >= 0.5f ? 1u : 0u));
}

template <typename Image>
vx::Result<Image> resize_of(const Image& img, std::uint32_t width, std::uint32_t height,
                            Filter filter) {
  constexpr std::size_t n = channels_of<Image>();
  // An unchanged size returns a copy without filtering, so even the Gaussian leaves the pixels as
  // they are.
  if (width == img.width() && height == img.height()) return img;
  if (std::uint64_t{width} * height > kMaxImagePixels) {
    return vx::fail("resized image of {}x{} pixels is too large", width, height);
  }
  // axis_taps divides by the output size and needs at least one source pixel, so empty sides stop
  // here. An empty source gives an image of the requested size with the constructor's default
  // fill.
  if (width == 0 || height == 0 || img.empty()) return make_image<Image>(width, height);
  const std::vector<Taps> vtaps = axis_taps(img.height(), height, filter);
  const std::vector<Taps> htaps = axis_taps(img.width(), width, filter);
  Image out = make_image<Image>(width, height);
  const std::size_t sw = img.width();
  // Each output row needs one vertically resampled source row, so the passes run row by row
  // without an intermediate image.
  vx::pool::parallel_for(0, height, 1, [&](std::size_t lo, std::size_t hi) {
    // One scratch row for each piece of work, so tasks share nothing they write. It stays in
    // floating point between the passes: values are rounded once, at the end, and Lanczos values
    // outside 0 to 255 are clamped only there.
    std::vector<float> line(sw * n);
    for (std::size_t oy = lo; oy < hi; ++oy) {
      const Taps& vt = vtaps[oy];
      std::fill(line.begin(), line.end(), 0.0f);
      for (std::size_t k = 0; k < vt.weights.size(); ++k) {
        const float w = vt.weights[k];
        const std::uint8_t* src = img.row(static_cast<std::uint32_t>(vt.first + k)).data();
        // Vertical pass: adds whole source rows, each scaled by its weight, into the scratch row,
        // which keeps the source width.
        for (std::size_t i = 0; i < sw * n; ++i) line[i] += static_cast<float>(src[i]) * w;
      }
      std::uint8_t* dst = out.row(static_cast<std::uint32_t>(oy)).data();
      for (std::size_t ox = 0; ox < width; ++ox) {
        const Taps& ht = htaps[ox];
        float acc[n] = {};
        for (std::size_t k = 0; k < ht.weights.size(); ++k) {
          const float w = ht.weights[k];
          // Horizontal pass: reads the scratch row at the taps of this output column, one sum for
          // each channel.
          const float* p = &line[(ht.first + k) * n];
          for (std::size_t c = 0; c < n; ++c) acc[c] += p[c] * w;
        }
        for (std::size_t c = 0; c < n; ++c) dst[ox * n + c] = to_byte(acc[c]);
      }
    }
  });
  return out;
}

// The source range [first, end) of output pixel o when `src` pixels shrink to `dst`.
std::pair<std::uint32_t, std::uint32_t> block(std::uint32_t o, float ratio, std::uint32_t src) {
  // Output pixel o covers the source from o × ratio to (o + 1) × ratio and owns the pixels that
  // start inside it. Shrinking 5 to 2, the ratio 2.5 gives [0, 3) and [3, 5), so neighbouring
  // blocks meet without sharing a pixel. src must be at least 1.
  const float lo = static_cast<float>(o) * ratio;
  const float hi = lo + ratio;
  const auto first = static_cast<std::uint32_t>(std::clamp<float>(std::ceil(lo), 0.0f, src - 1.0f));
  auto end = static_cast<std::uint32_t>(
      std::clamp<float>(std::ceil(hi), static_cast<float>(first), static_cast<float>(src)));
  // Growing along this axis: no source pixel starts inside the output pixel; repeat one.
  if (end == first) {
    // Enlarging 2 to 4, output 1 covers 0.5 to 1, where no pixel starts, so it repeats pixel 0.
    // The four outputs read pixels 0, 0, 1 and 1.
    const auto near = static_cast<std::uint32_t>(std::min<float>(std::floor(lo), src - 1.0f));
    return {near, near + 1};
  }
  return {first, end};
}

// The blocks of every output pixel along one axis, worked out once per image.
std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks(std::uint32_t dst, std::uint32_t src) {
  const float ratio = static_cast<float>(src) / static_cast<float>(dst);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out(dst);
  for (std::uint32_t o = 0; o < dst; ++o) out[o] = block(o, ratio, src);
  return out;
}

// (sum + count div 2) div count on four 32-bit lanes through a 32-bit reciprocal, exact for
// counts from 2 to 4095: sums stay below 256 × count, so the reciprocal's error stays below the
// 1/count gap to the next integer.
struct RoundedMean {
  // For a count of 4 the bias is 2 and the multiplier 2^30 + 1; a sum of 10 becomes 12, and the
  // upper half of the product is 3. A count of 1 would need a multiplier over 32 bits, so callers
  // must keep it away.
  explicit RoundedMean(std::uint32_t count)
      : bias(_mm_set1_epi32(static_cast<int>(count / 2))),
        mul(_mm_set1_epi32(static_cast<int>((std::uint64_t{1} << 32) / count + 1))) {}
  __m128i operator()(__m128i sum) const {
    const __m128i t = _mm_add_epi32(sum, bias);
    // The multiplication takes only lanes 0 and 2 and gives 64-bit products. The quotient is the
    // upper half of each, which the shift brings down into its own lane.
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(t, mul), 32);
    // Lanes 1 and 3 are shifted down to be multiplied. Their quotients already come out in the odd
    // lanes, so masking off the lower halves is enough before the two results are joined.
    const __m128i odd = _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(t, 32), mul), odd_lanes);
    return _mm_or_si128(even, odd);
  }
  static constexpr std::uint32_t kMaxCount = 4095;
  __m128i bias;
  __m128i mul;
  __m128i odd_lanes = _mm_set_epi32(-1, 0, -1, 0);
};

// Four 32-bit lanes of values up to 255 stored as one pixel.
void store_pixel(std::uint8_t* p, __m128i v) {
  // Both packing steps saturate, which changes nothing for values up to 255. Lane 0 ends up as the
  // first byte, and memcpy puts no demand on the alignment of p.
  const __m128i w = _mm_packs_epi32(v, v);
  const int word = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
  std::memcpy(p, &word, 4);
}

// Integer factors fx × fy with at most 257 source pixels a block: the column sums of one
// output row fit 16 bits, are gathered 16 bytes a step, and each block is fx of them.
void reduce_by_factor(const RgbaImage& img, RgbaImage& out, std::uint32_t fx, std::uint32_t fy) {
  // The limit of 257 comes from 257 × 255 = 65535, the largest 16-bit value. The factors must
  // divide the source sides exactly and must not both be 1, which thumbnail sees to before
  // calling.
  const std::size_t bytes = img.stride();
  const std::uint32_t width = out.width();
  const RoundedMean mean(fx * fy);
  // A piece reads about 65536 source bytes, as each output row uses fy source rows.
  const std::size_t grain = std::max<std::size_t>(1, 65536 / (bytes * fy));
  vx::pool::parallel_for(0, out.height(), grain, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::uint16_t> line(bytes);
    const __m128i zero = _mm_setzero_si128();
    // The part of the row that fills whole 16-byte steps; the scalar loop adds the rest, so
    // nothing is read past the end of the row.
    const std::size_t wide = bytes / 16 * 16;
    for (std::size_t oy = lo; oy < hi; ++oy) {
      std::fill(line.begin(), line.end(), std::uint16_t{0});
      for (std::uint32_t k = 0; k < fy; ++k) {
        const std::uint8_t* src = img.row(static_cast<std::uint32_t>(oy * fy + k)).data();
        std::size_t i = 0;
        for (; i < wide; i += 16) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
          auto* l = reinterpret_cast<__m128i*>(line.data() + i);
          // Interleaving with zero widens the bytes to 16 bits. One 16-byte load therefore feeds
          // two registers of sums, the lower eight here and the upper eight at l + 1.
          _mm_storeu_si128(l, _mm_add_epi16(_mm_loadu_si128(l), _mm_unpacklo_epi8(v, zero)));
          _mm_storeu_si128(l + 1,
                           _mm_add_epi16(_mm_loadu_si128(l + 1), _mm_unpackhi_epi8(v, zero)));
        }
        for (; i < bytes; ++i) line[i] = static_cast<std::uint16_t>(line[i] + src[i]);
      }
      std::uint8_t* dst = out.row(static_cast<std::uint32_t>(oy)).data();
      const std::uint16_t* l = line.data();
      for (std::uint32_t ox = 0; ox < width; ++ox, l += std::size_t{fx} * 4) {
        // Eight bytes hold the four channel sums of one source column; the loop adds the other fx
        // - 1 columns of the block.
        __m128i sum = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l));
        for (std::uint32_t k = 1; k < fx; ++k) {
          sum = _mm_add_epi16(sum, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l + k * 4)));
        }
        // Widened to 32 bits before averaging, because a full sum of 65535 leaves no room for the
        // rounding bias in 16.
        store_pixel(dst + std::size_t{ox} * 4, mean(_mm_unpacklo_epi16(sum, zero)));
      }
    }
  });
}

// Halving both sides, the most common reduction: each 2 × 2 block straight from the two
// source rows, four output pixels a step, (sum + 2) div 4 by a shift.
void reduce_by_two(const RgbaImage& img, RgbaImage& out) {
  const std::uint32_t width = out.width();
  // Each output row reads two source rows, so a piece again covers about 65536 source bytes.
  const std::size_t grain = std::max<std::size_t>(1, 32768 / img.stride());
  vx::pool::parallel_for(0, out.height(), grain, [&](std::size_t lo, std::size_t hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    // Two output pixels from four source pixels of each row.
    const auto pair = [&](__m128i a, __m128i b) {
      // left holds the vertical sums of source pixels 0 and 1, right those of 2 and 3. Regrouping
      // the halves lines up 0 with 1 and 2 with 3, so one addition finishes both blocks. The
      // largest value, 4 × 255 + 2 = 1022, fits 16 bits easily.
      const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
      const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
      const __m128i sum =
          _mm_add_epi16(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
      return _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
    };
    for (std::size_t oy = lo; oy < hi; ++oy) {
      const std::uint8_t* r0 = img.row(static_cast<std::uint32_t>(2 * oy)).data();
      const std::uint8_t* r1 = img.row(static_cast<std::uint32_t>(2 * oy + 1)).data();
      std::uint8_t* dst = out.row(static_cast<std::uint32_t>(oy)).data();
      std::uint32_t ox = 0;
      // A step reads 32 bytes, or eight pixels, from each row and writes 16; it runs only while
      // four output pixels remain, so loads and stores stay inside the rows.
      for (; ox + 4 <= width; ox += 4) {
        const auto at = [&](const std::uint8_t* r, std::size_t k) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + std::size_t{ox} * 8 + k));
        };
        const __m128i v =
            _mm_packus_epi16(pair(at(r0, 0), at(r1, 0)), pair(at(r0, 16), at(r1, 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + std::size_t{ox} * 4), v);
      }
      // Up to three pixels are left over and use the same rounding as the vector path: 10, 11, 12
      // and 13 add up to 46, plus 2 is 48, which gives 12.
      for (; ox < width; ++ox) {
        for (std::size_t c = 0; c < 4; ++c) {
          const std::size_t i = std::size_t{ox} * 8 + c;
          dst[std::size_t{ox} * 4 + c] =
              static_cast<std::uint8_t>((r0[i] + r0[i + 4] + r1[i] + r1[i + 4] + 2) / 4);
        }
      }
    }
  });
}

// Any sizes: every output row adds its block of source rows into column sums, then each
// output pixel adds its block of columns. `Sum` holds a column sum of the tallest block.
template <typename Sum>
void reduce_by_blocks(const RgbaImage& img, RgbaImage& out) {
  // The blocks depend on one axis only, so they are worked out before the parallel loop and merely
  // read inside it.
  const auto xs = blocks(out.width(), img.width());
  const auto ys = blocks(out.height(), img.height());
  const std::size_t bytes = img.stride();
  vx::pool::parallel_for(0, out.height(), 1, [&](std::size_t lo, std::size_t hi) {
    std::vector<Sum> line(bytes);
    for (std::size_t oy = lo; oy < hi; ++oy) {
      const auto [y0, y1] = ys[oy];
      std::fill(line.begin(), line.end(), Sum{0});
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* src = img.row(y).data();
        for (std::size_t i = 0; i < bytes; ++i) line[i] += src[i];
      }
      std::uint8_t* dst = out.row(static_cast<std::uint32_t>(oy)).data();
      for (std::uint32_t ox = 0; ox < out.width(); ++ox) {
        const auto [x0, x1] = xs[ox];
        // 64 bits whatever Sum is, because a block may add up many columns on top of its rows.
        std::uint64_t sum[4] = {0, 0, 0, 0};
        for (std::size_t i = std::size_t{x0} * 4; i < std::size_t{x1} * 4; i += 4) {
          for (int c = 0; c < 4; ++c) sum[c] += line[i + static_cast<std::size_t>(c)];
        }
        const std::uint64_t count = std::uint64_t{x1 - x0} * (y1 - y0);
        // A single pixel is its own mean, and RoundedMean cannot take a count of 1. This happens
        // when neither side of the block shrinks.
        if (count == 1) {
          for (int c = 0; c < 4; ++c) {
            dst[std::size_t{ox} * 4 + static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(sum[c]);
          }
          continue;
        }
        if (count <= RoundedMean::kMaxCount) {
          // The largest sum here is 4095 × 255 = 1044225, so the casts to int keep the value.
          const __m128i s = _mm_set_epi32(static_cast<int>(sum[3]), static_cast<int>(sum[2]),
                                          static_cast<int>(sum[1]), static_cast<int>(sum[0]));
          store_pixel(dst + std::size_t{ox} * 4, RoundedMean(static_cast<std::uint32_t>(count))(s));
          continue;
        }
        for (int c = 0; c < 4; ++c) {
          // Blocks over the limit of the reciprocal are divided directly, with the same rounding,
          // so block size does not change how means are rounded.
          dst[std::size_t{ox} * 4 + static_cast<std::size_t>(c)] =
              static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        }
      }
    }
  });
}

}  // namespace

RgbaImage sub_image(const RgbaImage& img, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                    std::uint32_t h) {
  x = std::min(x, img.width());
  y = std::min(y, img.height());
  w = std::min(w, img.width() - x);
  h = std::min(h, img.height() - y);
  // One pass over the kept bytes, into storage that is not cleared first; a large part is
  // copied in bands of rows on the pool.
  RgbaImage out = RgbaImage::for_overwrite(w, h);
  const std::size_t len = std::size_t{w} * 4;
  // Has to come before the grain below, which divides by len.
  if (out.empty()) return out;
  const auto copy_rows = [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
      const auto row = static_cast<std::uint32_t>(r);
      std::memcpy(out.row(row).data(), img.row(y + row).data() + std::size_t{x} * 4, len);
    }
  };
  // A part of 1920 by 1080 has 8294400 bytes and goes to the pool in bands of 262144 / 7680 = 34
  // rows; the maximum keeps a band at one row when a row is larger than the grain.
  if (len * h < kParallelCopyBytes) {
    copy_rows(0, h);
  } else {
    vx::pool::parallel_for(0, h, std::max<std::size_t>(1, kCopyGrainBytes / len), copy_rows);
  }
  return out;
}

GrayImage sub_image(const GrayImage& img, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                    std::uint32_t h) {
  return sub_image_of(img, x, y, w, h);
}

// Overwrites the pixels, alpha included, without blending. Whatever falls outside dst is cut off,
// so negative offsets are allowed.
void replace(RgbaImage& dst, const RgbaImage& src, std::int64_t x, std::int64_t y) {
  replace_in(dst, src, x, y);
}

void replace(GrayImage& dst, const GrayImage& src, std::int64_t x, std::int64_t y) {
  replace_in(dst, src, x, y);
}

// Blends src over dst, with colours stored unmultiplied by alpha, and clips it the way replace
// does.
void overlay(RgbaImage& dst, const RgbaImage& src, std::int64_t x, std::int64_t y) {
  const Overlap o = overlap(dst.width(), dst.height(), src.width(), src.height(), x, y);
  if (o.empty()) return;
  for (std::int64_t r = o.y0; r < o.y1; ++r) {
    std::uint8_t* d = dst.row(static_cast<std::uint32_t>(r)).data();
    const std::uint8_t* s = src.row(static_cast<std::uint32_t>(r - y)).data();
    for (std::int64_t c = o.x0; c < o.x1; ++c) {
      std::uint8_t* dp = d + c * 4;
      const std::uint8_t* sp = s + (c - x) * 4;
      // The two common cases skip the arithmetic: a transparent source pixel leaves the
      // destination alone, and an opaque one replaces it whole.
      if (sp[3] == 0) continue;
      if (sp[3] == 255) {
        std::memcpy(dp, sp, 4);
        continue;
      }
      const float fa = sp[3] / 255.0f;
      const float ba = dp[3] / 255.0f;
      // The alpha of both layers together. White with alpha 128 over opaque black keeps alpha 255
      // and gives a grey of 128.
      const float out_a = ba + fa - ba * fa;
      if (out_a == 0.0f) continue;
      for (int k = 0; k < 3; ++k) {
        const float fg = sp[k] / 255.0f * fa;
        const float bg = dp[k] / 255.0f * ba;
        // The colours are added while weighted by their alphas, then divided by the joint alpha to
        // return to the unmultiplied form in which pixels are stored.
        const float v = (fg + bg * (1.0f - fa)) / out_a;
        dp[k] = to_byte(255.0f * v);
      }
      dp[3] = to_byte(255.0f * out_a);
    }
  }
}

RgbaImage flip_horizontal(const RgbaImage& img) {
  return flip_h(img);
}
RgbaImage flip_vertical(const RgbaImage& img) {
  return flip_v(img);
}
// A quarter turn clockwise: the top left corner moves to the top right, and width and height
// change places.
RgbaImage rotate90(const RgbaImage& img) {
  return turn90(img);
}
RgbaImage rotate180(const RgbaImage& img) {
  return turn180(img);
}
// A quarter turn anticlockwise, which undoes rotate90.
RgbaImage rotate270(const RgbaImage& img) {
  return turn270(img);
}
GrayImage flip_horizontal(const GrayImage& img) {
  return flip_h(img);
}
GrayImage flip_vertical(const GrayImage& img) {
  return flip_v(img);
}
GrayImage rotate90(const GrayImage& img) {
  return turn90(img);
}
GrayImage rotate180(const GrayImage& img) {
  return turn180(img);
}
GrayImage rotate270(const GrayImage& img) {
  return turn270(img);
}

vx::Result<RgbaImage> resize(const RgbaImage& img, std::uint32_t width, std::uint32_t height,
                             Filter filter) {
  return resize_of(img, width, height, filter);
}

vx::Result<GrayImage> resize(const GrayImage& img, std::uint32_t width, std::uint32_t height,
                             Filter filter) {
  return resize_of(img, width, height, filter);
}

// Scales by averaging the block of source pixels under each output pixel, with no filter kernel. A
// side that grows repeats pixels, and the requested proportions are used as given, without
// fitting.
vx::Result<RgbaImage> thumbnail(const RgbaImage& img, std::uint32_t width, std::uint32_t height) {
  if (std::uint64_t{width} * height > kMaxImagePixels) {
    return vx::fail("thumbnail of {}x{} pixels is too large", width, height);
  }
  if (width == 0 || height == 0 || img.empty()) return RgbaImage(width, height);
  if (width == img.width() && height == img.height()) return img;
  RgbaImage out(width, height);
  // Whole factors give the blocks [o f, o f + f) exactly where the block bounds are exact in
  // single precision, which holds below 2^24.
  constexpr std::uint32_t exact = 1u << 24;
  const std::uint32_t fx = img.width() / width;
  const std::uint32_t fy = img.height() / height;
  // Multiplying back shows whether the division was exact; a growing side gives factor 0 and fails
  // the test. From 1920 by 1080, 480 by 270 has factors 4 and 4 and goes the fast way, while 640
  // by 480 does not, since 2 × 480 is not 1080.
  if (fx * width == img.width() && fy * height == img.height() && img.width() < exact &&
      img.height() < exact && std::uint64_t{fx} * fy <= 257) {
    if (fx == 2 && fy == 2) {
      reduce_by_two(img, out);
    } else {
      reduce_by_factor(img, out, fx, fy);
    }
    return out;
  }
  // The tallest block decides whether column sums fit 32 bits.
  const auto ys = blocks(height, img.height());
  std::uint32_t tallest = 0;
  for (const auto& [y0, y1] : ys) tallest = std::max(tallest, y1 - y0);
  // 32 bits hold up to 16843009 rows of 255, so the wider and slower sums are kept for blocks
  // taller than that.
  if (std::uint64_t{tallest} * 255 <= std::numeric_limits<std::uint32_t>::max()) {
    reduce_by_blocks<std::uint32_t>(img, out);
  } else {
    reduce_by_blocks<std::uint64_t>(img, out);
  }
  return out;
}

}  // namespace vx_core::image
