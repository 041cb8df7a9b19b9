/*
 * Stitches one long image out of repeated grabs of a screen region, in two ways that share the
 * grabbing helpers and the stitcher. In the panoramic way, start() runs capture_loop on a thread
 * and waits for its first frame; the loop feeds changed, settled grabs to the stitcher in
 * PanoramicShared, and finish() joins the thread before composing. In the automatic way,
 * auto_scroll_capture runs scroll_and_stitch on the caller's thread, which turns the wheel, grabs,
 * and adjusts its step from what the stitcher reports. Its image or failure becomes a single
 * stored reply.
 */
#include "capture/scrolling.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <system_error>

#include "base/log.hpp"
#include "base/num.hpp"
#include "base/panic.hpp"
#include "platform/x11/display.hpp"
#include "platform/x11/input.hpp"

namespace vx_capture::scrolling {
namespace {

using namespace std::chrono_literals;
using vx_core::RgbaImage;

constexpr std::string_view kLog = "vx_capture::scrolling";

// Panoramic session.
constexpr auto kSettlePause = 8ms;
constexpr int kSettleGrabs = 4;
constexpr auto kLoopPeriod = 100ms;
// Counts failures in a row: the 31st ends the capture thread, which at one round per kLoopPeriod
// is about three seconds.
constexpr int kMaxFailedGrabs = 30;
// Pixels along the scroll direction. Past it the session keeps grabbing but stitches nothing more.
constexpr std::uint32_t kPanoramicLimit = 100000;
constexpr std::uint32_t kPreviewSide = 480;

// Automatic scrolling.
constexpr auto kInitialPause = 400ms;
constexpr auto kPointerPause = 150ms;
constexpr auto kScrollPause = 180ms;
constexpr auto kSettleTime = 180ms;
constexpr std::uint32_t kAutoLimit = 30000;
constexpr std::int32_t kInitialAmount = 3;
constexpr std::int32_t kMinAmount = 1;
constexpr std::int32_t kMaxAmount = 25;
constexpr std::string_view kInputError =
    "cannot simulate mouse input (on macOS grant Accessibility permission): ";
constexpr std::string_view kNotStitched = "the scrolled content could not be stitched";

// The sizes are compared first because std::equal reads as many bytes from b as a has.
bool same_bytes(const RgbaImage& a, const RgbaImage& b) {
  return a.bytes().size() == b.bytes().size() &&
         std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin());
}

// Grabs until two grabs in a row are identical; none when the fourth grab still differs.
vx::Result<std::optional<RgbaImage>> settled_grab(screen::RegionCapture& capture,
                                                  const Timing& timing) {
  // An error means that a grab failed, while an empty optional means that the picture is still
  // moving; capture_loop treats the two differently. The first two grabs follow each other without
  // a pause, so a still picture costs no waiting.
  RgbaImage previous = VX_TRY(capture.capture());
  for (int i = 1; i < kSettleGrabs; ++i) {
    RgbaImage next = VX_TRY(capture.capture());
    if (same_bytes(previous, next)) return next;
    previous = std::move(next);
    timing.sleep(kSettlePause);
  }
  return std::nullopt;
}

// Brings a 64-bit coordinate sum back into the range of a screen position by pinning it at the
// limits instead of wrapping.
std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

class X11Input final : public SyntheticInput {
 public:
  explicit X11Input(vx_platform::x11::Connection c) : connection_(std::move(c)) {}
  vx::Status move_pointer(screen::Point to) override {
    return vx_platform::x11::move_pointer(connection_, to.x, to.y);
  }
  vx::Status wheel(std::int32_t notches, bool horizontal) override {
    // The platform call takes the vertical notches first and the horizontal ones second, so the
    // axis not in use gets 0.
    return horizontal ? vx_platform::x11::wheel(connection_, 0, notches)
                      : vx_platform::x11::wheel(connection_, notches, 0);
  }

