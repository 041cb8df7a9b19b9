#pragma once
// Small pictures of a single object for the properties panel: the object alone scaled to fit a
// box, or the object over a made-up screenshot for kinds that change what lies below them.

#include <cstdint>
#include <optional>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/image.hpp"

namespace vx_core::render {

// The object with its opacity and shadow, shrunk (never enlarged) to fit w × h with 2 pixels to
// spare on every side and centred, over `background` or transparent. None for a zero side, a
// width above Pixmap::kMaxWidth, or visual bounds too large for a pixmap.
std::optional<RgbaImage> render_object_thumbnail(const Object& object, std::uint32_t w,
                                                 std::uint32_t h, std::optional<Color> background);

// The object placed on a mock screenshot drawn at twice the size and reduced to w × h. An empty
// image for a zero side; refused when the doubled picture is beyond the raster limit.
vx::Result<RgbaImage> render_object_sample(const Object& object, std::uint32_t w, std::uint32_t h);

}  // namespace vx_core::render
