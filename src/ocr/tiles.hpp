#pragma once
// Tiled word detection: an image much larger than the detection input is estimated for its
// text height (from the whole image or from the busiest probe tile), cut into overlapping
// tiles sized so that text reaches the model at a usable height, detected tile by tile on the
// shared pool, and the words found twice where tiles overlap are merged.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "ocr/engine.hpp"

namespace vx_ocr::engine {

struct TileRect {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const TileRect&, const TileRect&) = default;
};

// One word found in a tile: its bounding box, the tile's index in the tile list and its rect.
struct TileWord {
  Rect bbox;
  std::uint64_t tile = 0;
  OrientedRect rect;
};

struct TilePlan {
  std::vector<TileRect> tiles;
  float scale = 1.0f;         // the tile size as a multiple of the detection input
  std::uint32_t overlap = 0;  // neighbouring tiles overlap by at least this, in image pixels
};

// Holds OpenCV's own threads at one while our tiles run in parallel on the pool, so the
// machine is not oversubscribed. The setting is process-wide, so overlapping scopes (tiled
// detections of concurrent recognitions) share one hold: the first scope saves the setting and
// the last one to end restores it.
class OpenCvSerial {
 public:
  OpenCvSerial();
  ~OpenCvSerial();
  OpenCvSerial(const OpenCvSerial&) = delete;
  OpenCvSerial& operator=(const OpenCvSerial&) = delete;
};

// Start offsets of tiles of `tile` along `length`, first 0 and last length − tile, spread
// evenly so that neighbours overlap by at least `overlap`.
std::vector<std::uint32_t> tile_starts(std::uint32_t length, std::uint32_t tile,
                                       std::uint32_t overlap);

// The lower quartile of the rectangles' bounding-box heights; nothing for fewer than 3
// rectangles or a quartile of 0.
std::optional<float> text_height_estimate(std::span<const OrientedRect> rects);

// Among tiles of up to twice the detection input, the one with the most horizontal luma
// change (the later one on equal scores).
TileRect pick_probe_tile(RgbView rgb, std::uint64_t input_height, std::uint64_t input_width);

// The tiles for a text height estimate: the scale grows by 1.25 until at most `max_tiles`
// tiles cover the image or it passes 16.
TilePlan plan_tiles(std::uint32_t width, std::uint32_t height, std::uint64_t input_height,
                    std::uint64_t input_width, std::optional<float> estimate, float min_text_height,
                    std::uint64_t max_tiles);

// Which tiles of a plan need no pass of their own: those whose ink (what differs from their
// ground), grown by `margin` image pixels within the tile, lies in the inner parts of tiles
// before them that run and are not blank. A tile's inner part leaves out, along each edge inside
// the image, the band where its own cut changes what the model sees: `margin` wide, at most half
// the overlap, so that the inner parts of neighbours meet. The words of such a tile are those
// tiles' words, less the ones its own edges cut.
std::vector<bool> covered_tiles(RgbView rgb, const TilePlan& plan, std::uint32_t margin);

// One rectangle per word: words of different tiles that overlap enough are merged, a merge
// that grows the box giving the upright union box.
std::vector<OrientedRect> merge_tile_words(std::vector<TileWord> words);

// Word detection on the prepared whole image, under the "text detection" guard; our own
// evaluation runs in arenas of `scratch`, or of its own for this call (as below).
vx::Result<std::vector<OrientedRect>> detect_whole_image(const OcrEngine& engine,
                                                         const inference::PreparedInput& prepared,
                                                         convnet::Scratch* scratch = nullptr);

// The words of one tile in image pixels; a blank tile (luma range of 11 or less on a 2-pixel
// grid) gives none without running the model.
vx::Result<std::vector<OrientedRect>> detect_tile(const OcrEngine& engine, RgbView rgb,
                                                  TileRect tile,
                                                  convnet::Scratch* scratch = nullptr);

}  // namespace vx_ocr::engine
