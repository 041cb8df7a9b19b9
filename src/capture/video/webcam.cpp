/*
 * Captures pictures from a camera on a thread of its own and converts them to RGBA.
 * WebcamCapture::start launches the thread, which opens the camera, chooses a format, starts the
 * stream and reports the outcome through Shared, while start waits for that report for a limited
 * time. From then on the thread replaces Shared's latest picture with each frame it can convert,
 * and latest_frame hands out a shared pointer to it. halt sets the stop flag and joins the thread.
 * take_picture runs this whole cycle for a single picture.
 */
#include "capture/video/webcam.hpp"

#include <linux/videodev2.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/pool.hpp"
#include "core/export/jpeg.hpp"
#include "platform/v4l2.hpp"

namespace vx_capture::video::webcam {

namespace {

constexpr std::string_view kLog = "vx_capture::video::webcam";

// Rows of pixels worth one task of the pool.
constexpr std::size_t kGrainPixels = 64 * 1024;

std::uint8_t clamp_channel(std::int32_t v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

void put(std::uint8_t* out, vx_core::Rgba8 c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

vx::Result<vx_core::RgbaImage> blank(const CameraFormat& f) {
  // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits. Both limits are checked
  // before the image is allocated.
  const std::uint64_t pixels = std::uint64_t{f.width} * f.height;
  if (pixels == 0) return vx::fail("the format has no pixels");
  if (pixels > vx_core::kMaxImagePixels) return vx::fail("the format is too large");
  return vx_core::RgbaImage(f.width, f.height);
}

vx::Error too_short(std::size_t bytes, const CameraFormat& f) {
  return vx::Error(
      fmt::format("a frame of {} bytes is too short for {}x{}", bytes, f.width, f.height));
}

// Four bytes hold two pixels: a brightness for each at 0 and 2, and the colour pair they share at
// 1 and 3. Pixel 5 lies in the group at byte 8 and takes its brightness from byte 10 and its
// colour from bytes 9 and 11.
vx::Result<vx_core::RgbaImage> from_yuyv(const CameraFormat& f, std::span<const std::uint8_t> b) {
  // Whole groups matter when the pixel count is odd: 3 pixels need only 6 bytes by the next check,
  // but the last one reads its colour from byte 7.
  if (b.size() % 4 != 0)
    return vx::fail("a YUYV frame of {} bytes is not whole pixel pairs", b.size());
  if (b.size() / 2 < std::uint64_t{f.width} * f.height)
    return std::unexpected(too_short(b.size(), f));
  auto img = VX_TRY(blank(f));
  const std::size_t pixels = std::size_t{f.width} * f.height;
  std::uint8_t* out = img.bytes().data();
  // Tasks write separate pixels and so need no lock. The group is worked out from the absolute
  // index, so a task may begin in the middle of a pair.
  vx::pool::parallel_for(0, pixels, kGrainPixels, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const std::uint8_t* q = &b[(i / 2) * 4];
      put(out + i * 4, yuv_to_rgba(q[(i % 2) * 2], q[1], q[3]));
    }
  });
  return img;
}

vx::Result<vx_core::RgbaImage> from_nv12(const CameraFormat& f, std::span<const std::uint8_t> b) {
  // Each colour pair covers a block of 2 x 2 pixels, so odd sides would leave blocks incomplete.
  if (f.width % 2 != 0 || f.height % 2 != 0) {
    return vx::fail("an NV12 frame needs even sides, not {}x{}", f.width, f.height);
  }
  const std::uint64_t luma = std::uint64_t{f.width} * f.height;
  // The size must match exactly, because the colour plane is found by its distance from the start.
  // A 640x480 frame has 307200 bytes of brightness and 460800 in all.
  if (b.size() != luma * 3 / 2) {
    return vx::fail("an NV12 frame of {}x{} needs {} bytes, not {}", f.width, f.height,
                    luma * 3 / 2, b.size());
  }
  auto img = VX_TRY(blank(f));
  const std::size_t w = f.width;
  const std::uint8_t* y_plane = b.data();
  const std::uint8_t* uv_plane = b.data() + luma;
  std::uint8_t* out = img.bytes().data();
  // The split is by rows, with at least one row per task: 65536 / 640 gives 102. blank has already
  // refused a width of 0, so the division holds.
  vx::pool::parallel_for(0, f.height, std::max<std::size_t>(1, kGrainPixels / w),
                         [&](std::size_t lo, std::size_t hi) {
                           for (std::size_t row = lo; row < hi; ++row) {
                             const std::uint8_t* ys = y_plane + row * w;
                             // Two rows share a colour row and two columns a pair: the pixel at
                             // column 5 of row 3 uses bytes 4 and 5 of colour row 1.
                             const std::uint8_t* uv = uv_plane + (row / 2) * w;
                             std::uint8_t* o = out + row * w * 4;
                             for (std::size_t x = 0; x < w; ++x) {
                               const std::size_t c = (x / 2) * 2;
                               put(o + x * 4, yuv_to_rgba(ys[x], uv[c], uv[c + 1]));
                             }
                           }
                         });
  return img;
}

vx::Result<vx_core::RgbaImage> from_rgb(const CameraFormat& f, std::span<const std::uint8_t> b,
                                        bool reversed) {
  if (b.size() / 3 < std::uint64_t{f.width} * f.height)
    return std::unexpected(too_short(b.size(), f));
  auto img = VX_TRY(blank(f));
  const std::size_t pixels = std::size_t{f.width} * f.height;
  std::uint8_t* out = img.bytes().data();
  // Red is at 0 and blue at 2, or the other way round when reversed; green stays in the middle.
  const std::size_t r = reversed ? 2 : 0;
  vx::pool::parallel_for(0, pixels, kGrainPixels, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const std::uint8_t* p = &b[i * 3];
      std::uint8_t* o = out + i * 4;
      o[0] = p[r];
      o[1] = p[1];
      o[2] = p[2 - r];
      o[3] = 255;
    }
  });
  return img;
}