 private:
  vx_platform::x11::Connection connection_;
};

// Gives failures to open the input, move the pointer and turn the wheel the same prefix, so the
// reply names the input as the cause.
std::unexpected<vx::Error> input_failed(const vx::Error& e) {
  return vx::fail("{}{}", kInputError, e.display());
}

// One automatic scrolling run up to the composed image.
vx::Result<RgbaImage> scroll_and_stitch(screen::Rect region, bool horizontal,
                                        const std::atomic<bool>& stop,
                                        Slot<RgbaImage>& preview_slot,
                                        const AutoScrollEnvironment& env) {
  const Timing& timing = env.timing;
  timing.sleep(kInitialPause);
  screen::RegionCapture capture = VX_TRY(screen::RegionCapture::create(env.facility, region));
  auto opened = env.open_input();
  if (!opened) return input_failed(opened.error());
  SyntheticInput& input = **opened;
  const screen::Rect& r = capture.region();
  // The sum is made in 64 bits, since a region near the edge of the coordinate range could
  // overflow 32. With x = 100 and width = 801 the centre is 100 + 400 = 500.
  const screen::Point centre{saturate_i32(std::int64_t{r.x} + r.width / 2),
                             saturate_i32(std::int64_t{r.y} + r.height / 2)};
  // Wheel events go to the window under the pointer, so it must rest on the region before the
  // first notch is sent.
  if (auto moved = input.move_pointer(centre); !moved) return input_failed(moved.error());
  timing.sleep(kPointerPause);

  auto wheel = [&](std::int32_t notches) -> vx::Status {
    if (auto turned = input.wheel(notches, horizontal); !turned)
      return input_failed(turned.error());
    return {};
  };

  stitch::ScrollStitcher stitcher = stitch::ScrollStitcher::create(horizontal);
  RgbaImage first = VX_TRY(capture_stable(capture, kSettleTime, timing));
  // Taken once from the first frame, as the extent along the scroll axis from which calibrate
  // works out its band.
  const std::uint32_t viewport = horizontal ? first.width() : first.height();
  stitch::stitch_frames(stitcher, first, std::nullopt);
  preview_slot.store(stitch::preview(stitcher, kPreviewSide));

  std::int32_t amount = kInitialAmount;
  std::int32_t direction = 1;
  // The direction turns once at most: content that seems to move back whichever way the wheel
  // turns would otherwise be scrolled to and fro for ever.
  bool reversed = false;
  std::optional<float> pixels_per_notch;
  int misses = 0;
  int stills = 0;
  // Each later step aims at moving about half of the band between the fixed rows.
  auto calibrate = [&] {
    // Without a measured, non-zero shift there is nothing to learn from, and a zero would become
    // the divisor below.
    if (!stitcher.last_shift || *stitcher.last_shift == 0) return;
    // Example: 3 notches that moved the content 300 pixels give 100 pixels per notch. With a
    // viewport of 900 and 100 fixed rows the band is 800, half of it is 400, and the next step is
    // 400 / 100 = 4 notches.
    pixels_per_notch = static_cast<float>(*stitcher.last_shift) / static_cast<float>(amount);
    const std::int64_t fixed = std::int64_t{stitcher.last_top_static} + stitcher.last_bottom_static;
    std::int64_t band = std::max<std::int64_t>(0, std::int64_t{viewport} - fixed);
    // Keeps a small positive band when the fixed rows cover nearly the whole viewport, so the
    // computed step stays above zero.
    if (band < 17) band = 16;
    const float next = static_cast<float>(band) * 0.5f / *pixels_per_notch;
    if (std::isnan(next) || next < 2.0f) {
      amount = kMinAmount;
    } else if (next >= static_cast<float>(kMaxAmount)) {
      // The cap is tested while the value is still a float, so the conversion below only sees
      // numbers from 2 up to just under 25.
      amount = kMaxAmount;
    } else {
      amount = static_cast<std::int32_t>(std::floor(next));
    }
  };

  // The stop flag is read only here, so a round that has begun runs to its end. The first frame is
  // stitched by now, which means that a stop still leaves an image to compose.
  while (!stop.load() && stitcher.length() < kAutoLimit) {
    const std::int32_t steps = amount * direction;
    VX_TRY_VOID(wheel(steps));
    timing.sleep(kScrollPause);
    RgbaImage frame = VX_TRY(capture_stable(capture, kSettleTime, timing));
    // The expected shift, known only after a first calibration. It is built from amount and not
    // from steps, so it stays positive after the direction has turned; 4 notches at 100 pixels
    // each give 400.
    std::optional<std::int32_t> hint;
    if (pixels_per_notch)
      hint = vx::sat_round<std::int32_t>(static_cast<float>(amount) * *pixels_per_notch);
    stitch::StitchOutcome outcome = stitch::stitch_frames(stitcher, frame, hint);
    if (std::holds_alternative<stitch::Unchanged>(outcome)) {
      // The window may still be catching up: look once more.
      timing.sleep(kScrollPause);
      frame = VX_TRY(capture_stable(capture, kSettleTime, timing));
      outcome = stitch::stitch_frames(stitcher, frame, hint);
    }
    bool still = std::holds_alternative<stitch::Unchanged>(outcome);
    if (std::holds_alternative<stitch::Backward>(outcome)) {
      // Once a second frame has joined, or the direction has already turned, moving backward
      // counts as no progress and leads to the end of the run like an unchanged frame.
      if (stitcher.frames >= 2 || reversed) {
        still = true;
      } else {
        reversed = true;
        direction = -direction;
        // Turning by the same amount the other way takes back the step just made, so the next
        // round sets out from about where the first frame was grabbed.
        VX_TRY_VOID(wheel(amount * direction));
        timing.sleep(kScrollPause);
      }
    }
    if (still) {
      // Two still rounds end the run. Only an appended frame clears the mark; a mismatch or a
      // reversal in between leaves it set.
      if (stills == 1) break;
      stills = 1;
    } else if (std::holds_alternative<stitch::Appended>(outcome) ||
               std::holds_alternative<stitch::First>(outcome)) {
      calibrate();
      preview_slot.store(stitch::preview(stitcher, kPreviewSide));
      misses = 0;
      stills = 0;
    } else if (std::holds_alternative<stitch::NoMatch>(outcome)) {
      ++misses;
      // Halving allows few retries: from 3 notches the first miss leads to 1 and the second miss
      // ends the run, while from 25 the steps go 12, 6, 3 and the fourth miss ends it. An appended
      // frame starts the count again.
      if (misses > 3 || (misses >= 2 && amount == kMinAmount)) {
        vx::log::info(kLog, "scrolling capture: content no longer matches, stopping");
        // The content moved but no frame joined the first: saving the first screen alone
        // would pass for the whole capture.
        if (stitcher.frames < 2) return vx::fail(std::string(kNotStitched));
        break;
      }
      // Scrolls back to where the last matching frame was taken, so that the shorter step overlaps
      // it more.
      VX_TRY_VOID(wheel(-steps));
      timing.sleep(kScrollPause);
      amount = std::max(kMinAmount, amount / 2);
    } else if (std::holds_alternative<stitch::SizeChanged>(outcome)) {
      return vx::fail("the captured region changed size");
    }
  }
  // The last frame can carry the length past the loop's bound, so the limit is handed on to the
  // composition as well.
  return stitch::compose_limited(stitcher, kAutoLimit);
}

}  // namespace

