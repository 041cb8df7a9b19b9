#include "ocr/inference.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "base/num.hpp"
#include "base/pool.hpp"
#include "base/utf8.hpp"
#include "ocr/convnet.hpp"
#include "ocr/layout.hpp"

namespace vx_ocr::inference {
namespace {

constexpr float kTextProbability = 0.5f;
// Detection input values: bytes scaled to [0, 1].
constexpr double kPixelScale = 1.0 / 255.0;
// Word regions grow by a quarter of their height above and below, the crop margin the
// recognition model expects, unless the detection model says how its bands relate to it.
constexpr float kDefaultBandGrowth = 1.5f;
constexpr float kMaxBandGrowth = 3.0f;
// Steps of the recognition probe at creation.
constexpr int kProbeSteps = 4;
// Ground colours and image sizes whose blank canvas detection remembers.
constexpr std::size_t kMaxGrounds = 64;
// Line finding: a word joins a line across a gap of at most this many text heights, more
// than a word space of any font even in stretched text; the finer split by the line's own
// character widths follows recognition (engine::split_at_wide_gaps).
constexpr float kWordGapHeights = 2.5f;
// A column gutter: a gap at least this many text heights wide that the rows within
// kGutterReachHeights above and below leave clear, with text of theirs on both sides.
constexpr float kGutterHeights = 0.9f;
constexpr float kGutterReachHeights = 3.0f;

template <typename T>
vx::Result<T> number(const models::LoadedModel& m, std::string_view key,
                     std::string_view model = "recognition") {
  const auto text = m.meta(key);
  if (!text) return vx::fail("the {} model has no \"{}\" metadata", model, key);
  T v{};
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size())
    return vx::fail("the {} model's \"{}\" is not a number: \"{}\"", model, key, *text);
  return v;
}

// How much a detected band grows in height to make the crop that recognition reads: the
// detection model's "vantelorix.band_growth" (a model trained further can find bands a little
// taller than those it was taught), else a quarter above and below.
vx::Result<float> band_growth(const models::LoadedModel& detection) {
  constexpr std::string_view kKey = "vantelorix.band_growth";
  if (!detection.meta(kKey)) return kDefaultBandGrowth;
  const float g = VX_TRY(number<float>(detection, kKey, "detection"));
  if (!(g >= 1.0f && g <= kMaxBandGrowth))
    return vx::fail("the detection model's band growth {} is outside 1 to {}", g, kMaxBandGrowth);
  return g;
}

// The recognition input of a grey canvas, normalised, into rows × cols floats at `out`.
void rec_input(const cv::Mat& grey, const RecognitionSpec& spec, float* out) {
  // One channel, so the conversion writes into `out` and does not reallocate.
  cv::Mat f(grey.rows, grey.cols, CV_32F, out);
  grey.convertTo(f, CV_32F, 1.0 / (255.0 * spec.norm_std), -spec.norm_mean / spec.norm_std);
}

cv::Mat rec_blob(const cv::Mat& grey, const RecognitionSpec& spec) {
  const int dims[] = {1, 1, grey.rows, grey.cols};
  cv::Mat blob(4, dims, CV_32F);
  rec_input(grey, spec, blob.ptr<float>());
  return blob;
}

// The detected pixel blob's rectangle, from OpenCV's rectangle over pixel centres to one over
// whole pixels, with the up axis the side nearer the vertical.
OrientedRect oriented(const cv::RotatedRect& rr, double sx, double sy) {
  cv::Point2f p[4];
  rr.points(p);
  const cv::Point2f e1 = p[1] - p[0];
  const cv::Point2f e2 = p[2] - p[1];
  const float n1 = std::hypot(e1.x, e1.y);
  const float n2 = std::hypot(e2.x, e2.y);
  const bool first_up = n1 > 0 && (n2 == 0 || std::abs(e1.y) / n1 >= std::abs(e2.y) / n2);
  cv::Point2f up = first_up ? e1 : e2;
  const float up_len = first_up ? n1 : n2;
  const float across = first_up ? n2 : n1;
  up = up_len > 0 ? up / up_len : cv::Point2f(0, -1);
  if (up.y > 0 || (up.y == 0 && up.x < 0)) up = -up;
  const cv::Point2f hv = up * (up_len + 1.0f);
  const cv::Point2f wv = cv::Point2f(-up.y, up.x) * (across + 1.0f);
  const cv::Point2f hs(static_cast<float>(hv.x * sx), static_cast<float>(hv.y * sy));
  const cv::Point2f ws(static_cast<float>(wv.x * sx), static_cast<float>(wv.y * sy));
  const float h = std::hypot(hs.x, hs.y);
  OrientedRect r;
  r.cx = static_cast<float>((rr.center.x + 0.5) * sx);
  r.cy = static_cast<float>((rr.center.y + 0.5) * sy);
  r.up_x = h > 0 ? hs.x / h : 0;
  r.up_y = h > 0 ? hs.y / h : -1;
  r.width = std::hypot(ws.x, ws.y);
  r.height = h;
  return r;
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    const std::size_t n = vx::utf8::sequence_length(text);
    if (n == 0) return std::nullopt;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    char32_t c = 0;
    switch (n) {
      case 1:
        c = b(0);
        break;
      case 2:
        c = ((b(0) & 0x1fu) << 6) | (b(1) & 0x3fu);
        break;
      case 3:
        c = ((b(0) & 0x0fu) << 12) | ((b(1) & 0x3fu) << 6) | (b(2) & 0x3fu);
        break;
      default:
        c = ((b(0) & 0x07u) << 18) | ((b(1) & 0x3fu) << 12) | ((b(2) & 0x3fu) << 6) |
            (b(3) & 0x3fu);
    }
    out.push_back(c);
    text.remove_prefix(n);
  }
  return out;
}

