#pragma once
// The canvas view of one editor tab (zoom and pan) and the mapping between image pixels and
// screen points that a frame derives from it.
//
// Image coordinates are pixels of the document's base image; screen coordinates are points of
// the GUI toolkit. screen = origin + image × scale, with scale = zoom / ppp (physical pixels per
// point).

#include <array>
#include <cstdint>

#include "core/document/objects.hpp"
#include "core/document/values.hpp"

namespace vantelorix::canvas {

inline constexpr float kMinZoom = 0.02f;
inline constexpr float kMaxZoom = 32.0f;
// The distance in screen points within which the pointer hits an object.
inline constexpr float kHitTolerancePoints = 6.0f;

// Kept in the tab. A new tab starts at actual size, centred, with a fit pending.
struct CanvasView {
  float zoom = 1.0f;     // physical screen pixels per image pixel, kMinZoom to kMaxZoom
  vx_core::Point pan{};  // points from the canvas area's centre to the image's centre
  bool fit_pending = true;
  friend bool operator==(const CanvasView&, const CanvasView&) = default;
};

// The values one frame derives from the view.
struct ViewTransform {
  float ppp = 1.0f;         // physical pixels per point
  float scale = 1.0f;       // points per image pixel
  vx_core::Point origin{};  // screen position of the image's top-left corner

  vx_core::Point to_screen(vx_core::Point image) const;
  vx_core::Point to_image(vx_core::Point screen) const;
  // The hit tolerance in image pixels (6 screen points).
  float hit_tolerance() const { return kHitTolerancePoints / scale; }
  // One screen point in image pixels.
  float screen_point() const { return 1.0f / scale; }
};

// The zoom limited to kMinZoom .. kMaxZoom; a zoom that is not a number becomes 1.
float clamp_zoom(float zoom);

// The frame's transform for an image of the given size in a canvas area centred at `centre`:
// origin = round((centre + pan − size × scale / 2) × ppp) / ppp, so the image's corner falls on
// a physical pixel. A ppp that is not positive is taken as 1.
ViewTransform transform_for(const CanvasView& view, vx_core::Point centre, std::uint32_t width,
                            std::uint32_t height, float ppp);

// Resolves a pending fit into an area of `area_w` × `area_h` points: the zoom that fits the
// image with 20 points to spare on each side (capped at 1 when `cap_at_actual_size`), at least
// kMinZoom; the pan is reset. An area 50 points wide or narrower leaves the fit pending. Returns
// whether the fit was resolved.
bool resolve_fit(CanvasView& view, float area_w, float area_h, std::uint32_t width,
                 std::uint32_t height, float ppp, bool cap_at_actual_size);

// Multiplies the zoom by `factor` (then clamped) and moves the pan so that the image point under
// `pointer` stays under it; `centre` is the canvas area's centre.
void zoom_about(CanvasView& view, float factor, vx_core::Point pointer, vx_core::Point centre,
                float ppp);

// The four corners of an object's frame (image pixels) turned by its rotation about the centre
// of its kind bounds (only for kinds that turn, when the rotation is not 0), then mapped to the
// screen.
std::array<vx_core::Point, 4> rotated_rect(const std::array<vx_core::Point, 4>& corners,
                                           const ViewTransform& view,
                                           const vx_core::Object& object);

}  // namespace vantelorix::canvas