Timing Timing::real() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

vx::Result<RgbaImage> capture_stable(screen::RegionCapture& capture,
                                     std::chrono::milliseconds timeout, const Timing& timing) {
  // With kSettleTime of 180 ms this is 60 ms, so a picture that never settles costs four pauses,
  // 240 ms, plus the grabs.
  const auto poll = std::clamp<std::chrono::milliseconds>(timeout / 3, 15ms, 120ms);
  RgbaImage previous = VX_TRY(capture.capture());
  for (int i = 0; i < 4; ++i) {
    timing.sleep(poll);
    RgbaImage next = VX_TRY(capture.capture());
    if (same_bytes(previous, next)) return next;
    previous = std::move(next);
  }
  // The picture still differs after five grabs. The newest one is returned as a success, so
  // callers cannot tell it from a settled one.
  return previous;
}

// Calls `started` exactly once, with the error if preparing or the first grab fails and otherwise
// after the first frame is stitched. After that, errors go to shared.error.
void capture_loop(PanoramicShared& shared, std::shared_ptr<screen::Facility> facility,
                  screen::Rect region, const Timing& timing,
                  const std::function<void(vx::Status)>& started) {
  auto prepared = screen::RegionCapture::create(std::move(facility), region);
  if (!prepared) return started(std::unexpected(std::move(prepared).error()));
  screen::RegionCapture& capture = *prepared;
  auto settled = settled_grab(capture, timing);
  if (!settled) return started(std::unexpected(std::move(settled).error()));
  if (!*settled) {
    // The content is already moving at the start, so one plain grab serves as the first frame
    // instead of making the caller wait.
    auto again = capture.capture();
    if (!again) return started(std::unexpected(std::move(again).error()));
    settled->emplace(std::move(*again));
  }
  RgbaImage last = std::move(**settled);
  {
    std::lock_guard lock(shared.stitcher_mutex);
    stitch::stitch_frames(shared.stitcher, last, std::nullopt);
    shared.preview.store(stitch::preview(shared.stitcher, kPreviewSide));
  }
  started({});

  int failures = 0;
  while (!shared.stop.load()) {
    const auto began = timing.now();
    auto grabbed = settled_grab(capture, timing);
    // Skips the pause at the end of the round and leaves the failure count alone; the stop flag is
    // still checked before the next try.
    if (grabbed && !*grabbed) continue;  // still moving: try again at once
    if (!grabbed) {
      if (++failures > kMaxFailedGrabs) {
        shared.error.store(grabbed.error().display());
        return;
      }
    } else if (same_bytes(**grabbed, last)) {
      failures = 0;
    } else {
      // The preview is made under the stitcher lock but stored after it is released, so that
      // storing does not hold up captured_length().
      std::optional<RgbaImage> fresh_preview;
      {
        std::lock_guard lock(shared.stitcher_mutex);
        stitch::ScrollStitcher& s = shared.stitcher;
        if (s.length() < kPanoramicLimit) {
          std::optional<std::int32_t> hint;
          if (s.last_shift)
            hint = static_cast<std::int32_t>(
                std::min<std::uint32_t>(*s.last_shift, std::numeric_limits<std::int32_t>::max()));
          const stitch::StitchOutcome outcome = stitch::stitch_frames(s, **grabbed, hint);
          if (std::holds_alternative<stitch::Appended>(outcome))
            fresh_preview = stitch::preview(s, kPreviewSide);
          // Overwritten by every stitched frame, so it describes only the latest view; finish()
          // reads it after the join.
          shared.refused_frame = std::holds_alternative<stitch::NoMatch>(outcome);
        }
      }
      if (fresh_preview) shared.preview.store(std::move(*fresh_preview));
      // Replaced even when the frame was refused or the limit was reached, so an unchanged picture
      // is not sent to the stitcher again.
      last = std::move(**grabbed);
      failures = 0;
    }
    const auto spent = timing.now() - began;
    if (spent < kLoopPeriod)
      timing.sleep(std::chrono::ceil<std::chrono::milliseconds>(kLoopPeriod - spent));
  }
}

