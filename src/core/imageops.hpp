#pragma once
// Whole-image operations behind the editor's image commands: they change the size or content of
// a document's base image and keep the objects where they belong on it: crop, trim, expand or
// set the canvas, resize, rotate by any angle, cut a band out and flatten objects into the base;
// and two functions on bare images, combining and reducing.
//
// None of these push undo steps: the caller pushes one first and drops it again when an
// operation reports that nothing changed. Every change makes a new ImageRef, so the undo
// snapshots keep the old pixels. Results that would pass the raster limit are refused with an
// error before anything is allocated, leaving the document untouched.

#include <cstdint>
#include <optional>
#include <span>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/image.hpp"

namespace vx_core::imageops {

// Vertical removes a band of columns (the image gets narrower), horizontal a band of rows.
enum class CutOrientation : std::uint8_t { vertical = 0, horizontal = 1 };
// The shape of the seam where the two remaining parts meet.
enum class CutStyle : std::uint8_t { straight = 0, sawtooth = 1, wave = 2, torn = 3 };
// "Nearest", "Bilinear", "Bicubic", "Lanczos": the image library's nearest-neighbour, triangle,
// Gaussian and Lanczos3 filters.
enum class ResampleFilter : std::uint8_t { nearest = 0, bilinear = 1, bicubic = 2, lanczos = 3 };

image::Filter to_image_filter(ResampleFilter filter);

// Keeps the part of the base inside the rectangle (clipped to the image); objects move with it.
// False when nothing of the image lies inside.
bool crop(Document& doc, PixelRect rect);
// Removes the borders whose pixels all lie within `tolerance` of the top-left pixel in every
// channel. False for images below 2 × 2, uniform images and images without such a border.
bool trim(Document& doc, std::uint8_t tolerance);
// Grows the canvas to the union of the image and the visual bounds of the visible objects,
// filling the new area with `fill` and moving the objects so that none sticks out to the left or
// top. False when nothing sticks out or no object is visible.
vx::Result<bool> expand_canvas(Document& doc, Color fill);
// A canvas of width × height (sides below 1 become 1) filled with `fill`, the old image placed
// by the anchor and cut off where it does not fit.
vx::Status set_canvas_size(Document& doc, std::uint32_t width, std::uint32_t height, Anchor anchor,
                           Color fill);
// Resamples the base to width × height and scales every object with it. A zero side or the
// current size does nothing.
vx::Status resize_image(Document& doc, std::uint32_t width, std::uint32_t height,
                        ResampleFilter filter);
// Turns the picture by `degrees` (positive clockwise on screen) about its centre onto a canvas
// just large enough, filled with `background`; objects turn with it.
vx::Status rotate_image(Document& doc, float degrees, Color background);
// Removes the band between positions a and b (either order) along the axis and joins the rest
// with a seam of the given style drawn in the canvas colour. False when the band is empty or
// covers the whole axis.
bool cut_out(Document& doc, CutOrientation orientation, float a, float b, CutStyle style);
// Draws the listed objects (all of them without a list) into the base and removes them. Hidden
// objects are removed without being drawn.
vx::Status flatten(Document& doc, std::optional<std::span<const std::uint64_t>> ids);

// The images side by side (or stacked when `vertical`), centred across, `gap` pixels apart, over
// a background; no images give one transparent pixel.
vx::Result<RgbaImage> combine_images(std::span<const RgbaImage> images, bool vertical,
                                     std::uint32_t gap, Color background);
// The image reduced by `factor` with the Lanczos3 filter; factors up to 1.01 give a copy.
vx::Result<RgbaImage> scale_image(const RgbaImage& image, float factor);

}  // namespace vx_core::imageops
