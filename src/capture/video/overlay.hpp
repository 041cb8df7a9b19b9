#pragma once
// What the recorder draws onto each frame after the screen-draw marks: the click highlight, the
// arrow cursor sprite, straight-alpha blending of an image, and the webcam picture scaled,
// masked, bordered and placed in a corner. Every operation works in place, clips to the frame,
// never fails, and gives every pixel it writes alpha 255.

#include <array>
#include <cstdint>
#include <optional>

#include "core/image.hpp"

namespace vx_capture::video {

enum class WebcamCorner : std::uint8_t {
  TopLeft = 0,
  TopRight = 1,
  BottomLeft = 2,
  BottomRight = 3
};

// Where and how the webcam picture goes into recorded frames.
struct WebcamOverlay {
  std::uint32_t camera = 0;
  // The picture's width as a fraction of the frame width (used within 0.05 ... 0.5).
  float size = 0.25f;
  WebcamCorner corner = WebcamCorner::BottomRight;
  // A round mask instead of a rounded rectangle.
  bool circular = false;
  // A white border along the mask's edge.
  bool border = false;
};

// The arrow cursor for one scale: straight alpha; (hotspot_x, hotspot_y) is the pixel whose
// top-left corner is the arrow's tip; `scale` is the scale it was built for.
struct CursorSprite {
  vx_core::RgbaImage image;
  std::int32_t hotspot_x = 0;
  std::int32_t hotspot_y = 0;
  float scale = 1.0f;
};

// Click highlight colours, red in the lowest byte (0x00BBGGRR).
inline constexpr std::uint32_t kPrimaryClickColor = 0x00D6FF;
inline constexpr std::uint32_t kSecondaryClickColor = 0xFF9600;
// The disc's radius at scale 1, and how long the ring fades after a release.
inline constexpr float kClickRadius = 20.0f;
inline constexpr float kClickFadeSeconds = 0.35f;

}  // namespace vx_capture::video

namespace vx_capture::video::overlay {

// The pixels an overlay is drawn onto: rows of four bytes a pixel, `stride` bytes apart, red
// first (straight RGBA) or blue first (the X server's B,G,R,X). Each operation gives the same
// colour bytes in either order; the fourth byte of a pixel it writes becomes 255.
struct Frame {
  enum class Order : std::uint8_t { rgba, bgrx };
  std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Order order = Order::rgba;

  static Frame of(vx_core::RgbaImage& image) {
    return {image.bytes().data(), image.stride(), image.width(), image.height(), Order::rgba};
  }
  bool empty() const { return width == 0 || height == 0; }
  std::uint8_t* row(std::size_t y) const { return data + y * stride; }
  // Where red, green and blue sit in a pixel.
  std::array<int, 3> colour_at() const {
    return order == Order::rgba ? std::array<int, 3>{0, 1, 2} : std::array<int, 3>{2, 1, 0};
  }
};

// A disc (or with `ring_only` just its rim) centred on (cx, cy) in frame pixels; the colour is
// 0x00BBGGRR, the opacity is limited to 0 ... 1.
void draw_click_highlight(const Frame& frame, float cx, float cy, float radius, std::uint32_t color,
                          float opacity, bool ring_only);
void draw_click_highlight(vx_core::RgbaImage& frame, float cx, float cy, float radius,
                          std::uint32_t color, float opacity, bool ring_only);

// A white arrow with a black outline over a soft shadow, 4 × 4 samples a pixel; a scale that
// is not finite or not above 0.25 counts as 1.
CursorSprite cursor_sprite(float scale);

// Lays `image` over the frame with its top-left pixel at (x, y): each colour becomes
// (image × a + frame × (255 − a) + 127) / 255 and alpha 255; pixels with alpha 0 change nothing.
void blend_image(const Frame& frame, const vx_core::RgbaImage& image, std::int32_t x,
                 std::int32_t y);
void blend_image(vx_core::RgbaImage& frame, const vx_core::RgbaImage& image, std::int32_t x,
                 std::int32_t y);

// The webcam picture as it goes onto a frame of frame_width × frame_height: resized, masked
// (soft edge, transparent outside), bordered, with its top-left pixel's position. None for a
// frame below 16 pixels a side or an empty picture.
struct WebcamTile {
  vx_core::RgbaImage image;
  std::int32_t x = 0;
  std::int32_t y = 0;
};
std::optional<WebcamTile> webcam_tile(std::uint32_t frame_width, std::uint32_t frame_height,
                                      const vx_core::RgbaImage& picture,
                                      const WebcamOverlay& overlay);

// webcam_tile blended onto the frame.
void draw_webcam(const Frame& frame, const vx_core::RgbaImage& picture,
                 const WebcamOverlay& overlay);
void draw_webcam(vx_core::RgbaImage& frame, const vx_core::RgbaImage& picture,
                 const WebcamOverlay& overlay);

}  // namespace vx_capture::video::overlay
