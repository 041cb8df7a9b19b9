/*
 * Fills a fixed row of thumbnails from a recording in the background. The worker thread reads and
 * shrinks one frame per slot, puts it in the shared state under the mutex and calls wake; take_new
 * then empties those entries into `slots` as textures. A slot whose frame fails stays without a
 * texture while the others go on.
 */
#include "app/video/filmstrip.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "capture/video/reader.hpp"

namespace vantelorix::video {

std::uint64_t filmstrip_index(int i, std::uint64_t frame_count) {
  const unsigned __int128 n = std::max<std::uint64_t>(frame_count, 1);
  // Takes the middle of each of 24 equal spans: with 480 frames slot 0 shows 10 and slot 23 shows
  // 470. 128 bits keep the product from overflowing.
  const unsigned __int128 index = (2 * static_cast<unsigned __int128>(i) + 1) * n / 48;
  return static_cast<std::uint64_t>(std::min<unsigned __int128>(index, n - 1));
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  // 1920 x 1080 gives 1920 * 72 / 1080 = 128; a height of 0 counts as 1.
  const std::uint64_t w =
      std::uint64_t{width} * kThumbnailHeight / std::max<std::uint32_t>(height, 1);
  return {static_cast<std::uint32_t>(std::clamp<std::uint64_t>(w, 1, 65535)), kThumbnailHeight};
}

void filmstrip_worker(std::stop_token stop, std::filesystem::path path, std::uint64_t frame_count,
                      std::shared_ptr<FilmstripState> state, std::function<void()> wake) {
  // The strip takes a few frames far apart: nothing is decoded ahead for it.
  vx::Result<vx_capture::video::VideoReader> reader = vx_capture::video::VideoReader::open(path, 0);
  if (!reader) return;
  for (int i = 0; i < kFilmstripSlots && !stop.stop_requested(); ++i) {
    vx::Result<vx_core::RgbaImage> frame = reader->frame_at(filmstrip_index(i, frame_count));
    if (!frame) continue;
    const auto [w, h] = thumbnail_size(frame->width(), frame->height());
    vx::Result<vx_core::RgbaImage> small = vx_core::image::thumbnail(*frame, w, h);
    if (!small) continue;
    {
      std::lock_guard lock(state->mutex);
      state->images[static_cast<std::size_t>(i)] = std::move(*small);
    }
    if (wake) wake();
  }
}

// The thread starts once state_ exists and, being the last member, is stopped and joined first.
Filmstrip::Filmstrip(std::filesystem::path path, std::uint64_t frame_count,
                     std::function<void()> wake, Upload upload)
    : upload_(std::move(upload)),
      state_(std::make_shared<FilmstripState>()),
      thread_(filmstrip_worker, std::move(path), frame_count, state_, std::move(wake)) {}

void Filmstrip::take_new() {
  std::lock_guard lock(state_->mutex);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::optional<vx_core::RgbaImage>& image = state_->images[i];
    if (!image) continue;
    if (std::unique_ptr<services::Texture> texture = upload_(*image)) {
      slots[i] = Slot{std::move(texture), image->width(), image->height()};
    }
    // Cleared even when the upload failed, so an image is tried once.
    image.reset();
  }
}

}  // namespace vantelorix::video
