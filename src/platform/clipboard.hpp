#pragma once
// The system clipboard: text through SDL (whose video subsystem must be running on the calling
// thread's process), images through GTK on its own thread, offered as image/png among GTK's
// image targets.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vx_platform::clipboard {

// Straight RGBA, rows packed tightly.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

vx::Result<void> set_text(std::string_view text);
// None when the clipboard holds no text or cannot be read.
std::optional<std::string> text();

vx::Result<void> set_image(const Image& image);
// None when the clipboard holds no image.
vx::Result<std::optional<Image>> image();

// Packs rows of `channels` (3: RGB, alpha 255 is added; 4: RGBA) 8-bit samples, `rowstride`
// bytes apart, into a tight RGBA image. The last row may end right after its pixels. Fails when
// the buffer is too short, the stride smaller than a row, or the size overflows.
vx::Result<Image> repack(const std::uint8_t* pixels, std::size_t size, std::uint32_t width,
                         std::uint32_t height, std::size_t rowstride, int channels);

}  // namespace vx_platform::clipboard
