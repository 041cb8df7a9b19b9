#pragma once
// The records of recognised text (words and lines with their boxes in pixels of the image
// that was recognised) and the text recognition engine: downscaling, flattening over white,
// word detection (tiled for large images, see tiles.hpp), line finding, inversion of light
// text, recognition, word and line assembly, the noise-line filter and reading order.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/document/values.hpp"
#include "core/image.hpp"

namespace vx_ocr {

using Rect = vx_core::Rect;

// One recognised word; `text` is never empty and the box has w > 0 and h > 0.
struct OcrWord {
  std::string text;
  Rect box;
  friend bool operator==(const OcrWord&, const OcrWord&) = default;
};

// One recognised line: the word texts joined with one space, the words left to right, and the
// union of the word boxes.
struct OcrLine {
  std::string text;
  std::vector<OcrWord> words;
  Rect box;
  friend bool operator==(const OcrLine&, const OcrLine&) = default;
};

struct OcrEngineConfig {
  std::uint64_t max_pixels = 25'000'000;
  std::uint64_t max_tiles = 64;
  float min_text_height = 15.0f;
  bool tiled_detection = true;
  bool invert_light_text = true;
  bool drop_noise_lines = true;
};

// A word rectangle as detection reports it: centre, unit up axis, width across the up axis
// and height along it.
struct OrientedRect {
  float cx = 0, cy = 0;
  float up_x = 0, up_y = -1;
  float width = 0, height = 0;
  // The axis-aligned box of the four corners.
  Rect bounding_box() const;
  friend bool operator==(const OrientedRect&, const OrientedRect&) = default;
};

// The union of the rectangles' bounding boxes as edges (infinities when there are none).
struct Edges {
  float left, top, right, bottom;
};
Edges bounding_edges(std::span<const OrientedRect> rects);

// One recognised character (a space between words is one too) and its rectangle in pixels of
// the recognition input.
struct RecognizedChar {
  char32_t ch = 0;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  // Columns beyond `left` and `right` that hold the faint edge of an antialiased glyph: the
  // word's box covers them, but they play no part in how far apart the words stand.
  std::int32_t rim_left = 0, rim_right = 0;
};

namespace inference {
class Engine;
struct PreparedInput;
}  // namespace inference
namespace convnet {
class Scratch;
}  // namespace convnet

// The RGB image (3 bytes per pixel, rows packed) that detection and line analysis read.
struct RgbView {
  std::span<const std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class OcrEngine {
 public:
  // Both models from the folder (either form), with the fixed configuration.
  static vx::Result<OcrEngine> from_models_dir(const std::filesystem::path& dir);
  static vx::Result<OcrEngine> make(const std::filesystem::path& detection,
                                    const std::filesystem::path& recognition,
                                    OcrEngineConfig config);

  // The lines of a straight RGBA image, in reading order. Safe to call from several threads.
  vx::Result<std::vector<OcrLine>> recognize(const vx_core::RgbaImage& image) const;

  // Word rectangles of the RGB image in its pixels, tiled when the image is much larger than
  // the detection input (tiles.cpp); our own evaluation runs in arenas of `scratch`, or of its
  // own for this call.
  vx::Result<std::vector<OrientedRect>> detect_words(const inference::PreparedInput& prepared,
                                                     RgbView rgb,
                                                     convnet::Scratch* scratch = nullptr) const;

  const OcrEngineConfig& config() const { return config_; }
  std::uint64_t detection_input_height() const { return detection_input_height_; }
  std::uint64_t detection_input_width() const { return detection_input_width_; }
  const inference::Engine& inference() const { return *inference_; }

 private:
  OcrEngine(std::shared_ptr<const inference::Engine> inference, OcrEngineConfig config,
            std::uint64_t input_height, std::uint64_t input_width);

  std::shared_ptr<const inference::Engine> inference_;
  OcrEngineConfig config_;
  std::uint64_t detection_input_height_ = 800;
  std::uint64_t detection_input_width_ = 600;
};

// The process-wide engine, built from models::models_dir on first demand. Callers that come
// during a build wait for it; a failed build leaves the cell empty for the next demand.
vx::Result<std::shared_ptr<const OcrEngine>> shared_ocr_engine();

namespace engine {

// Runs `body` (one call into the inference library); a fault it raises (cv::Exception or
// another exception) becomes "OCR <stage> failed: <message>", "unknown panic" when the fault
// has no text.
vx::Status guard_call(std::string_view stage, const std::function<void()>& body);

// guard_call for an operation that gives a vx::Result: its own errors pass through unchanged.
template <typename T, typename F>
vx::Result<T> guard_stage(std::string_view stage, F&& op) {
  vx::Result<T> out = vx::fail("OCR {} failed: unknown panic", stage);
  VX_TRY_VOID(guard_call(stage, [&] { out = op(); }));
  return out;
}

// Resamples RGBA to new_w × new_h with the triangle filter, rows first, in float.
std::vector<std::uint8_t> downscale_rgba(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                         std::uint32_t h, std::uint32_t new_w, std::uint32_t new_h);

// RGBA flattened over white to RGB.
std::vector<std::uint8_t> flatten_over_white(std::span<const std::uint8_t> rgba);

// The standard deviation of pixel noise in the grey of the image, in grey levels: the median
// magnitude of a second-difference filter that flat ground and straight edges leave at zero,
// over the pixels where it is not zero on every side. Drawn screens read 0, photographed or
// noisy ones more.
float noise_level(RgbView rgb);

// The image smoothed in place with a Gaussian of `sigma` pixels (reflecting at the edges).
void smooth(std::span<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height, double sigma);

// Rectangles (x0, y0, x1, y1) of lines that are light text on a dark ground.
struct PixelBox {
  std::uint32_t x0, y0, x1, y1;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};
std::vector<PixelBox> find_light_text_lines(RgbView rgb,
                                            std::span<const std::vector<OrientedRect>> lines);

// Grey of the RGB image, inverted where the mask is 1.
std::vector<std::uint8_t> grey_with_inversion(RgbView rgb, std::span<const std::uint8_t> mask);

// The words of one recognised line (split at spaces), boxes (over the characters' rims when
// `rims`) scaled by `back` and clamped to the input image of width × height.
std::vector<OcrWord> line_words(std::span<const RecognizedChar> chars, float back,
                                std::uint32_t width, std::uint32_t height, bool rims = true);

// The words of one recognised line, cut into runs where the gap between neighbours is wider
// than twice the line's mean character width (its word widths over their characters): wider
// than any word space, so a label and the field beside it or two panels side by side become
// lines of their own.
std::vector<std::vector<OcrWord>> split_at_wide_gaps(std::vector<OcrWord> words);

// The words of one recognised line (line_words, boxes over the rims), cut into runs where
// their ink leaves wide gaps (split_at_wide_gaps of the boxes without the rims): a faint rim
// neither joins nor parts runs.
std::vector<std::vector<OcrWord>> line_runs(std::span<const RecognizedChar> chars, float back,
                                            std::uint32_t width, std::uint32_t height);

// Whether a line text is noise: empty after trimming, or at most 2 characters none of which
// is alphanumeric.
bool is_noise_line(std::string_view text);

}  // namespace engine

}  // namespace vx_ocr
