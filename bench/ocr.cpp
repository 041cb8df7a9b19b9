// Text recognition of synthetic screens (1920 × 1080, 3840 × 2160 and 7680 × 4320, full of
// stripe-font text, see tests/ocr/make_models.py), serial and on the pool, with the share of
// time per stage. Peer on the same input: one plain single-threaded OpenCV run of the same
// detection network over the whole image (blob, forward, threshold, contours), against our
// detection stage (probe and tiles on the pool); the ratio is printed.

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "../tests/ocr/stripe_font.hpp"
#include "base/pool.hpp"
#include "ocr/engine.hpp"
#include "ocr/inference.hpp"
#include "ocr/models.hpp"
#include "opencv_side_by_side.hpp"
#include "timing.hpp"

// Times text recognition on drawn screens, using two ONNX models that a Python script builds on
// first use. Both benchmarks take the engine from that one shared set of models and skip with an
// error if it could not be built. The first times the whole recognize call, then replays its
// stages one by one on the same image, each stage fed by the one before, to get their shares. The
// second passes our detection and a plain OpenCV run of the same network to a side-by-side timer.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using vx_core::RgbaImage;

const std::uint32_t kSizes[][2] = {{1920, 1080}, {3840, 2160}, {7680, 4320}};

// Starts args[0] and waits for it; true only on a normal exit with status 0. posix_spawn does not
// search PATH, so args[0] has to be a path.
bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The two synthetic models in a fresh temporary folder of this run, removed at exit.
struct Models {
  fs::path dir;
  // Stays empty if any step of the constructor fails, which is how the benchmarks learn that there
  // is nothing to run.
  std::optional<vx_ocr::OcrEngine> engine;
  Models() {
    // mkdtemp writes the unique name over the X's in place, so the string has to be mutable. dir
    // is set only after it succeeds, so the destructor removes only a folder made here.
    std::string tmpl = (fs::temp_directory_path() / "vx-bench-ocr-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    dir = tmpl;
    const std::string script = (fs::path(VX_SOURCE_DIR) / "tests/ocr/make_models.py").string();
    if (!run({"/usr/bin/python3", script, (dir / "text-detection.onnx").string(), "det"}) ||
        !run({"/usr/bin/python3", script, (dir / "text-recognition.onnx").string(), "rec"}))
      return;
    auto e = vx_ocr::OcrEngine::from_models_dir(dir);
    if (e) engine.emplace(std::move(*e));
  }
  ~Models() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// Built on the first call and shared by all later ones, so the script runs once per model however
// many cases there are.
const Models& models() {
  static const Models built;
  return built;
}

const vx_ocr::OcrEngine* engine() {
  return models().engine ? &*models().engine : nullptr;
}

// A screen of text: rows of words in black on white, every fifth row white on a navy bar.
RgbaImage screen(std::uint32_t w, std::uint32_t h) {
  using namespace vx_ocr_test;
  RgbaImage img(w, h, {255, 255, 255, 255});
  const char* const words[] = {"File", "Edit", "user@mail.com", "x=1", "Total:", "42.00", "(draft)",
                               "ok",   "#7",   "Window"};
  // Carries on from row to row instead of restarting, so rows do not all begin with the same word.
  std::size_t k = 0;
  // At a height of 1080, y runs from 40 to 940, which gives ten rows, with bars at rows 4 and 9.
  for (std::uint32_t y = 40, row = 0; y + 80 < h; y += 100, ++row) {
    const bool bar = row % 5 == 4;
    // The bar is 80 pixels high, from 24 above y to 55 below. The first y of 40 keeps the unsigned
    // y - 24 from wrapping.
    if (bar)
      for (std::uint32_t yy = y - 24; yy < y + 56; ++yy)
        for (std::uint32_t x = 0; x < w; ++x) img.set_pixel(x, yy, kNavy);
    double x = 64;
    // Starts no word in the last 1024 pixels, so the last one has room. The subtraction is
    // unsigned and needs a width of at least 1024.
    while (x < w - 64 * 16) {
      const std::string word = words[k++ % std::size(words)];
      x = draw_text(img, x, y, word + " ",
                    bar ? vx_core::Rgba8{255, 255, 255, 255} : vx_core::Rgba8{0, 0, 0, 255});
    }
  }
  return img;
}

void BM_Recognize(benchmark::State& state) {
  const auto* e = engine();
  if (e == nullptr) return state.SkipWithError("the synthetic models could not be built");
  const auto [w, h] = kSizes[state.range(1)];
  const RgbaImage img = screen(w, h);
  std::optional<vx::pool::SerialScope> serial;
  const int threads = cv::getNumThreads();
  // First argument 0 means serial. The scope sits in an optional outside this block so that it
  // lasts until the function returns; OpenCV's own thread count is set apart from it and restored
  // after the loop.
  if (state.range(0) == 0) {
    serial.emplace();
    cv::setNumThreads(1);
  }
  std::vector<double> total, downscale, flatten, detect, lines, light, recog;
  std::size_t found = 0;
  for (auto _ : state) {
    total.push_back(vx_bench::time_ms([&] {
      auto r = e->recognize(img);
      found = r ? r->size() : 0;
    }));
    // The stages one by one, as recognize runs them.
    std::vector<std::uint8_t> small, rgb;
    std::uint32_t sw = w, sh = h;
    const double pixels = double(w) * h, limit = double(e->config().max_pixels);
    // Area grows with the square of the side, hence the root: a limit of a quarter of the pixels
    // gives f = 0.5, and 3840 × 2160 becomes 1920 × 1080.
    if (pixels > limit) {
      const auto f = static_cast<float>(std::sqrt(limit / pixels));
      sw = static_cast<std::uint32_t>(std::lround(static_cast<float>(w) * f));
      sh = static_cast<std::uint32_t>(std::lround(static_cast<float>(h) * f));
    }
    downscale.push_back(vx_bench::time_ms([&] {
      if (sw != w || sh != h) small = vx_ocr::engine::downscale_rgba(img.bytes(), w, h, sw, sh);
    }));
    // An empty buffer means no shrinking took place, so the original bytes are used without a
    // copy.
    const std::span<const std::uint8_t> rgba =
        small.empty() ? img.bytes() : std::span<const std::uint8_t>(small);
    flatten.push_back(vx_bench::time_ms([&] { rgb = vx_ocr::engine::flatten_over_white(rgba); }));
    const vx_ocr::RgbView view{rgb, sw, sh};
    // These two steps run outside the timers, so their cost appears in none of the stage shares.
    auto source = vx_ocr::inference::ImageSource::from_bytes(rgb, sw, sh);
    const auto prepared = vx_ocr::inference::Engine::prepare(*source);
    std::vector<vx_ocr::OrientedRect> words;
    detect.push_back(vx_bench::time_ms([&] { words = *e->detect_words(prepared, view); }));
    std::vector<vx_ocr::inference::Line> found_lines;
    lines.push_back(
        vx_bench::time_ms([&] { found_lines = vx_ocr::inference::Engine::find_lines(words); }));
    light.push_back(vx_bench::time_ms([&] {
      benchmark::DoNotOptimize(vx_ocr::engine::find_light_text_lines(view, found_lines));
    }));
    recog.push_back(vx_bench::time_ms(
        [&] { benchmark::DoNotOptimize(e->inference().recognize_lines(prepared, found_lines)); }));
    // Manual time is in seconds. Only the whole call is reported, not the replayed stages.
    state.SetIterationTime(total.back() / 1000.0);
  }
  cv::setNumThreads(threads);
  // Shares are taken of this sum, not of total_ms, so they add up to 100: a stage of 30 ms in a
  // sum of 120 shows 25.
  const double sum = vx_bench::median(downscale) + vx_bench::median(flatten) +
                     vx_bench::median(detect) + vx_bench::median(lines) + vx_bench::median(light) +
                     vx_bench::median(recog);
  state.counters["total_ms"] = vx_bench::median(total);
  state.counters["lines"] = static_cast<double>(found);
  state.counters["downscale_%"] = 100 * vx_bench::median(downscale) / sum;
  state.counters["flatten_%"] = 100 * vx_bench::median(flatten) / sum;
  state.counters["detect_%"] = 100 * vx_bench::median(detect) / sum;
  state.counters["lines_%"] = 100 * vx_bench::median(lines) / sum;
  state.counters["light_%"] = 100 * vx_bench::median(light) / sum;
  state.counters["recognise_%"] = 100 * vx_bench::median(recog) / sum;
}

// Our detection stage against the same network run once, single-threaded, over the whole
// image shrunk to its input.
void BM_Detection(benchmark::State& state) {
  const auto* e = engine();
  if (e == nullptr) return state.SkipWithError("the synthetic models could not be built");
  const auto [w, h] = kSizes[state.range(1)];
  const RgbaImage img = screen(w, h);
  const auto rgb = vx_ocr::engine::flatten_over_white(img.bytes());
  const vx_ocr::RgbView view{rgb, w, h};
  auto source = vx_ocr::inference::ImageSource::from_bytes(rgb, w, h);
  const auto prepared = vx_ocr::inference::Engine::prepare(*source);
  const auto model = vx_ocr::models::load_model(
      *vx_ocr::models::find_model(models().dir, vx_ocr::models::kDetectionModel));
  cv::dnn::Net net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(model->onnx.data()),
                                              model->onnx.size());
  // Wraps rgb without copying, so rgb must outlive it. Rows come first, then columns.
  const cv::Mat mat(static_cast<int>(h), static_cast<int>(w), CV_8UC3,
                    const_cast<std::uint8_t*>(rgb.data()));
  std::size_t ours = 0, peer = 0;
  vx_bench::side_by_side(
      state, [] {}, [&] { ours = e->detect_words(prepared, view)->size(); },
      [&] {
        // Saved and restored on each run, so that the single-thread setting does not carry over to
        // our side.
        const int prev = cv::getNumThreads();
        cv::setNumThreads(1);
        cv::Mat small;
        // Size is width, then height. The aspect ratio is not kept: 1920 × 1080 shrinks by 3.2
        // across and 1.35 down.
        cv::resize(mat, small, cv::Size(600, 800), 0, 0, cv::INTER_AREA);
        net.setInput(cv::dnn::blobFromImage(small, 1.0 / 255.0));
        const cv::Mat out = net.forward();
        // A view into the output of the network, valid only while out lives.
        const cv::Mat prob(800, 600, CV_32F, const_cast<float*>(out.ptr<float>()));
        cv::Mat mask;
        cv::compare(prob, 0.5, mask, cv::CMP_GT);
        std::vector<std::vector<cv::Point>> contours;
        // Outer contours only, so a hole inside a region does not add to the count.
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        peer = contours.size();
        cv::setNumThreads(prev);
      });
  state.counters["ours_words"] = static_cast<double>(ours);
  state.counters["peer_words"] = static_cast<double>(peer);
}

}  // namespace

BENCHMARK(BM_Recognize)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// The first argument is not read here; it keeps the size index in second place, as in
// BM_Recognize.
BENCHMARK(BM_Detection)
    ->ArgsProduct({{1}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
