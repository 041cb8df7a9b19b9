/*
 * Holds the state that the threads of a recording session share and derives its frame rate,
 * timescale and temporary path. clock_mutex guards the clock, last_error_mutex the error, and
 * screen_draw_mutex both the strokes and the windows to leave out; no method here holds two of
 * them at once. The copy methods return values taken under the lock, so callers work on them
 * without holding it.
 */
#include "capture/video/recorder/state.hpp"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "base/utf8.hpp"

namespace vx_capture::video::recorder {

namespace {

class SteadyClock final : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
};

Duration non_negative(Duration d) {
  return std::max(d, Duration::zero());
}

}  // namespace

std::shared_ptr<Clock> system_clock() {
  return std::make_shared<SteadyClock>();
}

// While a pause is open, the time since the start and the open pause grow together, so the result
// stands still. With start at 0 s, 2 s of closed pauses and a pause open since 10 s, 13 s gives 13
// - (2 + 3) = 8 s, the same as at 10 s.
Duration RecordingClock::elapsed(Instant now) const {
  Duration current = pause_start ? non_negative(now - *pause_start) : Duration::zero();
  return non_negative((now - start) - (paused_total + current));
}

// The flag begins true although no pause is open in the clock, so is_paused() returns false here
// and resume() returns early without clearing the flag.
RecordingShared::RecordingShared(std::shared_ptr<Clock> clock_source)
    : time(std::move(clock_source)), paused(std::make_shared<std::atomic<bool>>(true)) {
  // The parameter has been moved from, so the time is read through the member.
  clock.start = time->now();
}

Duration RecordingShared::elapsed() {
  // The time is read under the lock, so no pause can open or close between reading it and using
  // it.
  std::lock_guard lock(clock_mutex);
  return clock.elapsed(time->now());
}

void RecordingShared::pause() {
  std::lock_guard lock(clock_mutex);
  if (clock.pause_start) return;
  clock.pause_start = time->now();
  paused->store(true);
}

void RecordingShared::resume() {
  std::lock_guard lock(clock_mutex);
  // Taking and clearing the pause in one step means a second resume finds none and adds nothing.
  std::optional<Instant> began = std::exchange(clock.pause_start, std::nullopt);
  if (!began) return;
  clock.paused_total += non_negative(time->now() - *began);
  paused->store(false);
}

bool RecordingShared::is_paused() {
  std::lock_guard lock(clock_mutex);
  return clock.pause_start.has_value();
}

std::optional<std::string> RecordingShared::copy_last_error() {
  std::lock_guard lock(last_error_mutex);
  return last_error;
}

bool same_strokes(std::span<const ScreenDrawStroke> a, std::span<const ScreenDrawStroke> b) {
  auto same_point = [](const StrokePoint& p, const StrokePoint& q) {
    return p.x == q.x && p.y == q.y;
  };
  auto same = [&](const ScreenDrawStroke& s, const ScreenDrawStroke& t) {
    return s.width == t.width && s.opacity == t.opacity && s.kind == t.kind &&
           std::equal(s.points.begin(), s.points.end(), t.points.begin(), t.points.end(),
                      same_point) &&
           s.color.r == t.color.r && s.color.g == t.color.g && s.color.b == t.color.b &&
           s.color.a == t.color.a;
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

void RecordingShared::set_screen_draw(std::span<const ScreenDrawStroke> strokes) {
  std::lock_guard lock(screen_draw_mutex);
  if (same_strokes(strokes, *screen_draw.strokes)) return;
  // Copies already handed out share the old list, so a new one is built instead of changing it
  // under their readers.
  screen_draw.strokes =
      std::make_shared<const std::vector<ScreenDrawStroke>>(strokes.begin(), strokes.end());
  ++screen_draw.generation;
}

ScreenDraw RecordingShared::copy_screen_draw() {
  std::lock_guard lock(screen_draw_mutex);
  return screen_draw;
}

void RecordingShared::set_leave_out(std::span<const std::uint32_t> windows) {
  std::lock_guard lock(screen_draw_mutex);
  leave_out.assign(windows.begin(), windows.end());
}

std::vector<std::uint32_t> RecordingShared::copy_leave_out() {
  std::lock_guard lock(screen_draw_mutex);
  return leave_out;
}

std::uint32_t clamp_fps(std::uint32_t fps) {
  return std::clamp<std::uint32_t>(fps, 1, 60);
}

std::uint32_t video_timescale(std::uint32_t fps) {
  fps = std::max<std::uint32_t>(fps, 1);
  // At 24 fps a frame lasts 90000 / 24 = 3750 ticks. At 7 fps 90000 leaves a remainder, so the
  // scale is 7000 and a frame lasts 1000 ticks.
  return 90000 % fps == 0 ? 90000 : fps * 1000;
}

std::filesystem::path temp_sibling_path(const std::filesystem::path& output,
                                        std::string_view suffix) {
  std::string stem = "recording";
  if (output.has_filename()) {
    std::string name = output.filename().string();
    std::size_t dot = name.rfind('.');
    // A dot at the front does not start an extension, so ".clip" stays whole. For "clip.mp4",
    // process 42 and suffix "tmp" the name becomes ".clip.42.tmp".
    stem = vx::utf8::lossy(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
  }
  std::string name = "." + stem + "." + std::to_string(::getpid()) + "." + std::string(suffix);
  return output.parent_path() / name;
}

}  // namespace vx_capture::video::recorder
