#pragma once
// GIF files through giflib: a small streaming frame encoder (GIF89a, local colour tables, the
// endless-loop extension), the single-frame still export, and reading the first frame of a file.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "core/image.hpp"

namespace vx_core::gif {

// Receives the encoded bytes in order; a failure stops the encoder with that error.
using Sink = std::function<vx::Status(std::span<const std::uint8_t>)>;

// One image of the stream, drawn at (left, top) of the logical screen.
struct Frame {
  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  // The local colour table as RGB bytes; its entry count is a power of two from 2 to 256.
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> indices;  // width × height, row-major
  // The graphic control extension: written when `control` is set.
  bool control = true;
  std::uint16_t delay = 0;  // hundredths of a second
  std::optional<std::uint8_t> transparent;
  std::uint8_t disposal = 0;  // GIF disposal method (1: do not dispose)
};

class Encoder {
 public:
  // Starts a GIF89a stream: header and logical screen descriptor, then the global colour table
  // when `global_palette` (RGB bytes, a power of two from 2 to 256 entries) is not empty.
  static vx::Result<Encoder> create(Sink sink, std::uint16_t width, std::uint16_t height,
                                    std::span<const std::uint8_t> global_palette);
  Encoder(Encoder&&) noexcept;
  Encoder& operator=(Encoder&&) noexcept;
  ~Encoder();

  // The "NETSCAPE2.0" application extension with a loop count of 0 (endless).
  vx::Status write_loop_forever();
  vx::Status write_frame(const Frame& frame);
  // Writes the trailer; the encoder is spent afterwards.
  vx::Status finish();

  struct State;

 private:
  explicit Encoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// One opaque-or-transparent frame of `image`: its own colour table of at most 256 entries (the
// exact colours when they fit, else NeuQuant at sampling 10), pixels of alpha 0 transparent and
// every other pixel opaque; no global colour table and no loop extension. A side of 65536 or
// more is limited to 65535 on its own and the image resampled with the triangle filter.
vx::Result<std::vector<std::uint8_t>> encode_still(const RgbaImage& image);

// The first image of a GIF file composed onto its logical screen (pixels it does not cover are
// transparent), with its transparent colour. Sizes beyond kMaxImagePixels are refused, and so
// is every malformed file, with an error.
vx::Result<RgbaImage> decode_first_frame(std::span<const std::uint8_t> bytes);

}  // namespace vx_core::gif
