#pragma once
// Test helpers for the recorder: a clock that only moves when the code under test sleeps or
// grabs, a desktop whose grabs cost a set amount of that clock's time and can fail on chosen
// grabs, and an unfinished video made by the encoder loop from synthetic frames.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "capture/video/recorder/loops.hpp"
#include "capture/video/recorder/state.hpp"
#include "screen_fake.hpp"
#include "video_fixtures.hpp"

namespace vx_capture::video::recorder::testing {

class FakeClock final : public Clock {
 public:
  Instant now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_for(Duration duration) override { advance(duration); }
  void advance(Duration duration) {
    Instant t;
    {
      std::lock_guard lock(mutex_);
      now_ += duration;
      t = now_;
    }
    if (on_advance) on_advance(t);
  }
  double seconds() { return std::chrono::duration<double>(now().time_since_epoch()).count(); }

  // Runs on the thread that moved the clock, after each move.
  std::function<void(Instant)> on_advance;

 private:
  std::mutex mutex_;
  Instant now_{};
};

// Forwards to a scripted desktop; every rectangle grab moves the clock by `grab_cost`, and
// grabs (of a rectangle or a whole monitor) number `fail_from` .. `fail_from + fail_count - 1`
// (counted from 0) fail.
class TimedDesktop final : public screen::Facility {
 public:
  TimedDesktop(std::shared_ptr<FakeClock> clock, screen::Rect monitor) : clock_(std::move(clock)) {
    desktop.monitors.push_back(screen::fake::monitor(1, monitor, true));
  }

  screen::fake::Desktop desktop;
  Duration grab_cost{0};
  int fail_from = -1;
  int fail_count = 0;
  // Refuse rectangle grabs without counting them, so every grab is of the whole monitor.
  bool whole_monitor_only = false;
  // Hand rectangle grabs out in B,G,R,X pixels as the X server does, with noise in the X bytes
  // and at the end of each row.
  bool bgrx = false;
  std::atomic<int> grabs{0};