std::vector<CtcRun> ctc_greedy(std::span<const float> scores, int classes, int steps) {
  std::vector<CtcRun> runs;
  int prev = 0;
  for (int t = 0; t < steps; ++t) {
    int best = 0;
    for (int c = 1; c < classes; ++c)
      if (scores[static_cast<std::size_t>(c) * steps + t] >
          scores[static_cast<std::size_t>(best) * steps + t])
        best = c;
    if (best != 0 && best == prev) {
      runs.back().last = t;
    } else if (best != 0) {
      runs.push_back({best, t, t});
    }
    prev = best;
  }
  return runs;
}

vx::Result<ImageSource> ImageSource::from_bytes(std::span<const std::uint8_t> bytes,
                                                std::uint32_t width, std::uint32_t height) {
  constexpr std::uint64_t kMaxSide = std::numeric_limits<int>::max() / 4;
  if (width == 0 || height == 0) return vx::fail("the image is empty ({}x{})", width, height);
  if (width > kMaxSide || height > kMaxSide)
    return vx::fail("the image is too large ({}x{})", width, height);
  const std::uint64_t pixels = std::uint64_t{width} * height;
  int channels = 0;
  if (bytes.size() == pixels) channels = 1;
  if (bytes.size() == pixels * 3) channels = 3;
  if (channels == 0)
    return vx::fail("{} bytes are neither a grey nor an RGB image of {}x{}", bytes.size(), width,
                    height);
  ImageSource s;
  s.mat_ = cv::Mat(static_cast<int>(height), static_cast<int>(width), CV_8UC(channels),
                   const_cast<std::uint8_t*>(bytes.data()));
  return s;
}

vx::Result<RecognitionSpec> recognition_spec(const models::LoadedModel& model) {
  RecognitionSpec spec;
  const auto alphabet = model.meta("vantelorix.alphabet");
  if (!alphabet) return vx::fail("the recognition model has no \"vantelorix.alphabet\" metadata");
  auto decoded = decode_utf8(*alphabet);
  if (!decoded) return vx::fail("the recognition model's alphabet is not valid UTF-8");
  spec.alphabet = std::move(*decoded);
  const std::set<char32_t> distinct(spec.alphabet.begin(), spec.alphabet.end());
  if (distinct.size() != spec.alphabet.size())
    return vx::fail("the recognition model's alphabet repeats a character");
  for (char32_t c = 0x20; c < 0x7f; ++c)
    if (!distinct.contains(c))
      return vx::fail("the recognition model's alphabet lacks the character U+{:04X}",
                      static_cast<std::uint32_t>(c));
  spec.crop_height = VX_TRY(number<int>(model, "vantelorix.crop_height"));
  spec.stride = VX_TRY(number<int>(model, "vantelorix.stride"));
  spec.norm_mean = VX_TRY(number<float>(model, "vantelorix.norm_mean"));
  spec.norm_std = VX_TRY(number<float>(model, "vantelorix.norm_std"));
  if (spec.crop_height < 1 || spec.crop_height > 4096 || spec.stride < 1 || spec.stride > 4096)
    return vx::fail("the recognition model's crop height {} or stride {} is out of range",
                    spec.crop_height, spec.stride);
  if (!std::isfinite(spec.norm_mean) || !std::isfinite(spec.norm_std) || spec.norm_std == 0)
    return vx::fail("the recognition model's normalisation is not usable");
  return spec;
}

