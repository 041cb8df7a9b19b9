#pragma once
// The text-recognition inference layer over OpenCV's DNN module and two ONNX models.
//
// Model contract:
// - Detection: input 1 × 3 × H × W float, RGB scaled to [0, 1]; output 1 × 1 × H × W, the
//   probability that a pixel belongs to a word. H and W are the declared input size. The
//   image is shrunk (never enlarged) to fit, keeping its aspect ratio, and padded with white
//   at the right and bottom. Pixels above 0.5 form the words: each outer contour becomes the
//   rectangle of least area around it, grown by a quarter of its height above and below, or
//   grown to the multiple of its height that the optional metadata key
//   "vantelorix.band_growth" gives (1 to 3). When the model's graph is fully convolutional
//   (onnx::image_reach), it runs only on a window around what differs from the canvas's
//   ground, which gives the same pixels as a run on the whole canvas.
// - Recognition: input 1 × 1 × crop_height × N float, the grey line crop g scaled to the crop
//   height (keeping its aspect ratio, padded with white to a multiple of the stride) and
//   normalised as (g / 255 − norm_mean) / norm_std; output 1 × C × 1 × N / stride, one score
//   per class and step, decoded by greedy CTC with class 0 the blank and class k the k-th
//   character of the alphabet. Metadata keys (in the ONNX metadata_props or the native
//   container): "vantelorix.alphabet" (UTF-8, at least every printable ASCII character, the
//   space included), "vantelorix.crop_height", "vantelorix.stride" (input columns per step),
//   "vantelorix.norm_mean", "vantelorix.norm_std". C must be the alphabet's length + 1.
// Line finding is plain geometry: word rectangles that overlap vertically by at least half
// the smaller height and lie close in a row form one line, left to right, never across a
// column gutter. Recognised characters are widened from their CTC steps to the ink of the
// glyphs at each word's ends and their faint antialiased edges, so that word boxes cover
// their words.
//
// A cv::dnn::Net is not thread-safe: every concurrent caller takes a pair of networks of its
// own from a pool, made from the model bytes kept here, one creation at a time. OpenCV raises
// cv::Exception on faults; callers run these operations under engine::guard_stage.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "base/error.hpp"
#include "ocr/convnet.hpp"
#include "ocr/engine.hpp"
#include "ocr/models.hpp"
#include "ocr/onnx.hpp"

namespace vx_ocr::inference {

// A grey (1 byte per pixel) or RGB (3 bytes) buffer with its size; borrows the bytes.
class ImageSource {
 public:
  // Fails unless the buffer holds exactly width × height × 1 or × 3 bytes, with both sides
  // at least 1 and within OpenCV's limits.
  static vx::Result<ImageSource> from_bytes(std::span<const std::uint8_t> bytes,
                                            std::uint32_t width, std::uint32_t height);
  const cv::Mat& mat() const { return mat_; }

