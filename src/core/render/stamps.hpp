#pragma once
// Stamps: the catalogue of built-in stamp pictures (SVG), key caps for "key:" identifiers, the
// rendering of SVG text to a pixmap, the mouse cursor picture, and the process-wide cache of
// stamp pictures by identifier and pixel size.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.hpp"
#include "core/raster.hpp"

namespace vx_core::stamps {

struct StampInfo {
  std::string_view id;
  std::string_view label;
  std::string_view category;
  // The picture's elements inside a 64 × 64 SVG document.
  std::string_view body;
};

// The 43 built-in stamps in picker order.
std::span<const StampInfo> catalogue();
// The whole SVG document of a catalogue entry.
std::string stamp_svg(const StampInfo& stamp);

// The labels of the key caps the stamp picker offers.
std::span<const std::string_view> keycap_labels();

// The picture of a built-in stamp (catalogue id or "key:" + label) at exactly w × h pixels;
// none for an unknown identifier. Pictures are cached. Like every stamp picture here, sizes
// above 2^26 pixels are drawn smaller with the same aspect ratio.
std::shared_ptr<const Pixmap> render_stamp(std::string_view id, std::uint32_t width,
                                           std::uint32_t height);
// A keyboard key with its label, at least 4 × 4 pixels.
std::optional<Pixmap> render_keycap(std::string_view label, std::uint32_t width,
                                    std::uint32_t height);
// The catalogue's categories in table order, then "Keys".
std::vector<std::string> category_names();
// The width of a stamp as a multiple of its height.
float keycap_width(std::string_view id);
// The arrow pointer as a straight RGBA image of size × size; transparent if it cannot be drawn.
// Sizes above kMaxCursorSide give a picture of that side; size 0 an empty image.
inline constexpr std::uint32_t kMaxCursorSide = 1024;
RgbaImage cursor_image(std::uint32_t size);

// The stamp cache's bounds: entries, and bytes of pixels held.
inline constexpr std::size_t kCacheEntries = 256;
inline constexpr std::size_t kCacheBytes = std::size_t{256} << 20;
struct CacheStats {
  std::size_t entries = 0;
  std::size_t bytes = 0;
};
CacheStats cache_stats();

}  // namespace vx_core::stamps

namespace vx_core::render {

// Renders an SVG document stretched to w × h pixels (sides below 1 become 1; above 2^26 pixels
// smaller, with the same aspect ratio). Fonts of SVG
// text come from the SVG font database; nothing outside the text is loaded. None for text that
// does not parse or a size beyond what a pixmap holds.
std::optional<Pixmap> render_svg(std::string_view svg, std::uint32_t width, std::uint32_t height);

}  // namespace vx_core::render