struct Engine::Nets {
  cv::dnn::Net detection;
  cv::dnn::Net recognition;
};

class Engine::Lease {
 public:
  Lease(const Engine* owner, std::unique_ptr<Nets> nets) : owner_(owner), nets_(std::move(nets)) {}
  Lease(Lease&&) = default;
  ~Lease() {
    if (!nets_) return;
    std::lock_guard lock(owner_->pool_mutex_);
    owner_->idle_.push_back(std::move(nets_));
  }
  Nets& operator*() const { return *nets_; }
  Nets* operator->() const { return nets_.get(); }

 private:
  const Engine* owner_;
  std::unique_ptr<Nets> nets_;
};

Engine::Engine(std::vector<std::uint8_t> detection, std::vector<std::uint8_t> recognition,
               RecognitionSpec spec, float band_growth, std::optional<onnx::Reach> reach,
               std::optional<convnet::Net> own_detection,
               std::optional<convnet::Net> own_recognition, int input_height, int input_width)
    : detection_(std::move(detection)),
      recognition_(std::move(recognition)),
      spec_(std::move(spec)),
      band_growth_(band_growth),
      reach_(reach),
      own_detection_(std::move(own_detection)),
      own_recognition_(std::move(own_recognition)),
      input_height_(input_height),
      input_width_(input_width) {}

vx::Result<std::unique_ptr<Engine::Nets>> Engine::make_nets() const {
  // OpenCV's importer is not known to be safe to run concurrently: one network at a time.
  static std::mutex creation;
  std::lock_guard lock(creation);
  auto nets = std::make_unique<Nets>();
  nets->detection =
      cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(detection_.data()), detection_.size());
  nets->recognition = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(recognition_.data()),
                                               recognition_.size());
  if (nets->detection.empty() || nets->recognition.empty())
    return vx::fail("the inference library built an empty network");
#if CV_VERSION_MAJOR > 4 || (CV_VERSION_MAJOR == 4 && CV_VERSION_MINOR >= 7)
  // Winograd tiles are anchored at each tensor's origin, so a window of the canvas would round
  // differently from the whole canvas: detection on a window relies on plain convolutions.
  nets->detection.enableWinograd(false);
#endif
  return nets;
}

vx::Result<Engine::Lease> Engine::lease() const {
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_.empty()) {
      auto nets = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(nets));
    }
  }
  return Lease(this, VX_TRY(make_nets()));
}

vx::Result<std::unique_ptr<Engine>> Engine::create(const models::LoadedModel& detection,
                                                   const models::LoadedModel& recognition,
                                                   std::uint64_t input_height,
                                                   std::uint64_t input_width) {
  constexpr std::uint64_t kMaxInput = 16384;
  if (input_height == 0 || input_width == 0 || input_height > kMaxInput || input_width > kMaxInput)
    return vx::fail("the detection input {}x{} is out of range", input_width, input_height);
  auto spec = VX_TRY(recognition_spec(recognition));
  const float growth = VX_TRY(band_growth(detection));
  // A model whose graph the reach analysis cannot follow is run on its whole canvas.
  const auto reach = onnx::image_reach(detection.onnx);
  // A graph our own evaluation cannot follow runs on OpenCV's.
  auto own = convnet::Net::from_onnx(detection.onnx);
  auto own_rec = convnet::Net::from_onnx(recognition.onnx);
  std::unique_ptr<Engine> engine(new Engine(
      detection.onnx, recognition.onnx, std::move(spec), growth, reach ? *reach : std::nullopt,
      own ? std::move(*own) : std::nullopt, own_rec ? std::move(*own_rec) : std::nullopt,
      static_cast<int>(input_height), static_cast<int>(input_width)));
  try {
    // The value OpenCV's blob gives each byte, which our own evaluation's input takes from here.
    cv::Mat bytes(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v)
      bytes.at<cv::Vec3b>(0, v) = cv::Vec3b::all(static_cast<std::uint8_t>(v));
    const cv::Mat blob = cv::dnn::blobFromImage(bytes, kPixelScale);
    std::copy_n(blob.ptr<float>(), 256, engine->blob_values_.begin());
    auto nets = VX_TRY(engine->make_nets());
    const RecognitionSpec& s = engine->spec_;
    const cv::Mat probe(s.crop_height, kProbeSteps * s.stride, CV_8U, cv::Scalar(255));
    nets->recognition.setInput(rec_blob(probe, s));
    const cv::Mat out = nets->recognition.forward();
    const auto classes = static_cast<int>(s.alphabet.size() + 1);
    if (out.dims != 4 || out.size[0] != 1 || out.size[2] != 1 || out.size[1] != classes)
      return vx::fail(
          "the recognition model gives {} classes in an output of {} dimensions; its alphabet "
          "needs {}",
          out.dims >= 2 ? out.size[1] : 0, out.dims, classes);
    // Our own evaluation is kept only where it gives the output shape OpenCV gives.
    if (engine->own_recognition_) {
      convnet::Tensor in{1, probe.rows, probe.cols, std::vector<float>(probe.total())};
      rec_input(probe, s, in.values.data());
      const auto mine = engine->own_recognition_->forward(std::move(in));
      if (!mine || mine->channels != classes || mine->height != 1 || mine->width != out.size[3])
        engine->own_recognition_.reset();
    }
    engine->idle_.push_back(std::move(nets));
  } catch (const cv::Exception& e) {
    return vx::fail(e.err);
  }
  return engine;
}

