// Writing a guide of 1, 10 and 100 screen-like steps (960x540) in each of the four forms. The
// peer is writing the same pictures alone as PNG files at the encoder's default settings, which
// is the floor for every form; the ratio is our time over the peer's for the same step count.

#include <chrono>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/uuid.hpp"
#include "core/guides/guide.hpp"
#include "core/png.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vx_core;
using namespace vx_core::guides;

RgbaImage screen(std::uint32_t seed) {
  RgbaImage img(960, 540, Rgba8{240, 240, 240, 255});
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      if (y < 40) img.set_pixel(x, y, Rgba8{30, 30, static_cast<std::uint8_t>(x / 4 + seed), 255});
      if ((x * 7 + y * 13 + seed) % 97 < 3 && x > 100) img.set_pixel(x, y, Rgba8{20, 20, 20, 255});
    }
  }
  return img;
}

struct Fixture {
  stdfs::path dir = stdfs::temp_directory_path() / ("vx-bench-guides-" + vx::uuid_v4_hex());
  std::vector<GuideStep> steps;
  Fixture() {
    stdfs::create_directories(dir);
    for (std::uint32_t i = 0; i < 100; ++i) {
      steps.push_back(GuideStep{screen(i), "Click the button & choose <Save>"});
    }
  }
  ~Fixture() { stdfs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The peer for the first n steps, run as often as ours, in the same run.
double peer_seconds(std::size_t n, std::int64_t iterations) {
  Fixture& f = fixture();
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t k = 0; k < iterations; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      (void)png::write_file(f.dir / ("peer-" + std::to_string(i) + ".png"), f.steps[i].image);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void write(benchmark::State& state, const char* name) {
  Fixture& f = fixture();
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::span<const GuideStep> steps(f.steps.data(), n);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!write_guide("Benchmark guide", steps, f.dir / name)) state.SkipWithError("write_guide");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ratio_to_png_files"] = total / peer_seconds(n, state.iterations());
}

void BM_Html(benchmark::State& state) {
  write(state, "guide.html");
}
void BM_Markdown(benchmark::State& state) {
  write(state, "guide.md");
}
void BM_Word(benchmark::State& state) {
  write(state, "guide.docx");
}
void BM_PowerPoint(benchmark::State& state) {
  write(state, "guide.pptx");
}

BENCHMARK(BM_Html)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(10)->Arg(100)->Iterations(2);
BENCHMARK(BM_Markdown)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(10)->Arg(100)->Iterations(2);
BENCHMARK(BM_Word)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(10)->Arg(100)->Iterations(2);
BENCHMARK(BM_PowerPoint)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(10)->Arg(100)->Iterations(2);

}  // namespace
