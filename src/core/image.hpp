#pragma once
// The image library's pixel containers: straight (not premultiplied) RGBA8 and 8-bit grey,
// rows top to bottom, tightly packed. Resampling, sub-images, flips and turns live beside them.

#include <cstdint>
#include <span>
#include <vector>

#include "base/buffer.hpp"
#include "base/error.hpp"

namespace vx_core {

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// The bytes of an image: a vector handed over whole, or a block of its own (a vx::Buffer,
// 64-byte aligned, on huge pages when large) allocated without being cleared, so that a large
// result that is then written in full (on the pool, in bands) does not pay for clearing it
// first on one thread. Copies are blocks of their own; a copy assigned over bytes of the same
// size reuses them.
class PixelBytes {
 public:
  PixelBytes() = default;
  explicit PixelBytes(std::vector<std::uint8_t> bytes);
  // `size` bytes whose values are unset until the caller writes them.
  static PixelBytes for_overwrite(std::size_t size);
  // `size` bytes set to 0.
  static PixelBytes zeroed(std::size_t size);

  PixelBytes(const PixelBytes& other);
  PixelBytes& operator=(const PixelBytes& other);
  PixelBytes(PixelBytes&& other) noexcept;
  PixelBytes& operator=(PixelBytes&& other) noexcept;
  ~PixelBytes() = default;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }

  friend bool operator==(const PixelBytes& a, const PixelBytes& b);

 private:
  std::vector<std::uint8_t> vector_;
  vx::Buffer block_;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

class RgbaImage {
 public:
  RgbaImage() = default;
  // A width × height image filled with `fill`.
  RgbaImage(std::uint32_t width, std::uint32_t height, Rgba8 fill = {});
  // Takes ownership of width*height*4 bytes; returns an empty image if the size does not match.
  static RgbaImage from_bytes(std::uint32_t width, std::uint32_t height,
                              std::vector<std::uint8_t> bytes);
  // Takes ownership of width*height*4 pixel bytes; an empty image if the size does not match.
  static RgbaImage from_pixel_bytes(std::uint32_t width, std::uint32_t height, PixelBytes bytes);
  // A width × height image whose pixels are unset: only for a caller that then writes every
  // one of them.
  static RgbaImage for_overwrite(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  std::size_t stride() const { return std::size_t{width_} * 4; }

  Rgba8 pixel(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &data_[(std::size_t{y} * width_ + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  void set_pixel(std::uint32_t x, std::uint32_t y, Rgba8 c) {
    std::uint8_t* p = &data_[(std::size_t{y} * width_ + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
  }
  std::span<std::uint8_t> row(std::uint32_t y) { return {&data_[y * stride()], stride()}; }
  std::span<const std::uint8_t> row(std::uint32_t y) const {
    return {&data_[y * stride()], stride()};
  }
  std::span<std::uint8_t> bytes() { return {data_.data(), data_.size()}; }
  std::span<const std::uint8_t> bytes() const { return {data_.data(), data_.size()}; }

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  PixelBytes data_;
};

class GrayImage {
 public:
  GrayImage() = default;
  GrayImage(std::uint32_t width, std::uint32_t height, std::uint8_t fill = 0);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }

  std::uint8_t pixel(std::uint32_t x, std::uint32_t y) const {
    return data_[std::size_t{y} * width_ + x];
  }
  void set_pixel(std::uint32_t x, std::uint32_t y, std::uint8_t v) {
    data_[std::size_t{y} * width_ + x] = v;
  }
  std::span<std::uint8_t> row(std::uint32_t y) { return {&data_[std::size_t{y} * width_], width_}; }
  std::span<const std::uint8_t> row(std::uint32_t y) const {
    return {&data_[std::size_t{y} * width_], width_};
  }
  std::span<std::uint8_t> bytes() { return data_; }
  std::span<const std::uint8_t> bytes() const { return data_; }

  friend bool operator==(const GrayImage&, const GrayImage&) = default;

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::uint8_t> data_;
};

// Largest number of pixels a computed image or raster may have; larger requests are refused
// before anything is allocated.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 30;
// Pixels any image file may claim whatever its size; beyond them a file must hold at least one
// byte for every `pixels_per_byte` pixels it claims.
inline constexpr std::uint64_t kFreeDecodePixels = std::uint64_t{1} << 26;

// The size rule of every image decoder: refuses a claimed size without pixels, above
// kMaxImagePixels, or larger than `file_bytes` bytes of a format packing at most
// `pixels_per_byte` pixels a byte could hold (beyond the free allowance). Called with the
// header's numbers, before anything is allocated.
vx::Status check_decode_size(std::uint64_t width, std::uint64_t height, std::uint64_t file_bytes,
                             std::uint64_t pixels_per_byte);

}  // namespace vx_core

namespace vx_core::image {

// Resampling filters, as separable kernels over the source pixel grid.
enum class Filter { nearest, triangle, gaussian, lanczos3 };

// The part of the image at (x, y) of w × h pixels, clipped to the image, as a new image.
RgbaImage sub_image(const RgbaImage& img, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                    std::uint32_t h);
GrayImage sub_image(const GrayImage& img, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                    std::uint32_t h);

// Copies `src` into `dst` with its top-left corner at (x, y), replacing the pixels it covers
// (no blending); what falls outside `dst` is dropped.
void replace(RgbaImage& dst, const RgbaImage& src, std::int64_t x, std::int64_t y);
void replace(GrayImage& dst, const GrayImage& src, std::int64_t x, std::int64_t y);

// Composites `src` over `dst` at (x, y) with straight-alpha source-over blending, each result
// channel rounded to nearest; what falls outside `dst` is dropped.
void overlay(RgbaImage& dst, const RgbaImage& src, std::int64_t x, std::int64_t y);

RgbaImage flip_horizontal(const RgbaImage& img);
RgbaImage flip_vertical(const RgbaImage& img);
// Quarter turns clockwise (90), half turn (180), quarter turn counter-clockwise (270).
RgbaImage rotate90(const RgbaImage& img);
RgbaImage rotate180(const RgbaImage& img);
RgbaImage rotate270(const RgbaImage& img);
GrayImage flip_horizontal(const GrayImage& img);
GrayImage flip_vertical(const GrayImage& img);
GrayImage rotate90(const GrayImage& img);
GrayImage rotate180(const GrayImage& img);
GrayImage rotate270(const GrayImage& img);

// Resamples to exactly width × height: a vertical pass, then a horizontal one, each output
// pixel a normalised weighted sum of the source pixels under the filter's support (widened by
// the scale factor when shrinking), kept in single precision between the passes, then clamped
// to 0 ... 255 and rounded. The same size gives a copy; a zero side gives an empty image.
// Sizes beyond kMaxImagePixels are refused.
vx::Result<RgbaImage> resize(const RgbaImage& img, std::uint32_t width, std::uint32_t height,
                             Filter filter);
vx::Result<GrayImage> resize(const GrayImage& img, std::uint32_t width, std::uint32_t height,
                             Filter filter);

// Fast area-averaging reduction: every source pixel contributes to exactly one output pixel,
// and each output pixel is the rounded mean of its source pixels. An axis asked to grow
// repeats pixels instead. A zero side gives an empty image.
vx::Result<RgbaImage> thumbnail(const RgbaImage& img, std::uint32_t width, std::uint32_t height);

}  // namespace vx_core::image