Engine::~Engine() = default;

PreparedInput Engine::prepare(const ImageSource& source) {
  return {source.mat()};
}

namespace {

// The kernel our own evaluation runs on for `evaluator` (capped by the processor); nothing
// when OpenCV evaluates.
std::optional<convnet::Kernel> own_kernel(Engine::Evaluator evaluator) {
  switch (evaluator) {
    case Engine::Evaluator::own: {
      // The fastest kernel this processor runs: with AVX-512 or AVX2 alike, ours takes less time
      // than OpenCV's network code.
      const std::vector<convnet::Kernel> k = convnet::kernels();
      if (k.empty()) break;
      return k.back();
    }
    case Engine::Evaluator::own_avx2:
      return convnet::Kernel::avx2;
    case Engine::Evaluator::opencv:
      break;
  }
  return std::nullopt;
}

// The detection network's pixels above kTextProbability on an RGB canvas of any size: our own
// evaluation of the network where there is one and it takes the canvas, else OpenCV's.
vx::Result<cv::Mat> forward_mask(cv::dnn::Net& net, const convnet::Net* own, convnet::Kernel kernel,
                                 convnet::Scratch& scratch, const std::array<float, 256>& values,
                                 const cv::Mat& canvas) {
  cv::Mat prob;
  std::optional<convnet::Tensor> out;
  if (own != nullptr) {
    // The canvas's bytes go straight into the pass's arena, as the values OpenCV's blob holds.
    const convnet::RowSource in{3, canvas.rows, canvas.cols, [&](int c, int y, float* row) {
                                  const std::uint8_t* p = canvas.ptr<std::uint8_t>(y) + c;
                                  for (int x = 0; x < canvas.cols; ++x) row[x] = values[p[3 * x]];
                                }};
    auto mine = own->forward(in, kernel, scratch);
    // A shape our evaluation refuses, or an output of another shape, is left to OpenCV.
    if (mine && mine->channels == 1 && mine->height == canvas.rows && mine->width == canvas.cols) {
      out = std::move(*mine);
      prob = cv::Mat(canvas.rows, canvas.cols, CV_32F, out->values.data());
    }
  }
  if (prob.empty()) {
    net.setInput(cv::dnn::blobFromImage(canvas, kPixelScale));
    const cv::Mat o = net.forward();
    if (o.dims != 4 || o.size[0] != 1 || o.size[1] != 1 || o.size[2] != canvas.rows ||
        o.size[3] != canvas.cols)
      return vx::fail("the detection model's output does not match its {}x{} input", canvas.cols,
                      canvas.rows);
    prob = cv::Mat(canvas.rows, canvas.cols, CV_32F, const_cast<float*>(o.ptr<float>()));
  }
  cv::Mat mask;
  cv::compare(prob, kTextProbability, mask, cv::CMP_GT);
  return mask;
}

// The smallest rectangle holding every pixel of `image` that differs from `ground`.
cv::Rect differing(const cv::Mat& image, const cv::Vec3b& ground) {
  int x0 = image.cols, x1 = 0, y0 = image.rows, y1 = 0;
  for (int y = 0; y < image.rows; ++y) {
    const auto* row = image.ptr<cv::Vec3b>(y);
    int l = 0;
    while (l < image.cols && row[l] == ground) ++l;
    if (l == image.cols) continue;
    int r = image.cols;
    while (row[r - 1] == ground) --r;
    x0 = std::min(x0, l), x1 = std::max(x1, r);
    y0 = std::min(y0, y), y1 = y + 1;
  }
  return x1 > x0 ? cv::Rect(x0, y0, x1 - x0, y1 - y0) : cv::Rect();
}

}  // namespace

