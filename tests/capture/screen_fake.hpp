/*
 * Answers screen queries from plain public fields, so a test lays out monitors and windows, sets
 * failure flags and hands the desktop to the code under test. Queries take a handle, look up its
 * entry in the lists and return either the stored value or the failure its flag selects. Captures
 * are computed from coordinates, with no stored picture. One mutex covers the pointer, the
 * buttons, the poll count and the two list calls; lookups by handle run without it, so lay out the
 * lists before another thread starts reading.
 */
#pragma once
// A scripted desktop for the screen and step-capture tests: monitors of any layout and scale,
// failures of single values, and windows with owners, stacking and frames. Monitor pixels are
// a pattern of their virtual-screen position, so any crop can be checked against it.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/screen.hpp"

namespace vx_capture::screen::fake {

struct Monitor {
  MonitorHandle handle = 0;
  std::optional<std::string> friendly;
  // Clearing this makes device_name fail, whereas an empty friendly name is passed on as an absent
  // value.
  std::optional<std::string> device = "DEV";
  float scale = 1.0f;
  Rect rect;
  bool primary = false;
  bool fail_x = false, fail_y = false, fail_width = false, fail_height = false;
  // Whole-monitor images come back this many times larger than the monitor.
  unsigned image_scale = 1;
  bool fail_capture = false;
  bool fail_rect = false;
  // The rectangle grab succeeds but yields a default-constructed image, a different case from
  // fail_rect, which returns an error.
  bool empty_rect = false;
};

struct Window {
  WindowHandle handle = 0;
  Rect frame;
  // Differs from the desktop's default own_pid of 1, so a window left at the defaults belongs to
  // another process.
  std::uint32_t pid = 100;
  std::string title;
  std::string app = "app";
  bool minimized = false;
  bool fail_bounds = false;
  bool fail_texts = false;
};

// Flags, scale and names keep their defaults; a test changes them on the returned value.
inline Monitor monitor(MonitorHandle handle, Rect rect, bool primary = false) {
  Monitor m;
  m.handle = handle;
  m.rect = rect;
  m.primary = primary;
  return m;
}

inline Window window(WindowHandle handle, Rect frame, std::uint32_t pid, std::string title,
                     std::string app = "app") {
  Window w;
  w.handle = handle;
  w.frame = frame;
  w.pid = pid;
  w.title = std::move(title);
  w.app = std::move(app);
  return w;
}

// The pattern colour at a virtual-screen pixel.
inline vx_core::Rgba8 pixel_at(std::int64_t x, std::int64_t y) {
  // The casts keep the low eight bits, so the pattern wraps and also works for negative positions:
  // (100, 60) gives 44, 44, 160, and x = -1 gives red 253.
  return {static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5),
          static_cast<std::uint8_t>(x + y), 255};
}

class Desktop final : public Facility {
 public:
  std::vector<Monitor> monitors;
  std::vector<Window> windows;  // top-most first
  bool fail_monitors = false;
  bool fail_windows = false;
  std::optional<WindowHandle> front;
  std::uint32_t own_pid = 1;
  std::optional<Point> cursor = Point{0, 0};
  PhysicalButtons physical;
  // Both counters go up before the failure flags are checked, so refused captures count too.
  int rect_calls = 0;
  int monitor_calls = 0;

  // The test thread changes the pointer while a session's thread reads it.
  void set_pointer(Point at, bool left, bool right, bool swapped = false) {
    std::lock_guard lock(mutex_);
    cursor = at;
    physical = {left, right, swapped};
  }
  // The pointer position cannot be read while the primary button is `down`.
  void set_pointer_lost(bool down) {
    std::lock_guard lock(mutex_);
    cursor = std::nullopt;
    // With swapped false the left button is the primary one, so `down` goes in the first place.
    physical = {down, false, false};
  }
  void set_fail_monitors(bool fail) {
    std::lock_guard lock(mutex_);
    fail_monitors = fail;
  }

  std::string_view name() const override { return "FAKE"; }

  vx::Result<std::vector<MonitorHandle>> enumerate_monitors() override {
    std::lock_guard lock(mutex_);
    if (fail_monitors) return vx::fail("monitors unavailable");
    std::vector<MonitorHandle> out;
    for (const Monitor& m : monitors) out.push_back(m.handle);
    return out;
  }
  std::optional<std::string> friendly_name(MonitorHandle h) override { return get(h).friendly; }
  vx::Result<std::string> device_name(MonitorHandle h) override {
    if (!get(h).device) return vx::fail("no device name");
    return *get(h).device;
  }
  vx::Result<float> scale_factor(MonitorHandle h) override { return get(h).scale; }
  vx::Result<std::int32_t> monitor_x(MonitorHandle h) override {
    if (get(h).fail_x) return vx::fail("x unreadable");
    return get(h).rect.x;
  }
  vx::Result<std::int32_t> monitor_y(MonitorHandle h) override {
    if (get(h).fail_y) return vx::fail("y unreadable");
    return get(h).rect.y;
  }
  vx::Result<std::uint32_t> monitor_width(MonitorHandle h) override {
    if (get(h).fail_width) return vx::fail("width unreadable");
    return get(h).rect.width;
  }
  vx::Result<std::uint32_t> monitor_height(MonitorHandle h) override {
    if (get(h).fail_height) return vx::fail("height unreadable");
    return get(h).rect.height;
  }
  vx::Result<bool> is_primary(MonitorHandle h) override { return get(h).primary; }

