// Our thumbnail reduction and Gaussian blur side by side with OpenCV on the same 4K input, on
// one thread and on the shared pool. Every iteration times ours and the peer once each; the
// counters give both medians in milliseconds and their ratio (ours / peer).

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "base/pool.hpp"
#include "core/image.hpp"
#include "core/raster.hpp"
#include "opencv_side_by_side.hpp"

namespace {

constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kHeight = 2160;

const vx_core::RgbaImage& noise() {
  static const vx_core::RgbaImage img = [] {
    vx_core::RgbaImage out(kWidth, kHeight);
    std::mt19937 rng(1);
    for (auto& b : out.bytes()) b = static_cast<std::uint8_t>(rng());
    return out;
  }();
  return img;
}

cv::Mat as_mat(std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h) {
  return cv::Mat(static_cast<int>(h), static_cast<int>(w), CV_8UC4,
                 const_cast<std::uint8_t*>(bytes.data()));
}

using vx_bench::side_by_side;

// Area reduction of the 4K image by the second argument (2 or 3) against INTER_AREA.
void BM_Thumbnail(benchmark::State& state) {
  const auto f = static_cast<std::uint32_t>(state.range(1));
  const vx_core::RgbaImage& img = noise();
  const cv::Mat src = as_mat(img.bytes(), kWidth, kHeight);
  cv::Mat dst;
  std::optional<vx_core::RgbaImage> out;
  side_by_side(
      state, [] {}, [&] { out = vx_core::image::thumbnail(img, kWidth / f, kHeight / f).value(); },
      [&] {
        cv::resize(src, dst, cv::Size(static_cast<int>(kWidth / f), static_cast<int>(kHeight / f)),
                   0, 0, cv::INTER_AREA);
      });
  // 1 when our bytes equal the peer's.
  state.counters["same_output"] =
      std::equal(out->bytes().begin(), out->bytes().end(), dst.data) ? 1.0 : 0.0;
}

// Our blur at sigma (second argument) against cv::GaussianBlur with the same sigma.
void BM_BlurVsGaussian(benchmark::State& state) {
  const auto sigma = static_cast<float>(state.range(1));
  vx_core::Pixmap pm = vx_core::raster::image_to_pixmap(noise()).value();
  const vx_core::Pixmap original = pm;
  cv::Mat src = as_mat(original.data(), kWidth, kHeight);
  cv::Mat dst;
  side_by_side(
      state, [&] { pm = original; },
      [&] { vx_core::raster::gaussian_blur(pm.data(), kWidth, kHeight, sigma); },
      [&] { cv::GaussianBlur(src, dst, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE); });
  benchmark::DoNotOptimize(pm.data().data());
  benchmark::DoNotOptimize(dst.data);
}

// Our blur against OpenCV running the same three box passes (same radii) in place.
void BM_BlurVsBoxPasses(benchmark::State& state) {
  const auto sigma = static_cast<float>(state.range(1));
  const std::array<std::uint32_t, 3> radii = vx_core::raster::blur_radii(sigma);
  vx_core::Pixmap pm = vx_core::raster::image_to_pixmap(noise()).value();
  const vx_core::Pixmap original = pm;
  cv::Mat mat(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_8UC4);
  side_by_side(
      state,
      [&] {
        pm = original;
        as_mat(original.data(), kWidth, kHeight).copyTo(mat);
      },
      [&] { vx_core::raster::gaussian_blur(pm.data(), kWidth, kHeight, sigma); },
      [&] {
        for (std::uint32_t r : radii) {
          if (r == 0) continue;
          const int k = static_cast<int>(2 * r + 1);
          cv::blur(mat, mat, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        }
      });
  benchmark::DoNotOptimize(pm.data().data());
  benchmark::DoNotOptimize(mat.data);
}

}  // namespace

// First argument: 0 serial, 1 pool.
BENCHMARK(BM_Thumbnail)
    ->ArgsProduct({{0, 1}, {2, 3}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurVsGaussian)
    ->ArgsProduct({{0, 1}, {2, 8, 32}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurVsBoxPasses)
    ->ArgsProduct({{0, 1}, {2, 8, 32}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
