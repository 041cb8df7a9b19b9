// The bundled recognition models against tesseract (`tesseract page.png out --psm 3`, its
// non-empty lines):
// - BM_HeldoutCer: the held-out screens of tests/ocr/heldout scored by both, the character
//   error rates side by side (the same edit distance as the held-out test);
// - BM_RealScreens: the real program screens of tests/ocr/realscreens, and the hard ones of
//   tests/ocr/hardscreens, scored per kind;
// - BM_Screen: the time each takes on one screen: tiled from held-out pages (1920 × 1080 and
//   3840 × 2160) or a real one (side by side, 1920 × 1080), ours from the image in memory,
//   tesseract from the same image as a PNG file, the two alternating, medians of five; serial
//   (tesseract with OMP_THREAD_LIMIT=1, and the processor time of both beside the wall-clock
//   time) and on the pool, and serial with our kernel capped at AVX2.
// - BM_DetectionWindow: the detection network run on a window around the ink against the same
//   network on the whole canvas, on the tiled and the real screen (1920 × 1080), serial and on
//   the pool; the words must be the same.
// - BM_OwnEvaluation: both networks on our own evaluation against OpenCV's, detection (on a
//   window around the ink) and recognition of the lines found, on the tiled and the real screen
//   (1920 × 1080, shrunk to the detection canvas), serial and on the pool; words, characters and
//   boxes must be the same.
// - BM_NetworkPass: one pass of each bundled network on our own evaluation (its scratch kept from
//   pass to pass, as a recognition keeps it) against OpenCV's, on a detection canvas filled with
//   the tiled screen and on a 32 x 1024 strip of it for recognition, serially and on the pool;
//   the outputs must agree within 1e-4 and give the same text pixels (probability above 0.5)
//   and the same best class per step; serially also with our kernel capped at AVX2.
// - BM_SameText: every held-out and real screen and the two tiled ones, read serially, on the
//   pool and serially with our kernel capped at AVX2, against the lines (texts and every float of
//   every word box) that the evaluation gave before its kernels were rewritten, stored in
//   ocr_models_expected.txt; BM_Screen checks its screen against the same file.
//   VX_BENCH_WRITE_EXPECTED=1 writes the file instead.

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "../tests/ocr/text_score.hpp"
#include "base/fs.hpp"
#include "base/pool.hpp"
#include "core/png.hpp"
#include "ocr/convnet.hpp"
#include "ocr/engine.hpp"
#include "ocr/inference.hpp"
#include "ocr/models.hpp"
#include "opencv_side_by_side.hpp"
#include "peer_tools.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;
using vx_core::RgbaImage;
using vx_ocr_test::Score;

const fs::path kSourceDir = VX_SOURCE_DIR;
const fs::path kExpected = kSourceDir / "bench/ocr_models_expected.txt";
const std::uint32_t kSizes[][2] = {{1920, 1080}, {3840, 2160}};

// The engine on the bundled models, the held-out pages and a temporary folder of this run.
struct Setup {
  std::optional<vx_ocr::OcrEngine> engine;
  std::vector<vx_ocr_test::HeldoutPage> pages;
  std::optional<std::string> tesseract = vx_bench::find_program("tesseract");
  fs::path dir;
  std::string error;

