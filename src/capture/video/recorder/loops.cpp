#include "capture/video/recorder/loops.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include <tbb/task_group.h>

#include "base/buffer.hpp"
#include "base/log.hpp"
#include "base/num.hpp"
#include "base/panic.hpp"
#include "base/pool.hpp"
#include "capture/video/h264.hpp"

namespace vx_capture::video::recorder {

namespace {

constexpr auto kPausePoll = std::chrono::milliseconds(10);
constexpr auto kRetryWait = std::chrono::milliseconds(20);
constexpr int kMaxCaptureFailures = 50;
constexpr double kMinEarlyWait = 0.0005;
constexpr double kMaxEarlyWait = 0.01;

double seconds(Duration d) {
  return std::chrono::duration<double>(d).count();
}

Duration from_seconds(double s) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

// Whole frame intervals in `t` seconds.
std::uint64_t index_at(double t, double interval) {
  return vx::sat_floor<std::uint64_t>(t / interval);
}

std::uint32_t sample_duration(std::uint64_t frames, std::uint32_t ticks_per_frame) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (ticks_per_frame != 0 && frames > kMax / ticks_per_frame) return std::uint32_t(kMax);
  return std::uint32_t(std::min(frames * ticks_per_frame, kMax));
}

std::uint32_t encoded_side(double side, double ratio) {
  auto s = vx::sat_floor<std::uint32_t>(side * ratio);
  if (s % 2 != 0) s = s == std::numeric_limits<std::uint32_t>::max() ? s - 1 : s + 1;
  return std::max<std::uint32_t>(s, 16);
}

// The marks layer, rendered again only when the strokes or the frame size change.
struct MarksCache {
  std::uint64_t generation = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<MarkLayer> layer;
  bool valid = false;

  void draw(const overlay::Frame& frame, const ScreenDraw& draw, float scale) {
    if (draw.generation == 0) return;
    if (!valid || draw.generation != generation || frame.width != width || frame.height != height) {
      layer = marks::render_marks(*draw.strokes, frame.width, frame.height, scale);
      generation = draw.generation;
      width = frame.width;
      height = frame.height;
      valid = true;
    }
    if (layer) layer->composite(frame);
  }
};

// Idle, a button held (with its colour), or the ring fading since the release.
struct ClickState {
  enum class Phase : std::uint8_t { idle, held, fading };
  Phase phase = Phase::idle;
  std::uint32_t color = 0;
  Instant released;
};

constexpr double kFadeSeconds = kClickFadeSeconds;

void draw_click(const overlay::Frame& image, ClickState& click, screen::Facility& facility,
                Instant now, float px, float py, float scale) {
  auto [primary, secondary] = screen::mouse_buttons_down(facility);
  if (primary || secondary) {
    click.color = primary ? kPrimaryClickColor : kSecondaryClickColor;
    click.phase = ClickState::Phase::held;
    overlay::draw_click_highlight(image, px, py, kClickRadius * scale, click.color, 1.0f, false);
    return;
  }
  if (click.phase == ClickState::Phase::held) {
    click.phase = ClickState::Phase::fading;
    click.released = now;
  }
  if (click.phase != ClickState::Phase::fading) return;
  auto f = float(seconds(now - click.released) / kFadeSeconds);
  if (f < 1.0f)
    overlay::draw_click_highlight(image, px, py, kClickRadius * scale * (1.0f + 0.6f * f),
                                  click.color, 1.0f - f, true);
  else
    click.phase = ClickState::Phase::idle;
}

std::int32_t sprite_origin(float p, std::int32_t hotspot) {
  std::int64_t v = std::int64_t{vx::sat_floor<std::int32_t>(p)} - hotspot;
  return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

// `size` zero bytes, on huge pages where the system grants them.
std::vector<std::uint8_t> touched_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  vx::advise_huge_pages(bytes.data(), size);
  bytes.resize(size);
  return bytes;
}

// Waits for the conversion ahead when the encoder loop leaves early (an exception from the
// encoder), before the frame it reads is gone. The destructor rethrows nothing: what the
// conversion threw is logged.
struct ConversionWait {
  tbb::task_group& group;
  ~ConversionWait() {
    try {
      group.wait();
    } catch (const std::exception& e) {
      vx::log::error(kLogTarget, "converting a frame failed: {}", e.what());
    } catch (...) {
      vx::log::error(kLogTarget, "converting a frame failed with an unknown exception");
    }
  }
};

}  // namespace