InkWindow ink_around(const cv::Mat& image, const std::function<cv::Rect(cv::Rect)>& around) {
  auto window_for = [&](const cv::Vec3b& g) {
    const cv::Rect ink = differing(image, g);
    return ink.empty() ? ink : around(ink);
  };
  InkWindow best{window_for(cv::Vec3b(255, 255, 255)), cv::Vec3b(255, 255, 255)};
  // A screen's ground often shows at some corners only: a window or a panel may fill another.
  const int right = image.cols - 1, bottom = image.rows - 1;
  const cv::Point corners[] = {{0, 0}, {right, 0}, {right, bottom}, {0, bottom}};
  std::vector<cv::Vec3b> tried{best.ground};
  for (const cv::Point& at : corners) {
    const cv::Vec3b g = image.at<cv::Vec3b>(at);
    if (std::ranges::find(tried, g) != tried.end()) continue;
    tried.push_back(g);
    if (const cv::Rect w = window_for(g); w.area() < best.window.area()) best = {w, g};
  }
  return best;
}

InkWindow ink_window(const cv::Mat& canvas, cv::Size image, onnx::Reach reach) {
  const auto r = static_cast<int>(reach.radius);
  const auto period = static_cast<int>(reach.period);
  auto down = [&](int v) { return std::max(0, v / period * period); };
  auto up = [&](int v, int limit) { return std::min(limit, (v + period - 1) / period * period); };
  return ink_around(canvas(cv::Rect({0, 0}, image)), [&](cv::Rect ink) {
    const int x0 = down(ink.x - 2 * r), y0 = down(ink.y - 2 * r);
    return cv::Rect(x0, y0, up(ink.x + ink.width + 2 * r, canvas.cols) - x0,
                    up(ink.y + ink.height + 2 * r, canvas.rows) - y0);
  });
}

vx::Result<bool> Engine::quiet_ground(Nets& nets, const convnet::Net* own, convnet::Kernel kernel,
                                      convnet::Scratch& scratch, const cv::Vec3b& ground,
                                      cv::Size image, bool worth_a_probe) const {
  // On white ground the canvas is white whatever the image's size.
  const bool white = ground == cv::Vec3b(255, 255, 255);
  const Ground key{static_cast<std::uint32_t>(ground[0] | ground[1] << 8 | ground[2] << 16),
                   white ? 0 : image.width, white ? 0 : image.height};
  {
    std::lock_guard lock(pool_mutex_);
    if (const auto it = quiet_grounds_.find(key); it != quiet_grounds_.end()) return it->second;
    // White, the common ground, is always probed; other grounds only while there is room.
    if (!worth_a_probe || (!white && quiet_grounds_.size() >= kMaxGrounds)) return false;
  }
  cv::Mat plain(input_height_, input_width_, CV_8UC3, cv::Scalar::all(255));
  plain(cv::Rect({0, 0}, image)).setTo(cv::Scalar(ground));
  const bool quiet = cv::countNonZero(VX_TRY(forward_mask(nets.detection, own, kernel, scratch,
                                                          blob_values_, plain))) == 0;
  std::lock_guard lock(pool_mutex_);
  if (white || quiet_grounds_.size() < kMaxGrounds) quiet_grounds_.emplace(key, quiet);
  return quiet;
}

