/*
 * Turns an RGBA picture into text lines whose boxes are in the picture's own pixels. A picture
 * over the pixel budget is shrunk, laid over white and cleared of grain; word detection, line
 * finding and recognition then run on that working copy. Dark grounds with light text are inverted
 * before recognition, while word boxes are fitted to the picture as drawn. Recognised characters
 * become words, words are split into runs at wide gaps, and the runs are sorted into reading
 * order. Positions stay in working pixels until the words are built, where one factor scales them
 * back. The pipeline steps report failure as a result, and exceptions in the guarded stages are
 * turned into such failures.
 */
#include "ocr/engine.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include <unicode/uchar.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "base/log.hpp"
#include "base/num.hpp"
#include "base/pool.hpp"
#include "base/utf8.hpp"
#include "ocr/convnet.hpp"
#include "ocr/inference.hpp"
#include "ocr/layout.hpp"
#include "ocr/models.hpp"
#include "ocr/ringing.hpp"

namespace vx_ocr {
namespace {

constexpr std::string_view kLogTarget = "vx_ocr::engine";
// Detection input size used when the model file does not give a fixed positive height and width.
constexpr std::uint64_t kFallbackInputHeight = 800;
constexpr std::uint64_t kFallbackInputWidth = 600;
// A noise level (noise_level) of this or more is smoothed away before detection, with a
// Gaussian of kNoiseBlur pixels: enough to join specks, too little to merge glyphs. Drawn
// screens, JPEG copies of them included, read 0; grain that white ground clips reads far below
// its deviation, so any grain at all counts.
constexpr float kNoisyLevel = 0.2f;
constexpr double kNoiseBlur = 0.8;

using Clock = std::chrono::steady_clock;

// A duration as "812.5ms": the largest unit below it, with the digits it needs.
std::string duration_text(Clock::duration d) {
  // An unsigned count, so the duration must not be negative; here both ends come from a steady
  // clock, which does not run backwards.
  const auto ns = static_cast<std::uint64_t>(std::chrono::nanoseconds(d).count());
  struct Unit {
    std::uint64_t ns;
    const char* name;
    int digits;
  };
  static constexpr Unit kUnits[] = {
      {1'000'000'000, "s", 9}, {1'000'000, "ms", 6}, {1'000, "µs", 3}};
  // Units run from large to small, so the first that fits is the largest. Below 1000 ns none fits
  // and the plain count is printed after the loop.
  for (const Unit& u : kUnits) {
    if (ns < u.ns) continue;
    // The remainder is padded to the unit's full digits before trailing zeros go: 2,050,000,000 ns
    // leaves 050000000, which becomes "05" and so "2.05s". Without the padding it would read
    // "2.5s".
    std::string frac = fmt::format("{:0{}}", ns % u.ns, u.digits);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return fmt::format("{}{}{}{}", ns / u.ns, frac.empty() ? "" : ".", frac, u.name);
  }
  return fmt::format("{}ns", ns);
}

// Reads three bytes as R, G, B. The weights add up to 1, so the result stays within 0 to 255,
// apart from float rounding.
float luma(const std::uint8_t* p) {
  return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

// The code point's range picks one to four bytes; each byte after the first carries six bits under
// the mark 0x80. U+20AC takes the three-byte branch and gives e2 82 ac. Values are not checked, so
// the caller must pass real code points.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// Joins the characters of one word and unites their boxes. The run must not be empty, as its first
// character seeds top and bottom. With rims set, the box also takes in each character's left and
// right rim; top and bottom have none. Returns nothing when no area is left inside the image.
std::optional<OcrWord> word_from_chars(std::span<const RecognizedChar> run, float back,
                                       std::uint32_t width, std::uint32_t height, bool rims) {
  OcrWord word;
  std::int32_t left = std::numeric_limits<std::int32_t>::max(), top = run.front().top;
  std::int32_t right = std::numeric_limits<std::int32_t>::min(), bottom = run.front().bottom;
  for (const auto& c : run) {
    append_utf8(word.text, c.ch);
    left = std::min(left, c.left - (rims ? c.rim_left : 0));
    top = std::min(top, c.top);
    right = std::max(right, c.right + (rims ? c.rim_right : 0));
    bottom = std::max(bottom, c.bottom);
  }
  // Scales one axis to the original picture and clips it to the image. With back 2 and limit 50,
  // edges 10 and 30 become 20 and 60, then 20 and 50. Swapped edges come out in order.
  auto edges = [back](float a, float b, float limit) {
    const float lo = std::min(a, b);
    const float size = std::abs(b - a);
    const float e0 = std::clamp(lo * back, 0.0f, limit);
    const float e1 = std::clamp(lo * back + size * back, 0.0f, limit);
    return std::pair{std::min(e0, e1), std::max(e0, e1)};
  };
  const auto [x0, x1] =
      edges(static_cast<float>(left), static_cast<float>(right), static_cast<float>(width));
  const auto [y0, y1] =
      edges(static_cast<float>(top), static_cast<float>(bottom), static_cast<float>(height));
  word.box = {x0, y0, x1 - x0, y1 - y0};
  // A word wholly outside the image has both edges clipped to the same limit and so has no size.
  // Written as a negated test so that a NaN size is refused as well.
  if (!(word.box.w > 0) || !(word.box.h > 0)) return std::nullopt;
  return word;
}

// Filter weights for one axis, stored flat: output j reads the samples from first[j] on, weighted
// by weights[offset[j]] up to, but not including, weights[offset[j + 1]].
struct AxisTaps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> offset;  // into weights, one more than outputs
  std::vector<float> weights;
};

// The triangle filter's taps from `in` samples to `out` samples.
AxisTaps triangle_taps(std::uint32_t in, std::uint32_t out) {
  AxisTaps taps;
  const float r = static_cast<float>(in) / static_cast<float>(out);
  // The filter reaches r samples to each side when shrinking, so that source samples are not
  // skipped, and at least one sample otherwise.
  const float t = std::max(r, 1.0f);
  taps.offset.push_back(0);
  for (std::uint32_t j = 0; j < out; ++j) {
    // Centre of output j on the input axis. From 4 samples to 2, r and t are 2 and output 0 has
    // its centre at 1: samples 0 to 2 weigh 0.75, 0.75 and 0.25, divided by their sum 1.75.
    const float c = (static_cast<float>(j) + 0.5f) * r;
    const auto lo = std::min<std::int64_t>(
        std::max<std::int64_t>(0, vx::sat_floor<std::int64_t>(c - t)), in - 1);
    // At least one tap for each output, even where rounding would leave the range empty.
    const auto hi = std::max<std::int64_t>(
        lo + 1, std::min<std::int64_t>(vx::sat_ceil<std::int64_t>(c + t), in));
    const std::size_t start = taps.weights.size();
    float sum = 0;
    for (std::int64_t i = lo; i < hi; ++i) {
      const float wgt = std::max(0.0f, 1.0f - std::abs((static_cast<float>(i) - (c - 0.5f)) / t));
      taps.weights.push_back(wgt);
      sum += wgt;
    }
    // At the borders part of the triangle is cut off; dividing by the sum brings the weights back
    // to 1, or the edges of the image would come out darker.
    if (sum > 0)
      for (std::size_t k = start; k < taps.weights.size(); ++k) taps.weights[k] /= sum;
    taps.first.push_back(static_cast<std::uint32_t>(lo));
    taps.offset.push_back(static_cast<std::uint32_t>(taps.weights.size()));
  }
  return taps;
}

}  // namespace

// The up vector carries half the height, and the same vector turned by 90 degrees half the width;
// the four corners are the centre plus or minus both. Up (0, 1), centre (100, 50), width 40 and
// height 10 give a box at (80, 45) of 40 by 10. Up must have length 1, or the box is scaled with
// it.
Rect OrientedRect::bounding_box() const {
  const float hx = up_x * height * 0.5f, hy = up_y * height * 0.5f;
  const float wx = -up_y * width * 0.5f, wy = up_x * width * 0.5f;
  const float xs[4] = {cx + hx + wx, cx + hx - wx, cx - hx + wx, cx - hx - wx};
  const float ys[4] = {cy + hy + wy, cy + hy - wy, cy - hy + wy, cy - hy - wy};
  const auto [x0, x1] = std::minmax_element(std::begin(xs), std::end(xs));
  const auto [y0, y1] = std::minmax_element(std::begin(ys), std::end(ys));
  return {*x0, *y0, *x1 - *x0, *y1 - *y0};
}

// An empty span gives the infinite starting edges, with left greater than right, so callers must
// rule it out first, as find_light_text_lines does.
Edges bounding_edges(std::span<const OrientedRect> rects) {
  Edges e{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (const auto& r : rects) {
    const Rect b = r.bounding_box();
    e.left = std::min(e.left, b.x);
    e.top = std::min(e.top, b.y);
    e.right = std::max(e.right, b.x + b.w);
    e.bottom = std::max(e.bottom, b.y + b.h);
  }
  return e;
}

OcrEngine::OcrEngine(std::shared_ptr<const inference::Engine> inference, OcrEngineConfig config,
                     std::uint64_t input_height, std::uint64_t input_width)
    : inference_(std::move(inference)),
      config_(config),
      detection_input_height_(input_height),
      detection_input_width_(input_width) {}

// Needs both models on disk; if either is missing it fails with a hint and loads nothing.
vx::Result<OcrEngine> OcrEngine::from_models_dir(const std::filesystem::path& dir) {
  const auto detection = models::find_model(dir, models::kDetectionModel);
  const auto recognition = models::find_model(dir, models::kRecognitionModel);
  if (!detection || !recognition)
    return vx::fail(
        "OCR models not found in {}. Download them first with "
        "vx_ocr::models::download_models() (about 12 MB, one-time).",
        dir.string());
  return make(*detection, *recognition, OcrEngineConfig{});
}

vx::Result<OcrEngine> OcrEngine::make(const std::filesystem::path& detection_path,
                                      const std::filesystem::path& recognition_path,
                                      OcrEngineConfig config) {
  const auto start = Clock::now();
  auto detection = VX_TRY(models::load_model(detection_path));
  auto recognition = VX_TRY(models::load_model(recognition_path));
  std::uint64_t height = kFallbackInputHeight, width = kFallbackInputWidth;
  // A fixed size of 0 or below is as unusable as a symbolic one.
  if (const auto& shape = detection.first_input_shape;
      shape && shape->size() == 4 && (*shape)[2] > 0 && (*shape)[3] > 0) {
    // Dimensions 2 and 3 are taken as height and width. A dimension without a value does not
    // compare as greater than 0, so both hold a value when they are read here.
    height = static_cast<std::uint64_t>(*(*shape)[2]);
    width = static_cast<std::uint64_t>(*(*shape)[3]);
  }
  auto engine = inference::Engine::create(detection, recognition, height, width);
  if (!engine)
    return vx::fail(std::move(engine.error()).add_context("failed to initialise OCR engine"));
  vx::log::debug(kLogTarget, "OCR models loaded in {} (detection input ({}, {}))",
                 duration_text(Clock::now() - start), height, width);
  return OcrEngine(std::shared_ptr<const inference::Engine>(std::move(*engine)), config, height,
                   width);
}

// W and H are the picture's size, w and h that of the working copy. All stages work in w and h;
// only the word boxes go back to W and H. A picture without area, or one without words, gives an
// empty list and not an error.
vx::Result<std::vector<OcrLine>> OcrEngine::recognize(const vx_core::RgbaImage& image) const {
  const std::uint32_t W = image.width(), H = image.height();
  if (W == 0 || H == 0) return std::vector<OcrLine>{};

  std::span<const std::uint8_t> rgba = image.bytes();
  std::vector<std::uint8_t> resampled;
  std::uint32_t w = W, h = H;
  float back = 1.0f;
  const std::uint64_t pixels = std::uint64_t{W} * H;
  // At least 1, so that a configured limit of 0 cannot bring the scale down to 0.
  const std::uint64_t limit = std::max<std::uint64_t>(config_.max_pixels, 1);
  if (pixels > limit) {
    // The square root spreads the reduction over both sides: 4000 by 3000 with a limit of
    // 3,000,000 gives 0.5, so 2000 by 1500.
    const auto s =
        static_cast<float>(std::sqrt(static_cast<double>(limit) / static_cast<double>(pixels)));
    // Just over the limit the scale can round to 1 as a float, or both sides can round to their
    // old size; the picture is then used as it is.
    if (s < 1.0f) {
      const auto nw =
          std::max<std::uint32_t>(1, vx::sat_round<std::uint32_t>(static_cast<float>(W) * s));
      const auto nh =
          std::max<std::uint32_t>(1, vx::sat_round<std::uint32_t>(static_cast<float>(H) * s));
      if (nw != W || nh != H) {
        resampled = engine::downscale_rgba(rgba, W, H, nw, nh);
        // From here rgba points into resampled, which must stay untouched until the pixels have
        // been flattened.
        rgba = resampled;
        // Taken from the rounded width, not from s, so that it matches the copy's real size.
        back = static_cast<float>(W) / static_cast<float>(nw);
        w = nw;
        h = nh;
      }
    }
  }
  std::vector<std::uint8_t> rgb = engine::flatten_over_white(rgba);
  // Frees the shrunk copy early. rgba may have pointed into it and must not be read from here on.
  resampled = {};
  // The models were trained on drawn screens: grain from a camera, a scanner or a noisy
  // encoder breaks the words apart into specks, a light blur joins them again. Boxes are
  // fitted to the grainy image as drawn: the blur fades the outermost columns of a glyph.
  std::vector<std::uint8_t> drawn_rgb;
  if (engine::noise_level({rgb, w, h}) >= kNoisyLevel) {
    drawn_rgb = rgb;
    engine::smooth(rgb, w, h, kNoiseBlur);
  } else {
    drawn_rgb = ringing::smooth_block_ringing(rgb, w, h);
  }
  // Refers to rgb without owning it, so rgb must keep its size and stay alive while the view is in
  // use.
  const RgbView view{rgb, w, h};

  const auto total_start = Clock::now();
  auto source = inference::ImageSource::from_bytes(rgb, w, h);
  if (!source) return vx::fail("invalid OCR input image: {}", source.error().message());
  const auto prepared = VX_TRY(engine::guard_stage<inference::PreparedInput>("preprocessing", [&] {
    return vx::Result<inference::PreparedInput>(inference::Engine::prepare(*source));
  }));

  // One arena per pass running at once, reused by the passes that follow, freed at the end.
  convnet::Scratch scratch;
  const auto words = VX_TRY(detect_words(prepared, view, &scratch));
  const auto detection_time = Clock::now() - total_start;
  if (words.empty()) return std::vector<OcrLine>{};

  const auto lines =
      VX_TRY(engine::guard_stage<std::vector<inference::Line>>("layout analysis", [&] {
        return vx::Result<std::vector<inference::Line>>(inference::Engine::find_lines(words));
      }));

  // Declared outside the branch so that the inverted picture and its source live until recognition
  // has run.
  std::vector<std::uint8_t> grey;
  std::optional<inference::ImageSource> grey_source;
  // The detected lines stay valid if this is replaced below, since the inverted picture has the
  // same size.
  inference::PreparedInput input = prepared;
  if (config_.invert_light_text) {
    const auto light = engine::find_light_text_lines(view, lines);
    if (!light.empty()) {
      // One byte per pixel, 1 for inverted. Where boxes overlap, the mark is merely set again, so
      // no pixel is inverted twice. The boxes come clipped to the image, which keeps the fill in
      // bounds.
      std::vector<std::uint8_t> mask(std::size_t{w} * h, 0);
      for (const auto& b : light)
        for (std::uint32_t y = b.y0; y < b.y1; ++y)
          std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * w + b.x0),
                      b.x1 - b.x0, 1);
      grey = engine::grey_with_inversion(view, mask);
      auto g = inference::ImageSource::from_bytes(grey, w, h);
      if (!g) return vx::fail("invalid OCR input image: {}", g.error().message());
      grey_source = std::move(*g);
      input = VX_TRY(engine::guard_stage<inference::PreparedInput>("preprocessing", [&] {
        return vx::Result<inference::PreparedInput>(inference::Engine::prepare(*grey_source));
      }));
    }
  }