vx::Result<vx_core::RgbaImage> from_mjpeg(const CameraFormat& f, std::span<const std::uint8_t> b) {
  auto img = VX_TRY(
      vx::context(vx_core::export_::jpeg::decode(b), std::string("decoding an MJPEG frame")));
  // The format's size is what the rest of the capture goes by, so a picture of another size is
  // refused, not scaled.
  if (img.width() != f.width || img.height() != f.height) {
    return vx::fail("an MJPEG frame of {}x{} in a {}x{} stream", img.width(), img.height(), f.width,
                    f.height);
  }
  // Grey and colour JPEG files both come out as RGBA; the camera's picture is opaque.
  for (std::size_t i = 3; i < img.bytes().size(); i += 4) img.bytes()[i] = 255;
  return img;
}

// ---- V4L2 ----

std::optional<PixelFormat> pixel_format_of(std::uint32_t fourcc) {
  // A code with no entry here is listed by formats() as PixelFormat::other, which choose_format
  // passes over.
  switch (fourcc) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
      return PixelFormat::mjpeg;
    case V4L2_PIX_FMT_YUYV:
      return PixelFormat::yuyv;
    case V4L2_PIX_FMT_NV12:
      return PixelFormat::nv12;
    case V4L2_PIX_FMT_RGB24:
      return PixelFormat::rgb24;
    case V4L2_PIX_FMT_BGR24:
      return PixelFormat::bgr24;
    default:
      return std::nullopt;
  }
}

// Bytes of one packed row of a format whose rows may be padded by the driver; 0 for formats
// without rows (MJPEG).
std::size_t packed_row(PixelFormat f, std::uint32_t width) {
  switch (f) {
    case PixelFormat::yuyv:
      return std::size_t{width} * 2;
    case PixelFormat::nv12:
      // The colour rows of NV12 are as many bytes wide as the brightness rows, so one value serves
      // both planes.
      return width;
    case PixelFormat::rgb24:
    case PixelFormat::bgr24:
      return std::size_t{width} * 3;
    default:
      return 0;
  }
}

