#pragma once
// Pixel edits with selections: they change pixels of a document's base image inside a pixel
// selection or along an eraser stroke and keep its size: the paint bucket, filling and deleting
// selected pixels (with the push-pull hole fill), lifting them into an image object, and erasing.
// Partly selected pixels are edited partly, in proportion to their mask byte.
//
// None of these push undo steps; the caller pushes one first. Every change makes a new ImageRef
// and marks only the edited region dirty.

#include <cstdint>
#include <optional>
#include <span>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/image.hpp"
#include "core/selection.hpp"

namespace vx_core::imageops {

// What is left where pixels are deleted.
enum class HoleFill : std::uint8_t { transparent = 0, canvas = 1, smart = 2 };

// The paint bucket: fills the 4-connected area of colours within `tolerance` of the pixel under
// the point. False for a point outside the image.
vx::Result<bool> fill_at(Document& doc, Point p, const Paint& paint, std::uint8_t tolerance);
// Fills the selected pixels with the paint spread over the selection's bounds, partly selected
// pixels partly.
vx::Status fill_selection(Document& doc, const Selection& selection, const Paint& paint);
// Deletes the selected pixels, leaving transparency, the canvas colour or the smart fill.
void delete_pixels(Document& doc, const Selection& selection, HoleFill fill);
// Moves the selected pixels into a new image object at the same place (role selection) and
// deletes them from the base; gives the object's id, or none for an empty selection. When no
// fresh id is left the error comes back and nothing is changed.
vx::Result<std::optional<std::uint64_t>> lift_selection(Document& doc, const Selection& selection,
                                                        HoleFill fill);
// Erases along the polyline with a round (or square) brush, mixing towards the canvas colour by
// the brush's anti-aliased coverage. False when the stroke misses the image.
vx::Result<bool> erase_stroke(Document& doc, std::span<const Point> points, float width,
                              bool square);

// The smart hole fill, in place: every pixel whose mask byte is above 8 is refilled by push-pull
// over an image pyramid from the pixels around it; the others keep their value. A mask of
// another size than the image changes nothing.
void fill_holes(RgbaImage& image, const GrayImage& mask);

}  // namespace vx_core::imageops
