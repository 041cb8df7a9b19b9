#pragma once
// Document rendering: the base image and the objects in list order, each composited with its
// opacity and shadow; blur and magnifier areas over the pixels drawn before them; spotlights
// dimming and blurring everything before them outside their shapes; and the finished image.
//
// Regions are whole image pixels (PixelRect). A region render draws exactly the pixels that the
// same rectangle of a whole-image render shows, so the editor's tiles join without seams.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/image.hpp"
#include "core/raster.hpp"
#include "core/render/objects.hpp"

namespace vx_core::render {

struct RenderOptions {
  // The object drawn as if its text were empty (text and callout objects); the rest of it, such
  // as background and border, is drawn.
  std::optional<std::uint64_t> hide_text_of;
  // Objects not drawn at all; an excluded spotlight dims and blurs nothing.
  std::vector<std::uint64_t> exclude;
};

// The finished image: objects, then the document's effects in list order. Refused for a base image
// wider than the rasteriser allows, and for effects whose output would exceed its limits.
vx::Result<RgbaImage> render_document(const Document& document);
// The base image's size with the objects and without effects.
vx::Result<RgbaImage> render_flat(const Document& document);
// The base image and the first `count` objects over `region`, as a premultiplied pixmap of the
// region's size (a zero side becomes 1); transparent outside the base image. Refused for a
// region wider than Pixmap::kMaxWidth or larger than Pixmap::kMaxPixels.
vx::Result<Pixmap> render_region(const Document& document, PixelRect region, std::size_t count,
                                 const RenderOptions& options);

// Draws one object onto a pixmap whose top-left pixel is image pixel (origin_x, origin_y), with
// its opacity and shadow (through a layer when either is in effect).
void draw_object_composited(Pixmap& target, std::int32_t origin_x, std::int32_t origin_y,
                            const Object& object, const std::optional<Backdrop>& backdrop,
                            std::uint32_t index);

// The image rectangle that a blur or magnify object samples below it; none for hidden objects
// and the other kinds.
std::optional<Rect> backdrop_rect(const Object& object);

// Draws every visible, not excluded spotlight of the document onto the region pixmap `target`:
// the outside of their united shapes blurred by the largest blur and dimmed by the first one's
// colour, then their outlines. `first_index` is the list index of the spotlight whose turn it is.
void draw_spotlights(const Document& document, Pixmap& target, PixelRect region,
                     std::size_t first_index, const RenderOptions& options);

}  // namespace vx_core::render
