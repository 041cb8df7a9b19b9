#pragma once
// The two threads of a recording session. The capture loop paces itself by frame index on the
// session's pause-aware clock, grabs the region and sends each frame with its index over a
// bounded channel; the encoder loop encodes the frames as H.264 and appends them to an MP4
// writer one sample behind, so that a gap in indices lengthens the sample before it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "capture/screen.hpp"
#include "capture/video/h264.hpp"
#include "capture/video/mp4.hpp"
#include "capture/video/overlay.hpp"
#include "capture/video/recorder/state.hpp"
#include "capture/video/webcam.hpp"
#include "core/image.hpp"

namespace vx_capture::video::recorder {

inline constexpr std::size_t kFrameChannelCapacity = 3;

// The frames a channel of frames the capture thread converts holds: a quarter of a second's (12
// MB a frame at 4K), so that they queue while the encoder codes the screen ahead after the clock
// started, and are caught up with after it.
constexpr std::size_t converted_channel_capacity(std::uint32_t fps) {
  return fps / 4 > kFrameChannelCapacity ? fps / 4 : kFrameChannelCapacity;
}

// A picture in I420 (BT.601 limited range, as rgba_to_i420 makes it) of width × height.
struct I420Picture {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One item of the frame channel: a frame with its index, or, as the capture thread's last
// message, the end with the index at which the video ends. A frame is an RGBA image, which the
// encoder fits and converts, or a picture converted already at the encoder's size.
struct FrameMessage {
  enum class Kind : std::uint8_t { frame, end };
  Kind kind = Kind::frame;
  vx_core::RgbaImage image;
  std::uint64_t index = 0;
  I420Picture picture;

  static FrameMessage frame(vx_core::RgbaImage image, std::uint64_t index) {
    return {Kind::frame, std::move(image), index, {}};
  }
  static FrameMessage converted(I420Picture picture, std::uint64_t index) {
    return {Kind::frame, {}, index, std::move(picture)};
  }
  static FrameMessage end(std::uint64_t index) { return {Kind::end, {}, index, {}}; }
  bool is_converted() const { return !picture.bytes.empty(); }
};

namespace detail {
struct FrameQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<FrameMessage> items;
  // Frame images the receiver is done with, for the sender to grab into again, and I420
  // buffers for the sender to convert into.
  std::vector<vx_core::RgbaImage> spares;
  std::vector<std::vector<std::uint8_t>> i420_spares;
  std::size_t capacity = kFrameChannelCapacity;
  // RGBA frames keep the channel's first depth when it was deepened for converted ones: they
  // are almost three times their size.
  std::size_t image_capacity = kFrameChannelCapacity;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

// The producing end of the frame channel; closes the channel when it goes.
class FrameSender {
 public:
  explicit FrameSender(std::shared_ptr<detail::FrameQueue> queue) : queue_(std::move(queue)) {}
  FrameSender(FrameSender&&) noexcept = default;
  FrameSender& operator=(FrameSender&&) = delete;
  ~FrameSender();
  // Blocks while the channel is full. False when the receiver is gone (the message is dropped).
  bool send(FrameMessage message) const;
  // An image the receiver handed back, or an empty one.
  vx_core::RgbaImage take_spare() const;
  // Lets the channel hold up to `capacity` converted frames from now on, and as many more
  // spares.
  void deepen(std::size_t capacity) const;
  // An I420 buffer the receiver handed back, or an empty one.
  std::vector<std::uint8_t> take_i420_spare() const;
  // Makes width × height images, their pages touched, as spares for all but one of the frames
  // the recording can have in flight, so that no frame waits for its memory; the last is the
  // test grab's.
  void stock_spares(std::uint32_t width, std::uint32_t height) const;
  // The same for frames the sender converts: I420 buffers of `bytes` bytes for all but three of
  // the pictures in flight, which are the test grab's, handed back once it is coded ahead, and
  // the prepared encoder's two.
  void stock_i420_spares(std::size_t bytes) const;

 private:
  std::shared_ptr<detail::FrameQueue> queue_;
};

class FrameReceiver {
 public:
  explicit FrameReceiver(std::shared_ptr<detail::FrameQueue> queue) : queue_(std::move(queue)) {}
  FrameReceiver(FrameReceiver&&) noexcept = default;
  FrameReceiver& operator=(FrameReceiver&&) = delete;
  ~FrameReceiver();
  // Blocks for the next message; nothing once the sender is gone and the channel is drained.
  std::optional<FrameMessage> recv();
  // The next message when one is waiting, without blocking.
  std::optional<FrameMessage> try_recv();
  // Hands a frame image back to the sender for reuse; up to spare_limit are kept, the rest are
  // freed.
  void recycle(vx_core::RgbaImage image);
  // The same for an I420 buffer; up to i420_spare_limit are kept.
  void recycle(std::vector<std::uint8_t> buffer);