  // Boxes are fitted to the ink as drawn, where a light line's glyphs and the ground around
  // its inverted rectangle keep one polarity.
  std::optional<inference::ImageSource> drawn_source;
  // Stays empty when nothing was blurred, de-ringed into a separate picture or inverted; input is
  // then the drawn picture itself and recognition gets a null pointer.
  std::optional<inference::PreparedInput> drawn;
  if (!drawn_rgb.empty()) {
    auto d = inference::ImageSource::from_bytes(drawn_rgb, w, h);
    if (!d) return vx::fail("invalid OCR input image: {}", d.error().message());
    drawn_source = std::move(*d);
    drawn = VX_TRY(engine::guard_stage<inference::PreparedInput>("preprocessing", [&] {
      return vx::Result<inference::PreparedInput>(inference::Engine::prepare(*drawn_source));
    }));
  } else if (grey_source) {
    // Only the inversion changed the picture, so the input prepared before it serves for the
    // boxes.
    drawn = prepared;
  }
  const auto results =
      VX_TRY(engine::guard_stage<std::vector<inference::LineChars>>("text recognition", [&] {
        return inference_->recognize_lines(input, lines, drawn ? &*drawn : nullptr,
                                           inference::Engine::Evaluator::own, &scratch);
      }));

  std::vector<OcrLine> found;
  // One detected line can give several output lines, as line_runs splits it at wide gaps. The
  // noise test therefore looks at each run by itself.
  for (const auto& chars : results) {
    if (!chars) continue;
    for (auto& words : engine::line_runs(*chars, back, W, H)) {
      OcrLine line = layout::line_from_words(std::move(words));
      if (config_.drop_noise_lines && engine::is_noise_line(line.text)) continue;
      found.push_back(std::move(line));
    }
  }
  std::vector<Rect> boxes;
  boxes.reserve(found.size());
  for (const auto& l : found) boxes.push_back(l.box);
  std::vector<OcrLine> ordered;
  ordered.reserve(found.size());
  std::vector<bool> taken(found.size(), false);
  for (const std::size_t i : layout::group_lines(boxes)) {
    // Lines are moved out of found, so an index that came up twice would yield an emptied line;
    // the flag prevents that, and the range test keeps the access in bounds.
    if (i >= found.size() || taken[i]) continue;
    taken[i] = true;
    ordered.push_back(std::move(found[i]));
  }
  vx::log::debug(kLogTarget, "OCR {}x{}: {} lines, detection {}, total {}", W, H, ordered.size(),
                 duration_text(detection_time), duration_text(Clock::now() - total_start));
  return ordered;
}

