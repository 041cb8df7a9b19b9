#pragma once
// A document's handle on an image: an asset id plus shared, immutable pixels.

#include <cstdint>
#include <memory>
#include <string>

#include "core/image.hpp"

namespace vx_core {

// Copying shares the pixels; nothing ever changes them in place. A pixel change makes a new
// ImageRef (with a new asset id), so undo steps holding the old one keep the old pixels.
struct ImageRef {
  std::string asset;  // 32 lower-case hexadecimal digits
  std::shared_ptr<const RgbaImage> image;

  // Wraps the image under a new random asset id.
  static ImageRef create(RgbaImage image);
  // The stand-in a reader makes before the pixels are attached: the asset id with one
  // transparent black pixel.
  static ImageRef placeholder(std::string asset);

  std::uint32_t width() const { return image ? image->width() : 0; }
  std::uint32_t height() const { return image ? image->height() : 0; }

  // The asset id names the pixels, so two references to the same asset are equal.
  friend bool operator==(const ImageRef& a, const ImageRef& b) { return a.asset == b.asset; }
};

}  // namespace vx_core
