// The heavy whole-image effects on captures of 384x216, 1214x683 and 3840x2160 (1, 10 and 100
// times the pixels), on one thread and on the shared pool, each beside the OpenCV operation that
// does the same pixel work where one exists: the shadow's blur against cv::GaussianBlur of a
// layer of the same size and sigma, the perspective against cv::warpPerspective with our
// mapping, the torn edges against cv::fillPoly (anti-aliased) of the same outline and a
// multiplication by it. Every iteration times ours and the peer once each, each first in turn,
// and the repetitions of all benchmarks are interleaved at random; the counters give both
// medians in milliseconds and their ratio (ours / peer), and the last outputs of both are
// compared byte by byte within the tolerance each benchmark states. The page curl and the stack
// of shadow, border and torn edges have no peer and are timed alone.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "base/pool.hpp"
#include "core/raster.hpp"
#include "core/render/effects.hpp"
#include "medians.hpp"
#include "same_output.hpp"
#include "timing.hpp"

namespace {

using vx_bench::median;
using vx_bench::time_ms;

using vx_core::Effect;
using vx_core::Pixmap;
namespace fx = vx_core::render::effects;
namespace effect = vx_core::effect;

struct Size {
  std::uint32_t w, h;
};
constexpr Size kSizes[] = {{384, 216}, {1214, 683}, {3840, 2160}};

// A capture-like picture: opaque noise.
Pixmap capture(Size s) {
  Pixmap pm = Pixmap::create(s.w, s.h).value();
  std::mt19937 rng(1);
  for (std::uint32_t y = 0; y < s.h; ++y) {
    for (std::uint32_t x = 0; x < s.w; ++x) {
      pm.set_pixel(x, y,
                   {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                    static_cast<std::uint8_t>(rng()), 255});
    }
  }
  return pm;
}

cv::Mat as_mat(const Pixmap& pm) {
  return cv::Mat(static_cast<int>(pm.height()), static_cast<int>(pm.width()), CV_8UC4,
                 const_cast<std::uint8_t*>(pm.data().data()));
}

// One thread for both when the first argument is 0.
struct Threads {
  explicit Threads(const benchmark::State& state) : cv_threads(cv::getNumThreads()) {
    if (state.range(0) == 0) {
      serial.emplace();
      cv::setNumThreads(1);
    }
  }
  ~Threads() { cv::setNumThreads(cv_threads); }
  std::optional<vx::pool::SerialScope> serial;
  int cv_threads;
};

// Times the effect on a fresh copy of the capture (the copy untimed) and, when given, the peer,
// which fills its output and returns its time (below 0 when there is no peer). The last outputs
// of both are compared within `tol`.
template <typename Peer>
void side_by_side(benchmark::State& state, const std::string& name, const Effect& e, Peer peer,
                  vx_bench::Tolerance tol = {}) {
  const Threads threads(state);
  const Pixmap original = capture(kSizes[state.range(1)]);
  std::vector<double> ours, theirs;
  std::optional<fx::EffectResult> out;
  cv::Mat peer_out;
  const auto run_ours = [&] {
    Pixmap input = original;
    out.reset();
    const double t = time_ms([&] { out = fx::apply_effect(std::move(input), e, {}).value(); });
    benchmark::DoNotOptimize(out->pixmap.data().data());
    return t;
  };
  // The peer makes its output afresh each time, as the effect does.
  const auto run_peer = [&] {
    peer_out.release();
    return peer(original, peer_out);
  };
  for (auto _ : state) {
    // Each side first in turn, so that neither always runs on the caches the other left.
    const bool ours_first = ours.size() % 2 == 0;
    double p = ours_first ? 0 : run_peer();
    const double t = run_ours();
    if (ours_first) p = run_peer();
    ours.push_back(t);
    if (p >= 0) theirs.push_back(p);
    state.SetIterationTime((t + std::max(p, 0.0)) / 1000.0);
  }
  state.counters["ours_ms"] = median(ours);
  if (!theirs.empty()) {
    state.counters["peer_ms"] = median(theirs);
    state.counters["ratio"] = median(ours) / median(theirs);
    const Size s = kSizes[state.range(1)];
    const std::span<const std::uint8_t> peer_bytes(peer_out.data,
                                                   peer_out.total() * peer_out.elemSize());
    vx_bench::check_same_output(state, fmt::format("{} {}x{}", name, s.w, s.h), out->pixmap.data(),
                                peer_bytes, tol);
  }
}

// Shadow with blur 24 (sigma 12) and offset (10, 10); the peer stamps the same silhouette on a
// layer of the output's size, blurs it with cv::GaussianBlur at the same sigma and puts the
// (opaque) picture over it. Ours blurs with three box passes a direction, which stays within 3
// levels of the true Gaussian.
void BM_ShadowVsGaussianBlur(benchmark::State& state) {
  const effect::Shadow e{vx_core::Color::rgba(0, 0, 0, 255), 0.6f, 10, 10, 24};
  const auto peer = [](const Pixmap& in, cv::Mat& out) {
    const int m = 36, w = static_cast<int>(in.width()), h = static_cast<int>(in.height());
    const int left = m - 10, top = m - 10, right = m + 10, bottom = m + 10;
    // Alpha round(255 × 0.6) over black.
    const cv::Scalar silhouette(0, 0, 0, 153);
    const double t = time_ms([&] {
      cv::Mat layer(h + top + bottom, w + left + right, CV_8UC4, cv::Scalar(0, 0, 0, 0));
      layer(cv::Rect(left + 10, top + 10, w, h)).setTo(silhouette);
      cv::GaussianBlur(layer, out, cv::Size(0, 0), 12, 12, cv::BORDER_CONSTANT);
      as_mat(in).copyTo(out(cv::Rect(left, top, w, h)));
    });
    benchmark::DoNotOptimize(out.data);
    return t;
  };
  side_by_side(state, "shadow", e, peer, {3, 0.0});
}

// Perspective turned 25 degrees and tilted 10; the peer warps bilinearly with our mapping
// (destination pixel centres to source pixel centres, outside pixels transparent). OpenCV
// weighs its neighbours in steps of 1/32 pixel, which on noise moves a byte by up to 8. Ours
// on one thread and ours on the pool must give the same bytes.
void BM_PerspectiveVsWarp(benchmark::State& state) {
  const effect::Perspective e{25, 10};
  const Pixmap sample = capture(kSizes[state.range(1)]);
  {
    std::optional<fx::EffectResult> serial;
    {
      const vx::pool::SerialScope one;
      serial = fx::apply_effect(sample, e, {}).value();
    }
    const fx::EffectResult pooled = fx::apply_effect(sample, e, {}).value();
    vx_bench::check_identical(state, "perspective on one thread and on the pool",
                              serial->pixmap.data(), pooled.pixmap.data());
  }
  // The same output size as ours: run the effect once for it.
  const fx::EffectResult ref = fx::apply_effect(sample, e, {}).value();
  const float w = static_cast<float>(sample.width()), h = static_cast<float>(sample.height());
  const std::vector<vx_core::Point> src = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  // Our destination corners, found again the way the effect finds them, give the mapping.
  std::vector<vx_core::Point> d;
  const float rot = 25 * 3.14159265f / 180, tl = 10 * 3.14159265f / 180;
  const float depth = 1.8f * std::max(w, h);
  float minx = 1e30f, miny = 1e30f;
  for (const auto& [x, y] : {std::pair{-w / 2, -h / 2}, std::pair{w / 2, -h / 2},
                             std::pair{w / 2, h / 2}, std::pair{-w / 2, h / 2}}) {
    const float xp = x * std::cos(rot), zp = -x * std::sin(rot);
    const float yp = y * std::cos(tl) - zp * std::sin(tl);
    const float zpp = y * std::sin(tl) + zp * std::cos(tl);
    const float k = depth / (zpp + depth);
    d.push_back({xp * k, yp * k});
    minx = std::min(minx, xp * k);
    miny = std::min(miny, yp * k);
  }
  for (vx_core::Point& p : d) p = {p.x - minx + 2, p.y - miny + 2};
  const std::array<float, 9> hm = fx::homography(d, src).value();
  // Pixel (x, y) of the output reads source pixel H(x + 0.5, y + 0.5) - 0.5.
  cv::Mat hmat(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) hmat.at<double>(i / 3, i % 3) = hm[static_cast<std::size_t>(i)];
  const cv::Mat shift_in = (cv::Mat_<double>(3, 3) << 1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
  const cv::Mat shift_out = (cv::Mat_<double>(3, 3) << 1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
  const cv::Mat m = shift_out * hmat * shift_in;
  const cv::Size size(static_cast<int>(ref.pixmap.width()), static_cast<int>(ref.pixmap.height()));
  const auto peer = [&](const Pixmap& in, cv::Mat& out) {
    const cv::Mat input = as_mat(in);
    const double t = time_ms([&] {
      cv::warpPerspective(input, out, m, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                          cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
    });
    benchmark::DoNotOptimize(out.data);
    return t;
  };
  side_by_side(state, "perspective", e, peer, {8, 0.0});
}

// Torn edges of depth 12 on all four sides; the peer fills the same outline (a point every two
// pixels) anti-aliased into a mask and multiplies the picture by it. Bytes agree within 8 levels
// except along the outline, where the peer's straight segments and its own coverage rule differ:
// up to four pixels for every pixel of the outline's length.
void BM_EdgesVsFillPoly(benchmark::State& state) {
  const effect::Edges e{vx_core::EdgeStyle::torn, vx_core::Sides{true, true, true, true}, 12, 7};
  const auto peer = [&](const Pixmap& in, cv::Mat& img) {
    const int w = static_cast<int>(in.width()), h = static_cast<int>(in.height());
    const float a = std::min(12.0f, static_cast<float>(std::min(w, h)) / 3);
    const auto p = [&](std::uint32_t k, int t) {
      return fx::edge_profile(e.style, a, static_cast<float>(t), e.seed + k);
    };
    // Eight fractional bits, as cv::fillPoly takes sub-pixel points.
    const auto fix = [](float v) { return static_cast<int>(std::lround(v * 256)); };
    std::vector<cv::Point> outline;
    for (int x = 0; x <= w; x += 2) outline.emplace_back(fix(x), fix(p(0, x)));
    for (int y = 0; y <= h; y += 2) outline.emplace_back(fix(w - p(1, y)), fix(y));
    for (int x = w; x >= 0; x -= 2) outline.emplace_back(fix(x), fix(h - p(2, x)));
    for (int y = h; y >= 0; y -= 2) outline.emplace_back(fix(p(3, y)), fix(y));
    img = as_mat(in).clone();
    const double t = time_ms([&] {
      cv::Mat mask(h, w, CV_8UC1, cv::Scalar(0));
      const std::vector<std::vector<cv::Point>> polys = {outline};
      cv::fillPoly(mask, polys, cv::Scalar(255), cv::LINE_AA, 8);
      cv::Mat mask4;
      cv::cvtColor(mask, mask4, cv::COLOR_GRAY2BGRA);
      cv::multiply(img, mask4, img, 1.0 / 255);
    });
    benchmark::DoNotOptimize(img.data);
    return t;
  };
  const Size s = kSizes[state.range(1)];
  const double outline_pct = 100.0 * 2 * (s.w + s.h) * 4 / (static_cast<double>(s.w) * s.h);
  side_by_side(state, "torn edges", e, peer, {8, outline_pct});
}

void BM_PageCurl(benchmark::State& state) {
  side_by_side(state, "page curl", effect::PageCurl{vx_core::PageCurlCorner::bottom_right, 400},
               [](const Pixmap&, cv::Mat&) { return -1.0; });
}

// Shadow, border and torn edges one after the other, as a capture preset applies them.
void BM_ShadowBorderTornEdges(benchmark::State& state) {
  const Threads threads(state);
  const Pixmap original = capture(kSizes[state.range(1)]);
  const std::vector<Effect> list = {
      effect::Shadow{vx_core::Color::rgba(0, 0, 0, 255), 0.5f, 8, 8, 20},
      effect::Border{vx_core::Color::rgba(255, 255, 255, 255), 6},
      effect::Edges{vx_core::EdgeStyle::torn, vx_core::Sides{false, false, true, false}, 14, 3},
  };
  std::vector<double> ours;
  for (auto _ : state) {
    Pixmap input = original;
    std::optional<fx::EffectResult> out;
    const double t = time_ms([&] { out = fx::apply_effects(std::move(input), list, {}).value(); });
    benchmark::DoNotOptimize(out->pixmap.data().data());
    ours.push_back(t);
    state.SetIterationTime(t / 1000.0);
  }
  state.counters["ours_ms"] = median(ours);
}

}  // namespace

// First argument: 0 serial, 1 pool; second: the picture size (1, 10, 100 times the pixels).
BENCHMARK(BM_ShadowVsGaussianBlur)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerspectiveVsWarp)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgesVsFillPoly)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageCurl)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowBorderTornEdges)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  vx_bench::RatioReporter reporter("opencv/", "OpenCV");
  return vx_bench::run_with_medians(argc, argv, 5, reporter);
}
