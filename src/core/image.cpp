#include "core/image.hpp"

namespace vx_core {

RgbaImage::RgbaImage(std::uint32_t width, std::uint32_t height, Rgba8 fill)
    : width_(width), height_(height), data_(std::size_t{width} * height * 4) {
  for (std::size_t i = 0; i < data_.size(); i += 4) {
    data_[i] = fill.r;
    data_[i + 1] = fill.g;
    data_[i + 2] = fill.b;
    data_[i + 3] = fill.a;
  }
}

RgbaImage RgbaImage::from_bytes(std::uint32_t width, std::uint32_t height,
                                std::vector<std::uint8_t> bytes) {
  RgbaImage img;
  if (bytes.size() != std::size_t{width} * height * 4) return img;
  img.width_ = width;
  img.height_ = height;
  img.data_ = std::move(bytes);
  return img;
}

GrayImage::GrayImage(std::uint32_t width, std::uint32_t height, std::uint8_t fill)
    : width_(width), height_(height), data_(std::size_t{width} * height, fill) {}

}  // namespace vx_core
