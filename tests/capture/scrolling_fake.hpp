#pragma once
// A desktop with one window that shows a made-up page (tests/capture/stitch_page.hpp) at a
// scroll offset, for the panoramic and automatic scrolling suites; synthetic wheel input that
// scrolls it; and a clock whose pauses take no time.

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "capture/scrolling.hpp"
#include "stitch_page.hpp"

namespace vx_test::scrolling_fake {

using vx_capture::screen::Point;
using vx_capture::screen::Rect;
using vx_core::RgbaImage;

// Fake time: every pause moves it on at once. `on_sleep` sees each pause before it passes.
struct Clock {
  std::mutex mutex;
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::milliseconds> sleeps;
  // Called with the number of pauses so far and the length of this one.
  std::function<void(std::size_t, std::chrono::milliseconds)> on_sleep;
  bool yield = false;  // give other threads a real moment per pause

  vx_capture::scrolling::Timing timing() {
    return {[this] {
              std::lock_guard lock(mutex);
              return now;
            },
            [this](std::chrono::milliseconds d) {
              std::size_t n;
              {
                std::lock_guard lock(mutex);
                now += d;
                sleeps.push_back(d);
                n = sleeps.size();
              }
              if (on_sleep) on_sleep(n, d);
              if (yield) std::this_thread::sleep_for(std::chrono::microseconds(300));
            }};
  }
};

class Desktop final : public vx_capture::screen::Facility {
 public:
  // The window's top-left corner is at `window`'s position; its size is the view's.
  Desktop(stitch_page::Page page, std::uint32_t band, Rect window, bool sideways)
      : page_(std::move(page)), band_(band), window_(window), sideways_(sideways) {}

  // Content pixels per wheel notch; negative scrolls the other way.
  std::atomic<int> pixels_per_notch{10};
  std::atomic<bool> always_back{false};  // every turn, either way, scrolls the view back
  std::atomic<bool> fail_grabs{false};
  std::atomic<bool> changing{false};  // a new picture at every grab
  std::atomic<int> resize_after{-1};  // grabs after which the window grows a row
  std::atomic<int> failed_grabs{0};
  std::vector<std::int32_t> wheel_log;      // notches of each turn, on the window's axis
  std::vector<std::uint32_t> grab_offsets;  // the scroll offset at each grab

  void set_offset(std::uint32_t offset) {
    std::lock_guard lock(mutex_);
    offset_ = std::min(offset, range());
  }
  std::uint32_t offset() {
    std::lock_guard lock(mutex_);
    return offset_;
  }
  std::uint32_t range() const { return page_.content.height() - band_; }
  const stitch_page::Page& page() const { return page_; }
  int grabs() {
    std::lock_guard lock(mutex_);
    return grabs_;
  }