// The calls build on each other: formats() fills modes_, set_format() searches it and sets row_
// and stride_, and read_frame() uses those two to remove padding.
class V4l2Camera final : public Camera {
 public:
  explicit V4l2Camera(vx_platform::v4l2::Device device) : device_(std::move(device)) {}

  vx::Result<std::vector<CameraFormat>> formats() override {
    modes_ = VX_TRY(device_.modes());
    std::vector<CameraFormat> out;
    out.reserve(modes_.size());
    for (const auto& m : modes_) {
      // The device lists the time per frame, so its fraction is turned over: 1/30 s becomes a rate
      // of 30/1.
      out.push_back({m.width,
                     m.height,
                     {m.interval.denominator, m.interval.numerator},
                     pixel_format_of(m.fourcc).value_or(PixelFormat::other)});
    }
    return out;
  }

  // Searching from the back takes the last of several equal modes, in line with choose_format.
  // PixelFormat::other never matches, because an unknown code maps to no value at all.
  vx::Result<CameraFormat> set_format(const CameraFormat& format) override {
    // The mode listed for this format; formats() ran first.
    const auto it = std::find_if(modes_.rbegin(), modes_.rend(), [&](const auto& m) {
      return m.width == format.width && m.height == format.height &&
             pixel_format_of(m.fourcc) == format.pixel_format &&
             same_rate({m.interval.denominator, m.interval.numerator}, format.rate);
    });
    if (it == modes_.rend()) return vx::fail("the device does not list that format");
    const auto active = VX_TRY(device_.set_mode(*it));
    // The size comes from the device's answer, which may differ from the request, because frames
    // are later measured against it. The pixel format and the rate are carried over from the
    // request.
    CameraFormat in_force = format;
    in_force.width = active.width;
    in_force.height = active.height;
    row_ = packed_row(format.pixel_format, active.width);
    // A reported line length below the packed row, 0 included, is treated as no padding.
    stride_ = std::max<std::size_t>(active.bytes_per_line, row_);
    return in_force;
  }

  vx::Status start_stream() override { return device_.start(); }

  vx::Result<bool> read_frame(
      std::chrono::milliseconds timeout,
      const std::function<void(std::span<const std::uint8_t>)>& use) override {
    // Frames without rows or without padding go straight through, with no copy made.
    if (row_ == 0 || stride_ == row_) return device_.read(timeout, use);
    // Padded rows: hand out the rows packed, as the conversions expect them.
    return device_.read(timeout, [&](std::span<const std::uint8_t> bytes) {
      packed_.clear();
      // With rows of 1280 bytes and a stride of 1344, bytes 0 to 1279 are copied, then 1344 to
      // 2623. The last row needs no padding after it, and an incomplete one is dropped.
      for (std::size_t at = 0; at + row_ <= bytes.size(); at += stride_) {
        packed_.insert(packed_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + row_));
      }
      // The buffer is reused for the next frame, so the callback must not keep the span.
      use(packed_);
    });
  }

  vx::Status stop_stream() override { return device_.stop(); }

 private:
  vx_platform::v4l2::Device device_;
  std::vector<vx_platform::v4l2::Mode> modes_;
  std::size_t row_ = 0;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> packed_;
};

class V4l2Backend final : public Backend {
 public:
  explicit V4l2Backend(std::filesystem::path dir) : dir_(std::move(dir)) {}

  vx::Result<std::vector<std::string>> list() override {
    const auto devices = VX_TRY(vx_platform::v4l2::list_devices(dir_));
    std::vector<std::string> names;
    names.reserve(devices.size());
    for (const auto& d : devices) names.push_back(d.name);
    return names;
  }