  vx::Result<vx_core::RgbaImage> capture_monitor(MonitorHandle h) override {
    const Monitor& m = get(h);
    ++monitor_calls;
    if (m.fail_capture) return vx::fail("device lost");
    unsigned s = m.image_scale;
    vx_core::RgbaImage img(m.rect.width * s, m.rect.height * s);
    // Dividing by the scale repeats each monitor pixel in a block: at scale 2, image columns 0 and
    // 1 both show monitor column 0, and columns 2 and 3 show column 1.
    for (std::uint32_t y = 0; y < img.height(); ++y)
      for (std::uint32_t x = 0; x < img.width(); ++x)
        img.set_pixel(x, y, pixel_at(m.rect.x + x / s, m.rect.y + y / s));
    return img;
  }
  // `local` is relative to the monitor's corner and isn't clipped to its size; image_scale plays
  // no part. On a monitor at x = 1920, local.x = 10 makes the first column show virtual x 1930,
  // whose red is 158.
  vx::Result<vx_core::RgbaImage> capture_rect(MonitorHandle h, Rect local) override {
    const Monitor& m = get(h);
    ++rect_calls;
    if (m.fail_rect) return vx::fail("rectangle refused");
    if (m.empty_rect) return vx_core::RgbaImage();
    vx_core::RgbaImage img(local.width, local.height);
    for (std::uint32_t y = 0; y < local.height; ++y)
      for (std::uint32_t x = 0; x < local.width; ++x)
        img.set_pixel(
            x, y,
            pixel_at(std::int64_t{m.rect.x} + local.x + x, std::int64_t{m.rect.y} + local.y + y));
    return img;
  }

  vx::Result<std::vector<WindowHandle>> enumerate_windows() override {
    std::lock_guard lock(mutex_);
    if (fail_windows) return vx::fail("windows unavailable");
    std::vector<WindowHandle> out;
    for (const Window& w : windows) out.push_back(w.handle);
    return out;
  }
  vx::Result<bool> is_minimized(WindowHandle h) override { return window(h).minimized; }
  vx::Result<Rect> frame_bounds(WindowHandle h) override {
    if (window(h).fail_bounds) return vx::fail("window gone");
    return window(h).frame;
  }
  std::uint32_t window_pid(WindowHandle h) override { return window(h).pid; }
  vx::Result<std::string> app_name(WindowHandle h) override {
    if (window(h).fail_texts) return vx::fail("no name");
    return window(h).app;
  }
  vx::Result<std::string> title(WindowHandle h) override {
    if (window(h).fail_texts) return vx::fail("no title");
    return window(h).title;
  }
  std::optional<WindowHandle> foreground() override { return front; }
  std::uint32_t own_process_id() override { return own_pid; }

  std::optional<Point> cursor_position() override {
    std::lock_guard lock(mutex_);
    return cursor;
  }
  PhysicalButtons buttons() override {
    std::lock_guard lock(mutex_);
    // Counted and announced under the lock that set_pointer takes, so a poll counted after a
    // change returns the new state.
    ++button_polls_;
    polled_.notify_all();
    return physical;
  }
  // Waits until the buttons have been read `n` more times, so that a poller has seen the
  // state set before the call however busy the machine is.
  void wait_polls(int n) {
    std::unique_lock lock(mutex_);
    // The target is fixed while the lock is held: after 7 polls, n = 2 waits for the ninth. The
    // wait releases the lock so that buttons() can run, and after 20 seconds it returns without
    // reporting the timeout.
    const long target = button_polls_ + n;
    polled_.wait_for(lock, std::chrono::seconds(20), [&] { return button_polls_ >= target; });
  }
  vx::Result<CursorSprite> cursor_sprite() override { return vx::fail("no cursor"); }
  vx::Result<void> move_pointer(Point) override { return vx::fail("no input"); }
  vx::Result<void> press_button(Button, bool) override { return vx::fail("no input"); }
  vx::Result<void> wheel(std::int32_t, std::int32_t) override { return vx::fail("no input"); }

 private:
  // The first entry with the handle wins. The reference points into the vector, so adding or
  // removing monitors can invalidate it.
  const Monitor& get(MonitorHandle h) {
    for (const Monitor& m : monitors)
      if (m.handle == h) return m;
    // Static because it's returned by reference. An unknown handle thus reads as a default
    // monitor, with scale 1 and device "DEV", instead of failing.
    static const Monitor none;
    return none;
  }
  // Inside the class this name hides the free function window(). An unknown handle yields a
  // default window, as get() does for monitors.
  const Window& window(WindowHandle h) {
    for (const Window& w : windows)
      if (w.handle == h) return w;
    static const Window none;
    return none;
  }
  std::mutex mutex_;
  std::condition_variable polled_;
  long button_polls_ = 0;
};

}  // namespace vx_capture::screen::fake
