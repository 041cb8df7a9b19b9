#pragma once
// Video capture devices through V4L2: listing the capture nodes, enumerating what a device
// offers, setting a format and streaming through memory-mapped buffers. The descriptor and the
// mappings are owned here; nobody else sees them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/fd.hpp"

namespace vx_platform::v4l2 {

// A capture node: its path and the card name the driver reports.
struct DeviceInfo {
  std::filesystem::path path;
  std::string name;
};

// Every "videoN" node in `dir` whose own capabilities include single-planar video capture,
// by ascending N. Metadata and output nodes of the same camera are left out, so they do not
// shift the positions of later cameras. A node that cannot be opened or queried is skipped.
// A missing folder gives an empty list.
vx::Result<std::vector<DeviceInfo>> list_devices(const std::filesystem::path& dir = "/dev");

// A frame interval as the driver gives it: `numerator` / `denominator` seconds.
struct Interval {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

// One combination a device offers: the pixel format's fourcc, a frame size and an interval.
// Step-wise and continuous ranges are given by their largest size and shortest interval.
struct Mode {
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Interval interval;
};

// The format in force after setting one: the driver may adjust the size, and rows may be padded.
struct ActiveFormat {
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytes_per_line = 0;
};

class Device {
 public:
  // Opens the node read-write and non-blocking and checks that it captures video.
  static vx::Result<Device> open(const std::filesystem::path& path);

  Device(Device&&) noexcept;
  Device& operator=(Device&&) noexcept;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  // Stops a running stream and unmaps its buffers.
  ~Device();

  // Every (format, size, interval) the device lists, in its order.
  vx::Result<std::vector<Mode>> modes() const;
  // Sets the pixel format and size, then asks for the interval (a driver that cannot set the
  // interval keeps its own, which is not an error).
  vx::Result<ActiveFormat> set_mode(const Mode& mode);

  // Requests `buffers` memory-mapped buffers, queues them all and starts streaming.
  vx::Status start(std::uint32_t buffers = 4);
  // Waits at most `timeout` for a filled buffer, hands its bytes to `use` and queues it again.
  // Returns false when nothing arrived in time. A buffer the driver flags as broken is queued
  // again without being handed out, and counts as nothing arrived.
  vx::Result<bool> read(std::chrono::milliseconds timeout,
                        const std::function<void(std::span<const std::uint8_t>)>& use);
  // Stops streaming and releases the buffers; a device that does not stream is left alone.
  vx::Status stop();

 private:
  struct Mapping {
    void* data = nullptr;
    std::size_t length = 0;
  };
  explicit Device(vx::UniqueFd fd) : fd_(std::move(fd)) {}
  void release_buffers();

  vx::UniqueFd fd_;
  std::vector<Mapping> buffers_;
  bool streaming_ = false;
};

}  // namespace vx_platform::v4l2
