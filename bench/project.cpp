// Saving and reopening a 3840x2160 project. The first save encodes the base PNG; saving the
// edited document again with the same cache copies the kept bytes. The peer is a plain PNG file
// of the same picture through libpng at the same settings; the ratio is our time over its time.

#include <chrono>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "base/uuid.hpp"
#include "core/png.hpp"
#include "core/project.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vx_core;

// A screen-like picture: flat panels, a gradient band and some text-like speckle.
RgbaImage screen() {
  RgbaImage img(3840, 2160, Rgba8{240, 240, 240, 255});
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      if (y < 80) img.set_pixel(x, y, Rgba8{30, 30, static_cast<std::uint8_t>(x / 16), 255});
      if ((x * 7 + y * 13) % 97 < 3 && x > 400) img.set_pixel(x, y, Rgba8{20, 20, 20, 255});
    }
  }
  return img;
}

struct Fixture {
  stdfs::path dir = stdfs::temp_directory_path() / ("vx-bench-project-" + vx::uuid_v4_hex());
  Document doc = Document::create(screen());
  RgbaImage rendered = *doc.base.image;
  Fixture() { stdfs::create_directories(dir); }
  ~Fixture() { stdfs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds_of_peer() {
  Fixture& f = fixture();
  const auto start = std::chrono::steady_clock::now();
  (void)png::write_file(f.dir / "peer.png", *f.doc.base.image);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report_ratio(benchmark::State& state, double ours_total) {
  const double per_iteration = ours_total / static_cast<double>(state.iterations());
  state.counters["ratio_to_png_file"] = per_iteration / seconds_of_peer();
}

void BM_FirstSave(benchmark::State& state) {
  Fixture& f = fixture();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!project::save(f.doc, f.rendered, f.dir / "first.vxproj")) state.SkipWithError("save");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report_ratio(state, total);
}

void BM_SecondSaveAfterEdit(benchmark::State& state) {
  Fixture& f = fixture();
  project::PngCache cache;
  (void)project::save(f.doc, f.rendered, f.dir / "second.vxproj", &cache);
  Document edited = f.doc;
  edited.objects.push_back(Object{});
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!project::save(edited, f.rendered, f.dir / "second.vxproj", &cache))
      state.SkipWithError("save");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report_ratio(state, total);
}

void BM_Load(benchmark::State& state) {
  Fixture& f = fixture();
  (void)project::save(f.doc, f.rendered, f.dir / "load.vxproj");
  for (auto _ : state) {
    auto doc = project::load(f.dir / "load.vxproj");
    if (!doc) state.SkipWithError("load");
    benchmark::DoNotOptimize(doc);
  }
}

BENCHMARK(BM_FirstSave)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SecondSaveAfterEdit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
