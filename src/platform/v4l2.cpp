/*
 * Drives a V4L2 capture device through ioctls on one non-blocking descriptor. A Device is opened,
 * given a mode and then started, which maps the driver's buffers and queues them; each read then
 * polls, dequeues one buffer, lends its bytes to the caller and queues it again. The mode belongs
 * before the start, since drivers refuse a format change while buffers are allocated. Stopping,
 * destruction and move assignment share one path that ends the stream and unmaps the buffers.
 * Errors from the ioctls are passed around as errno values, with 0 for success.
 */
#include "platform/v4l2.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>

namespace vx_platform::v4l2 {

namespace {

// ioctl, repeated while a signal interrupts it. Returns 0 or the errno value.
int xioctl(int fd, unsigned long request, void* arg) {
  for (;;) {
    if (::ioctl(fd, request, arg) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

vx::Error ioctl_error(const char* what, int err) {
  return vx::Error(fmt::format("{}: {}", what, vx::errno_text(err)));
}

// The node's own capabilities: device_caps when the driver fills it, else those of the whole
// physical device.
std::uint32_t node_caps(const v4l2_capability& cap) {
  return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
}

// Streaming is required as well as capture because frames are taken only through mapped buffers; a
// node offering just read() does not qualify.
bool captures_video(const v4l2_capability& cap) {
  return (node_caps(cap) & V4L2_CAP_VIDEO_CAPTURE) != 0 &&
         (node_caps(cap) & V4L2_CAP_STREAMING) != 0;
}

std::string card_name(const v4l2_capability& cap) {
  // The field has a fixed size, so the length is bounded by it in case a name fills it without a
  // terminating zero.
  const auto* card = reinterpret_cast<const char*>(cap.card);
  return std::string(card, strnlen(card, sizeof(cap.card)));
}

// N of a "videoN" file name, if it is one.
std::optional<unsigned> video_number(const std::string& name) {
  constexpr std::string_view prefix = "video";
  // A bare "video" is turned away here, as there must be at least one character after the prefix.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  unsigned n = 0;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size();
  auto [end, ec] = std::from_chars(first, last, n);
  // The whole rest must be a number that fits: "video10" gives 10, while "video1a" stops early and
  // "video-1" does not parse as unsigned.
  if (ec != std::errc() || end != last) return std::nullopt;
  return n;
}

vx::UniqueFd open_node(const std::filesystem::path& path) {
  // O_NONBLOCK lets the dequeue in read answer EAGAIN instead of blocking. On failure errno is
  // left for the caller, and Device::open reports it.
  return vx::UniqueFd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
}

// The intervals of one size, or one unknown interval when the driver lists none.
std::vector<Interval> intervals(int fd, std::uint32_t fourcc, std::uint32_t w, std::uint32_t h) {
  std::vector<Interval> out;
  for (std::uint32_t i = 0;; ++i) {
    v4l2_frmivalenum iv{};
    iv.index = i;
    iv.pixel_format = fourcc;
    iv.width = w;
    iv.height = h;
    // Any error ends the list, be it the end of the enumeration or a driver without this ioctl.
    if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) != 0) break;
    if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      // Intervals are seconds per frame, so 1/30 stands for 30 frames a second.
      out.push_back({iv.discrete.numerator, iv.discrete.denominator});
    } else {
      // A range: its shortest interval is its highest rate.
      out.push_back({iv.stepwise.min.numerator, iv.stepwise.min.denominator});
      break;
    }
  }
  // The 0/0 placeholder keeps the size in the list of modes; set_mode recognises it and leaves the
  // rate alone.
  if (out.empty()) out.push_back({});
  return out;
}

}  // namespace

vx::Result<std::vector<DeviceInfo>> list_devices(const std::filesystem::path& dir) {
  std::vector<std::pair<unsigned, std::filesystem::path>> nodes;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<DeviceInfo>{};
    return vx::fail("reading {}: {}", dir.string(), ec.message());
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return vx::fail("reading {}: {}", dir.string(), ec.message());
    if (auto n = video_number(it->path().filename().string())) nodes.emplace_back(*n, it->path());
  }
  // Sorted by the number first, so video2 comes before video10, which sorting by path would
  // reverse.
  std::sort(nodes.begin(), nodes.end());
  std::vector<DeviceInfo> out;
  for (const auto& [n, path] : nodes) {
    vx::UniqueFd fd = open_node(path);
    // A node that is busy, forbidden or already gone must not hide the others, so it is passed
    // over without an error.
    if (!fd) continue;
    v4l2_capability cap{};
    if (xioctl(fd.get(), VIDIOC_QUERYCAP, &cap) != 0 || !captures_video(cap)) continue;
    out.push_back({path, card_name(cap)});
  }
  return out;
}