FrameSender::~FrameSender() {
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  queue_->sender_alive = false;
  queue_->changed.notify_all();
}

bool FrameSender::send(FrameMessage message) const {
  const bool image = message.kind == FrameMessage::Kind::frame && !message.is_converted();
  std::unique_lock lock(queue_->mutex);
  const std::size_t room = image ? queue_->image_capacity : queue_->capacity;
  queue_->changed.wait(lock,
                       [&] { return !queue_->receiver_alive || queue_->items.size() < room; });
  if (!queue_->receiver_alive) return false;
  queue_->items.push_back(std::move(message));
  queue_->changed.notify_all();
  return true;
}

FrameReceiver::~FrameReceiver() {
  if (!queue_) return;
  std::deque<FrameMessage> dropped;
  std::lock_guard lock(queue_->mutex);
  queue_->receiver_alive = false;
  dropped.swap(queue_->items);
  queue_->changed.notify_all();
}

std::optional<FrameMessage> FrameReceiver::recv() {
  std::unique_lock lock(queue_->mutex);
  queue_->changed.wait(lock, [&] { return !queue_->sender_alive || !queue_->items.empty(); });
  if (queue_->items.empty()) return std::nullopt;
  FrameMessage message = std::move(queue_->items.front());
  queue_->items.pop_front();
  queue_->changed.notify_all();
  return message;
}

std::optional<FrameMessage> FrameReceiver::try_recv() {
  std::lock_guard lock(queue_->mutex);
  if (queue_->items.empty()) return std::nullopt;
  FrameMessage message = std::move(queue_->items.front());
  queue_->items.pop_front();
  queue_->changed.notify_all();
  return message;
}

void FrameReceiver::recycle(vx_core::RgbaImage image) {
  if (image.empty()) return;
  std::lock_guard lock(queue_->mutex);
  // More than are ever in flight would never be taken.
  if (queue_->sender_alive && queue_->spares.size() < spare_limit(queue_->image_capacity))
    queue_->spares.push_back(std::move(image));
}

void FrameSender::stock_spares(std::uint32_t width, std::uint32_t height) const {
  std::vector<vx_core::RgbaImage> made;
  // Made outside the lock: the receiver may hand images back meanwhile.
  while (made.size() + 1 < spare_limit(queue_->image_capacity))
    made.push_back(vx_core::RgbaImage::for_overwrite(width, height));
  // Their pages are touched on the pool: a fresh page costs far more than writing it, and the
  // faults of several threads overlap.
  const std::size_t rows = vx::pool::rows_per_piece(std::size_t{width} * 4);
  vx::pool::parallel_for(0, made.size() * height, rows, [&](std::size_t lo, std::size_t hi) {
    while (lo < hi) {
      vx_core::RgbaImage& image = made[lo / height];
      const std::size_t row = lo % height;
      const std::size_t last = std::min<std::size_t>(hi - lo, height - row);
      std::memset(image.bytes().data() + row * image.stride(), 0, last * image.stride());
      lo += last;
    }
  });
  std::lock_guard lock(queue_->mutex);
  for (vx_core::RgbaImage& image : made)
    if (queue_->spares.size() < spare_limit(queue_->image_capacity))
      queue_->spares.push_back(std::move(image));
}

void FrameSender::deepen(std::size_t capacity) const {
  std::lock_guard lock(queue_->mutex);
  queue_->capacity = std::max(queue_->capacity, capacity);
}

void FrameReceiver::recycle(std::vector<std::uint8_t> buffer) {
  if (buffer.empty()) return;
  std::lock_guard lock(queue_->mutex);
  if (queue_->sender_alive && queue_->i420_spares.size() < i420_spare_limit(queue_->capacity))
    queue_->i420_spares.push_back(std::move(buffer));
}

void FrameSender::stock_i420_spares(std::size_t bytes) const {
  std::vector<std::vector<std::uint8_t>> made(i420_spare_limit(queue_->capacity) - 3);
  vx::pool::parallel_for(0, made.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) made[i] = touched_bytes(bytes);
  });
  std::lock_guard lock(queue_->mutex);
  for (std::vector<std::uint8_t>& buffer : made)
    if (queue_->i420_spares.size() < i420_spare_limit(queue_->capacity))
      queue_->i420_spares.push_back(std::move(buffer));
}

