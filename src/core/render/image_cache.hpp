#pragma once
// The premultiplied drawing copy of a shared image, made once per image and kept process-wide:
// the base image and the images of image objects and image stamps are drawn from it. Two
// documents (or two undo steps) sharing pixels share the copy.

#include <cstddef>
#include <memory>

#include "core/document/image_ref.hpp"
#include "core/raster.hpp"

namespace vx_core::render {

// The cache's bounds: entries, and bytes of pixels held. The most recent copy is kept even when
// it alone is larger.
inline constexpr std::size_t kImageCacheEntries = 64;
inline constexpr std::size_t kImageCacheBytes = std::size_t{1} << 30;

// The drawing copy of the reference's pixels, converted on first use; concurrent first users
// wait for one conversion. None for a reference without pixels or pixels beyond what a pixmap
// holds.
std::shared_ptr<const Pixmap> image_pixmap(const ImageRef& image);

struct ImageCacheStats {
  std::size_t entries = 0;
  std::size_t bytes = 0;
};
ImageCacheStats image_cache_stats();

}  // namespace vx_core::render