// The lock is held while the models load, so callers arriving meanwhile wait and share one engine.
// A failure is not kept: the next call tries again, for example once the models have been
// downloaded.
vx::Result<std::shared_ptr<const OcrEngine>> shared_ocr_engine() {
  static std::mutex cell_mutex;
  static std::shared_ptr<const OcrEngine> cell;
  std::lock_guard lock(cell_mutex);
  if (cell) return cell;
  auto built = OcrEngine::from_models_dir(models::models_dir());
  if (!built) return vx::fail(std::move(built.error()));
  cell = std::make_shared<const OcrEngine>(std::move(*built));
  return cell;
}

namespace engine {

// Runs the body and turns whatever it throws into a failure that names the stage. cv::Exception
// derives from std::exception and so must be caught first, to report its bare message instead of
// the longer what() text.
vx::Status guard_call(std::string_view stage, const std::function<void()>& body) {
  try {
    body();
  } catch (const cv::Exception& e) {
    return vx::fail("OCR {} failed: {}", stage, e.err.empty() ? "unknown panic" : e.err);
  } catch (const std::exception& e) {
    const std::string_view what = e.what();
    return vx::fail("OCR {} failed: {}", stage, what.empty() ? "unknown panic" : what);
  } catch (...) {
    return vx::fail("OCR {} failed: unknown panic", stage);
  }
  return {};
}

// Filters in two passes, rows first and then columns, which costs far fewer steps than a full
// two-dimensional filter. Alpha is filtered like the colours. Both the old and the new sizes must
// be at least 1.
std::vector<std::uint8_t> downscale_rgba(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                         std::uint32_t h, std::uint32_t new_w,
                                         std::uint32_t new_h) {
  const AxisTaps rows = triangle_taps(h, new_h);
  const AxisTaps cols = triangle_taps(w, new_w);
  std::vector<std::uint8_t> out(std::size_t{new_w} * new_h * 4);
  vx::pool::parallel_for(0, new_h, 8, [&](std::size_t lo, std::size_t hi) {
    // One buffer per block of rows, so that parallel blocks share nothing; each block writes only
    // its own output rows.
    std::vector<float> line(std::size_t{w} * 4);
    for (std::size_t j = lo; j < hi; ++j) {
      // Vertical pass: one intermediate row in float.
      std::fill(line.begin(), line.end(), 0.0f);
      for (std::uint32_t k = rows.offset[j]; k < rows.offset[j + 1]; ++k) {
        const float wgt = rows.weights[k];
        // The k-th weight belongs to the source row that lies as far from first[j] as k lies from
        // the start of this output's weights.
        const std::uint8_t* src =
            &rgba[(std::size_t{rows.first[j]} + (k - rows.offset[j])) * w * 4];
        for (std::size_t x = 0; x < std::size_t{w} * 4; ++x) line[x] += wgt * src[x];
      }
      // Horizontal pass.
      std::uint8_t* dst = &out[j * new_w * 4];
      for (std::uint32_t i = 0; i < new_w; ++i) {
        float acc[4] = {0, 0, 0, 0};
        for (std::uint32_t k = cols.offset[i]; k < cols.offset[i + 1]; ++k) {
          const float wgt = cols.weights[k];
          const float* src = &line[(std::size_t{cols.first[i]} + (k - cols.offset[i])) * 4];
          for (int c = 0; c < 4; ++c) acc[c] += wgt * src[c];
        }
        for (int c = 0; c < 4; ++c)
          dst[std::size_t{i} * 4 + c] =
              static_cast<std::uint8_t>(std::round(std::clamp(acc[c], 0.0f, 255.0f)));
      }
    }
  });
  return out;
}

// Blends in whole numbers; the 127 rounds to the nearest value. Black with alpha 128 gives (0 +
// 127 × 255 + 127) / 255 = 127. Fully opaque pixels take a shortcut with the same result.
std::vector<std::uint8_t> flatten_over_white(std::span<const std::uint8_t> rgba) {
  const std::size_t n = rgba.size() / 4;
  std::vector<std::uint8_t> rgb(n * 3);
  vx::pool::parallel_for(0, n, 1 << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const std::uint8_t* p = &rgba[i * 4];
      const unsigned a = p[3];
      for (int c = 0; c < 3; ++c)
        rgb[i * 3 + c] =
            a == 255 ? p[c] : static_cast<std::uint8_t>((p[c] * a + (255 - a) * 255 + 127) / 255);
    }
  });
  return rgb;
}