// On a fully convolutional model, a window of the canvas around its ink gives the same output
// as the whole canvas for every pixel a reach inside the window's cut edges, as long as the
// window's origin keeps the model's grid. A pixel further than a reach from any ink sees what
// it would see on the canvas of the image's ground colour alone (padded with white the same
// way), where the model finds no text (checked once per ground and image size). So the window
// reaches two reaches beyond the ink: its inner part covers everything within a reach of the
// ink, and everything else stays clear. The ground is the one that leaves the smallest window
// (ink_window).
vx::Result<cv::Mat> Engine::text_mask(Nets& nets, const cv::Mat& canvas, cv::Size image,
                                      Window choice, Evaluator evaluator,
                                      convnet::Scratch& scratch) const {
  const auto chosen = own_kernel(evaluator);
  const convnet::Net* own = chosen && own_detection_ ? &*own_detection_ : nullptr;
  const convnet::Kernel kernel = chosen.value_or(convnet::Kernel::avx2);
  if (choice == Window::whole_canvas || !reach_ || canvas.cols % reach_->period != 0 ||
      canvas.rows % reach_->period != 0)
    return forward_mask(nets.detection, own, kernel, scratch, blob_values_, canvas);
  const auto reach = static_cast<int>(reach_->radius);
  const auto [window, ground] = ink_window(canvas, image, *reach_);
  const int wx0 = window.x, wy0 = window.y, wx1 = window.x + window.width,
            wy1 = window.y + window.height;
  // A ground seen for the first time costs a run on a whole canvas: only worth it when the
  // window saves a good part of one.
  if (window.area() == canvas.size().area() ||
      !VX_TRY(quiet_ground(nets, own, kernel, scratch, ground, image,
                           4 * window.area() <= 3 * canvas.size().area())))
    return forward_mask(nets.detection, own, kernel, scratch, blob_values_, canvas);
  cv::Mat mask(canvas.size(), CV_8U, cv::Scalar(0));
  if (window.empty()) return mask;
  const cv::Mat part =
      VX_TRY(forward_mask(nets.detection, own, kernel, scratch, blob_values_, canvas(window)));
  const int ex0 = wx0 == 0 ? 0 : wx0 + reach, ey0 = wy0 == 0 ? 0 : wy0 + reach;
  const int ex1 = wx1 == canvas.cols ? wx1 : wx1 - reach;
  const int ey1 = wy1 == canvas.rows ? wy1 : wy1 - reach;
  const cv::Rect exact(ex0, ey0, ex1 - ex0, ey1 - ey0);
  part(exact - window.tl()).copyTo(mask(exact));
  return mask;
}

namespace {

// The detection canvas of an image: the image shrunk (never enlarged) to fit at the top left,
// padded with white; `image` is the size it takes there.
struct Canvas {
  cv::Mat rgb;
  cv::Size image;
};

Canvas detection_canvas(const cv::Mat& img, int width, int height) {
  const double f = std::min(
      {1.0, static_cast<double>(width) / img.cols, static_cast<double>(height) / img.rows});
  const int sw = std::clamp(static_cast<int>(std::lround(img.cols * f)), 1, width);
  const int sh = std::clamp(static_cast<int>(std::lround(img.rows * f)), 1, height);
  cv::Mat rgb = img;
  if (img.channels() == 1) cv::cvtColor(img, rgb, cv::COLOR_GRAY2RGB);
  Canvas c{cv::Mat(height, width, CV_8UC3, cv::Scalar(255, 255, 255)), {sw, sh}};
  cv::Mat roi = c.rgb(cv::Rect({0, 0}, c.image));
  if (c.image == img.size()) {
    rgb.copyTo(roi);
  } else {
    cv::resize(rgb, roi, c.image, 0, 0, cv::INTER_AREA);
  }
  return c;
}

}  // namespace

vx::Result<cv::Mat> Engine::detection_mask(const PreparedInput& input, Window window,
                                           Evaluator evaluator, convnet::Scratch* scratch) const {
  const Canvas canvas = detection_canvas(input.image, input_width_, input_height_);
  auto nets = VX_TRY(lease());
  convnet::Scratch own;
  return text_mask(*nets, canvas.rgb, canvas.image, window, evaluator,
                   scratch != nullptr ? *scratch : own);
}