std::vector<std::uint8_t> FrameSender::take_i420_spare() const {
  std::lock_guard lock(queue_->mutex);
  if (queue_->i420_spares.empty()) return {};
  std::vector<std::uint8_t> buffer = std::move(queue_->i420_spares.back());
  queue_->i420_spares.pop_back();
  return buffer;
}

vx_core::RgbaImage FrameSender::take_spare() const {
  std::lock_guard lock(queue_->mutex);
  if (queue_->spares.empty()) return {};
  vx_core::RgbaImage image = std::move(queue_->spares.back());
  queue_->spares.pop_back();
  return image;
}

std::pair<FrameSender, FrameReceiver> frame_channel(std::size_t capacity) {
  auto queue = std::make_shared<detail::FrameQueue>();
  queue->capacity = std::max<std::size_t>(capacity, 1);
  queue->image_capacity = queue->capacity;
  return {FrameSender(queue), FrameReceiver(queue)};
}

void capture_loop(std::promise<vx::Result<FrameSize>> started, FrameSender frames,
                  std::shared_ptr<screen::Facility> facility, const CaptureSettings& settings,
                  std::optional<WebcamCapture> webcam, RecordingShared& shared,
                  std::promise<TestGrab> test_grab, std::promise<void> stocked) {
  auto region_capture = screen::RegionCapture::create(facility, settings.region);
  if (!region_capture) {
    started.set_value(vx::fail(std::move(region_capture).error()));
    return;
  }
  // Whether frames are converted here from the desktop's own pixels: the test grab tells.
  bool direct = false;
  // The test grab's image, into which the first frame is grabbed.
  vx_core::RgbaImage held;
  {
    I420Picture test_picture;
    // A window left out from the start (a restart while drawing on the screen) takes the RGBA
    // frames, which need their own spares.
    std::optional<screen::BgrxView> pixels;
    if (shared.copy_leave_out().empty()) pixels = region_capture->capture_bgrx();
    if (pixels &&
        encoded_size(pixels->width, pixels->height) == EncodedSize{pixels->width, pixels->height}) {
      direct = true;
      started.set_value(FrameSize{pixels->width, pixels->height});
      test_picture = {touched_bytes(std::size_t{pixels->width} * pixels->height * 3 / 2),
                      pixels->width, pixels->height};
      h264::bgrx_to_i420(pixels->data, pixels->stride, pixels->width, pixels->height,
                         test_picture.bytes);
    } else {
      // Grabbed into pixels written in full by the grab, whose pages the pool faults in.
      const screen::Rect& region = region_capture->region();
      auto test = vx_core::RgbaImage::for_overwrite(region.width, region.height);
      if (auto grabbed = region_capture->capture_into(test); !grabbed) {
        started.set_value(vx::fail(std::move(grabbed).error().add_context(
            "screen capture failed (is screen recording permitted?)")));
        return;
      }
      started.set_value(FrameSize{test.width(), test.height()});
      const EncodedSize size = encoded_size(test.width(), test.height());
      test_picture = {touched_bytes(std::size_t{size.width} * size.height * 3 / 2), size.width,
                      size.height};
      if (!h264::frame_to_i420(test, size.width, size.height, test_picture.bytes))
        test_picture = {};
      frames.stock_spares(test.width(), test.height());
      held = std::move(test);
    }
    // The spares are made before the clock starts, so that the first frames do not wait for
    // fresh pages, while the encoder starts and codes the test grab ahead.
    const std::size_t bytes = test_picture.bytes.size();
    if (direct) frames.deepen(converted_channel_capacity(settings.fps));
    test_grab.set_value(TestGrab{std::move(test_picture), direct});
    if (direct) frames.stock_i420_spares(bytes);
    stocked.set_value();
  }

  Clock& time = *shared.time;
  const double interval = 1.0 / double(std::max<std::uint32_t>(settings.fps, 1));
  std::uint64_t next = 0;
  int failures = 0;
  MarksCache marks_cache;
  std::optional<CursorSprite> sprite;
  ClickState click;
  while (!shared.stop.load()) {
    if (shared.paused->load()) {
      time.sleep_for(kPausePoll);
      continue;
    }
    Duration e = shared.elapsed();
    if (settings.max_duration && e >= *settings.max_duration) {
      shared.ended.store(true);
      break;
    }
    double t = seconds(e);
    std::uint64_t index = index_at(t, interval);
    if (index < next) {
      time.sleep_for(
          from_seconds(std::clamp(double(next) * interval - t, kMinEarlyWait, kMaxEarlyWait)));
      continue;
    }
    const std::vector<std::uint32_t> leave_out = shared.copy_leave_out();
    std::optional<screen::BgrxView> pixels;
    if (direct && leave_out.empty()) pixels = region_capture->capture_bgrx();
    if (pixels &&
        encoded_size(pixels->width, pixels->height) != EncodedSize{pixels->width, pixels->height})
      pixels.reset();
    // Else grabbed into an image the encoder has finished with, so frames are not allocated
    // anew.
    vx_core::RgbaImage image;
    if (!pixels) image = held.empty() ? frames.take_spare() : std::exchange(held, {});
    if (auto grabbed = pixels ? vx::Result<void>() : region_capture->capture_into(image, leave_out);
        !grabbed) {
      if (++failures <= kMaxCaptureFailures) {
        time.sleep_for(kRetryWait);
        continue;
      }
      {
        std::lock_guard lock(shared.last_error_mutex);
        shared.last_error = fmt::format("screen capture failed: {}", grabbed.error());
      }
      shared.ended.store(true);
      break;
    }
    const screen::Rect& region = region_capture->region();
    const overlay::Frame frame = pixels
                                     ? overlay::Frame{pixels->data, pixels->stride, pixels->width,
                                                      pixels->height, overlay::Frame::Order::bgrx}
                                     : overlay::Frame::of(image);
    const float scale = float(frame.width) / (region.width == 0 ? 1.0f : float(region.width));
    marks_cache.draw(frame, shared.copy_screen_draw(), scale);
    if (settings.record_cursor || settings.highlight_clicks) {
      if (auto cursor = screen::cursor_position(*facility)) {
        float px = float(std::int64_t{cursor->x} - region.x) * scale;
        float py = float(std::int64_t{cursor->y} - region.y) * scale;
        if (settings.highlight_clicks)
          draw_click(frame, click, *facility, time.now(), px, py, scale);
        if (settings.record_cursor && region.contains(cursor->x, cursor->y)) {
          if (!sprite || std::fabs(sprite->scale - scale) > 0.01f)
            sprite = overlay::cursor_sprite(scale);
          overlay::blend_image(frame, sprite->image, sprite_origin(px, sprite->hotspot_x),
                               sprite_origin(py, sprite->hotspot_y));
        }
      }
    }
    if (webcam && settings.webcam) {
      if (auto picture = webcam->latest_frame())
        overlay::draw_webcam(frame, *picture, *settings.webcam);
    }
    FrameMessage message = FrameMessage::frame(std::move(image), index);
    if (pixels) {
      I420Picture converted{frames.take_i420_spare(), pixels->width, pixels->height};
      converted.bytes.resize(std::size_t{pixels->width} * pixels->height * 3 / 2);
      h264::bgrx_to_i420(pixels->data, pixels->stride, pixels->width, pixels->height,
                         converted.bytes);
      message = FrameMessage::converted(std::move(converted), index);
    }
    // The encoder is gone only when it failed: the session driver finishes the recording.
    if (!frames.send(std::move(message))) {
      shared.ended.store(true);
      break;
    }
    next = index + 1;
    failures = 0;
  }
  double end_t = seconds(shared.elapsed());
  std::uint64_t end = std::max(vx::sat_ceil<std::uint64_t>(end_t / interval), next);
  frames.send(FrameMessage::end(end));
  webcam.reset();
}

