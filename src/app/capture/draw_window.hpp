#pragma once
// The native window of screen drawing. Two override-redirect windows cover the recorded region:
// an input-only one that takes the pointer and the keys there (drawing works anywhere in the
// region), and one that shows the marks over the live screen in one of two ways.
//
// Blended, while a compositing manager runs: the marks window has a 32-bit visual and holds the
// whole marks layer, premultiplied, which the compositor blends over the screen (highlighter,
// antialiased edges and fading marks included). The recorder's grab leaves that window out
// (Recorder::set_leave_out), so the marks reach the video only through the recorder's drawing.
//
// Shaped, without a compositor: the marks window's bounding shape is the solid pixels of the
// marks, so that the live screen shows through everywhere else. The recorder's grab sees the
// shaped window, but only where the recorder's own drawing of the same marks is opaque, so its
// drawing covers those pixels exactly. Pixels the recorder blends (antialiased edges, the
// highlighter, fading marks) are not shown on screen and so are never blended twice.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/capture/protocol.hpp"
#include "app/capture/screen_draw.hpp"
#include "base/error.hpp"
#include "capture/video/marks.hpp"
#include "platform/x11/display.hpp"

namespace vantelorix::capture::screen_draw {

// One bit a pixel, rows padded to whole bytes, least significant bit first (the X bitmap
// format): set where the layer is opaque and outside `keep_clear` (in layer pixels).
struct SolidMask {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bits;
  bool empty = true;
  bool at(std::uint32_t x, std::uint32_t y) const {
    return (bits[y * ((width + 7) / 8) + x / 8] >> (x % 8) & 1) != 0;
  }
};
SolidMask solid_mask(const vx_capture::video::MarkLayer& layer, std::optional<GRect> keep_clear);

// The screen-draw keys of an X key press: the key symbol and whether Ctrl was held.
void add_key(DrawKeys& keys, unsigned long keysym, bool ctrl);

enum class DrawMode : std::uint8_t { shaped, blended };

class DrawWindow {
 public:
  // Whether the server of `connection` can show a shaped window of our pixel format.
  static bool supported(const vx_platform::x11::Connection& connection);
  // How this server shows the marks: blended when a compositor runs and a 32-bit visual is
  // there, else shaped when supported(); none when it can show neither.
  static std::optional<DrawMode> mode_for(const vx_platform::x11::Connection& connection);
  // Maps the windows over `region` on `display` ($DISPLAY when empty), showing no marks yet,
  // in the mode the server offers now.
  static vx::Result<DrawWindow> open(GRect region, std::string_view display = {});
  static vx::Result<DrawWindow> open(GRect region, DrawMode mode, std::string_view display = {});
  DrawWindow(DrawWindow&&) noexcept;
  DrawWindow& operator=(DrawWindow&&) noexcept;
  ~DrawWindow();

  // Applies the pointer and key events that arrived since the last call; true when Esc asks
  // to stop drawing.
  bool handle_events(ScreenDrawState& state, Time now);
  // Whether a stroke is being drawn (the caller polls more often then).
  bool dragging() const { return dragging_; }
  // Shows the marks, leaving out `keep_clear` (the recorder window over the region), in
  // screen coordinates; waits until the server has them, so a grab after it sees them.
  vx::Status show(std::span<const vx_capture::video::ScreenDrawStroke> strokes,
                  std::optional<GRect> keep_clear);

  DrawMode mode() const { return mode_; }
  // The X ids of the marks and the input-only windows.
  std::uint32_t marks_window() const { return marks_; }
  std::uint32_t input_window() const { return input_; }

 private:
  DrawWindow(vx_platform::x11::Connection connection, GRect region, DrawMode mode)
      : connection_(std::move(connection)), region_(region), mode_(mode) {}
  void destroy();
  vx::Status show_shaped(std::optional<vx_capture::video::MarkLayer>& layer,
                         std::optional<GRect> clear);
  vx::Status show_blended(std::optional<vx_capture::video::MarkLayer> layer,
                          std::optional<GRect> clear);

  std::optional<vx_platform::x11::Connection> connection_;
  GRect region_;
  DrawMode mode_ = DrawMode::shaped;
  std::uint32_t marks_ = 0, input_ = 0, pixmap_ = 0, colormap_ = 0, visual_ = 0;
  // The part of the blended window's pixmap that holds marks (layer pixels).
  vx_capture::video::MarkBox painted_;
  std::optional<std::vector<vx_capture::video::ScreenDrawStroke>> shown_;
  std::optional<GRect> shown_clear_;
  bool dragging_ = false;
};

}  // namespace vantelorix::capture::screen_draw
