/*
 * Turns a tab's zoom and pan into a frame's mapping between image and screen, and changes them
 * when the image is fitted or zoomed about a point. resolve_fit and zoom_about write the
 * CanvasView; transform_for only reads it, so a pending fit has to be resolved before the
 * transform for the same frame to show it.
 */
#include "app/editor/view.hpp"

#include <algorithm>
#include <cmath>

#include "core/geom.hpp"

namespace vantelorix::canvas {

namespace {
// Zero, negative, infinite and NaN values all become 1, since the results are divided by.
float valid_ppp(float ppp) {
  return ppp > 0.0f && std::isfinite(ppp) ? ppp : 1.0f;
}
}  // namespace

vx_core::Point ViewTransform::to_screen(vx_core::Point image) const {
  return {origin.x + image.x * scale, origin.y + image.y * scale};
}

vx_core::Point ViewTransform::to_image(vx_core::Point screen) const {
  return {(screen.x - origin.x) / scale, (screen.y - origin.y) / scale};
}

float clamp_zoom(float zoom) {
  // std::clamp would hand a NaN back unchanged, because every comparison with it is false.
  if (std::isnan(zoom)) return 1.0f;
  return std::clamp(zoom, kMinZoom, kMaxZoom);
}

ViewTransform transform_for(const CanvasView& view, vx_core::Point centre, std::uint32_t width,
                            std::uint32_t height, float ppp) {
  ViewTransform t;
  t.ppp = valid_ppp(ppp);
  t.scale = clamp_zoom(view.zoom) / t.ppp;
  const float x = centre.x + view.pan.x - static_cast<float>(width) * t.scale / 2.0f;
  const float y = centre.y + view.pan.y - static_cast<float>(height) * t.scale / 2.0f;
  // With ppp 2, a corner at 10.3 points is 20.6 physical pixels, rounds to 21 and comes back as
  // 10.5 points.
  t.origin = {std::round(x * t.ppp) / t.ppp, std::round(y * t.ppp) / t.ppp};
  return t;
}

bool resolve_fit(CanvasView& view, float area_w, float area_h, std::uint32_t width,
                 std::uint32_t height, float ppp, bool cap_at_actual_size) {
  // The negated test also leaves the fit pending when the width is NaN.
  if (!view.fit_pending || !(area_w > 50.0f)) return false;
  const float w = static_cast<float>(std::max<std::uint32_t>(width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(height, 1));
  // A 1040 × 640 area, a 2000 × 1000 image and ppp 2 give min(0.5, 0.6) × 2 = 1. An area under 40
  // points high makes this negative; kMinZoom then replaces it.
  float zoom = std::min((area_w - 40.0f) / w, (area_h - 40.0f) / h) * valid_ppp(ppp);
  if (cap_at_actual_size) zoom = std::fmin(zoom, 1.0f);
  view.zoom = clamp_zoom(std::fmax(zoom, kMinZoom));
  view.pan = {};
  view.fit_pending = false;
  return true;
}

void zoom_about(CanvasView& view, float factor, vx_core::Point pointer, vx_core::Point centre,
                float ppp) {
  const float p = valid_ppp(ppp);
  const float old_scale = clamp_zoom(view.zoom) / p;
  view.zoom = clamp_zoom(clamp_zoom(view.zoom) * factor);
  const float new_scale = view.zoom / p;
  // The image point under the pointer, measured from the image's centre.
  const float ix = (pointer.x - (centre.x + view.pan.x)) / old_scale;
  const float iy = (pointer.y - (centre.y + view.pan.y)) / old_scale;
  // Uses the clamped zoom, so at a limit the pan stays put. With centre and pan 0, pointer 100 and
  // scale 1 to 2, the pan becomes 100 − 200 = −100.
  view.pan = {pointer.x - new_scale * ix - centre.x, pointer.y - new_scale * iy - centre.y};
}

std::array<vx_core::Point, 4> rotated_rect(const std::array<vx_core::Point, 4>& corners,
                                           const ViewTransform& view,
                                           const vx_core::Object& object) {
  const bool turned = object.rotation != 0.0f && vx_core::object_kind::rotates(object.kind);
  const vx_core::Rect b = vx_core::object_kind::bounds(object.kind);
  const vx_core::Point c{b.x + b.w / 2.0f, b.y + b.h / 2.0f};
  std::array<vx_core::Point, 4> out;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    // The centre is in image pixels, so the turn has to come before the mapping to the screen.
    const vx_core::Point q =
        turned ? vx_core::geom::rotate_about(corners[i], c, object.rotation) : corners[i];
    out[i] = view.to_screen(q);
  }
  return out;
}

}  // namespace vantelorix::canvas