EncodedSize encoded_size(std::uint32_t width, std::uint32_t height) {
  double w = std::max<std::uint32_t>(width, 1);
  double h = std::max<std::uint32_t>(height, 1);
  double r = std::min({3840.0 / std::max(w, h), 2160.0 / std::min(w, h), 1.0});
  return {encoded_side(w, r), encoded_side(h, r)};
}

bool encoding_failed_too_long(std::uint64_t first, std::uint64_t last, std::uint32_t fps) {
  return last >= first && last - first >= std::max<std::uint32_t>(fps, 1) - 1;
}

std::uint64_t frame_timestamp_ms(std::uint64_t index, std::uint32_t fps) {
  return index * 1000 / std::max<std::uint32_t>(fps, 1);
}

std::optional<PreparedEncoder> prepare_encoder(FrameSize frames, std::uint32_t fps,
                                               const I420Picture& screen) {
  EncodedSize size = encoded_size(frames.width, frames.height);
  auto encoder = H264Encoder::create(size.width, size.height, std::max<std::uint32_t>(fps, 1),
                                     h264::EncoderPace::live);
  if (!encoder) {
    vx::log::debug(kLogTarget, "encoder for the start-up ahead could not be made: {}",
                   encoder.error());
    return std::nullopt;
  }
  PreparedEncoder prepared{std::move(*encoder), {}, {}};
  {
    // Filled with zeros on the pool while the library starts, which touches every page now
    // instead of at the first frames.
    tbb::task_group filling;
    const ConversionWait wait{filling};
    const std::size_t bytes = prepared.encoder.i420_size();
    filling.run([&] {
      vx::panic::prepare_thread();
      prepared.current = touched_bytes(bytes);
      prepared.ahead = touched_bytes(bytes);
    });
    if (vx::Status s = prepared.encoder.warm_up(); !s) {
      vx::log::debug(kLogTarget, "encoder start-up ahead of the first frame failed: {}", s.error());
      return std::nullopt;
    }
  }
  if (!code_screen_ahead(prepared, screen)) return std::nullopt;
  return prepared;
}

