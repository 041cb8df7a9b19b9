// Blur, pixelation and the conversions on a 4K raster, on one thread and on the shared pool.

#include <random>

#include <benchmark/benchmark.h>

#include "base/pool.hpp"
#include "core/image.hpp"
#include "core/raster.hpp"

namespace {

// Times blur, pixelation, conversion and Lanczos resize on one fixed-size noise picture that is
// built once and then shared. Operations that change pixels in place go through `run`, which hands
// each iteration its own copy; the others read the shared picture directly.
constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kHeight = 2160;

vx_core::Pixmap noise_pixmap() {
  vx_core::RgbaImage img(kWidth, kHeight);
  // The constant seed gives the same bytes in every process, so timings from separate runs compare
  // equal input.
  std::mt19937 rng(1);
  for (auto& b : img.bytes()) b = static_cast<std::uint8_t>(rng());
  return vx_core::raster::image_to_pixmap(img).value();
}

const vx_core::Pixmap& source() {
  static const vx_core::Pixmap pm = noise_pixmap();
  return pm;
}

// Runs `body` on a fresh copy each iteration, serially when the first argument is 0.
template <typename Body>
void run(benchmark::State& state, Body body) {
  // Held in an optional so that the scope, once emplaced, outlives the `if` and covers the whole
  // loop.
  std::optional<vx::pool::SerialScope> serial;
  if (state.range(0) == 0) serial.emplace();
  for (auto _ : state) {
    state.PauseTiming();
    // Without a new copy, the second iteration would process the first one's output. Copying with
    // the timer paused keeps its cost out of the result.
    vx_core::Pixmap pm = source();
    state.ResumeTiming();
    body(pm);
    benchmark::DoNotOptimize(pm.data().data());
  }
  // Items are pixels, 3840 * 2160 = 8,294,400 per iteration.
  state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}

void BM_GaussianBlur(benchmark::State& state) {
  const auto sigma = static_cast<float>(state.range(1));
  run(state, [sigma](vx_core::Pixmap& pm) {
    vx_core::raster::gaussian_blur(pm.data(), pm.width(), pm.height(), sigma);
  });
}

void BM_Pixelate(benchmark::State& state) {
  const auto block = static_cast<std::uint32_t>(state.range(1));
  run(state, [block](vx_core::Pixmap& pm) { vx_core::raster::pixelate(pm, block, 3, 5); });
}

void BM_PixmapToImage(benchmark::State& state) {
  std::optional<vx::pool::SerialScope> serial;
  if (state.range(0) == 0) serial.emplace();
  for (auto _ : state) benchmark::DoNotOptimize(vx_core::raster::pixmap_to_image(source()));
  state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}

void BM_ResizeLanczos(benchmark::State& state) {
  std::optional<vx::pool::SerialScope> serial;
  if (state.range(0) == 0) serial.emplace();
  // Converted before the loop and kept for later runs, so only the resize to 1920x1080 is timed.
  static const vx_core::RgbaImage img = vx_core::raster::pixmap_to_image(source());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vx_core::image::resize(img, kWidth / 2, kHeight / 2, vx_core::image::Filter::lanczos3));
  }
}

}  // namespace

// First argument: 0 serial, 1 pool.
BENCHMARK(BM_GaussianBlur)
    ->ArgsProduct({{0, 1}, {2, 10, 50}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Pixelate)
    ->ArgsProduct({{0, 1}, {4, 16, 64}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Wall time is reported because the main thread's CPU time would miss work done on pool threads.
BENCHMARK(BM_PixmapToImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeLanczos)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
