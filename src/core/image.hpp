#pragma once
// The image library's pixel containers: straight (not premultiplied) RGBA8 and 8-bit grey,
// rows top to bottom, tightly packed. Resampling, sub-images, flips and turns live beside them.

#include <cstdint>
#include <span>
#include <vector>

namespace vx_core {

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

class RgbaImage {
 public:
  RgbaImage() = default;
  // A width × height image filled with `fill`.
  RgbaImage(std::uint32_t width, std::uint32_t height, Rgba8 fill = {});
  // Takes ownership of width*height*4 bytes; returns an empty image if the size does not match.
  static RgbaImage from_bytes(std::uint32_t width, std::uint32_t height,
                              std::vector<std::uint8_t> bytes);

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
  std::span<std::uint8_t> bytes() { return data_; }
  std::span<const std::uint8_t> bytes() const { return data_; }

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::uint8_t> data_;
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

}  // namespace vx_core