vx::Result<PanoramicCapture> PanoramicCapture::start(std::shared_ptr<screen::Facility> facility,
                                                     screen::Rect region, bool horizontal,
                                                     Timing timing) {
  PanoramicCapture session;
  session.shared_ = std::make_shared<PanoramicShared>(horizontal);
  // Shared between this function and the thread, so that the promise is destroyed when both have
  // let go of it.
  auto signal = std::make_shared<std::promise<vx::Status>>();
  std::future<vx::Status> started = signal->get_future();
  try {
    session.thread_ = std::thread([shared = session.shared_, facility = std::move(facility), region,
                                   timing = std::move(timing), signal]() mutable {
      pthread_setname_np(pthread_self(), "vx-panoramic");
      vx::panic::prepare_thread();
      bool sent = false;
      capture_loop(*shared, std::move(facility), region, timing, [&](vx::Status s) {
        // A second set_value on the same promise would throw, hence the guard.
        if (!sent) signal->set_value(std::move(s));
        sent = true;
      });
      signal.reset();
    });
  } catch (const std::system_error& e) {
    return vx::fail("spawning capture thread: {}", e.what());
  }
  // Gives up this side's reference. If the thread then drops its own without having sent an
  // outcome, get() throws a future_error instead of blocking for ever.
  signal.reset();
  vx::Status outcome;
  try {
    outcome = started.get();
  } catch (const std::future_error&) {
    outcome = vx::fail("panoramic capture thread failed to start");
  }
  if (!outcome) {
    // After a failed start capture_loop has returned or is about to, so this join does not wait
    // for a stop flag.
    session.thread_.join();
    return std::unexpected(std::move(outcome).error());
  }
  return session;
}

