#pragma once
// The capture engine's view of the desktop: monitors with their geometry, names, scale factors
// and primary flag; grabs of a monitor, of every monitor and of a rectangle of the virtual
// screen; the top-level windows with their frames, owners, titles and application names; the
// window under a point, the foreground window, and the pointer.
//
// Everything goes through a Facility, the table of desktop operations: the X11 one for the
// real desktop, and fakes in tests for layouts no test server can make.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/image.hpp"

namespace vx_capture::screen {

// A rectangle of the virtual screen. Right and bottom edges saturate at the signed 32-bit
// limits; a point is inside when x <= px < right and y <= py < bottom.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::int32_t right() const;
  std::int32_t bottom() const;
  bool contains(std::int32_t px, std::int32_t py) const;
  // "Rect { x: 1, y: 2, width: 3, height: 4 }"
  std::string debug_text() const;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct MonitorInfo {
  std::uint32_t id = 0;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale_factor = 1.0f;
  bool is_primary = false;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

using MonitorHandle = std::uint64_t;
using WindowHandle = std::uint64_t;

struct MonitorEntry {
  MonitorHandle handle = 0;
  MonitorInfo info;
};

struct WindowInfo {
  std::uint32_t id = 0;
  std::uint32_t pid = 0;
  std::string app_name;
  std::string title;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint32_t> monitor;
  std::uint32_t z = 0;
  bool is_minimized = false;
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The two mouse buttons as the device reports them, and whether the user swapped them.
struct PhysicalButtons {
  bool left = false;
  bool right = false;
  bool swapped = false;
};

struct CursorSprite {
  vx_core::RgbaImage image;
  Point hot;       // the hot spot inside the image
  Point position;  // the pointer on the virtual screen
};

enum class Button : std::uint8_t { left = 1, middle = 2, right = 3 };

// The pixels of a grab as the desktop holds them: rows of B,G,R,X bytes, `stride` bytes apart,
// owned by the facility.
struct BgrxView {
  std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The desktop operations everything here is built on. Any of them may fail on its own; the
// texts of their errors follow the messages of the operations below.
class Facility {
 public:
  virtual ~Facility() = default;

  // A short name for log lines ("X11").
  virtual std::string_view name() const = 0;

  virtual vx::Result<std::vector<MonitorHandle>> enumerate_monitors() = 0;
  virtual std::optional<std::string> friendly_name(MonitorHandle m) = 0;
  virtual vx::Result<std::string> device_name(MonitorHandle m) = 0;
  virtual vx::Result<float> scale_factor(MonitorHandle m) = 0;
  virtual vx::Result<std::int32_t> monitor_x(MonitorHandle m) = 0;
  virtual vx::Result<std::int32_t> monitor_y(MonitorHandle m) = 0;
  virtual vx::Result<std::uint32_t> monitor_width(MonitorHandle m) = 0;
  virtual vx::Result<std::uint32_t> monitor_height(MonitorHandle m) = 0;
  virtual vx::Result<bool> is_primary(MonitorHandle m) = 0;
  virtual vx::Result<vx_core::RgbaImage> capture_monitor(MonitorHandle m) = 0;
  // `local` is in the monitor's own pixels, relative to its top-left corner.
  virtual vx::Result<vx_core::RgbaImage> capture_rect(MonitorHandle m, Rect local) = 0;
  // The same into `out`. A facility that can grab into existing pixels reuses them when `out`
  // already has the rectangle's size, so repeated grabs allocate nothing.
  virtual vx::Result<void> capture_rect_into(MonitorHandle m, Rect local, vx_core::RgbaImage& out);
  // The same rectangle as the screen would show it without the top-level windows `leave_out`
  // (our own, by window id), into `out` as above. A desktop that cannot leave windows out grabs
  // them too.
  virtual vx::Result<void> capture_rect_leaving_out_into(MonitorHandle m, Rect local,
                                                         std::span<const std::uint32_t> leave_out,
                                                         vx_core::RgbaImage& out) {
    (void)leave_out;
    return capture_rect_into(m, local, out);
  }

  // The rectangle as capture_rect_into would grab it, left in the desktop's own B,G,R,X pixels
  // instead of converted: valid until the next grab through this facility, and written to by
  // whoever draws on the frame. None where the desktop cannot (then capture_rect_into serves).
  virtual vx::Result<std::optional<BgrxView>> capture_rect_bgrx(MonitorHandle m, Rect local) {
    (void)m;
    (void)local;
    return std::optional<BgrxView>();
  }

  // Top-most first.
  virtual vx::Result<std::vector<WindowHandle>> enumerate_windows() = 0;
  virtual vx::Result<bool> is_minimized(WindowHandle w) = 0;
  virtual vx::Result<Rect> frame_bounds(WindowHandle w) = 0;
  // 0 when the owner is unknown.
  virtual std::uint32_t window_pid(WindowHandle w) = 0;
  virtual vx::Result<std::string> app_name(WindowHandle w) = 0;
  virtual vx::Result<std::string> title(WindowHandle w) = 0;
  virtual std::optional<WindowHandle> foreground() = 0;
  virtual std::uint32_t own_process_id() = 0;

  virtual std::optional<Point> cursor_position() = 0;
  virtual PhysicalButtons buttons() = 0;
  virtual vx::Result<CursorSprite> cursor_sprite() = 0;

  // Synthetic input, for sessions that drive other programs.
  virtual vx::Result<void> move_pointer(Point to) = 0;
  virtual vx::Result<void> press_button(Button button, bool down) = 0;
  // Whole wheel notches; positive values scroll down and right.
  virtual vx::Result<void> wheel(std::int32_t vertical, std::int32_t horizontal) = 0;
};

// The X11 desktop of `display` ($DISPLAY when empty). The facility holds one connection and may
// be shared between threads: its operations take turns.
vx::Result<std::shared_ptr<Facility>> open_x11(std::string_view display = {});

vx::Result<std::vector<MonitorEntry>> monitors(Facility& f);
std::optional<MonitorInfo> monitor_at(Facility& f, std::int32_t x, std::int32_t y);
vx::Result<vx_core::RgbaImage> capture_monitor(Facility& f, std::uint32_t id);
vx::Result<std::vector<std::pair<MonitorInfo, vx_core::RgbaImage>>> capture_all_monitors(
    Facility& f);

vx::Result<std::vector<WindowInfo>> list_windows(Facility& f);
std::optional<WindowInfo> window_at(Facility& f, std::int32_t x, std::int32_t y,
                                    std::optional<std::uint32_t> skip_pid);
std::optional<WindowInfo> foreground_window(Facility& f);
std::optional<Point> cursor_position(Facility& f);
// (primary down, secondary down), the swap applied.
std::pair<bool, bool> mouse_buttons_down(Facility& f);

// A rectangle of the virtual screen prepared once for repeated grabbing on the monitor that
// holds most of it. The first failed or empty rectangle grab switches it for good to grabbing
// the whole monitor and cropping.
class RegionCapture {
 public:
  static vx::Result<RegionCapture> create(std::shared_ptr<Facility> facility, Rect region);

  // `leave_out` as in Facility::capture_rect_leaving_out_into. With windows to leave out there is
  // no whole-monitor fallback, which would show them: a failed grab is the error.
  vx::Result<vx_core::RgbaImage> capture(std::span<const std::uint32_t> leave_out = {});
  // The same into `out`, whose pixels are reused when it already has the captured size and no
  // window is left out.
  vx::Result<void> capture_into(vx_core::RgbaImage& out,
                                std::span<const std::uint32_t> leave_out = {});

  // The rectangle in the desktop's B,G,R,X pixels (Facility::capture_rect_bgrx), with no window
  // left out. None where the desktop cannot, or once a grab failed: capture_into then serves.
  std::optional<BgrxView> capture_bgrx();

  const MonitorInfo& monitor() const { return monitor_; }
  const Rect& region() const { return region_; }
  const Rect& local() const { return local_; }
  bool region_capture_failed() const { return region_capture_failed_; }

 private:
  RegionCapture() = default;
  std::shared_ptr<Facility> facility_;
  MonitorInfo monitor_;
  MonitorHandle handle_ = 0;
  Rect region_;
  Rect local_;
  bool region_capture_failed_ = false;
};

}  // namespace vx_capture::screen
