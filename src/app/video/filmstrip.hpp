#pragma once
// The 24 thumbnails of a video tab's timeline: a thread of the tab's own decodes them in slot
// order into a shared, locked list, and the UI takes each finished image out and makes it a
// texture. The thread stops between thumbnails when the tab goes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "app/services.hpp"
#include "core/image.hpp"

namespace vantelorix::video {

inline constexpr int kFilmstripSlots = 24;
inline constexpr std::uint32_t kThumbnailHeight = 72;

// The position shown in slot `i` of a recording of `frame_count` frames: (2i + 1)·n / 48 in
// integers, n = max(frame_count, 1), never past the last frame.
std::uint64_t filmstrip_index(int i, std::uint64_t frame_count);
// The thumbnail size of a frame: 72 high, the width keeping the aspect (integer division).
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

struct FilmstripState {
  std::mutex mutex;
  std::array<std::optional<vx_core::RgbaImage>, kFilmstripSlots> images;
};

// The thread body: opens `path`, decodes each slot's frame, scales it down and stores it,
// calling `wake` after each. An open failure or a frame that cannot be decoded leaves the slots
// empty.
void filmstrip_worker(std::stop_token stop, std::filesystem::path path, std::uint64_t frame_count,
                      std::shared_ptr<FilmstripState> state, std::function<void()> wake);

class Filmstrip {
 public:
  using Upload = std::function<std::unique_ptr<services::Texture>(const vx_core::RgbaImage&)>;
  Filmstrip(std::filesystem::path path, std::uint64_t frame_count, std::function<void()> wake,
            Upload upload);
  Filmstrip(const Filmstrip&) = delete;
  Filmstrip& operator=(const Filmstrip&) = delete;

  // Turns the images finished since the last call into textures.
  void take_new();

  struct Slot {
    std::unique_ptr<services::Texture> texture;
    std::uint32_t width = 0, height = 0;
  };
  std::array<Slot, kFilmstripSlots> slots;

 private:
  Upload upload_;
  std::shared_ptr<FilmstripState> state_;
  std::jthread thread_;
};

}  // namespace vantelorix::video