vx::Result<Device> Device::open(const std::filesystem::path& path) {
  vx::UniqueFd fd = open_node(path);
  if (!fd) return vx::fail("opening {}: {}", path.string(), vx::errno_text(errno));
  v4l2_capability cap{};
  if (int err = xioctl(fd.get(), VIDIOC_QUERYCAP, &cap)) {
    return vx::fail(ioctl_error("querying the device", err).add_context(path.string()));
  }
  if (!captures_video(cap)) return vx::fail("{} is not a video capture device", path.string());
  return Device(std::move(fd));
}

// The exchanges leave the source without mappings and not streaming, so its destructor does not
// unmap or stop what now belongs here.
Device::Device(Device&& other) noexcept
    : fd_(std::move(other.fd_)),
      buffers_(std::exchange(other.buffers_, {})),
      streaming_(std::exchange(other.streaming_, false)) {}

Device& Device::operator=(Device&& other) noexcept {
  if (this != &other) {
    (void)stop();
    // The old stream had to be stopped before this line: ending it and freeing its buffers both
    // need the old descriptor.
    fd_ = std::move(other.fd_);
    buffers_ = std::exchange(other.buffers_, {});
    streaming_ = std::exchange(other.streaming_, false);
  }
  return *this;
}

Device::~Device() {
  (void)stop();
}

vx::Result<std::vector<Mode>> Device::modes() const {
  const int fd = fd_.get();
  std::vector<Mode> out;
  for (std::uint32_t f = 0;; ++f) {
    v4l2_fmtdesc desc{};
    desc.index = f;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (int err = xioctl(fd, VIDIOC_ENUM_FMT, &desc)) {
      // EINVAL is how V4L2 marks an index past the last entry, so it ends the list normally; any
      // other error fails the call.
      if (err == EINVAL) break;
      return std::unexpected(ioctl_error("listing pixel formats", err));
    }
    for (std::uint32_t s = 0;; ++s) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = desc.pixelformat;
      // A format whose sizes cannot be enumerated contributes no modes, and the loop goes on with
      // the next format.
      if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      std::uint32_t w = 0, h = 0;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        w = size.discrete.width;
        h = size.discrete.height;
      } else {
        w = size.stepwise.max_width;
        h = size.stepwise.max_height;
      }
      for (Interval iv : intervals(fd, desc.pixelformat, w, h)) {
        out.push_back({desc.pixelformat, w, h, iv});
      }
      // A stepwise or continuous range is described by a single entry, so there is no further
      // index to ask for.
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
  }
  return out;
}

vx::Result<ActiveFormat> Device::set_mode(const Mode& mode) {
  const int fd = fd_.get();
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = mode.width;
  fmt.fmt.pix.height = mode.height;
  fmt.fmt.pix.pixelformat = mode.fourcc;
  fmt.fmt.pix.field = V4L2_FIELD_ANY;
  // The driver writes what it really chose back into fmt, which is why the result below is built
  // from fmt and not from mode. A request for 1000x700 may come back as 960x720.
  if (int err = xioctl(fd, VIDIOC_S_FMT, &fmt)) {
    return std::unexpected(ioctl_error("setting the format", err));
  }
  // A changed size is accepted and reported, but another pixel format would make the caller
  // misread the bytes.
  if (fmt.fmt.pix.pixelformat != mode.fourcc) {
    return vx::fail("the device does not take the pixel format it lists");
  }
  // Skips the 0/0 interval that stands for an unknown rate, and any other fraction with a zero in
  // it.
  if (mode.interval.numerator != 0 && mode.interval.denominator != 0) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = mode.interval.numerator;
    parm.parm.capture.timeperframe.denominator = mode.interval.denominator;
    (void)xioctl(fd, VIDIOC_S_PARM, &parm);
  }
  return ActiveFormat{fmt.fmt.pix.pixelformat, fmt.fmt.pix.width, fmt.fmt.pix.height,
                      fmt.fmt.pix.bytesperline};
}

