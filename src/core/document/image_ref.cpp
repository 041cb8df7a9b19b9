/*
 * Builds image handles: a fresh random id around real pixels, or a given id around a one-pixel
 * image.
 */
#include "core/document/image_ref.hpp"

#include "base/uuid.hpp"

namespace vx_core {

ImageRef ImageRef::create(RgbaImage image) {
  return ImageRef{vx::uuid_v4_hex(), std::make_shared<const RgbaImage>(std::move(image))};
}

ImageRef ImageRef::placeholder(std::string asset) {
  return ImageRef{std::move(asset), std::make_shared<const RgbaImage>(1, 1, Rgba8{0, 0, 0, 0})};
}

}  // namespace vx_core