vx::Result<std::vector<OrientedRect>> Engine::detect_words(const PreparedInput& input,
                                                           Window window, Evaluator evaluator,
                                                           convnet::Scratch* scratch) const {
  const Canvas canvas = detection_canvas(input.image, input_width_, input_height_);
  auto nets = VX_TRY(lease());
  convnet::Scratch own;
  const cv::Mat mask =
      VX_TRY(text_mask(*nets, canvas.rgb, canvas.image, window, evaluator,
                       scratch != nullptr ? *scratch : own))(cv::Rect({0, 0}, canvas.image))
          .clone();
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);

  const double sx = static_cast<double>(input.image.cols) / canvas.image.width;
  const double sy = static_cast<double>(input.image.rows) / canvas.image.height;
  std::vector<OrientedRect> words;
  words.reserve(contours.size());
  for (const auto& c : contours) {
    const cv::RotatedRect rr = cv::minAreaRect(c);
    if ((rr.size.width + 1) * (rr.size.height + 1) < 4) continue;
    OrientedRect r = oriented(rr, sx, sy);
    r.height *= band_growth_;
    words.push_back(r);
  }
  return words;
}

bool column_gutter(std::span<const Rect> boxes, float left, float right, float top, float bottom,
                   float height) {
  if (!(right - left >= kGutterHeights * height)) return false;
  const float reach = kGutterReachHeights * height;
  const float band = 0.5f * (bottom - top);
  // The x ranges of the boxes of the rows above and below (not of this row) that reach into
  // the gap, and whether such rows have text on both sides of it.
  std::vector<std::pair<float, float>> inside;
  bool text_left = false, text_right = false;
  for (const Rect& r : boxes) {
    if (!(r.y < bottom + reach && r.y + r.h > top - reach)) continue;
    const float v = std::min(r.y + r.h, bottom) - std::max(r.y, top);
    if (v >= band) continue;
    if (r.x + r.w <= left) {
      text_left = true;
    } else if (r.x >= right) {
      text_right = true;
    } else {
      inside.emplace_back(std::max(r.x, left), std::min(r.x + r.w, right));
    }
  }
  if (!text_left || !text_right) return false;
  std::ranges::sort(inside);
  float free_from = left;
  for (const auto& [lo, hi] : inside) {
    if (lo - free_from >= kGutterHeights * height) return true;
    free_from = std::max(free_from, hi);
  }
  return right - free_from >= kGutterHeights * height;
}

std::vector<Line> Engine::find_lines(std::span<const OrientedRect> words) {
  struct Open {
    Line rects;
    float top, bottom, right;
  };
  std::vector<Rect> boxes;
  boxes.reserve(words.size());
  for (const auto& w : words) boxes.push_back(w.bounding_box());
  std::vector<std::size_t> order(words.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return layout::total_less(boxes[a].x, boxes[b].x);
  });
  std::vector<Open> lines;
  for (const std::size_t i : order) {
    const Rect& b = boxes[i];
    // The nearest line to the left that b continues: beside it, within the widest word space,
    // and not across a column gutter.
    Open* home = nullptr;
    for (auto& line : lines) {
      const float lh = line.bottom - line.top;
      const float overlap = std::min(line.bottom, b.y + b.h) - std::max(line.top, b.y);
      const float gap = b.x - line.right;
      const float h = std::max(lh, b.h);
      if (!(overlap >= 0.5f * std::min(lh, b.h)) || !(gap <= kWordGapHeights * h)) continue;
      if (home != nullptr && !(line.right > home->right)) continue;
      if (column_gutter(boxes, line.right, b.x, std::min(line.top, b.y),
                        std::max(line.bottom, b.y + b.h), h))
        continue;
      home = &line;
    }
    if (home == nullptr) {
      lines.push_back({{words[i]}, b.y, b.y + b.h, b.x + b.w});
      continue;
    }
    home->rects.push_back(words[i]);
    home->top = std::min(home->top, b.y);
    home->bottom = std::max(home->bottom, b.y + b.h);
    home->right = std::max(home->right, b.x + b.w);
  }
  std::vector<Line> out;
  out.reserve(lines.size());
  for (auto& l : lines) out.push_back(std::move(l.rects));
  return out;
}

