#pragma once
// What a recording is asked to do and what it produced, and the state that the threads of one
// recording session share: the pause flag, the pause-aware clock, the capture thread's fatal
// error and the stop and ended flags. Time comes from a Clock, so tests can drive it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/screen.hpp"
#include "capture/video/marks.hpp"

namespace vx_capture::video::recorder {

inline constexpr std::string_view kLogTarget = "vx_capture::video::recorder";

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// The monotonic time and the waits of a session.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(Duration duration) = 0;
};

// The steady clock and real sleeps.
std::shared_ptr<Clock> system_clock();

// Recording time without pauses.
struct RecordingClock {
  std::optional<Instant> pause_start;
  Instant start;
  Duration paused_total{0};

  Duration elapsed(Instant now) const;
};

// The published screen-draw strokes: the list is never changed, only replaced, and each
// replacement counts up the generation (0 until strokes are first set).
struct ScreenDraw {
  std::uint64_t generation = 0;
  std::shared_ptr<const std::vector<ScreenDrawStroke>> strokes =
      std::make_shared<const std::vector<ScreenDrawStroke>>();
};

// Equal width, opacity, kind, points and colour, floats compared exactly (NaN never equal).
bool same_strokes(std::span<const ScreenDrawStroke> a, std::span<const ScreenDrawStroke> b);

struct RecordingShared {
  explicit RecordingShared(std::shared_ptr<Clock> clock_source);

  std::shared_ptr<Clock> time;
  // True while paused and until the session has fully started; the audio captures hold it too.
  std::shared_ptr<std::atomic<bool>> paused;
  std::mutex clock_mutex;
  RecordingClock clock;
  std::mutex last_error_mutex;
  std::optional<std::string> last_error;
  std::mutex screen_draw_mutex;
  ScreenDraw screen_draw;
  // Our own windows that show the marks on screen, which the grab leaves out.
  std::vector<std::uint32_t> leave_out;
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};

  // Under the clock lock.
  Duration elapsed();
  // Opens a pause; a pause during a pause changes nothing.
  void pause();
  // Closes the open pause, if any.
  void resume();
  bool is_paused();
  std::optional<std::string> copy_last_error();
  // Replaces the strokes and counts up the generation, unless they equal the current ones.
  void set_screen_draw(std::span<const ScreenDrawStroke> strokes);
  ScreenDraw copy_screen_draw();
  void set_leave_out(std::span<const std::uint32_t> windows);
  std::vector<std::uint32_t> copy_leave_out();
};

// The finished recording.
struct RecordingResult {
  // The output, or the output with the extension "mov" when the audio is stored as PCM.
  std::filesystem::path path;
  Duration duration{0};
  std::uint64_t frames = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float fps = 0;
  bool has_audio = false;
};

// The frame rate a session records at: 0 counts as 1, anything above 60 as 60.
std::uint32_t clamp_fps(std::uint32_t fps);
// Ticks per second of the video track: 90000 when that divides evenly by fps, else fps × 1000.
std::uint32_t video_timescale(std::uint32_t fps);

// "." + the output's stem + "." + process id + "." + suffix, beside the output.
std::filesystem::path temp_sibling_path(const std::filesystem::path& output,
                                        std::string_view suffix);

}  // namespace vx_capture::video::recorder
