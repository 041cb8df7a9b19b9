#pragma once
// Captures of content longer than the screen, stitched from repeated grabs of one region:
//
// - the panoramic session: the user scrolls by hand while the "vx-panoramic" thread grabs the
//   region up to ten times a second and stitches what passes under it;
// - the automatic scrolling capture: a worker scrolls the window under the region with
//   synthetic wheel input, grabs after each step, stops when the content no longer moves or no
//   longer matches, and saves the result through the capture helper.
//
// Grabs go through a screen::Facility and every pause through a Timing, so tests can stand in
// for the desktop and for the clock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "base/error.hpp"
#include "capture/screen.hpp"
#include "capture/stitch.hpp"
#include "core/document/metadata.hpp"
#include "core/image.hpp"

namespace vx_capture::scrolling {

// The clock and the pauses of the sessions.
struct Timing {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;

  // steady_clock and sleep_for.
  static Timing real();
};

// A value shared with a window, guarded by its own lock.
template <typename T>
class Slot {
 public:
  void store(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    value_.reset();
  }
  std::optional<T> copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // The value, leaving the slot empty.
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

// What the session and its capture thread share. Each slot has its own lock; the thread takes
// the preview lock while holding the stitcher lock only for the first preview.
struct PanoramicShared {
  explicit PanoramicShared(bool horizontal)
      : stitcher(stitch::ScrollStitcher::create(horizontal)) {}

  Slot<std::string> error;  // what ended the capture thread
  Slot<vx_core::RgbaImage> preview;
  std::mutex stitcher_mutex;  // guards `stitcher` and `refused_frame`
  stitch::ScrollStitcher stitcher;
  bool refused_frame = false;  // the latest stitched frame did not match
  std::atomic<bool> stop{false};
};

// A panoramic capture session. Dropping one whose thread still runs stops and joins it.
class PanoramicCapture {
 public:
  // Starts the "vx-panoramic" thread and waits until it has stitched its first frame.
  static vx::Result<PanoramicCapture> start(std::shared_ptr<screen::Facility> facility,
                                            screen::Rect region, bool horizontal,
                                            Timing timing = Timing::real());

  PanoramicCapture(PanoramicCapture&&) noexcept = default;
  PanoramicCapture& operator=(PanoramicCapture&&) noexcept;
  ~PanoramicCapture();

  // The latest preview (longer side at most 480 px); none before the first frame is in.
  std::optional<vx_core::RgbaImage> preview() const;
  // The stitched length so far along the scroll direction.
  std::uint32_t captured_length() const;
  // Ends the capture and discards what was stitched.
  void stop();
  // Ends the capture and returns the composed image; fails when the latest frame was refused as
  // not matching and none joined the first.
  vx::Result<vx_core::RgbaImage> finish();

 private:
  PanoramicCapture() = default;
  void join();

  std::shared_ptr<PanoramicShared> shared_;
  std::thread thread_;
};

// The body of the capture thread; sends the outcome of its start, then loops until `stop`.
void capture_loop(PanoramicShared& shared, std::shared_ptr<screen::Facility> facility,
                  screen::Rect region, const Timing& timing,
                  const std::function<void(vx::Status)>& started);

// A grab that waits for the picture to settle: grabs every timeout / 3 (15 to 120 ms) until two
// in a row are identical, at most five times, and returns the last.
vx::Result<vx_core::RgbaImage> capture_stable(screen::RegionCapture& capture,
                                              std::chrono::milliseconds timeout,
                                              const Timing& timing);

// Synthetic pointer input for one automatic scrolling run.
class SyntheticInput {
 public:
  virtual ~SyntheticInput() = default;
  // To a position of the virtual screen.
  virtual vx::Status move_pointer(screen::Point to) = 0;
  // Whole notches on one axis; positive scrolls the view down, or right.
  virtual vx::Status wheel(std::int32_t notches, bool horizontal) = 0;
};

using InputOpener = std::function<vx::Result<std::unique_ptr<SyntheticInput>>()>;

// XTest input on `display` ($DISPLAY when empty), on a connection of its own.
vx::Result<std::unique_ptr<SyntheticInput>> open_x11_input(std::string display = {});

// The capture helper's reply to a scrolling request, as far as this worker makes it.
struct ImageResult {
  std::string path;
  screen::Rect region;
  double scale = 1.0;
  vx_core::CaptureType capture_type = vx_core::CaptureType::scrolling;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  friend bool operator==(const ImageResult&, const ImageResult&) = default;
};
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
struct ImageReply {
  ImageResult result;
  friend bool operator==(const ImageReply&, const ImageReply&) = default;
};
struct ErrorReply {
  std::string text;
  friend bool operator==(const ErrorReply&, const ErrorReply&) = default;
};
using HelperResponse = std::variant<Cancelled, ImageReply, ErrorReply>;

// The services of the capture helper process the worker calls.
class HelperServices {
 public:
  virtual ~HelperServices() = default;
  // Writes the image as a PNG file at `output` and returns the Image reply for it, or an Error
  // reply when the file cannot be written.
  virtual HelperResponse save_capture_image(const vx_core::RgbaImage& image,
                                            const std::string& output, screen::Rect region,
                                            vx_core::CaptureType type) = 0;
};

// What the worker is given besides its request.
struct AutoScrollEnvironment {
  std::shared_ptr<screen::Facility> facility;  // for grabbing
  InputOpener open_input;
  HelperServices* helper = nullptr;
  Timing timing = Timing::real();
};

// The automatic scrolling worker: runs to the end and stores its one reply in `reply`. A run
// that stops because frames no longer match, before any joined the first, replies with an
// error. `stop` ends the run with what was stitched so far; only a run that has nothing to
// save then replies Cancelled.
void auto_scroll_capture(screen::Rect region, bool horizontal, const std::string& output,
                         const std::atomic<bool>& stop, Slot<vx_core::RgbaImage>& preview,
                         Slot<HelperResponse>& reply, const AutoScrollEnvironment& env);

}  // namespace vx_capture::scrolling
