#pragma once
// The selection overlay's state and rules: one frozen image per monitor, the window list, the
// selection in virtual-screen units, and what a press, drag, release or key does to it; and the
// reply a finished selection builds (the crop of the frozen image written as a PNG). Drawing
// lives in overlay_view; nothing here touches the toolkit, so every rule runs in tests.

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "app/capture/protocol.hpp"
#include "app/capture/slot.hpp"
#include "capture/screen.hpp"
#include "core/image.hpp"
#include "settings/presets.hpp"

namespace vantelorix::capture::overlay {

struct Vec {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Vec&, const Vec&) = default;
};

struct Box {
  Vec min;
  Vec max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  bool contains(Vec v) const {  // bounds included
    return v.x >= min.x && v.x <= max.x && v.y >= min.y && v.y <= max.y;
  }
  friend bool operator==(const Box&, const Box&) = default;
};

struct MonitorShot {
  std::string name;
  GRect rect;
  bool primary = false;
  vx_core::RgbaImage image;
  Box box() const;
  // Image pixels per virtual unit.
  float k() const;
};

enum class Drag : std::uint8_t { none = 255, region = 0, move = 1, resize = 2 };

// What finishes a selection.
enum class Action : std::uint8_t { image = 0, video = 1, panoramic = 2, scrolling = 3, text = 4 };

struct OverlayState {
  bool picked_window = false;
  std::size_t picked_index = 0;
  std::filesystem::path output_dir;
  std::optional<GRect> previous_region;
  settings::SelectionKind selection_kind;
  std::uint32_t exclude_pid = 0;
  bool show_magnifier = true;
  bool show_crosshairs = true;
  bool show_help = true;
  bool capture_cursor = false;
  settings::CaptureMode mode = settings::CaptureMode::image;
  std::vector<MonitorShot> monitors;
  std::vector<vx_capture::screen::WindowInfo> windows;
  std::shared_ptr<ResponseSlot> response_slot;
  std::size_t start_monitor = 0;
  double last_refocus = -std::numeric_limits<double>::infinity();
  double first_focus_ask = 0;  // input clock of the first frame's ask
  std::optional<vx_capture::screen::Point> cursor;
  bool has_selection = false;
  Box selection;
  std::optional<Vec> pointer;
  Drag drag = Drag::none;
  std::uint8_t handle = 0;
  Vec drag_press;
  Box drag_box;
  bool magnifier_on = true;
  bool help_on = true;
  bool focus_sent = false;
  bool done = false;
  bool had_focus = false;
};

// One frame's pointer input over one monitor's viewport, already in virtual units.
struct PointerFrame {
  std::optional<Vec> v;  // none: the pointer is not over this viewport
  bool pressed = false;
  bool released = false;
  bool down = false;
  bool shift = false;
  float s = 1.0f;  // virtual units per point
};

struct KeyFrame {
  bool escape = false, m = false, h = false, f = false, enter = false;
  bool left = false, right = false, up = false, down = false;
  bool shift = false;
};

// The handle points 0..7: corners and edge middles, clockwise from the top-left.
std::array<Vec, 8> handle_points(const Box& b);

// The monitor index the rules use for the pointer's press on monitor i.
std::optional<std::size_t> monitor_containing(const OverlayState& s, Vec v);

// The window under v, front-most first.
std::optional<std::size_t> window_at(const OverlayState& s, Vec v);

// What the hover shows when nothing is selected: the fixed-size area or the window under the
// pointer, clamped to monitor i.
std::optional<Box> preview_target(const OverlayState& s, std::size_t i, std::optional<Vec> v);

// The pointer rules for monitor i; a finished selection goes to the reply slot.
void pointer_frame(OverlayState& s, std::size_t i, const PointerFrame& in);
// The keys of one frame; a finished selection goes to the reply slot.
void key_frame(OverlayState& s, const KeyFrame& keys);

// Whether to ask for the keyboard focus for the main window in this frame, `now` being seconds
// of the input clock. Asked on the first frame; since a window that is not mapped yet cannot
// take it, asked again every 0.3 s until some overlay window has had it once (for 2 s at
// most), and after that whenever another program took it away, until the overlay is done.
bool refocus_due(OverlayState& s, bool any_focused, double now);

// The action the selection kind or mode asks for; none in the all-in-one mode.
std::optional<Action> finishing_action(const OverlayState& s);
// Builds and delivers the reply once, for a selection of at least 2 × 2 units.
void finish(OverlayState& s, Action action);

// The reply for a rectangle and an action: the region alone, or the crop of the frozen image
// written as a PNG in output_dir. A crop with nothing of the monitor in it is refused.
HelperResponse build_response(const OverlayState& s, Box area, Action action);

GRect rounded_region(Box area);

// All monitors composed on one canvas at the largest image-to-unit ratio (at least 1), the
// others resampled; black where no monitor lies. Also the bounding box and the ratio.
struct Composed {
  vx_core::RgbaImage image;
  double x = 0, y = 0, w = 0, h = 0;
  double f = 1.0;
};
vx::Result<Composed> compose_all(const std::vector<MonitorShot>& monitors);

}  // namespace vantelorix::capture::overlay
