#pragma once
// Animated GIF files from a sequence of RGBA frames: each frame stores only the rectangle that
// changed visibly since the picture shown so far, with its own colour table (exact up to 255
// colours, NeuQuant beyond, optionally with Floyd–Steinberg error diffusion); frames that
// change nothing lengthen the display time of the one before.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/error.hpp"
#include "core/gif.hpp"
#include "core/image.hpp"

namespace vx_capture::gif {

class GifWriter {
 public:
  // Starts the file (written beside `output` and renamed over it by finish) with the header
  // and, with `loop`, the endless-loop extension. Each side must be 1 ... 65535.
  static vx::Result<GifWriter> create(const std::filesystem::path& output, std::uint32_t width,
                                      std::uint32_t height, bool loop, bool dither);
  GifWriter(GifWriter&&) noexcept;
  GifWriter& operator=(GifWriter&&) noexcept;
  // An unfinished writer removes its partial file.
  ~GifWriter();

  // Adds a frame shown for `delay` hundredths of a second (at least 2); an image of another
  // size is resized to the writer's first (triangle filter).
  vx::Status add_frame(const vx_core::RgbaImage& image, std::uint16_t delay);
  // Writes the last frame and the trailer and puts the file in place.
  vx::Status finish() &&;

  struct State;

 private:
  explicit GifWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vx_capture::gif
