#pragma once
// A video made of still images: each image centred on a white slide of the largest width and
// the largest height among them, shown for the same time, encoded as MP4.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/workers/result.hpp"
#include "core/image.hpp"

namespace vantelorix::workers {

struct VideoFromImagesJob {
  std::vector<vx_core::RgbaImage> images;
  float seconds_per_image = 2.0f;  // positive and finite
  std::uint32_t fps = 30;
};

// The slides: every image on opaque white at ((W − w) / 2, (H − h) / 2), rounded down.
std::vector<vx_core::RgbaImage> slides(const std::vector<vx_core::RgbaImage>& images);

// Writes the video to `output` and gives its path or the error text, with what the library keeps
// of it.
worker_result::VideoFromImages video_from_images(const VideoFromImagesJob& job,
                                                 const std::filesystem::path& output);

}  // namespace vantelorix::workers