// Returns the boxes of lines whose text is lighter than their ground. The median along the box's
// border stands for the ground, the mean over the whole box for ground and text together; a mean
// above the ground means light glyphs. Ground 60 with mean 95 is marked, while white ground at 255
// never is.
std::vector<PixelBox> find_light_text_lines(RgbView rgb,
                                            std::span<const std::vector<OrientedRect>> lines) {
  std::vector<PixelBox> marked;
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    return luma(&rgb.bytes[(std::size_t{y} * rgb.width + x) * 3]);
  };
  for (const auto& line : lines) {
    if (line.empty()) continue;
    const auto [left, top, right, bottom] = bounding_edges(line);
    const auto x0 = std::max<std::int64_t>(0, vx::sat_floor<std::int64_t>(left));
    const auto y0 = std::max<std::int64_t>(0, vx::sat_floor<std::int64_t>(top));
    const auto x1 = std::max<std::int64_t>(
        0, std::min<std::int64_t>(vx::sat_ceil<std::int64_t>(right), rgb.width));
    const auto y1 = std::max<std::int64_t>(
        0, std::min<std::int64_t>(vx::sat_ceil<std::int64_t>(bottom), rgb.height));
    // Skips boxes under two pixels on either side, and those wholly outside the image, whose
    // clipped edges cross. After this the border has samples and the unsigned casts are in range.
    if (x1 <= x0 + 1 || y1 <= y0 + 1) continue;
    const auto X0 = static_cast<std::uint32_t>(x0), Y0 = static_cast<std::uint32_t>(y0);
    const auto X1 = static_cast<std::uint32_t>(x1), Y1 = static_cast<std::uint32_t>(y1);
    std::vector<float> border;
    // Every second pixel is enough for a median and a mean, and keeps large lines cheap.
    for (std::uint32_t x = X0; x < X1; x += 2) {
      border.push_back(at(x, Y0));
      border.push_back(at(x, Y1 - 1));
    }
    for (std::uint32_t y = Y0; y < Y1; y += 2) {
      border.push_back(at(X0, y));
      border.push_back(at(X1 - 1, y));
    }
    std::stable_sort(border.begin(), border.end(), layout::total_less);
    // A median, so that a few glyphs touching the border do not shift the ground's value.
    const float m = border[border.size() / 2];
    double sum = 0;
    std::size_t count = 0;
    for (std::uint32_t y = Y0; y < Y1; y += 2)
      for (std::uint32_t x = X0; x < X1; x += 2) {
        sum += at(x, y);
        ++count;
      }
    const double mean = count == 0 ? m : sum / static_cast<double>(count);
    // Up to a mid grey: light labels on olive, slate or grey panels read better inverted too.
    if (m < 170.0f && mean > m) marked.push_back({X0, Y0, X1, Y1});
  }
  return marked;
}