PanoramicCapture& PanoramicCapture::operator=(PanoramicCapture&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined first, because assigning over a joinable std::thread
    // terminates the program.
    join();
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

PanoramicCapture::~PanoramicCapture() {
  join();
}

void PanoramicCapture::join() {
  // Comes before any use of shared_, which is null in a session that was moved from. It also makes
  // repeated calls harmless.
  if (!thread_.joinable()) return;
  shared_->stop.store(true);
  thread_.join();
}

std::optional<RgbaImage> PanoramicCapture::preview() const {
  return shared_->preview.copy();
}

std::uint32_t PanoramicCapture::captured_length() const {
  std::lock_guard lock(shared_->stitcher_mutex);
  return shared_->stitcher.length();
}

void PanoramicCapture::stop() {
  shared_->stop.store(true);
  // The thread has to be gone before the stitcher is replaced, or it could stitch one more frame
  // into the new one.
  join();
  {
    std::lock_guard lock(shared_->stitcher_mutex);
    shared_->stitcher = stitch::ScrollStitcher::create(shared_->stitcher.horizontal);
    shared_->refused_frame = false;
  }
  shared_->preview.clear();
}

vx::Result<RgbaImage> PanoramicCapture::finish() {
  // The thread is joinable only until the first stop() or finish(), so a later call fails here.
  if (!thread_.joinable()) return vx::fail("panoramic capture already stopped");
  join();
  // An error that ended the thread is only logged; the frames stitched before it are still
  // composed.
  if (auto error = shared_->error.copy())
    vx::log::warn(kLog, "panoramic capture ended with an error: {}", *error);
  std::lock_guard lock(shared_->stitcher_mutex);
  if (!shared_->stitcher.previous) return vx::fail("nothing was captured");
  // The view was scrolled away, and no frame joined the first one.
  if (shared_->refused_frame && shared_->stitcher.frames < 2)
    return vx::fail(std::string(kNotStitched));
  return stitch::compose(shared_->stitcher);
}

vx::Result<std::unique_ptr<SyntheticInput>> open_x11_input(std::string display) {
  auto connection = VX_TRY(vx_platform::x11::Connection::open(display));
  // Checked on opening, so a server without the extension is reported before the pointer is moved
  // or the wheel turned.
  if (!vx_platform::x11::has_xtest(connection)) return vx::fail("the X server has no XTEST");
  return std::unique_ptr<SyntheticInput>(std::make_unique<X11Input>(std::move(connection)));
}

void auto_scroll_capture(screen::Rect region, bool horizontal, const std::string& output,
                         const std::atomic<bool>& stop, Slot<RgbaImage>& preview,
                         Slot<HelperResponse>& reply, const AutoScrollEnvironment& env) {
  auto image = scroll_and_stitch(region, horizontal, stop, preview, env);
  HelperResponse response;
  // Stopping keeps what was stitched so far; a run stopped before it had anything is cancelled.
  if (stop.load() && !image) {
    // With the stop flag raised, a failed run lands here whatever its error was.
    response = Cancelled{};
  } else if (!image) {
    response = ErrorReply{image.error().display()};
  } else {
    response =
        env.helper->save_capture_image(*image, output, region, vx_core::CaptureType::scrolling);
  }
  // Stored last and on every path, so a reader that finds a reply knows the run is over.
  reply.store(std::move(response));
}

}  // namespace vx_capture::scrolling