vx::Result<std::vector<LineChars>> Engine::recognize_lines(const PreparedInput& input,
                                                           std::span<const Line> lines,
                                                           const PreparedInput* drawn,
                                                           Evaluator evaluator,
                                                           convnet::Scratch* scratch) const {
  const cv::Mat& img = input.image;
  const cv::Mat& seen = drawn != nullptr ? drawn->image : img;
  if (seen.size() != img.size())
    return vx::fail("the drawn image ({}x{}) does not match the recognition input ({}x{})",
                    seen.cols, seen.rows, img.cols, img.rows);
  const RecognitionSpec& s = spec_;
  const auto classes = static_cast<int>(s.alphabet.size() + 1);
  const auto kernel = own_kernel(evaluator);
  const bool own_net = kernel && own_recognition_;
  // OpenCV's network serves one caller at a time; our own evaluation serves any number.
  std::optional<Lease> nets;
  if (!own_net) nets.emplace(VX_TRY(lease()));
  convnet::Scratch local;
  convnet::Scratch& arenas = scratch != nullptr ? *scratch : local;
  auto one = [&](const Line& line) -> vx::Result<LineChars> {
    if (line.empty()) return LineChars{};
    const auto [left, top, right, bottom] = bounding_edges(line);
    // Detection boxes are whole pixels up to float error: rounding keeps the crop at the
    // ink's own height, so that its horizontal scale is not thrown off by a stray pixel row.
    const int x0 = std::clamp(vx::sat_round<int>(left), 0, img.cols);
    const int y0 = std::clamp(vx::sat_round<int>(top), 0, img.rows);
    const int x1 = std::clamp(vx::sat_round<int>(right), 0, img.cols);
    const int y1 = std::clamp(vx::sat_round<int>(bottom), 0, img.rows);
    if (x1 <= x0 || y1 <= y0) return LineChars{};
    const cv::Mat crop = img(cv::Rect(x0, y0, x1 - x0, y1 - y0));
    cv::Mat grey = crop;
    if (crop.channels() == 3) cv::cvtColor(crop, grey, cv::COLOR_RGB2GRAY);
    const double k = static_cast<double>(s.crop_height) / grey.rows;
    const int cw = std::max(1, static_cast<int>(std::lround(grey.cols * k)));
    cv::Mat scaled = grey;
    if (grey.rows != s.crop_height || cw != grey.cols)
      cv::resize(grey, scaled, cv::Size(cw, s.crop_height), 0, 0,
                 k < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const int steps = (cw + s.stride - 1) / s.stride;
    cv::Mat canvas(s.crop_height, steps * s.stride, CV_8U, cv::Scalar(255));
    scaled.copyTo(canvas(cv::Rect(0, 0, cw, s.crop_height)));

    std::optional<convnet::Tensor> own;
    cv::Mat scores;
    int t_count = 0;
    if (own_net) {
      convnet::Tensor in{1, canvas.rows, canvas.cols, std::vector<float>(canvas.total())};
      rec_input(canvas, s, in.values.data());
      own = VX_TRY(own_recognition_->forward(std::move(in), *kernel, arenas));
      if (own->channels != classes || own->height != 1)
        return vx::fail("the recognition model's output does not have {} classes", classes);
      t_count = own->width;
    } else {
      (*nets)->recognition.setInput(rec_blob(canvas, s));
      scores = (*nets)->recognition.forward();
      if (scores.dims != 4 || scores.size[0] != 1 || scores.size[1] != classes ||
          scores.size[2] != 1)
        return vx::fail("the recognition model's output does not have {} classes", classes);
      t_count = scores.size[3];
    }
    const std::span<const float> flat(own ? own->values.data() : scores.ptr<float>(),
                                      static_cast<std::size_t>(classes) * t_count);
    std::vector<RecognizedChar> chars;
    for (const CtcRun& run : ctc_greedy(flat, classes, t_count)) {
      const double left = x0 + static_cast<double>(run.first) * s.stride / k;
      const double right =
          std::min<double>(x1, x0 + static_cast<double>(run.last + 1) * s.stride / k);
      chars.push_back({s.alphabet[static_cast<std::size_t>(run.cls - 1)],
                       vx::sat_round<std::int32_t>(left), y0, vx::sat_round<std::int32_t>(right),
                       y1});
    }
    settle_marks(chars, seen, x0, y0, x1, y1);
    fit_to_ink(chars, seen, x0, y0, x1, y1);
    return LineChars(std::move(chars));
  };
  std::vector<vx::Result<LineChars>> found(lines.size(), LineChars{});
  if (own_net) {
    vx::pool::parallel_for(0, lines.size(), 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) found[i] = one(lines[i]);
    });
  } else {
    for (std::size_t i = 0; i < lines.size(); ++i) found[i] = one(lines[i]);
  }
  std::vector<LineChars> out;
  out.reserve(lines.size());
  for (auto& f : found) {
    if (!f) return vx::fail(std::move(f.error()));
    out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace vx_ocr::inference
