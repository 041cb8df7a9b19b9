/*
 * Builds a video from still images in two steps. slides pads the images to one common size, and
 * video_from_images gives each slide the same duration, has them encoded to the output path, then
 * opens the written file to read back its size, length and first frame. Errors up to the encoding
 * are returned as text in the result.
 */
#include "app/workers/video_from_images.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "capture/video/edit.hpp"
#include "capture/video/reader.hpp"

namespace vantelorix::workers {

std::vector<vx_core::RgbaImage> slides(const std::vector<vx_core::RgbaImage>& images) {
  std::uint32_t width = 0, height = 0;
  for (const vx_core::RgbaImage& image : images) {
    width = std::max(width, image.width());
    height = std::max(height, image.height());
  }
  std::vector<vx_core::RgbaImage> out;
  out.reserve(images.size());
  for (const vx_core::RgbaImage& image : images) {
    vx_core::RgbaImage slide(width, height, vx_core::Rgba8{255, 255, 255, 255});
    // Neither subtraction can wrap, as width and height are the maxima over the same images. For
    // 100x40 and 61x80 the slides are 100x80, with the images at (0, 20) and (19, 0).
    vx_core::image::replace(slide, image, (width - image.width()) / 2,
                            (height - image.height()) / 2);
    out.push_back(std::move(slide));
  }
  return out;
}

worker_result::VideoFromImages video_from_images(const VideoFromImagesJob& job,
                                                 const std::filesystem::path& output) {
  worker_result::VideoFromImages result;
  const double seconds = job.seconds_per_image;
  // The dialog only offers positive, finite times; anything else would make a video of no
  // length or one that never ends.
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > 3600) {
    result.result = std::unexpected(std::string("the time per image is out of range"));
    return result;
  }
  // 2.0 seconds become 2,000,000,000 ns. The 3600 second limit keeps the product far inside 64
  // bits.
  const auto duration = std::chrono::nanoseconds(std::llround(seconds * 1e9));
  std::vector<std::pair<vx_core::RgbaImage, std::chrono::nanoseconds>> timed;
  for (vx_core::RgbaImage& slide : slides(job.images))
    timed.emplace_back(std::move(slide), duration);
  if (vx::Status written = vx_capture::video::edit::images_to_video(timed, job.fps, output);
      !written) {
    result.result = std::unexpected(written.error().display());
    return result;
  }
  // Set before the file is read back: once written, the video counts as a success, and a failed
  // open or decode only leaves the details below at their defaults.
  result.result = output;
  if (vx::Result<vx_capture::video::VideoReader> reader =
          vx_capture::video::VideoReader::open(output, 0)) {
    result.width = reader->width();
    result.height = reader->height();
    result.duration = static_cast<float>(std::chrono::duration<double>(reader->duration()).count());
    if (vx::Result<vx_core::RgbaImage> frame = reader->frame_at(0))
      result.frame = std::move(*frame);
  }
  return result;
}

}  // namespace vantelorix::workers