  Setup() {
    auto e = vx_ocr::OcrEngine::from_models_dir(kSourceDir / "resources/ocr-models");
    auto p = vx_ocr_test::heldout_pages(kSourceDir / "tests/ocr/heldout");
    std::string tmpl = (fs::temp_directory_path() / "vx-bench-ocr-models-XXXXXX").string();
    if (!e) {
      error = e.error().display();
    } else if (!p) {
      error = p.error().display();
    } else if (::mkdtemp(tmpl.data()) == nullptr) {
      error = "no temporary folder";
    } else {
      engine.emplace(std::move(*e));
      pages = std::move(*p);
      dir = tmpl;
    }
  }
  ~Setup() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// tesseract's non-empty lines of a PNG file (form feeds dropped); none when it fails. Adds the
// processor time it took (user and system) to `cpu_ms` when given.
std::optional<std::vector<std::string>> tesseract_lines(const fs::path& png,
                                                        double* cpu_ms = nullptr) {
  const auto& s = setup();
  const auto base = s.dir / (png.stem().string() + "-tesseract");
  const auto usage =
      vx_bench::run_with_usage(*s.tesseract, {png.string(), base.string(), "--psm", "3"});
  if (!usage) return std::nullopt;
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  if (cpu_ms != nullptr) *cpu_ms += ms(usage->ru_utime) + ms(usage->ru_stime);
  auto bytes = vx::fs::read_file(base.string() + ".txt", 1 << 24);
  if (!bytes) return std::nullopt;
  std::vector<std::string> out;
  for (auto& line : vx_ocr_test::split_lines(
           std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
    std::erase(line, '\f');
    if (line.find_first_not_of(" \t\r") != std::string::npos) out.push_back(std::move(line));
  }
  return out;
}

void BM_HeldoutCer(benchmark::State& state) {
  auto& s = setup();
  if (!s.engine) return state.SkipWithError(s.error.c_str());
  if (!s.tesseract) return state.SkipWithError("tesseract not installed (tesseract-ocr)");
  const auto& pages = s.pages;
  Score ours, peer;
  double ours_ms = 0, peer_ms = 0;
  for (auto _ : state) {
    std::vector<std::optional<vx::Result<std::vector<vx_ocr::OcrLine>>>> lines(pages.size());
    ours_ms = vx_bench::time_ms([&] {
      vx::pool::parallel_for(0, pages.size(), 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) lines[i] = s.engine->recognize(pages[i].image);
      });
    });
    std::vector<std::optional<std::vector<std::string>>> peer_lines(pages.size());
    peer_ms = vx_bench::time_ms([&] {
      for (std::size_t i = 0; i < pages.size(); ++i)
        peer_lines[i] =
            tesseract_lines(kSourceDir / "tests/ocr/heldout" / (pages[i].name + ".png"));
    });
    ours = peer = {};
    std::printf("%-8s %8s %8s\n", "page", "ours", "tess");
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (!*lines[i]) return state.SkipWithError(lines[i]->error().display().c_str());
      if (!peer_lines[i]) return state.SkipWithError("tesseract failed");
      const auto truth = vx_ocr_test::join_lines(pages[i].truth);
      const Score a =
          vx_ocr_test::score(vx_ocr_test::join_lines(vx_ocr_test::line_texts(**lines[i])), truth);
      const Score b = vx_ocr_test::score(vx_ocr_test::join_lines(*peer_lines[i]), truth);
      std::printf("%-8s %8.4f %8.4f\n", pages[i].name.c_str(), a.cer(), b.cer());
      ours += a;
      peer += b;
    }
    std::printf("held-out CER: ours %.4f, tesseract %.4f (%zu characters)\n", ours.cer(),
                peer.cer(), ours.truth_chars);
    state.SetIterationTime((ours_ms + peer_ms) / 1000.0);
  }
  state.counters["ours_cer"] = ours.cer();
  state.counters["tesseract_cer"] = peer.cer();
  state.counters["ours_ms"] = ours_ms;
  state.counters["tesseract_ms"] = peer_ms;
}