// The mask needs one byte per pixel; only the value 1 inverts. A grey of 200 becomes 55 there and
// stays 200 elsewhere.
std::vector<std::uint8_t> grey_with_inversion(RgbView rgb, std::span<const std::uint8_t> mask) {
  const std::size_t n = std::size_t{rgb.width} * rgb.height;
  std::vector<std::uint8_t> grey(n);
  vx::pool::parallel_for(0, n, 1 << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const auto g =
          static_cast<std::uint8_t>(std::clamp(std::round(luma(&rgb.bytes[i * 3])), 0.0f, 255.0f));
      grey[i] = mask[i] == 1 ? static_cast<std::uint8_t>(255 - g) : g;
    }
  });
  return grey;
}

// Estimates the deviation of the grain from the median response of a filter that cancels flat
// ground and even slopes. Pictures under 3 pixels on a side have no full neighbourhood and count
// as free of noise.
float noise_level(RgbView rgb) {
  const std::uint32_t w = rgb.width, h = rgb.height;
  if (w < 3 || h < 3) return 0.0f;
  auto grey = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &rgb.bytes[(std::size_t{y} * w + x) * 3];
    // Whole-number grey: the weights add up to 1000 and the 500 rounds. Equal pixels thus give
    // equal greys and a response of exactly 0.
    return (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000;
  };
  // The filter [1 -2 1; -2 4 -2; 1 -2 1] on every second pixel of every second row; its
  // response to noise of deviation s has deviation 6 s. On a drawn screen most pixels lie on
  // flat ground, so the median is 0 however much text there is.
  std::array<std::uint64_t, 1021> histogram{};
  std::uint64_t n = 0;
  for (std::uint32_t y = 1; y + 1 < h; y += 2)
    for (std::uint32_t x = 1; x + 1 < w; x += 2) {
      const int v = grey(x - 1, y - 1) - 2 * grey(x, y - 1) + grey(x + 1, y - 1) -
                    2 * grey(x - 1, y) + 4 * grey(x, y) - 2 * grey(x + 1, y) + grey(x - 1, y + 1) -
                    2 * grey(x, y + 1) + grey(x + 1, y + 1);
      // Responses can reach 8 × 255 = 2040; those above 1020 share the last bin, which leaves a
      // median below it unchanged.
      ++histogram[static_cast<std::size_t>(std::min(std::abs(v), 1020))];
      ++n;
    }
  std::uint64_t seen = 0;
  // Adds up bins until they hold half the samples: with 60 of 100 in bin 0 the median is 0. A
  // median of 1 already gives 1 / 4.047, about 0.25, which is above kNoisyLevel, so only a median
  // of 0 passes as free of grain.
  std::size_t median = 0;
  while (median < histogram.size() && (seen += histogram[median]) * 2 < n) ++median;
  // The median of |N(0, 6 s)| is 0.6745 × 6 s.
  return static_cast<float>(median) / (0.6745f * 6.0f);
}