 private:
  cv::Mat mat_;
};

// An image ready for detection and recognition; borrows the source's bytes.
struct PreparedInput {
  cv::Mat image;  // CV_8UC1 or CV_8UC3
};

// The scalar values of UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view text);

struct RecognitionSpec {
  std::u32string alphabet;
  int crop_height = 0;
  int stride = 0;
  float norm_mean = 0;
  float norm_std = 1;
};

// The recognition settings of the model's metadata, checked: all keys present, crop height
// and stride from 1 to 4096, a finite mean and a finite non-zero std, and an alphabet of
// distinct characters that holds every printable ASCII character.
vx::Result<RecognitionSpec> recognition_spec(const models::LoadedModel& model);

// One decoded character of greedy CTC: its class (1 or more) and the steps it spans.
struct CtcRun {
  int cls = 0;
  int first = 0, last = 0;
  friend bool operator==(const CtcRun&, const CtcRun&) = default;
};

// Greedy CTC over scores laid out class-major (classes × steps): the best class per step
// (the first of equal scores), repeats merged unless a blank (class 0) parts them, blanks
// dropped.
std::vector<CtcRun> ctc_greedy(std::span<const float> scores, int classes, int steps);

// What an RGB image holds besides its ground: `around` of the smallest rectangle holding every
// pixel that differs from `ground` (empty when there is none), the ground being white or the
// colour of one of the image's corners, whichever leaves the smallest `around` (white first,
// then the corners clockwise from the top left, on ties).
struct InkWindow {
  cv::Rect window;
  cv::Vec3b ground;
};
InkWindow ink_around(const cv::Mat& image, const std::function<cv::Rect(cv::Rect)>& around);

// The part of a detection canvas that a fully convolutional model with `reach` must run on
// (empty when the image part holds nothing but `ground`): its ink_around, grown by two reaches
// on the model's grid. `image` is the size of the image at the canvas's top left (at least
// 1 x 1), the rest being white.
InkWindow ink_window(const cv::Mat& canvas, cv::Size image, onnx::Reach reach);

using Line = std::vector<OrientedRect>;

// Whether the gap from x `left` to `right` in a row spanning `top` to `bottom` (text
// `height` high) is a column gutter: at least 0.9 heights of it stay clear of every box of the
// rows within 3 heights above and below, and those rows have text on both sides of the gap.
bool column_gutter(std::span<const Rect> boxes, float left, float right, float top, float bottom,
                   float height);

using LineChars = std::optional<std::vector<RecognizedChar>>;

// Fits the characters of one recognised line, read from the crop [x0, x1) × [y0, y1) of the
// grey or RGB `image`, to its ink: each word's outer edges move from where the CTC steps put
// them to the ink of its glyphs, up to half the crop's height beyond the crop at the line's
// ends and a quarter above and below, without taking a neighbouring word's glyphs, a panel's
// edge or another line. Ink is what differs from the crop's median grey by a third of the
// strongest difference there (at least 24). Last, each word's box takes up to two more columns
// (as the rims of its end characters) or rows beyond the ink it reaches that hold no ink but
// faint pixels (a sixth of that level, at least 8) touching it: an antialiased glyph fades out
// there.
void fit_to_ink(std::vector<RecognizedChar>& chars, const cv::Mat& image, int x0, int y0, int x1,
                int y1);
// Decides the full stops and commas, colons and semicolons of one recognised line of small
// text (a crop up to 16 rows high) from their ink, where it tells clearly: a comma's tail
// hangs below the baseline of the line's glyphs, a full stop's ink does not. Recognition
// confuses them there, and a comma read in an address hides it from Smart Redact.
void settle_marks(std::vector<RecognizedChar>& chars, const cv::Mat& image, int x0, int y0, int x1,
                  int y1);

class Engine {
 public:
  // Builds one pair of networks and checks the recognition output (classes = alphabet + 1).
  static vx::Result<std::unique_ptr<Engine>> create(const models::LoadedModel& detection,
                                                    const models::LoadedModel& recognition,
                                                    std::uint64_t input_height,
                                                    std::uint64_t input_width);