// The real program screens of a folder of tests/ocr scored by both without regard to line
// order (order_free_score): the character error rate per kind of screen and the share of
// recognised lines that lie on no text, ours beside tesseract's.
void BM_RealScreens(benchmark::State& state, const char* folder) {
  auto& s = setup();
  if (!s.engine) return state.SkipWithError(s.error.c_str());
  if (!s.tesseract) return state.SkipWithError("tesseract not installed (tesseract-ocr)");
  auto pages = vx_ocr_test::heldout_pages(kSourceDir / "tests/ocr" / folder);
  if (!pages) return state.SkipWithError(pages.error().display().c_str());
  vx_ocr_test::OrderFreeScore ours, peer;
  for (auto _ : state) {
    std::map<std::string, std::pair<vx_ocr_test::OrderFreeScore, vx_ocr_test::OrderFreeScore>>
        kinds;
    ours = peer = {};
    double ms = 0;
    std::printf("%-22s %8s %8s %9s %9s\n", "screen", "ours", "tess", "ours-nt", "tess-nt");
    for (const auto& page : *pages) {
      std::optional<vx::Result<std::vector<vx_ocr::OcrLine>>> lines;
      std::optional<std::vector<std::string>> peer_lines;
      ms += vx_bench::time_ms([&] { lines = s.engine->recognize(page.image); });
      ms += vx_bench::time_ms([&] { peer_lines = tesseract_lines(page.file); });
      if (!*lines) return state.SkipWithError(lines->error().display().c_str());
      if (!peer_lines) return state.SkipWithError("tesseract failed");
      const auto a = vx_ocr_test::order_free_score(vx_ocr_test::line_texts(**lines), page.truth);
      const auto b = vx_ocr_test::order_free_score(*peer_lines, page.truth);
      std::printf("%-22s %8.4f %8.4f %9.3f %9.3f\n", page.name.c_str(), a.score.cer(),
                  b.score.cer(), a.no_text_share(), b.no_text_share());
      auto& k = kinds[vx_ocr_test::screen_kind(page.name)];
      k.first += a;
      k.second += b;
      ours += a;
      peer += b;
    }
    for (const auto& [kind, k] : kinds)
      std::printf("%-22s %8.4f %8.4f %9.3f %9.3f\n", kind.c_str(), k.first.score.cer(),
                  k.second.score.cer(), k.first.no_text_share(), k.second.no_text_share());
    std::printf("%-22s %8.4f %8.4f %9.3f %9.3f\n", "all", ours.score.cer(), peer.score.cer(),
                ours.no_text_share(), peer.no_text_share());
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["ours_cer"] = ours.score.cer();
  state.counters["tesseract_cer"] = peer.score.cer();
  state.counters["ours_no_text"] = ours.no_text_share();
  state.counters["tesseract_no_text"] = peer.no_text_share();
}

// A w × h screen covered with held-out pages left to right, top to bottom, cut at the edges.
RgbaImage tiled_screen(std::uint32_t w, std::uint32_t h) {
  const auto& pages = setup().pages;
  RgbaImage out(w, h, {255, 255, 255, 255});
  std::size_t k = 0;
  for (std::uint32_t y0 = 0; y0 < h;) {
    std::uint32_t row_h = 0;
    for (std::uint32_t x0 = 0; x0 < w;) {
      const auto& page = pages[k++ % pages.size()].image;
      const std::uint32_t pw = std::min(page.width(), w - x0), ph = std::min(page.height(), h - y0);
      for (std::uint32_t y = 0; y < ph; ++y)
        std::copy_n(
            page.bytes().data() + std::size_t{y} * page.stride(), std::size_t{pw} * 4,
            out.bytes().data() + (std::size_t{y0} + y) * out.stride() + std::size_t{x0} * 4);
      x0 += pw;
      row_h = std::max(row_h, ph);
    }
    y0 += row_h;
  }
  return out;
}

// Recognised lines as text: each line's text, then each word's box and text, every float in
// the shortest form that reads back exactly; "failed" with the error when recognition fails.
std::string lines_text(const vx::Result<std::vector<vx_ocr::OcrLine>>& lines) {
  if (!lines) return "failed: " + lines.error().display() + "\n";
  std::string out;
  for (const auto& line : *lines) {
    out += fmt::format("line {},{},{},{} {}\n", line.box.x, line.box.y, line.box.w, line.box.h,
                       line.text);
    for (const auto& w : line.words)
      out += fmt::format("  {},{},{},{} {}\n", w.box.x, w.box.y, w.box.w, w.box.h, w.text);
  }
  return out;
}

// The stored lines of each screen, by the name after "== ".
std::map<std::string, std::string> expected_texts() {
  std::map<std::string, std::string> out;
  const auto bytes = vx::fs::read_file(kExpected, 1 << 26);
  if (!bytes) return out;
  std::string* current = nullptr;
  for (const auto& line : vx_ocr_test::split_lines(
           std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
    if (line.starts_with("== ")) {
      current = &out[line.substr(3)];
    } else if (current != nullptr) {
      *current += line + "\n";
    }
  }
  return out;
}

// Whether `text` is what the file holds for `name`; prints the verdict.
bool same_text(const std::string& name, const std::string& text) {
  static const std::map<std::string, std::string> expected = expected_texts();
  const auto it = expected.find(name);
  const bool same = it != expected.end() && it->second == text;
  if (!same)
    fmt::print("same output {}: NO ({})\n", name,
               it == expected.end() ? "not stored" : "lines differ");
  return same;
}

// Our kernel capped at AVX2, as on a processor without AVX-512, while it lives, when `on`; the
// cap is lifted on every way out, so that no later case runs capped.
class Avx2Cap {
 public:
  explicit Avx2Cap(bool on) {
    if (on) vx_ocr::convnet::cap_kernel(vx_ocr::convnet::Kernel::avx2);
  }
  ~Avx2Cap() { vx_ocr::convnet::cap_kernel(vx_ocr::convnet::Kernel::avx512); }
  Avx2Cap(const Avx2Cap&) = delete;
  Avx2Cap& operator=(const Avx2Cap&) = delete;
};

void BM_Screen(benchmark::State& state) {
  auto& s = setup();
  if (!s.engine) return state.SkipWithError(s.error.c_str());
  if (!s.tesseract) return state.SkipWithError("tesseract not installed (tesseract-ocr)");
  RgbaImage img;
  fs::path png;
  if (state.range(1) < 2) {
    const auto [w, h] = kSizes[state.range(1)];
    img = tiled_screen(w, h);
    png = s.dir / ("screen-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    if (!vx_core::png::write_file(png, img)) return state.SkipWithError("cannot write the screen");
  } else {
    png = kSourceDir / "tests/ocr/realscreens/side-by-side.png";
    auto read = vx_core::png::read_file(png);
    if (!read) return state.SkipWithError(read.error().display().c_str());
    img = std::move(*read);
  }
  if (state.range(0) == 0) ::setenv("OMP_THREAD_LIMIT", "1", 1);
  // The third argument caps our kernel at AVX2.
  const bool avx2 = state.range(2) == 1;
  const Avx2Cap cap(avx2);
  std::size_t ours_lines = 0, peer_lines = 0;
  std::string text;
  // On one thread, the processor time of both as well: on a loaded machine it varies less than
  // the wall-clock time, which waits for the processor too.
  std::vector<double> ours_cpu, peer_cpu;
  auto thread_ms = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  };
  vx_bench::side_by_side(
      state, [] {},
      [&] {
        const double t0 = thread_ms();
        auto r = s.engine->recognize(img);
        ours_cpu.push_back(thread_ms() - t0);
        ours_lines = r ? r->size() : 0;
        text = lines_text(r);
      },
      [&] {
        double ms = 0;
        auto r = tesseract_lines(png, &ms);
        peer_cpu.push_back(ms);
        peer_lines = r ? r->size() : 0;
      });
  ::unsetenv("OMP_THREAD_LIMIT");
  if (state.range(0) == 0) {
    state.counters["ours_cpu_ms"] = vx_bench::median(ours_cpu);
    state.counters["peer_cpu_ms"] = vx_bench::median(peer_cpu);
    state.counters["cpu_ratio"] = vx_bench::median(ours_cpu) / vx_bench::median(peer_cpu);
  }
  const std::string name = state.range(1) < 2 ? png.stem().string() : "realscreens/side-by-side";
  fmt::print("ratio {} {} {}: ours / tesseract = {:.3f} ({:.1f} / {:.1f} ms)\n", name,
             state.range(0) == 0 ? "one thread" : "pool", avx2 ? "AVX2" : "fastest kernel",
             state.counters["ratio"].value, state.counters["ours_ms"].value,
             state.counters["peer_ms"].value);
  state.counters["same_text"] = same_text(name, text) ? 1 : 0;
  state.counters["ours_lines"] = static_cast<double>(ours_lines);
  state.counters["tesseract_lines"] = static_cast<double>(peer_lines);
}

// The screen a case reads: 0 the tiled 1920 x 1080 one, else the real side-by-side screen.
vx::Result<RgbaImage> screen_of(std::int64_t which) {
  if (which == 0) return tiled_screen(1920, 1080);
  return vx_core::png::read_file(kSourceDir / "tests/ocr/realscreens/side-by-side.png");
}

void BM_DetectionWindow(benchmark::State& state) {
  auto& s = setup();
  if (!s.engine) return state.SkipWithError(s.error.c_str());
  auto read = screen_of(state.range(1));
  if (!read) return state.SkipWithError(read.error().display().c_str());
  const RgbaImage img = std::move(*read);
  using vx_ocr::inference::Engine;
  const auto rgb = vx_ocr::engine::flatten_over_white(img.bytes());
  const auto source = vx_ocr::inference::ImageSource::from_bytes(rgb, img.width(), img.height());
  if (!source) return state.SkipWithError(source.error().display().c_str());
  const auto prepared = Engine::prepare(*source);
  const Engine& e = s.engine->inference();
  vx::Result<std::vector<vx_ocr::OrientedRect>> windowed = std::vector<vx_ocr::OrientedRect>{},
                                                whole = windowed;
  vx_bench::side_by_side(
      state, [] {}, [&] { windowed = e.detect_words(prepared, Engine::Window::around_ink); },
      [&] { whole = e.detect_words(prepared, Engine::Window::whole_canvas); });
  if (!windowed || !whole) return state.SkipWithError("detection failed");
  if (*windowed != *whole) return state.SkipWithError("the window changes the words");
  state.counters["words"] = static_cast<double>(windowed->size());
}

void BM_OwnEvaluation(benchmark::State& state) {
  auto& s = setup();
  if (!s.engine) return state.SkipWithError(s.error.c_str());
  using vx_ocr::inference::Engine;
  const Engine& e = s.engine->inference();
  if (!e.own_detection() || !e.own_recognition())
    return state.SkipWithError("this processor runs the networks on OpenCV");
  auto read = screen_of(state.range(1));
  if (!read) return state.SkipWithError(read.error().display().c_str());
  const RgbaImage img = std::move(*read);
  const auto rgb = vx_ocr::engine::flatten_over_white(img.bytes());
  const auto source = vx_ocr::inference::ImageSource::from_bytes(rgb, img.width(), img.height());
  if (!source) return state.SkipWithError(source.error().display().c_str());
  const auto prepared = Engine::prepare(*source);
  // The text as characters with their boxes, one line per line, to compare the two.
  auto run = [&](Engine::Evaluator ev) {
    std::string out;
    const auto words = e.detect_words(prepared, Engine::Window::around_ink, ev);
    if (!words) return std::string("detection failed");
    const auto lines = e.recognize_lines(prepared, Engine::find_lines(*words), nullptr, ev);
    if (!lines) return std::string("recognition failed");
    // Every field of every word, in the shortest form that reads back exactly.
    for (const auto& w : *words)
      out += fmt::format("{},{},{},{},{},{};", w.cx, w.cy, w.up_x, w.up_y, w.width, w.height);
    for (const auto& line : *lines) {
      out += '\n';
      if (!line) continue;
      for (const auto& c : *line)
        out += std::to_string(static_cast<std::uint32_t>(c.ch)) + "@" + std::to_string(c.left) +
               "," + std::to_string(c.top) + "," + std::to_string(c.right) + "," +
               std::to_string(c.bottom) + " ";
    }
    return out;
  };
  // The third argument picks our kernel: the fastest this processor runs, or AVX2.
  const auto own = state.range(2) == 0 ? Engine::Evaluator::own : Engine::Evaluator::own_avx2;
  std::string ours, peer;
  vx_bench::side_by_side(
      state, [] {}, [&] { ours = run(own); }, [&] { peer = run(Engine::Evaluator::opencv); });
  if (ours != peer) return state.SkipWithError("our evaluation changes the words or the text");
  state.counters["lines"] = static_cast<double>(std::ranges::count(ours, '\n'));
}

void BM_NetworkPass(benchmark::State& state) {
  auto& s = setup();
  if (!s.engine) return state.SkipWithError(s.error.c_str());
  const bool detection = state.range(1) == 0;
  const auto file = vx_ocr::models::find_model(
      kSourceDir / "resources/ocr-models",
      detection ? vx_ocr::models::kDetectionModel : vx_ocr::models::kRecognitionModel);
  if (!file) return state.SkipWithError("the bundled model is missing");
  const auto model = vx_ocr::models::load_model(*file);
  if (!model) return state.SkipWithError(model.error().display().c_str());
  const auto own = vx_ocr::convnet::Net::from_onnx(model->onnx);
  if (!own || !*own) return state.SkipWithError("our evaluation does not follow the graph");
  cv::dnn::Net net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(model->onnx.data()),
                                              model->onnx.size());
  const RgbaImage img = tiled_screen(1920, 1080);
  const cv::Mat rgba(static_cast<int>(img.height()), static_cast<int>(img.width()), CV_8UC4,
                     const_cast<std::uint8_t*>(img.bytes().data()));
  cv::Mat input;
  if (detection) {
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    cv::resize(rgb, input, cv::Size(600, 800), 0, 0, cv::INTER_AREA);
    input = cv::dnn::blobFromImage(input, 1.0 / 255.0);
  } else {
    cv::Mat grey;
    cv::cvtColor(rgba(cv::Rect(0, 0, 1024, 32)), grey, cv::COLOR_RGBA2GRAY);
    input = cv::dnn::blobFromImage(grey, 1.0 / 127.5, {}, cv::Scalar(127.5));
  }
  const int channels = input.size[1], height = input.size[2], width = input.size[3];
  const vx_ocr::convnet::Tensor in{
      channels, height, width,
      std::vector<float>(input.ptr<float>(), input.ptr<float>() + input.total())};
  vx_ocr::convnet::Scratch scratch;
  vx::Result<vx_ocr::convnet::Tensor> ours = vx::fail("not run");
  cv::Mat peer;
  // The third argument caps our kernel at AVX2.
  const Avx2Cap cap(state.range(2) == 1);
  vx_bench::side_by_side(
      state, [] {}, [&] { ours = (*own)->forward(in, vx_ocr::convnet::kernels().back(), scratch); },
      [&] {
        net.setInput(input);
        peer = net.forward().clone();
      });
  if (!ours) return state.SkipWithError(ours.error().display().c_str());
  if (ours->values.size() != peer.total()) return state.SkipWithError("the outputs differ in size");
  const float* p = peer.ptr<float>();
  double worst = 0;
  std::size_t decisions = 0;
  if (detection) {
    for (std::size_t i = 0; i < peer.total(); ++i) {
      worst = std::max(worst, double(std::abs(ours->values[i] - p[i])));
      decisions += (ours->values[i] > 0.5f) != (p[i] > 0.5f) ? 1 : 0;
    }
  } else {
    const int classes = ours->channels, steps = ours->width;
    for (int t = 0; t < steps; ++t) {
      int a = 0, b = 0;
      for (int c = 0; c < classes; ++c) {
        const std::size_t i = std::size_t(c) * steps + t;
        worst = std::max(worst, double(std::abs(ours->values[i] - p[i])));
        if (ours->values[i] > ours->values[std::size_t(a) * steps + t]) a = c;
        if (p[i] > p[std::size_t(b) * steps + t]) b = c;
      }
      decisions += a != b ? 1 : 0;
    }
  }
  const bool same = worst <= 1e-4 && decisions == 0;
  fmt::print("same output {} pass: {} (largest difference {:.2e}, {} decisions differ)\n",
             detection ? "detection" : "recognition", same ? "yes" : "NO", worst, decisions);
  state.counters["same_output"] = same ? 1 : 0;
  state.counters["arena_MiB"] = double(scratch.held() * sizeof(float)) / double(1 << 20);
}

void BM_SameText(benchmark::State& state) {
  auto& s = setup();
  if (!s.engine) return state.SkipWithError(s.error.c_str());
  auto real = vx_ocr_test::heldout_pages(kSourceDir / "tests/ocr/realscreens");
  if (!real) return state.SkipWithError(real.error().display().c_str());
  std::vector<std::pair<std::string, RgbaImage>> screens;
  for (const auto& p : s.pages) screens.emplace_back("heldout/" + p.name, p.image);
  for (auto& p : *real) screens.emplace_back("realscreens/" + p.name, std::move(p.image));
  for (const auto& [w, h] : kSizes)
    screens.emplace_back(fmt::format("screen-{}x{}", w, h), tiled_screen(w, h));
  std::optional<vx::pool::SerialScope> serial;
  if (state.range(0) != 1) serial.emplace();
  const Avx2Cap cap(state.range(0) == 2);
  std::size_t same = 0;
  std::string all;
  for (auto _ : state) {
    same = 0;
    all.clear();
    for (const auto& [name, image] : screens) {
      const std::string text = lines_text(s.engine->recognize(image));
      all += "== " + name + "\n" + text;
      same += same_text(name, text) ? 1 : 0;
    }
  }
  if (const char* write = std::getenv("VX_BENCH_WRITE_EXPECTED"); write && *write == '1') {
    if (const auto written = vx::fs::write_atomic(kExpected, all, 0644); !written)
      return state.SkipWithError(written.error().display().c_str());
    fmt::print("wrote {}\n", kExpected.string());
  }
  fmt::print("same output: {} of {} screens give the stored lines\n", same, screens.size());
  state.counters["same_screens"] = static_cast<double>(same);
  state.counters["screens"] = static_cast<double>(screens.size());
}

}  // namespace

BENCHMARK(BM_HeldoutCer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RealScreens, real, "realscreens")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RealScreens, hard, "hardscreens")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen)
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {0}})
    ->Args({0, 0, 1})
    ->Args({0, 1, 1})
    ->Args({0, 2, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectionWindow)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnEvaluation)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetworkPass)
    ->ArgsProduct({{0, 1}, {0, 1}, {0}})
    ->Args({0, 0, 1})
    ->Args({0, 1, 1})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameText)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