void smooth(std::span<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height, double sigma) {
  if (width == 0 || height == 0) return;
  // Wraps the caller's bytes without copying, so the blur is written straight back into rgb. The
  // span must hold width × height × 3 bytes without padding between rows.
  cv::Mat m(static_cast<int>(height), static_cast<int>(width), CV_8UC3, rgb.data());
  // The empty size lets OpenCV work out the kernel from sigma.
  cv::GaussianBlur(m, m, cv::Size(), sigma, sigma, cv::BORDER_REFLECT_101);
}

// Cuts the characters at spaces and builds a word from each stretch between them. Words left
// without area inside the image are dropped, so the result can be shorter than the text suggests.
std::vector<OcrWord> line_words(std::span<const RecognizedChar> chars, float back,
                                std::uint32_t width, std::uint32_t height, bool rims) {
  std::vector<OcrWord> words;
  std::size_t start = 0;
  // Runs one step past the end, which acts as a closing space and flushes the last word. Repeated
  // spaces give empty stretches, which are passed over.
  for (std::size_t i = 0; i <= chars.size(); ++i) {
    if (i < chars.size() && chars[i].ch != U' ') continue;
    if (i > start)
      if (auto w = word_from_chars(chars.subspan(start, i - start), back, width, height, rims))
        words.push_back(std::move(*w));
    start = i + 1;
  }
  return words;
}