  std::string_view name() const override { return "FAKE"; }
  vx::Result<std::vector<vx_capture::screen::MonitorHandle>> enumerate_monitors() override {
    return std::vector<vx_capture::screen::MonitorHandle>{1};
  }
  std::optional<std::string> friendly_name(vx_capture::screen::MonitorHandle) override {
    return "Fake";
  }
  vx::Result<std::string> device_name(vx_capture::screen::MonitorHandle) override {
    return std::string("FAKE-1");
  }
  vx::Result<float> scale_factor(vx_capture::screen::MonitorHandle) override { return 1.0f; }
  vx::Result<std::int32_t> monitor_x(vx_capture::screen::MonitorHandle) override { return 0; }
  vx::Result<std::int32_t> monitor_y(vx_capture::screen::MonitorHandle) override { return 0; }
  vx::Result<std::uint32_t> monitor_width(vx_capture::screen::MonitorHandle) override {
    return 4000;
  }
  vx::Result<std::uint32_t> monitor_height(vx_capture::screen::MonitorHandle) override {
    return 4000;
  }
  vx::Result<bool> is_primary(vx_capture::screen::MonitorHandle) override { return true; }
  vx::Result<RgbaImage> capture_monitor(vx_capture::screen::MonitorHandle) override {
    ++failed_grabs;
    return vx::fail("device lost");
  }
  // Only the window's own rectangle can be grabbed.
  vx::Result<RgbaImage> capture_rect(vx_capture::screen::MonitorHandle, Rect local) override {
    if (fail_grabs) return vx::fail("grab refused");
    std::lock_guard lock(mutex_);
    ++grabs_;
    grab_offsets.push_back(offset_);
    RgbaImage v = stitch_page::view(page_, offset_, band_);
    if (sideways_) v = vx_capture::stitch::transpose(v);
    if (resize_after >= 0 && grabs_ > resize_after) v = RgbaImage(v.width(), v.height() + 1);
    if (changing) v.set_pixel(0, 0, {static_cast<std::uint8_t>(grabs_), 1, 2, 255});
    if (local.x != window_.x || local.y != window_.y) return vx::fail("not the window");
    return v;
  }
  vx::Result<std::vector<vx_capture::screen::WindowHandle>> enumerate_windows() override {
    return std::vector<vx_capture::screen::WindowHandle>{};
  }
  vx::Result<bool> is_minimized(vx_capture::screen::WindowHandle) override { return false; }
  vx::Result<Rect> frame_bounds(vx_capture::screen::WindowHandle) override { return window_; }
  std::uint32_t window_pid(vx_capture::screen::WindowHandle) override { return 0; }
  vx::Result<std::string> app_name(vx_capture::screen::WindowHandle) override {
    return std::string();
  }
  vx::Result<std::string> title(vx_capture::screen::WindowHandle) override { return std::string(); }
  std::optional<vx_capture::screen::WindowHandle> foreground() override { return std::nullopt; }
  std::uint32_t own_process_id() override { return 1; }
  std::optional<Point> cursor_position() override { return std::nullopt; }
  vx_capture::screen::PhysicalButtons buttons() override { return {}; }
  vx::Result<vx_capture::screen::CursorSprite> cursor_sprite() override {
    return vx::fail("no cursor");
  }
  vx::Result<void> move_pointer(Point) override { return vx::fail("no input"); }
  vx::Result<void> press_button(vx_capture::screen::Button, bool) override {
    return vx::fail("no input");
  }
  vx::Result<void> wheel(std::int32_t vertical, std::int32_t horizontal) override {
    const std::int32_t notches = sideways_ ? horizontal : vertical;
    std::lock_guard lock(mutex_);
    wheel_log.push_back(notches);
    const std::int64_t turned = always_back ? -std::abs(std::int64_t{notches}) : notches;
    const std::int64_t to = std::int64_t{offset_} + turned * pixels_per_notch;
    offset_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(to, 0, range()));
    return {};
  }

 private:
  std::mutex mutex_;
  stitch_page::Page page_;
  std::uint32_t band_;
  Rect window_;
  bool sideways_;
  std::uint32_t offset_ = 0;
  int grabs_ = 0;
};

// Synthetic input that turns the fake desktop's wheel.
class Input final : public vx_capture::scrolling::SyntheticInput {
 public:
  Input(Desktop& desktop, bool sideways, std::vector<Point>& moves)
      : desktop_(desktop), sideways_(sideways), moves_(moves) {}
  vx::Status move_pointer(Point to) override {
    moves_.push_back(to);
    return {};
  }
  vx::Status wheel(std::int32_t notches, bool horizontal) override {
    if (horizontal != sideways_) return vx::fail("wrong axis");
    return horizontal ? desktop_.wheel(0, notches) : desktop_.wheel(notches, 0);
  }

 private:
  Desktop& desktop_;
  bool sideways_;
  std::vector<Point>& moves_;
};

// The helper's save service, keeping the image in memory.
class Helper final : public vx_capture::scrolling::HelperServices {
 public:
  std::optional<RgbaImage> saved;
  vx_capture::scrolling::HelperResponse save_capture_image(const RgbaImage& image,
                                                           const std::string& output, Rect region,
                                                           vx_core::CaptureType type) override {
    saved = image;
    vx_capture::scrolling::ImageResult r;
    r.path = output;
    r.region = region;
    r.capture_type = type;
    return vx_capture::scrolling::ImageReply{r};
  }
};

}  // namespace vx_test::scrolling_fake