  vx::Result<std::unique_ptr<Camera>> open(std::uint32_t index) override {
    // The devices are listed afresh, so the index counts in the list as it is now, which can
    // differ from an earlier list() if a camera came or went.
    const auto devices = VX_TRY(vx_platform::v4l2::list_devices(dir_));
    if (index >= devices.size()) {
      return vx::fail("no camera with index {} ({} found)", index, devices.size());
    }
    auto device = VX_TRY(vx_platform::v4l2::Device::open(devices[index].path));
    return std::unique_ptr<Camera>(std::make_unique<V4l2Camera>(std::move(device)));
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace

// Compares by cross-multiplying in 64 bits, without rounding: 30000/1001 is below 30/1 because
// 30000 < 30030. A zero denominator ranks below every valid rate, and two of them count as equal.
bool rate_below(FrameRate a, FrameRate b) {
  if (b.denominator == 0) return false;
  if (a.denominator == 0) return true;
  return std::uint64_t{a.numerator} * b.denominator < std::uint64_t{b.numerator} * a.denominator;
}

bool same_rate(FrameRate a, FrameRate b) {
  return !rate_below(a, b) && !rate_below(b, a);
}

// Rate comes before size: with 1920x1080 at 30 and 1280x720 at 60, the smaller one is chosen.
// Among formats at the top rate the width decides, then the height.
std::optional<CameraFormat> choose_format(std::span<const CameraFormat> offered) {
  if (offered.empty()) return std::nullopt;
  FrameRate top = offered.front().rate;
  // The top rate is taken over all formats, also those that cannot be converted. If only such
  // formats reach it, the result is empty even though slower usable ones exist.
  for (const auto& f : offered) {
    if (rate_below(top, f.rate)) top = f.rate;
  }
  std::optional<CameraFormat> best;
  for (const auto& f : offered) {
    if (f.pixel_format == PixelFormat::other || !same_rate(f.rate, top)) continue;
    // Equal sizes: the later one wins.
    if (!best || f.width > best->width || (f.width == best->width && f.height >= best->height)) {
      best = f;
    }
  }
  return best;
}

// Fixed-point arithmetic in 256ths, where adding 128 rounds to nearest. With neutral colour, y =
// 16 gives 0, and y = 235 gives (298 * 219 + 128) >> 8 = 255. Values outside that range are
// clamped.
vx_core::Rgba8 yuv_to_rgba(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  const std::int32_t c = std::int32_t{y} - 16;
  const std::int32_t d = std::int32_t{u} - 128;
  const std::int32_t e = std::int32_t{v} - 128;
  // >> on negative values is an arithmetic shift (C++20), rounding toward minus infinity.
  return {clamp_channel((298 * c + 409 * e + 128) >> 8),
          clamp_channel((298 * c - 100 * d - 208 * e + 128) >> 8),
          clamp_channel((298 * c + 516 * d + 128) >> 8), 255};
}

// Rows must arrive without padding, since the conversions compute positions from the width alone.
vx::Result<vx_core::RgbaImage> convert_frame(const CameraFormat& format,
                                             std::span<const std::uint8_t> bytes) {
  switch (format.pixel_format) {
    case PixelFormat::mjpeg:
      return from_mjpeg(format, bytes);
    case PixelFormat::yuyv:
      return from_yuyv(format, bytes);
    case PixelFormat::nv12:
      return from_nv12(format, bytes);
    case PixelFormat::rgb24:
      return from_rgb(format, bytes, false);
    case PixelFormat::bgr24:
      return from_rgb(format, bytes, true);
    case PixelFormat::other:
      break;
  }
  return vx::fail("the pixel format is not one the conversion takes");
}

std::shared_ptr<Backend> v4l2_backend(std::filesystem::path dir) {
  return std::make_shared<V4l2Backend>(std::move(dir));
}

// A failure is only logged, so to the caller it looks the same as having no camera.
std::vector<std::string> list_cameras(Backend& backend) {
  auto names = backend.list();
  if (!names) {
    vx::log::warn(kLog, "cannot list cameras: {}", names.error());
    return {};
  }
  return std::move(*names);
}

std::vector<std::string> list_cameras() {
  return list_cameras(*v4l2_backend());
}

}  // namespace vx_capture::video::webcam

namespace vx_capture::video {

using webcam::kLog;

// What the starter and the webcam thread share. The start message is a one-shot slot: the
// thread fills it once (or marks that it ended without one); the starter waits on it.
struct WebcamCapture::Shared {
  // Guards only the pointer. The pictures are const and get replaced whole, so a reader needs the
  // lock just long enough to copy the pointer.
  std::mutex latest_mutex;
  std::shared_ptr<const vx_core::RgbaImage> latest;
  std::atomic<bool> stop{false};

