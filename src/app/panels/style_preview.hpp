#pragma once
// Small rendered pictures of a style prototype for the quick-style and stamp tiles, cached by
// a hash of the whole serialised object and the width, so that any change of a style field
// makes a new picture without explicit invalidation.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/services.hpp"
#include "app/ui/widgets.hpp"
#include "core/document.hpp"

namespace vantelorix::panels {

// The preview cache is emptied when it holds more than this many pictures.
inline constexpr std::size_t kStylePreviewLimit = 400;
// Previews are this many pixels high.
inline constexpr std::uint32_t kStylePreviewHeight = 40;

struct StylePreviews {
  struct Entry {
    std::unique_ptr<services::Texture> texture;  // none: the object could not be drawn
    ImVec2 size;
  };
  std::map<std::uint64_t, Entry> entries;
  // Pictures of an emptied cache: the frame that emptied it may still draw them, so they are
  // released on a later frame.
  std::vector<std::unique_ptr<services::Texture>> retired;
  int retired_frame = -1;
};

// SipHash-1-3 with both keys 0 over the object's compact JSON text (empty when it cannot be
// written), one byte 0xFF and the width as 4 little-endian bytes.
std::uint64_t style_preview_key(const vx_core::Object& proto, std::uint32_t width);

// The object adjusted by kind so that it fills a small preview: a short text, a callout with a
// tail, a wave for a pen, and so on.
vx_core::Object preview_sample(const vx_core::Object& proto);

// The cached picture of the prototype `width` x 40 pixels, rendered and uploaded on first use;
// none when it cannot be drawn. `frame` is the toolkit's frame number.
std::optional<ui::Texture> style_preview_texture(services::Textures& textures, StylePreviews& cache,
                                                 const vx_core::Object& proto, std::uint32_t width,
                                                 int frame);

}  // namespace vantelorix::panels
