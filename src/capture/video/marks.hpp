#pragma once
// The screen-draw marks of a recording: the live marks rendered once into a transparent layer
// the size of the frame, and that layer composited onto every frame.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/video/overlay.hpp"
#include "core/document/values.hpp"
#include "core/image.hpp"
#include "core/raster.hpp"

namespace vx_capture::video {

enum class MarkKind : std::uint8_t {
  pen = 0,
  highlighter = 1,
  arrow = 2,
  rectangle = 3,
  ellipse = 4
};

// A point of a mark, relative to the recorded region's top-left corner, in screen pixels.
struct StrokePoint {
  float x = 0.0f;
  float y = 0.0f;
};

// One live mark. Pen and highlighter use every point; the other kinds the first and the last.
struct ScreenDrawStroke {
  std::vector<StrokePoint> points;
  vx_core::Color color;
  // Line width in screen pixels.
  float width = 1.0f;
  // Multiplies the colour's alpha; limited to 0 ... 1.
  float opacity = 1.0f;
  MarkKind kind = MarkKind::pen;
};

// The box holding every drawn pixel: x0 ≤ x < x1, y0 ≤ y < y1, within the frame.
struct MarkBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const MarkBox&, const MarkBox&) = default;
};

// The marks rendered for one frame size: premultiplied, transparent where nothing is drawn.
struct MarkLayer {
  vx_core::Pixmap pixmap;
  MarkBox dirty;

  // Source-over of the layer's pixels inside `dirty` onto a frame of the layer's size; a frame
  // of another size is left unchanged, and so are the pixels under transparent layer pixels.
  void composite(vx_core::RgbaImage& frame) const;
  // The same onto a frame in either byte order: the same colour bytes.
  void composite(const overlay::Frame& frame) const;
};

}  // namespace vx_capture::video

namespace vx_capture::video::marks {

// The effective alpha of a mark (0 ... 1): its opacity times its colour's alpha, less for a
// highlighter. Marks at 0.003 or below, or without points, are invisible.
float effective_alpha(const ScreenDrawStroke& stroke);

// Renders the visible marks in order for a frame of width × height; `scale` is frame pixels per
// screen pixel. None when nothing visible would be drawn inside the frame.
std::optional<MarkLayer> render_marks(std::span<const ScreenDrawStroke> strokes,
                                      std::uint32_t width, std::uint32_t height, float scale);

}  // namespace vx_capture::video::marks