  std::mutex start_mutex;
  std::condition_variable start_cv;
  // Two layers: empty means nothing reported yet, and a value is itself either success or the
  // error that stopped the start.
  std::optional<vx::Status> start_message;
  bool thread_ended = false;

  void send_start(vx::Status status) {
    {
      std::lock_guard lock(start_mutex);
      // The first message stands; later ones are ignored.
      if (start_message) return;
      start_message = std::move(status);
    }
    start_cv.notify_all();
  }
};

namespace {

using Shared = WebcamCapture::Shared;

// Marks the thread's end for a starter that still waits, whatever way the body is left.
struct EndNotice {
  Shared& shared;
  ~EndNotice() {
    {
      // Set under the lock, so the starter cannot test its condition just before the change and
      // then sleep through the notification.
      std::lock_guard lock(shared.start_mutex);
      shared.thread_ended = true;
    }
    shared.start_cv.notify_all();
  }
};

// The camera opened with the format the choice rule picks.
vx::Result<std::pair<std::unique_ptr<webcam::Camera>, webcam::CameraFormat>> open_camera(
    webcam::Backend& backend, std::uint32_t index) {
  auto camera = VX_TRY(backend.open(index));
  // Asked for before set_format, which looks the choice up in the modes this call stores.
  const auto offered = VX_TRY(camera->formats());
  const auto chosen = webcam::choose_format(offered);
  if (!chosen) return vx::fail("no format at the camera's highest frame rate can be converted");
  auto active = VX_TRY(camera->set_format(*chosen));
  return std::pair{std::move(camera), active};
}

void capture_thread(std::uint32_t index, std::shared_ptr<webcam::Backend> backend,
                    webcam::Timing timing, std::shared_ptr<Shared> shared) {
  // Declared first and therefore destroyed last, after the camera has been released. It refers to
  // the state that the shared parameter keeps alive.
  EndNotice notice{*shared};
  auto opened = open_camera(*backend, index);
  if (!opened) {
    shared->send_start(vx::fail("opening camera {}: {}", index, opened.error()));
    return;
  }
  auto& [camera, format] = *opened;
  if (auto started = camera->start_stream(); !started) {
    shared->send_start(vx::fail("starting camera: {}", started.error()));
    return;
  }
  shared->send_start({});
  const auto deliver = [&](std::span<const std::uint8_t> bytes) {
    // A frame that fails to convert is skipped, and the last good picture stays available.
    auto picture = webcam::convert_frame(format, bytes);
    if (!picture) {
      vx::log::debug(kLog, "skipping a camera frame: {}", picture.error());
      return;
    }
    auto next = std::make_shared<const vx_core::RgbaImage>(std::move(*picture));
    // Declared outside the locked block so that the replaced picture, if nobody else holds it, is
    // freed after the lock is released.
    std::shared_ptr<const vx_core::RgbaImage> old;
    {
      std::lock_guard lock(shared->latest_mutex);
      old = std::exchange(shared->latest, std::move(next));
    }
  };
  // The flag is looked at once per read, so halt may have to wait for a read or a retry pause to
  // finish.
  while (!shared->stop.load()) {
    auto read = camera->read_frame(timing.read_wait, deliver);
    if (!read) {
      vx::log::debug(kLog, "camera frame error: {}", read.error());
      // Without this pause a camera that fails at once each time would keep the loop spinning.
      std::this_thread::sleep_for(timing.retry);
    }
  }
  (void)camera->stop_stream();
}

}  // namespace

WebcamCapture::WebcamCapture(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

WebcamCapture::WebcamCapture(WebcamCapture&&) noexcept = default;

WebcamCapture& WebcamCapture::operator=(WebcamCapture&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined first, because assigning over a std::thread that is still
    // joinable terminates the program.
    halt();
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

WebcamCapture::~WebcamCapture() {
  halt();
}

// Does nothing on an object that has been moved from, since it has neither state nor a joinable
// thread. The flag has to be set before the join, or the thread would not leave its loop.
void WebcamCapture::halt() {
  if (shared_) shared_->stop.exchange(true);
  if (thread_.joinable()) thread_.join();
}

vx::Result<WebcamCapture> WebcamCapture::start(std::uint32_t camera) {
  return start(camera, webcam::v4l2_backend());
}

// Ends in one of three ways: a success message returns the running capture, an error message joins
// the thread and passes the error on, and no message within the wait leaves the thread to finish
// alone.
vx::Result<WebcamCapture> WebcamCapture::start(std::uint32_t camera,
                                               std::shared_ptr<webcam::Backend> backend,
                                               webcam::Timing timing) {
  auto shared = std::make_shared<Shared>();
  std::thread thread;
  try {
    // The lambda holds its own shared pointers to the state and the backend, so the thread can
    // outlive this call.
    thread = std::thread([camera, backend = std::move(backend), timing, shared] {
      pthread_setname_np(pthread_self(), "vx-webcam");
      vx::panic::prepare_thread();
      // An exception leaving a thread's function would terminate the program. By the time it is
      // caught here, EndNotice has already woken the starter.
      try {
        capture_thread(camera, backend, timing, shared);
      } catch (const std::exception& e) {
        vx::log::warn(kLog, "webcam thread failed: {}", e.what());
      }
    });
  } catch (const std::system_error& e) {
    return vx::fail(vx::Error(e.what()).add_context("spawning webcam thread"));
  }
  std::optional<vx::Status> message;
  {
    std::unique_lock lock(shared->start_mutex);
    // The condition is tested before the first sleep too, so a message sent before the wait began
    // is not missed.
    shared->start_cv.wait_for(lock, timing.start_wait,
                              [&] { return shared->start_message || shared->thread_ended; });
    message = shared->start_message;
  }
  if (message && *message) return WebcamCapture(std::move(shared), std::move(thread));
  if (message) {
    // The thread returns right after sending an error, so this join has little to wait for.
    thread.join();
    return std::unexpected(std::move(message->error()));
  }
  // The camera may still be blocked in opening, so joining could hang. With the flag set, a thread
  // that gets through later skips the frame loop and stops the stream.
  shared->stop.exchange(true);
  thread.detach();
  return vx::fail("camera did not start in time");
}

// Null until the first frame has been converted. The returned pointer keeps its picture alive
// after a newer one takes its place.
std::shared_ptr<const vx_core::RgbaImage> WebcamCapture::latest_frame() const {
  if (!shared_) return nullptr;
  std::lock_guard lock(shared_->latest_mutex);
  return shared_->latest;
}

}  // namespace vx_capture::video

namespace vx_capture::video::webcam {

vx::Result<vx_core::RgbaImage> take_picture(std::uint32_t camera) {
  return take_picture(camera, v4l2_backend());
}

vx::Result<vx_core::RgbaImage> take_picture(std::uint32_t camera, std::shared_ptr<Backend> backend,
                                            Timing timing) {
  // Checked first so that a missing camera gets its own message instead of an error about an
  // index.
  if (list_cameras(*backend).empty()) return vx::fail("no camera found");
  auto capture = VX_TRY(WebcamCapture::start(camera, std::move(backend), timing));
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  std::optional<Clock::time_point> t1;
  // Waits for a first picture, then lets frames go on arriving for the settle time. picture_wait
  // limits both together, so a late first picture gets less time to settle.
  while (Clock::now() - t0 < timing.picture_wait) {
    if (capture.latest_frame()) {
      if (!t1) t1 = Clock::now();
      if (Clock::now() - *t1 >= timing.settle) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // Fetched again to get the newest picture, not the first one seen.
  auto picture = capture.latest_frame();
  if (!picture) return vx::fail("the camera delivered no picture");
  // Returns a copy, as the shared picture is const. Leaving the function destroys the capture,
  // which stops and joins its thread.
  return *picture;
}

}  // namespace vx_capture::video::webcam