// Splits a line where the gap between neighbouring words exceeds twice the line's mean character
// width. Two words of 5 characters and 50 pixels each give a mean of 10: a gap of 25 starts a new
// run, one of 15 does not. Words must come from left to right.
std::vector<std::vector<OcrWord>> split_at_wide_gaps(std::vector<OcrWord> words) {
  std::vector<std::vector<OcrWord>> runs;
  if (words.empty()) return runs;
  float width = 0;
  std::size_t chars = 0;
  for (const auto& w : words) {
    width += w.box.w;
    // Counts characters, not bytes, by leaving out UTF-8 continuation bytes; otherwise accented or
    // CJK text would seem narrower and split too readily.
    chars += static_cast<std::size_t>(std::ranges::count_if(
        w.text, [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
  }
  const float widest_space = 2.0f * width / static_cast<float>(std::max<std::size_t>(chars, 1));
  runs.emplace_back();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      const Rect& prev = runs.back().back().box;
      if (words[i].box.x - (prev.x + prev.w) > widest_space) runs.emplace_back();
    }
    runs.back().push_back(std::move(words[i]));
  }
  return runs;
}

// Measures the gaps between the bare ink, since rims reach into the gaps and would make them look
// smaller, but returns the words with their wider boxes.
std::vector<std::vector<OcrWord>> line_runs(std::span<const RecognizedChar> chars, float back,
                                            std::uint32_t width, std::uint32_t height) {
  auto covered = line_words(chars, back, width, height);
  auto ink = line_words(chars, back, width, height, false);
  // A word whose ink lies wholly beyond the image's edge but whose rim reaches into it.
  if (ink.size() != covered.size()) return split_at_wide_gaps(std::move(covered));
  auto runs = split_at_wide_gaps(std::move(ink));
  // Splitting keeps the order and number of words, so a single running index pairs each one with
  // its wider box. This relies on the equal sizes tested above.
  std::size_t i = 0;
  for (auto& run : runs)
    for (auto& w : run) w.box = covered[i++].box;
  return runs;
}

// Blank text is noise, and so are one or two characters with no letter or number among them: "|"
// is dropped, while "a", "5)" and the three characters "..." are kept.
bool is_noise_line(std::string_view text) {
  // Our own line texts are valid UTF-8; anything else is kept as text, never noise.
  const auto decoded = inference::decode_utf8(text);
  if (!decoded) return false;
  const std::u32string& chars = *decoded;
  std::size_t lo = 0, hi = chars.size();
  while (lo < hi && vx::utf8::is_white_space(chars[lo])) ++lo;
  while (hi > lo && vx::utf8::is_white_space(chars[hi - 1])) --hi;
  if (lo == hi) return true;
  // Counted in code points after trimming, so a symbol that takes several bytes still counts as
  // one.
  if (hi - lo > 2) return false;
  for (std::size_t i = lo; i < hi; ++i) {
    const auto c = static_cast<UChar32>(chars[i]);
    const auto type = u_charType(c);
    if (u_isUAlphabetic(c) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
        type == U_OTHER_NUMBER)
      return false;
  }
  return true;
}

}  // namespace engine
}  // namespace vx_ocr
