#pragma once
// Monitors through XRandR and screen grabs through MIT-SHM, with XGetImage where shared memory
// cannot be used. Grabs come back as straight RGBA with alpha 255.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/x11/display.hpp"

struct _XImage;

namespace vx_platform::x11 {

// One monitor: its id (an output's XID, or the name atom of a monitor set up by hand), names and
// the area of the root window it shows.
struct Output {
  std::uint32_t id = 0;
  std::string device_name;               // the output's name ("HDMI-1")
  std::optional<std::string> edid_name;  // the monitor name of its EDID, if it has one
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool primary = false;
};

// The monitors of the root window, in the server's order: the RandR 1.5 monitors where the
// server has them (also those split out of one output or joined from several by hand), else
// the connected outputs that show part of the root window. Without XRandR, or when it reports
// nothing active, the whole root window is one output named "screen" whose id is the root
// window's.
vx::Result<std::vector<Output>> outputs(const Connection& c);

// The monitor name (descriptor 0xFC) of an EDID block, trimmed of its line feed and padding;
// none when the block is not an EDID or holds no name.
std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid);

// The Xft.dpi value of a resource-manager text ("Xft.dpi:\t144\n..."); none when missing or
// not a number.
std::optional<double> xft_dpi(std::string_view resources);
// The Xft.dpi resource of the server's RESOURCE_MANAGER property.
std::optional<double> xft_dpi(const Connection& c);

// Pixels of a grab as the server wrote them: rows of B,G,R,X bytes, `stride` bytes apart.
struct BgrxPixels {
  std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Refuses an empty rectangle, one larger than the protocol allows, and a position outside its
// 16-bit range.
vx::Result<void> check_grab_rectangle(std::int32_t x, std::int32_t y, std::uint32_t width,
                                      std::uint32_t height);

// Grabs rectangles of the root window of one connection, which must outlive it. It keeps one
// shared-memory image and reuses it while the size stays the same.
class Grabber {
 public:
  enum class Mode { automatic, shared_memory, get_image };
  explicit Grabber(const Connection& c, Mode mode = Mode::automatic);
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;
  ~Grabber();

  // The pixels of the root-window rectangle as RGBA rows, width × height × 4 bytes. In
  // automatic mode a refused shared-memory segment (a remote server) switches to XGetImage for
  // good; in shared_memory mode it is an error.
  vx::Result<std::vector<std::uint8_t>> grab(std::int32_t x, std::int32_t y, std::uint32_t width,
                                             std::uint32_t height);
  // The same into `out`, whose storage is reused when it already has the size: repeated grabs
  // of one size allocate and clear nothing.
  vx::Result<void> grab_into(std::vector<std::uint8_t>& out, std::int32_t x, std::int32_t y,
                             std::uint32_t width, std::uint32_t height);
  // The same into `out`, which must hold exactly width × height × 4 bytes.
  vx::Result<void> grab_into(std::span<std::uint8_t> out, std::int32_t x, std::int32_t y,
                             std::uint32_t width, std::uint32_t height);
  // The same from `drawable` (a window or a pixmap of the screen's depth) instead of the root.
  vx::Result<void> grab_drawable_into(std::span<std::uint8_t> out, std::uint32_t drawable,
                                      std::int32_t x, std::int32_t y, std::uint32_t width,
                                      std::uint32_t height);
  // The root-window rectangle in the shared-memory image itself, without converting it: valid
  // until the next grab. None where shared memory cannot be used or the screen's pixels are
  // not B,G,R,X bytes; the other grabs serve then.
  vx::Result<std::optional<BgrxPixels>> grab_bgrx(std::int32_t x, std::int32_t y,
                                                  std::uint32_t width, std::uint32_t height);
  // Whether the last grab went through shared memory.
  bool used_shared_memory() const { return last_shared_; }

 private:
  struct Shm;
  vx::Result<void> grab_shm(std::span<std::uint8_t> out, std::uint32_t drawable, std::int32_t x,
                            std::int32_t y, std::uint32_t width, std::uint32_t height);
  // The shared-memory grab into the segment, which then holds the pixels.
  vx::Result<void> grab_into_segment(std::uint32_t drawable, std::int32_t x, std::int32_t y,
                                     std::uint32_t width, std::uint32_t height);
  // Makes the segment image width × height, keeping the current one when it has that size.
  vx::Result<void> prepare_segment(std::uint32_t width, std::uint32_t height);
  // The rows [first, first + rows) of the rectangle at (x, y) into the same rows of the image.
  vx::Result<void> segment_rows(std::uint32_t drawable, std::int32_t x, std::int32_t y,
                                std::uint32_t first, std::uint32_t rows);
  vx::Result<void> grab_get_image(std::span<std::uint8_t> out, std::uint32_t drawable,
                                  std::int32_t x, std::int32_t y, std::uint32_t width,
                                  std::uint32_t height);

  const Connection& connection_;
  Mode mode_;
  bool shm_refused_ = false;
  bool last_shared_ = false;
  std::unique_ptr<Shm> shm_;
};

// Converts an X image of TrueColor pixels to RGBA rows with alpha 255.
vx::Result<std::vector<std::uint8_t>> image_to_rgba(const _XImage& image);
// The same into `out`, resized only when its size differs.
vx::Result<void> image_to_rgba_into(const _XImage& image, std::vector<std::uint8_t>& out);
// The same into `out`, which must hold exactly the image's width × height × 4 bytes.
vx::Result<void> image_to_rgba_into(const _XImage& image, std::span<std::uint8_t> out);

}  // namespace vx_platform::x11