 private:
  std::shared_ptr<detail::FrameQueue> queue_;
};

std::pair<FrameSender, FrameReceiver> frame_channel(std::size_t capacity);

// The frame images a channel of that capacity has in flight at most: one in each slot, one
// being grabbed and one the encoder converts ahead.
constexpr std::size_t spare_limit(std::size_t capacity) {
  return capacity + 2;
}

// The I420 buffers of frames converted by the sender in flight at most: one in each slot, one
// being converted, and the two the encoder holds (the one it codes and the next).
constexpr std::size_t i420_spare_limit(std::size_t capacity) {
  return capacity + 3;
}

// What the capture loop needs of the options.
struct CaptureSettings {
  screen::Rect region;
  std::uint32_t fps = 30;  // 1..60
  std::optional<std::chrono::seconds> max_duration;
  bool record_cursor = false;
  bool highlight_clicks = false;
  std::optional<WebcamOverlay> webcam;
};

// The size of a grabbed picture.
struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the capture thread hands over before the clock starts: the test grab in I420 at the
// encoder's size, and whether the frames come converted, on a channel deep enough for the
// encoder to code the test grab ahead once the clock has started.
struct TestGrab {
  I420Picture picture;
  bool converted = false;
};

// The body of the "vx-capture" thread. The start result is set once: an error when the region
// cannot be grabbed, the size of the test grab once it worked; `test_grab` gets the test grab
// after that, and `stocked` is set once the channel holds spares for the other frames in
// flight. Each frame gets, in this order, the screen-draw
// marks, the click highlight, the cursor and the webcam picture (when a webcam capture is
// given). Where the desktop hands out its own B,G,R,X pixels of the encoder's size and no
// window is left out, they are drawn on and converted to I420 here, without an RGBA copy; the
// I420 bytes are those of the RGBA frame.
void capture_loop(std::promise<vx::Result<FrameSize>> started, FrameSender frames,
                  std::shared_ptr<screen::Facility> facility, const CaptureSettings& settings,
                  std::optional<WebcamCapture> webcam, RecordingShared& shared,
                  std::promise<TestGrab> test_grab = {}, std::promise<void> stocked = {});

// What coded a recording's frames: the library's encoder, the I420 buffers and the frame
// channel with its images. Freeing it takes a while, so the encoder thread does that after
// handing over the writer.
struct SpentEncoder {
  std::optional<H264Encoder> encoder;
  std::vector<std::uint8_t> current;
  std::vector<std::uint8_t> ahead;
  std::optional<FrameReceiver> frames;
};

struct EncoderOutput {
  Mp4Writer writer;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SpentEncoder spent;
};

struct EncodedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const EncodedSize&, const EncodedSize&) = default;
};

// The encoder's picture size for frames of width × height: scaled down to fit 3840 × 2160 in
// either orientation, each side rounded up to even and at least 16.
EncodedSize encoded_size(std::uint32_t width, std::uint32_t height);

// Whether the frames of indices `first` to `last`, none of which the encoder could code, span a
// second at `fps`: the recording then ends with the error instead of leaving out every frame.
bool encoding_failed_too_long(std::uint64_t first, std::uint64_t last, std::uint32_t fps);

// The encoder's time stamp of the frame of that index at `fps` frames a second: index × 1000 /
// fps whole milliseconds.
std::uint64_t frame_timestamp_ms(std::uint64_t index, std::uint32_t fps);

// An encoder with its start-up done and the two I420 buffers the encoder loop converts into,
// their pages touched.
struct PreparedEncoder {
  H264Encoder encoder;
  std::vector<std::uint8_t> current;
  std::vector<std::uint8_t> ahead;
};

// An encoder for frames of that size with its start-up done (H264Encoder::warm_up), on the
// screen's picture when one of the encoder's size is given, so that the first frames do not
// wait for it; nothing when that fails, and the encoder loop then meets the error at the first
// frame.
std::optional<PreparedEncoder> prepare_encoder(FrameSize frames, std::uint32_t fps,
                                               const I420Picture& screen = {});

// Codes the screen's picture ahead on a prepared encoder that has coded no frame
// (H264Encoder::warm_up); a picture of another size is left alone. False when the encoder
// failed, which is then of no use.
bool code_screen_ahead(PreparedEncoder& prepared, const I420Picture& screen);

// The body of the "vx-encoder" thread: encodes until End or until the sender is gone and
// returns the writer unfinished. A prepared encoder is used when it has the size the first
// frame needs.
vx::Result<EncoderOutput> encoder_loop(FrameReceiver frames, const std::filesystem::path& output,
                                       std::uint32_t fps, std::uint32_t timescale,
                                       std::optional<PreparedEncoder> prepared = std::nullopt);

}  // namespace vx_capture::video::recorder
