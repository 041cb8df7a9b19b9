#pragma once
// Small recordings for the video view's tests, written by our own encoder: every frame
// different (a bright bar that walks across a background whose shade follows the frame), so
// no frame is dropped and each position shows its own picture.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "capture/video/edit.hpp"
#include "core/image.hpp"

namespace vx_test {

inline vx_core::RgbaImage video_frame(std::uint32_t width, std::uint32_t height, int i) {
  const auto shade = static_cast<std::uint8_t>((i * 7) % 200 + 20);
  vx_core::RgbaImage image(width, height, {shade, static_cast<std::uint8_t>(255 - shade), 90, 255});
  const std::uint32_t bar = std::max<std::uint32_t>(width / 8, 2);
  const std::uint32_t x0 = (static_cast<std::uint32_t>(i) * 3) % (width - bar);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = x0; x < x0 + bar; ++x) image.set_pixel(x, y, {250, 250, 250, 255});
  return image;
}

// `count` frames at `fps` frames per second.
inline bool write_video(const std::filesystem::path& path, int count, std::uint32_t fps,
                        std::uint32_t width = 64, std::uint32_t height = 48) {
  std::vector<std::pair<vx_core::RgbaImage, std::chrono::nanoseconds>> images;
  const auto each = std::chrono::nanoseconds(1'000'000'000 / fps);
  for (int i = 0; i < count; ++i) images.emplace_back(video_frame(width, height, i), each);
  return vx_capture::video::edit::images_to_video(images, fps, path).has_value();
}

}  // namespace vx_test