vx::Status Device::start(std::uint32_t count) {
  // A second start is a no-op that keeps the present buffers, even if another count is asked for.
  if (streaming_) return {};
  const int fd = fd_.get();
  v4l2_requestbuffers req{};
  req.count = count;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (int err = xioctl(fd, VIDIOC_REQBUFS, &req)) {
    return std::unexpected(ioctl_error("requesting buffers", err));
  }
  // The driver may grant a different number than requested, so the loop below follows req.count,
  // not `count`.
  if (req.count == 0) return vx::fail("the device gave no buffers");
  for (std::uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (int err = xioctl(fd, VIDIOC_QUERYBUF, &buf)) {
      release_buffers();
      return std::unexpected(ioctl_error("querying a buffer", err));
    }
    void* data = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buf.m.offset);
    if (data == MAP_FAILED) {
      // Kept before release_buffers, whose system calls may overwrite errno.
      const int err = errno;
      release_buffers();
      return std::unexpected(ioctl_error("mapping a buffer", err));
    }
    // Stored before queueing, so that a failure there unmaps this buffer too. Pushing in index
    // order makes the position in buffers_ equal the driver's index, which read relies on.
    buffers_.push_back({data, buf.length});
    if (int err = xioctl(fd, VIDIOC_QBUF, &buf)) {
      release_buffers();
      return std::unexpected(ioctl_error("queueing a buffer", err));
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (int err = xioctl(fd, VIDIOC_STREAMON, &type)) {
    release_buffers();
    return std::unexpected(ioctl_error("starting the stream", err));
  }
  streaming_ = true;
  return {};
}

// The span passed to `use` is valid only during that call: the buffer goes back to the driver
// straight after and is then overwritten. Anything to be kept must be copied there.
vx::Result<bool> Device::read(std::chrono::milliseconds timeout,
                              const std::function<void(std::span<const std::uint8_t>)>& use) {
  if (!streaming_) return vx::fail("the device is not streaming");
  const int fd = fd_.get();
  pollfd p{fd, POLLIN, 0};
  // A negative timeout would make poll wait forever, so it becomes 0, and a longer one is cut to a
  // minute: 90000 ms waits 60000.
  const int ms = static_cast<int>(std::clamp<std::int64_t>(timeout.count(), 0, 60000));
  const int n = ::poll(&p, 1, ms);
  if (n < 0) {
    // A signal counts as nothing arrived, so a call can return false before the timeout is up.
    if (errno == EINTR) return false;
    return std::unexpected(ioctl_error("waiting for a frame", errno));
  }
  if (n == 0) return false;
  // An error flag together with POLLIN does not stop the read; the dequeue below then decides.
  if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) {
    return vx::fail("the device stopped answering");
  }
  v4l2_buffer buf{};
  buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buf.memory = V4L2_MEMORY_MMAP;
  if (int err = xioctl(fd, VIDIOC_DQBUF, &buf)) {
    // Poll reported a buffer but none could be taken; the caller can simply try again.
    if (err == EAGAIN) return false;
    return std::unexpected(ioctl_error("taking a frame", err));
  }
  bool delivered = false;
  if (buf.index < buffers_.size() && (buf.flags & V4L2_BUF_FLAG_ERROR) == 0) {
    const Mapping& m = buffers_[buf.index];
    // Limits the span to the mapping, whatever size the driver reports.
    const std::size_t used = std::min<std::size_t>(buf.bytesused, m.length);
    use(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(m.data), used));
    delivered = true;
  }
  // Broken buffers are queued again too; otherwise each would be lost to the driver until none was
  // left to fill.
  if (int err = xioctl(fd, VIDIOC_QBUF, &buf)) {
    return std::unexpected(ioctl_error("queueing a buffer", err));
  }
  return delivered;
}

vx::Status Device::stop() {
  if (!fd_) return {};
  vx::Status status;
  if (streaming_) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (int err = xioctl(fd_.get(), VIDIOC_STREAMOFF, &type)) {
      status = std::unexpected(ioctl_error("stopping the stream", err));
    }
    // Cleared even if STREAMOFF failed: the buffers are released regardless, and the first error
    // is still returned.
    streaming_ = false;
  }
  release_buffers();
  return status;
}

// The mappings go before the request for zero buffers, since a driver may refuse to free buffers
// that are still mapped. With nothing mapped no ioctl is sent, so stopping a device that never
// started leaves it alone.
void Device::release_buffers() {
  for (const Mapping& m : buffers_) ::munmap(m.data, m.length);
  if (!buffers_.empty()) {
    buffers_.clear();
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    (void)xioctl(fd_.get(), VIDIOC_REQBUFS, &req);
  }
}

}  // namespace vx_platform::v4l2
