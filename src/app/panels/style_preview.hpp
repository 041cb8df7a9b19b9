#pragma once
// Small rendered pictures of a style prototype for the quick-style and stamp tiles, cached by
// a hash of the whole serialised object and the width, so that any change of a style field
// makes a new picture without explicit invalidation.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/named_textures.hpp"
#include "app/ui/widgets.hpp"
#include "core/document.hpp"

namespace vantelorix::panels {

// The preview cache is emptied before a new picture when it holds more than this many.
inline constexpr std::size_t kStylePreviewLimit = 400;
// Previews are this many pixels high.
inline constexpr std::uint32_t kStylePreviewHeight = 40;

struct StylePreviews {
  services::NamedTextures textures;    // the pictures, named by `style_preview_name`
  std::set<std::uint64_t> undrawable;  // keys whose object could not be drawn or uploaded
  std::size_t size() const { return textures.size() + undrawable.size(); }
};

// SipHash-1-3 with both keys 0 over the object's compact JSON text (empty when it cannot be
// written), one byte 0xFF and the width as 4 little-endian bytes.
std::uint64_t style_preview_key(const vx_core::Object& proto, std::uint32_t width);

// The texture name of the preview with that key: "qs-" and the key in decimal.
std::string style_preview_name(std::uint64_t key);

// The object adjusted by kind so that it fills a small preview: a short text, a callout with a
// tail, a wave for a pen, and so on.
vx_core::Object preview_sample(const vx_core::Object& proto);

// The cached picture of the prototype `width` x 40 pixels, rendered and uploaded on first use;
// none when it cannot be drawn. `frame` is the toolkit's frame number.
std::optional<ui::Texture> style_preview_texture(services::Textures& textures, StylePreviews& cache,
                                                 const vx_core::Object& proto, std::uint32_t width,
                                                 int frame);

}  // namespace vantelorix::panels
