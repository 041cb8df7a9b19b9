// The conversion of camera frames to RGBA, MJPEG decoding with it: a frame's bytes come from
// the device. Input: one byte of pixel format, width and height as 16-bit little-endian
// numbers, then the frame. Any bytes give a picture of exactly the format's size, fully
// opaque, or an error, never a fault.

#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/video/webcam.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vx_capture::video::webcam;
  if (size < 5) return 0;
  CameraFormat format;
  format.pixel_format = static_cast<PixelFormat>(data[0] % 6);
  // Camera sizes; 4096 a side keeps an input's pictures small enough to fuzz quickly.
  format.width = static_cast<std::uint32_t>(data[1] | data[2] << 8) % 4097;
  format.height = static_cast<std::uint32_t>(data[3] | data[4] << 8) % 4097;
  auto picture = convert_frame(format, std::span<const std::uint8_t>(data + 5, size - 5));
  if (!picture) return 0;
  if (picture->width() != format.width || picture->height() != format.height) __builtin_trap();
  const auto bytes = picture->bytes();
  if (bytes.size() != std::size_t{format.width} * format.height * 4) __builtin_trap();
  for (std::size_t i = 3; i < bytes.size(); i += 4) {
    if (bytes[i] != 255) __builtin_trap();
  }
  return 0;
}