  std::string_view name() const override { return "TIMED"; }
  vx::Result<std::vector<screen::MonitorHandle>> enumerate_monitors() override {
    return desktop.enumerate_monitors();
  }
  std::optional<std::string> friendly_name(screen::MonitorHandle m) override {
    return desktop.friendly_name(m);
  }
  vx::Result<std::string> device_name(screen::MonitorHandle m) override {
    return desktop.device_name(m);
  }
  vx::Result<float> scale_factor(screen::MonitorHandle m) override {
    return desktop.scale_factor(m);
  }
  vx::Result<std::int32_t> monitor_x(screen::MonitorHandle m) override {
    return desktop.monitor_x(m);
  }
  vx::Result<std::int32_t> monitor_y(screen::MonitorHandle m) override {
    return desktop.monitor_y(m);
  }
  vx::Result<std::uint32_t> monitor_width(screen::MonitorHandle m) override {
    return desktop.monitor_width(m);
  }
  vx::Result<std::uint32_t> monitor_height(screen::MonitorHandle m) override {
    return desktop.monitor_height(m);
  }
  vx::Result<bool> is_primary(screen::MonitorHandle m) override { return desktop.is_primary(m); }
  vx::Result<vx_core::RgbaImage> capture_monitor(screen::MonitorHandle m) override {
    if (!grab()) return vx::fail("grab lost");
    return desktop.capture_monitor(m);
  }
  vx::Result<vx_core::RgbaImage> capture_rect(screen::MonitorHandle m,
                                              screen::Rect local) override {
    if (whole_monitor_only) return vx::fail("rectangle refused");
    if (!grab()) return vx::fail("grab lost");
    return desktop.capture_rect(m, local);
  }
  vx::Result<std::optional<screen::BgrxView>> capture_rect_bgrx(screen::MonitorHandle m,
                                                                screen::Rect local) override {
    if (!bgrx) return std::optional<screen::BgrxView>();
    vx_core::RgbaImage image = VX_TRY(capture_rect(m, local));
    const std::size_t stride = std::size_t{image.width()} * 4 + 12;
    pixels_.resize(stride * image.height());
    for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<std::uint8_t>(i * 7);
    for (std::uint32_t y = 0; y < image.height(); ++y)
      for (std::uint32_t x = 0; x < image.width(); ++x) {
        const vx_core::Rgba8 p = image.pixel(x, y);
        std::uint8_t* q = &pixels_[y * stride + std::size_t{x} * 4];
        q[0] = p.b;
        q[1] = p.g;
        q[2] = p.r;
      }
    return std::optional<screen::BgrxView>(
        screen::BgrxView{pixels_.data(), stride, image.width(), image.height()});
  }
  vx::Result<void> capture_rect_leaving_out_into(screen::MonitorHandle m, screen::Rect local,
                                                 std::span<const std::uint32_t> leave_out,
                                                 vx_core::RgbaImage& out) override {
    {
      std::lock_guard lock(left_out_mutex_);
      left_out_.push_back(std::vector<std::uint32_t>(leave_out.begin(), leave_out.end()));
    }
    return capture_rect_into(m, local, out);
  }
  // The windows each grab that left some out was asked to leave out, in order.
  std::vector<std::vector<std::uint32_t>> left_out() {
    std::lock_guard lock(left_out_mutex_);
    return left_out_;
  }
  vx::Result<std::vector<screen::WindowHandle>> enumerate_windows() override {
    return desktop.enumerate_windows();
  }
  vx::Result<bool> is_minimized(screen::WindowHandle w) override { return desktop.is_minimized(w); }
  vx::Result<screen::Rect> frame_bounds(screen::WindowHandle w) override {
    return desktop.frame_bounds(w);
  }
  std::uint32_t window_pid(screen::WindowHandle w) override { return desktop.window_pid(w); }
  vx::Result<std::string> app_name(screen::WindowHandle w) override { return desktop.app_name(w); }
  vx::Result<std::string> title(screen::WindowHandle w) override { return desktop.title(w); }
  std::optional<screen::WindowHandle> foreground() override { return desktop.foreground(); }
  std::uint32_t own_process_id() override { return desktop.own_process_id(); }
  std::optional<screen::Point> cursor_position() override { return desktop.cursor_position(); }
  screen::PhysicalButtons buttons() override { return desktop.buttons(); }
  vx::Result<screen::CursorSprite> cursor_sprite() override { return desktop.cursor_sprite(); }
  vx::Result<void> move_pointer(screen::Point to) override { return desktop.move_pointer(to); }
  vx::Result<void> press_button(screen::Button b, bool down) override {
    return desktop.press_button(b, down);
  }
  vx::Result<void> wheel(std::int32_t v, std::int32_t h) override { return desktop.wheel(v, h); }

 private:
  // Counts a grab of either kind, moves the clock; false for a grab that is to fail.
  bool grab() {
    int n = grabs++;
    clock_->advance(grab_cost);
    return n < fail_from || n >= fail_from + fail_count;
  }

  std::shared_ptr<FakeClock> clock_;
  std::vector<std::uint8_t> pixels_;
  std::mutex left_out_mutex_;
  std::vector<std::vector<std::uint32_t>> left_out_;
};

// Feeds frames with these indices and then, if given, End to the encoder loop from another
// thread and returns its result.
inline vx::Result<EncoderOutput> encode(const std::filesystem::path& output,
                                        std::vector<std::uint64_t> indices,
                                        std::optional<std::uint64_t> end, std::uint32_t fps = 30) {
  auto channel = frame_channel(kFrameChannelCapacity);
  std::thread producer([sender = std::move(channel.first), indices, end] {
    int n = 0;
    for (std::uint64_t index : indices)
      sender.send(FrameMessage::frame(fixtures::synthetic_frame(48, 32, n++), index));
    if (end) sender.send(FrameMessage::end(*end));
  });
  auto result = encoder_loop(std::move(channel.second), output, fps, video_timescale(fps));
  producer.join();
  return result;
}

}  // namespace vx_capture::video::recorder::testing