  static PreparedInput prepare(const ImageSource& source);
  // Where detection runs its network: on a window around the ink when the model allows it
  // (the same pixels either way), or always on the whole canvas.
  enum class Window { around_ink, whole_canvas };
  // Who evaluates a network: our own code (convnet::Net) where it follows the model's graph,
  // else OpenCV; `own` uses the fastest of our kernels this processor runs (AVX-512, else
  // AVX2); `own_avx2` uses the AVX2 kernel (the same values, for tests); `opencv` always OpenCV.
  enum class Evaluator { own, own_avx2, opencv };
  // Word rectangles in the prepared input's pixels. Our own evaluation runs in arenas of
  // `scratch`, or of its own for this call.
  vx::Result<std::vector<OrientedRect>> detect_words(const PreparedInput& input,
                                                     Window window = Window::around_ink,
                                                     Evaluator evaluator = Evaluator::own,
                                                     convnet::Scratch* scratch = nullptr) const;
  // The pixels above the text probability on the detection canvas (input height × width): the
  // input shrunk to fit at its top left, padded with white.
  vx::Result<cv::Mat> detection_mask(const PreparedInput& input, Window window = Window::around_ink,
                                     Evaluator evaluator = Evaluator::own,
                                     convnet::Scratch* scratch = nullptr) const;
  // Whether detection and recognition run on our own evaluation of their networks.
  bool own_detection() const { return own_detection_.has_value(); }
  bool own_recognition() const { return own_recognition_.has_value(); }
  // How far the detection model looks around a pixel; nothing unless it is fully convolutional.
  std::optional<onnx::Reach> reach() const { return reach_; }
  // Groups word rectangles into lines, each left to right: a rectangle beside a line (half
  // the smaller height shared) continues the nearest such line on its left across a gap of up
  // to 2.5 text heights, unless the gap is a column gutter (column_gutter).
  static std::vector<Line> find_lines(std::span<const OrientedRect> words);
  // Per line, in order: nothing when its crop is empty, else its characters with their
  // rectangles in the prepared input's pixels, fitted to the ink of `drawn`: the same image as
  // drawn (of the input's size), before any inversion of light lines or smoothing of grain,
  // so that the boxes hold the glyphs as a reader sees them. Without it, the input itself. Our
  // own evaluation runs in arenas of `scratch`, or of its own for this call.
  vx::Result<std::vector<LineChars>> recognize_lines(const PreparedInput& input,
                                                     std::span<const Line> lines,
                                                     const PreparedInput* drawn = nullptr,
                                                     Evaluator evaluator = Evaluator::own,
                                                     convnet::Scratch* scratch = nullptr) const;

  const RecognitionSpec& spec() const { return spec_; }
  ~Engine();

 private:
  struct Nets;
  class Lease;
  Engine(std::vector<std::uint8_t> detection, std::vector<std::uint8_t> recognition,
         RecognitionSpec spec, float band_growth, std::optional<onnx::Reach> reach,
         std::optional<convnet::Net> own_detection, std::optional<convnet::Net> own_recognition,
         int input_height, int input_width);
  vx::Result<std::unique_ptr<Nets>> make_nets() const;
  vx::Result<Lease> lease() const;
  // Whether detection finds no text on a canvas whose image part (of size `image`) is all
  // `ground`, as remembered, or found out when that is `worth_a_probe` (else false).
  vx::Result<bool> quiet_ground(Nets& nets, const convnet::Net* own, convnet::Kernel kernel,
                                convnet::Scratch& scratch, const cv::Vec3b& ground, cv::Size image,
                                bool worth_a_probe) const;
  // The pixels above the text probability on the detection canvas, whose image covers its
  // top left `image` pixels.
  vx::Result<cv::Mat> text_mask(Nets& nets, const cv::Mat& canvas, cv::Size image, Window choice,
                                Evaluator evaluator, convnet::Scratch& scratch) const;

  std::vector<std::uint8_t> detection_;
  std::vector<std::uint8_t> recognition_;
  RecognitionSpec spec_;
  float band_growth_;
  // How far the detection model looks around a pixel; nothing unless it is known to be
  // fully convolutional.
  std::optional<onnx::Reach> reach_;
  std::optional<convnet::Net> own_detection_;
  std::optional<convnet::Net> own_recognition_;
  // The detection input value of each byte, as OpenCV's blob of an image gives it.
  std::array<float, 256> blob_values_{};
  int input_height_;
  int input_width_;
  mutable std::mutex pool_mutex_;
  mutable std::vector<std::unique_ptr<Nets>> idle_;
  // A ground colour (RGB in the low three bytes) and image size of the detection canvas.
  struct Ground {
    std::uint32_t rgb;
    int width, height;
    auto operator<=>(const Ground&) const = default;
  };
  mutable std::map<Ground, bool> quiet_grounds_;
};

}  // namespace vx_ocr::inference
