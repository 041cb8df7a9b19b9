#pragma once
// The drawing raster and the pixel primitives the renderer, effects and image operations
// share: conversion from and to straight images, masked blending, grid-aligned pixelation and
// a Gaussian blur made of three box blurs a direction.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "base/error.hpp"
#include "core/cairo.hpp"
#include "core/image.hpp"

namespace vx_core {

// A premultiplied 8-bit RGBA raster that Cairo draws on in place: each pixel is one ARGB32
// word, so the bytes in memory are B, G, R, A (x86-64 is little-endian). Rows are tightly
// packed, width × 4 bytes. Every side is at least 1. Code that needs channels goes through
// pixel() / set_pixel(); the byte-wise primitives below treat all four bytes alike.
class Pixmap {
 public:
  // A row must fit Cairo's signed 32-bit stride.
  static constexpr std::uint32_t kMaxWidth = 536870911;
  // 4 GiB of pixels; larger requests are refused before anything is allocated.
  static constexpr std::uint64_t kMaxPixels = kMaxImagePixels;
  // Bands handed to Cairo stay below its 32767-pixel limit.
  static constexpr std::uint32_t kBandSide = 16384;

  // One transparent pixel.
  Pixmap();
  // A transparent pixmap; a side below 1 becomes 1. Sizes beyond the limits are refused.
  static vx::Result<Pixmap> create(std::uint32_t width, std::uint32_t height);
  // As create(), with the pixels unset: only for a caller that then writes every one of them.
  static vx::Result<Pixmap> for_overwrite(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::size_t stride() const { return std::size_t{width_} * 4; }

  // Premultiplied channels of the pixel at (x, y), which must lie inside.
  Rgba8 pixel(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &data_[std::size_t{y} * stride() + std::size_t{x} * 4];
    return {p[2], p[1], p[0], p[3]};
  }
  // Stores premultiplied channels (r, g, b <= a).
  void set_pixel(std::uint32_t x, std::uint32_t y, Rgba8 c) {
    std::uint8_t* p = &data_[std::size_t{y} * stride() + std::size_t{x} * 4];
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    p[3] = c.a;
  }
  // Sets every pixel to one premultiplied colour.
  void fill(Rgba8 c);

  std::span<std::uint8_t> data() { return {data_.data(), data_.size()}; }
  std::span<const std::uint8_t> data() const { return {data_.data(), data_.size()}; }
  std::span<std::uint8_t> row(std::uint32_t y) { return {&data_[y * stride()], stride()}; }
  std::span<const std::uint8_t> row(std::uint32_t y) const {
    return {&data_[y * stride()], stride()};
  }

  // Runs `draw` with a Cairo context on the pixmap whose user space is the pixmap's pixel
  // space. A pixmap wider or taller than kBandSide is drawn in bands: `draw` then runs once
  // per band, each time on a fresh context clipped to that band, so it must draw the same
  // thing every time.
  vx::Status draw(const std::function<void(cairo::Context&)>& draw);
  // As draw(), limited to the pixels x ≤ column < x + w, y ≤ row < y + h (clipped to the
  // pixmap; nothing runs when that is empty).
  vx::Status draw_region(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                         const std::function<void(cairo::Context&)>& draw);
  // A surface over the pixels x ≤ column < x + w, y ≤ row < y + h, which must lie inside the
  // pixmap and be at most 32767 a side. The surface borrows the pixels: keep the pixmap alive
  // and unresized while it exists. Also for reading a const pixmap as a drawing source.
  vx::Result<cairo::Surface> surface(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                     std::uint32_t h) const;

  // The pixel bytes, taken out for converting them in place; the pixmap is spent afterwards.
  PixelBytes take_bytes() && { return std::move(data_); }

  friend bool operator==(const Pixmap&, const Pixmap&) = default;

 private:
  Pixmap(std::uint32_t width, std::uint32_t height, PixelBytes data)
      : width_(width), height_(height), data_(std::move(data)) {}
  // Sides brought to at least 1 and checked against the limits, and bytes made by `make`.
  template <typename Make>
  static vx::Result<Pixmap> allocate(std::uint32_t width, std::uint32_t height, Make make);

  std::uint32_t width_ = 1;
  std::uint32_t height_ = 1;
  // Mutable only so that surface() can hand Cairo a source over a const pixmap; Cairo reads a
  // source without writing it.
  mutable PixelBytes data_;
};

}  // namespace vx_core

namespace vx_core::raster {

// A new pixmap of the image's size, every pixel premultiplied; an image with a zero side gives
// one transparent pixel. Images wider than Pixmap::kMaxWidth or beyond Pixmap::kMaxPixels are
// refused.
vx::Result<Pixmap> image_to_pixmap(const RgbaImage& image);
// Premultiplies the pixels of `src` whose top-left corner lies at (dx, dy) of `dst` over
// `dst`, replacing what they cover: the pixels image_to_pixmap gives, for a window only.
void premultiply_onto(Pixmap& dst, const RgbaImage& src, std::int64_t dx, std::int64_t dy);
// One premultiplied pixel as its ARGB32 word (B, G, R, A in memory) written as straight R, G, B,
// A bytes at `d`; a colour above its alpha saturates at 255.
inline void store_straight(std::uint8_t* d, std::uint32_t bgra) {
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
// A new straight RGBA image of the pixmap's size, every pixel un-premultiplied.
RgbaImage pixmap_to_image(const Pixmap& pixmap);
// The same, converted in the pixmap's own memory, so that no second copy of a large picture
// is made.
RgbaImage pixmap_to_image(Pixmap&& pixmap);

// Mixes `src`, its top-left corner at (x, y) of `dst`, into `dst` through `mask`: one byte per
// destination pixel in the destination's row order, 0 keeping the destination and 255 taking
// the source. Mask bytes beyond the end of `mask` count as 0.
void blend_masked(Pixmap& dst, const Pixmap& src, std::int32_t x, std::int32_t y,
                  std::span<const std::uint8_t> mask);

// Replaces each grid cell by the average of its pixels (rounded down). Blocks below 2 become 2;
// (origin_x, origin_y) is the position of the pixmap's top-left pixel in the grid's space.
void pixelate(Pixmap& pixmap, std::uint32_t block, std::int32_t origin_x, std::int32_t origin_y);

// The three box radii of the blur for `sigma` (larger than 500 counts as 500; below 0.3 or NaN
// gives no blur).
std::array<std::uint32_t, 3> blur_radii(float sigma);
// Blurs width × height premultiplied 4-byte pixels in place (data holds exactly that many
// bytes; anything else is left untouched). Zero sizes, sigma below 0.3 and non-finite sigma
// change nothing.
void gaussian_blur(std::span<std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                   float sigma);
// While one lives, the blur runs its SSE2 kernels only, as on a processor without AVX2, so
// that tests and benchmarks can check and time that path on any machine. Open it only while
// no other thread blurs.
class Sse2Scope {
 public:
  Sse2Scope();
  ~Sse2Scope();
  Sse2Scope(const Sse2Scope&) = delete;
  Sse2Scope& operator=(const Sse2Scope&) = delete;
};

// Draws `src` on the context's target through `placement` (source pixels to user space), with
// an opacity (0 ... 1), an operator and a sampling filter, touching only the transformed
// source rectangle. Sources larger than Cairo's limit are drawn in pieces.
vx::Status draw_pixmap(cairo::Context& cr, const Pixmap& src, const cairo::Matrix& placement,
                       double opacity, cairo::Operator op, cairo::Filter filter);

// The coverage (0 ... 255) of the path that `build` adds to a context in pixel space (identity
// matrix), filled into a width × height mask with the given rule. Sides below 1 become 1;
// sizes beyond Pixmap's limits are refused.
vx::Result<GrayImage> fill_mask(std::uint32_t width, std::uint32_t height, cairo::FillRule rule,
                                bool antialias, const std::function<void(cairo::Context&)>& build);

}  // namespace vx_core::raster