bool code_screen_ahead(PreparedEncoder& prepared, const I420Picture& screen) {
  if (screen.bytes.empty() || prepared.encoder.width() != screen.width ||
      prepared.encoder.height() != screen.height)
    return true;
  if (vx::Status s = prepared.encoder.warm_up(screen.bytes); !s) {
    vx::log::debug(kLogTarget, "coding the screen ahead of the first frame failed: {}", s.error());
    return false;
  }
  return true;
}

vx::Result<EncoderOutput> encoder_loop(FrameReceiver frames, const std::filesystem::path& output,
                                       std::uint32_t fps, std::uint32_t timescale,
                                       std::optional<PreparedEncoder> prepared) {
  fps = std::max<std::uint32_t>(fps, 1);
  const std::uint32_t ticks_per_frame = timescale / fps;
  std::optional<H264Encoder> encoder;
  std::optional<Mp4Writer> writer;
  struct Pending {
    std::vector<std::uint8_t> data;
    bool key = false;
    std::uint64_t index = 0;
  };
  std::optional<Pending> pending;
  std::uint64_t last_index = 0;
  std::optional<std::uint64_t> end;
  // The first of the frames in a row the encoder could not code.
  // The index of the first frame of a run of frames the encoder could not code; none is
  // failing while it is the largest index.
  constexpr std::uint64_t kNoneFailing = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t failing_since = kNoneFailing;

  // A frame converted to I420, waiting for the encoder.
  struct Converted {
    std::vector<std::uint8_t> yuv;
    std::uint64_t index = 0;
    vx::Status status;
  };
  Converted current, ahead;
  bool have_current = false;
  std::optional<FrameMessage> incoming;
  tbb::task_group converting;
  // Puts a frame's I420 picture into `yuv`: a converted one is swapped in, and the buffer it
  // replaces goes back to the sender; an image is fitted and converted (reading only the
  // encoder's size, so on the pool too), then goes back. Sizes the encoder does not have are
  // an error.
  const auto take_frame = [&](FrameMessage& message, std::vector<std::uint8_t>& yuv) {
    if (message.is_converted()) {
      if (message.picture.width != encoder->width() || message.picture.height != encoder->height())
        return vx::Status(vx::fail("a {}x{} picture for a {}x{} encoder", message.picture.width,
                                   message.picture.height, encoder->width(), encoder->height()));
      std::swap(yuv, message.picture.bytes);
      frames.recycle(std::move(message.picture.bytes));
      return vx::Status{};
    }
    yuv.resize(encoder->i420_size());
    vx::Status converted = encoder->convert(message.image, yuv);
    frames.recycle(std::move(message.image));
    return converted;
  };

  while (true) {
    if (!have_current) {
      if (!incoming) incoming = frames.recv();
      if (!incoming) break;
      if (incoming->kind == FrameMessage::Kind::end) {
        end = incoming->index;
        break;
      }
      if (!encoder) {
        EncodedSize size = incoming->is_converted()
                               ? EncodedSize{incoming->picture.width, incoming->picture.height}
                               : encoded_size(incoming->image.width(), incoming->image.height());
        if (prepared && prepared->encoder.width() == size.width &&
            prepared->encoder.height() == size.height) {
          encoder = std::move(prepared->encoder);
          current.yuv = std::move(prepared->current);
          ahead.yuv = std::move(prepared->ahead);
        } else {
          encoder.emplace(
              VX_TRY(H264Encoder::create(size.width, size.height, fps, h264::EncoderPace::live)));
        }
        prepared.reset();
        writer.emplace(VX_TRY(Mp4Writer::create(output, size.width, size.height, timescale)));
      }
      current.index = incoming->index;
      last_index = current.index;
      VX_TRY_VOID(take_frame(*incoming, current.yuv));
      incoming.reset();
    }
    have_current = false;
    // The next frame, when it is already waiting, is converted on the pool while this one is
    // encoded: the conversion only reads the encoder's size.
    std::optional<FrameMessage> waiting = frames.try_recv();
    const ConversionWait wait_on_exit{converting};
    const bool converting_ahead = waiting && waiting->kind == FrameMessage::Kind::frame;
    if (converting_ahead) {
      ahead.index = waiting->index;
      if (waiting->is_converted())
        ahead.status = take_frame(*waiting, ahead.yuv);
      else
        converting.run([&] {
          vx::panic::prepare_thread();
          ahead.status = take_frame(*waiting, ahead.yuv);
        });
    }
    auto sample = encoder->encode_i420(current.yuv, frame_timestamp_ms(current.index, fps));
    if (converting_ahead) converting.wait();
    // A frame the encoder cannot code is left out, the one before it lasting longer; the
    // encoder starts anew for the next one, so the recording goes on. When none of a second's
    // frames could be coded (the library refuses a new encoder too), the error ends it.
    if (sample) failing_since = kNoneFailing;
    if (!sample) {
      if (failing_since == kNoneFailing) failing_since = current.index;
      if (encoding_failed_too_long(failing_since, current.index, fps))
        return vx::fail(std::move(sample).error().add_context(
            fmt::format("encoding frames {} to {}", failing_since, current.index)));
      vx::log::warn(kLogTarget, "frame {} left out: {}", current.index, sample.error());
    } else if (*sample) {
      if (!writer->has_parameter_sets() && !encoder->sps().empty() && !encoder->pps().empty())
        writer->set_parameter_sets(encoder->sps(), encoder->pps());
      // The first picture is shown from the start: the frames before it (a late first grab,
      // frames left out) lengthen it, so that the pictures after it keep their time against the
      // audio.
      const std::uint64_t from = pending ? current.index : 0;
      if (pending) {
        std::uint64_t gap = current.index > pending->index ? current.index - pending->index : 1;
        VX_TRY_VOID(writer->write_video_sample(pending->data, sample_duration(gap, ticks_per_frame),
                                               pending->key));
      }
      pending = Pending{std::move((*sample)->data), (*sample)->is_key, from};
    }
    if (converting_ahead) {
      last_index = ahead.index;
      VX_TRY_VOID(std::move(ahead.status));
      std::swap(current, ahead);
      have_current = true;
    } else {
      incoming = std::move(waiting);
    }
  }
  if (!encoder) return vx::fail("no frames were captured");
  if (pending) {
    std::uint64_t stop = std::max(end.value_or(last_index + 1), pending->index + 1);
    VX_TRY_VOID(writer->write_video_sample(
        pending->data, sample_duration(stop - pending->index, ticks_per_frame), pending->key));
  }
  const std::uint32_t width = encoder->width(), height = encoder->height();
  return EncoderOutput{std::move(*writer), width, height,
                       SpentEncoder{std::move(encoder), std::move(current.yuv),
                                    std::move(ahead.yuv), std::move(frames)}};
}

}  // namespace vx_capture::video::recorder
