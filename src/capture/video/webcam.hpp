#pragma once
// Webcam capture: the camera list, one camera running on a thread of its own that keeps the
// newest picture as an RGBA image, the format choice, the conversion of every accepted pixel
// format to RGBA, and the single photo. Cameras are reached through a small backend interface
// (V4L2 on a real machine, a scripted fake in tests).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "core/image.hpp"

namespace vx_capture::video::webcam {

// Pixel formats a camera may offer; `other` stands for any the conversion does not accept.
enum class PixelFormat : std::uint8_t { mjpeg, yuyv, nv12, rgb24, bgr24, other };

// A frame rate as the exact fraction `numerator` / `denominator` frames per second.
struct FrameRate {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 1;
};
// Compared as fractions, never rounded; a zero denominator counts as the lowest rate.
bool rate_below(FrameRate a, FrameRate b);
bool same_rate(FrameRate a, FrameRate b);

struct CameraFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  FrameRate rate;
  PixelFormat pixel_format = PixelFormat::other;
};

// The format a capture asks for: among the formats at the highest frame rate any format has,
// the accepted ones with the largest width, then the largest height; of formats equal in
// all three the last listed. None when no accepted format has that highest rate (there is no
// fall-back to a lower rate).
std::optional<CameraFormat> choose_format(std::span<const CameraFormat> offered);

// One frame of `format` to RGBA (alpha 255). Fails when the bytes do not make a picture of the
// format's size: MJPEG that does not decode or decodes to another size, YUYV whose byte count
// is not a multiple of 4, NV12 with an odd side or another byte count than
// width × height × 3 / 2, and any frame too short for width × height pixels. Trailing bytes of
// a packed format beyond the picture are ignored.
vx::Result<vx_core::RgbaImage> convert_frame(const CameraFormat& format,
                                             std::span<const std::uint8_t> bytes);

// One BT.601 limited-range pixel in the 8-bit integer form.
vx_core::Rgba8 yuv_to_rgba(std::uint8_t y, std::uint8_t u, std::uint8_t v);

// An opened camera.
class Camera {
 public:
  virtual ~Camera() = default;
  virtual vx::Result<std::vector<CameraFormat>> formats() = 0;
  // Sets the format; returns the one in force (the driver may adjust the size).
  virtual vx::Result<CameraFormat> set_format(const CameraFormat& format) = 0;
  virtual vx::Status start_stream() = 0;
  // Waits at most `timeout` for the next frame and hands its bytes to `use`, which must not
  // keep them. False when no frame arrived in time.
  virtual vx::Result<bool> read_frame(
      std::chrono::milliseconds timeout,
      const std::function<void(std::span<const std::uint8_t>)>& use) = 0;
  virtual vx::Status stop_stream() = 0;
};

// Where cameras come from. Both calls may come from any thread.
class Backend {
 public:
  virtual ~Backend() = default;
  // The readable names, in enumeration order; a name's position is its camera index.
  virtual vx::Result<std::vector<std::string>> list() = 0;
  virtual vx::Result<std::unique_ptr<Camera>> open(std::uint32_t index) = 0;
};

// The V4L2 capture nodes of `dir`.
std::shared_ptr<Backend> v4l2_backend(std::filesystem::path dir = "/dev");

// The waits of a capture; tests shorten them.
struct Timing {
  // How long a start waits for the camera's stream.
  std::chrono::milliseconds start_wait{10000};
  // How long one frame read waits before the thread looks at its stop flag again.
  std::chrono::milliseconds read_wait{200};
  // The pause after a failed frame read.
  std::chrono::milliseconds retry{30};
  // take_picture: the longest wait for a settled picture, and how long after the first one
  // the picture counts as settled (the camera's exposure has adjusted).
  std::chrono::milliseconds picture_wait{6000};
  std::chrono::milliseconds settle{700};
};

// The camera names of the system's backend; a failed listing is logged and gives none.
std::vector<std::string> list_cameras();
std::vector<std::string> list_cameras(Backend& backend);

}  // namespace vx_capture::video::webcam

namespace vx_capture::video {

// A running camera. Dropping it stops the thread and waits for it, which takes at most one
// frame read wait.
class WebcamCapture {
 public:
  // Starts the thread "vx-webcam" on the camera and returns once its stream is open.
  static vx::Result<WebcamCapture> start(std::uint32_t camera);
  static vx::Result<WebcamCapture> start(std::uint32_t camera,
                                         std::shared_ptr<webcam::Backend> backend,
                                         webcam::Timing timing = {});

  WebcamCapture(WebcamCapture&&) noexcept;
  WebcamCapture& operator=(WebcamCapture&&) noexcept;
  WebcamCapture(const WebcamCapture&) = delete;
  WebcamCapture& operator=(const WebcamCapture&) = delete;
  ~WebcamCapture();

  // The newest picture, or null before the first one. The picture is never changed after it
  // is handed out (the thread swaps in a new one), so no copy is made for the reader.
  std::shared_ptr<const vx_core::RgbaImage> latest_frame() const;

  struct Shared;

 private:
  WebcamCapture(std::shared_ptr<Shared> shared, std::thread thread);
  void halt();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace vx_capture::video

namespace vx_capture::video::webcam {

// One picture from the camera: the newest one once the camera has delivered for
// `Timing::settle`, waiting at most `Timing::picture_wait`. Fails with "no camera found" when
// the list is empty, and with "the camera delivered no picture" when none came.
vx::Result<vx_core::RgbaImage> take_picture(std::uint32_t camera);
vx::Result<vx_core::RgbaImage> take_picture(std::uint32_t camera, std::shared_ptr<Backend> backend,
                                            Timing timing = {});

}  // namespace vx_capture::video::webcam
