// The library view's frame while the grid scrolls, with 100,000 captures and with 1,000 in turn
// within one run: once the query and the counts are cached for the library's revision, a frame
// costs what the rows in view cost, so the ratio stays near 1. Then eight thumbnails read and
// decoded by the view's loader thread and uploaded, beside reading and decoding the same eight
// files in place.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/library/thumbnails.hpp"
#include "core/library.hpp"
#include "core/png.hpp"
#include "json_alternate.hpp"
#include "medians.hpp"
#include "support/app_fakes.hpp"

namespace {

namespace stdfs = std::filesystem;
using vx_core::library::LibraryItem;

void write_file(const stdfs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A library root whose index holds `count` entries sharing one small capture file.
stdfs::path library_root(const stdfs::path& dir, std::size_t count) {
  const stdfs::path root = dir / ("library-" + std::to_string(count));
  stdfs::create_directories(root / "Captures/2026-03");
  stdfs::create_directories(root / ".thumbnails");
  write_file(root / "Captures/2026-03/shared.vxproj", "file");
  std::vector<LibraryItem> items(count);
  for (std::size_t i = 0; i < count; ++i) {
    LibraryItem& item = items[i];
    item.id = fmt::format("{:032x}", i + 1);
    item.file = "Captures/2026-03/shared.vxproj";
    item.created = {1'770'000'000 + static_cast<std::int64_t>(i), 0, 0};
    item.modified = item.created;
    item.width = 800 + static_cast<std::uint32_t>(i % 50);
    item.height = 600;
    item.app_name = i % 3 == 0 ? "Editor" : "Browser";
    item.tags = {i % 2 == 0 ? "work" : "home"};
    item.flagged = i % 7 == 0;
  }
  write_file(root / "library.json", vx_core::library::index_to_text(items).value_or("[]"));
  return root;
}

// A harness showing the library view over a library of `count` captures, scrolled to its
// first frame; null if the library did not open.
std::unique_ptr<vx_test::AppHarness> library_view(std::size_t count) {
  auto h = std::make_unique<vx_test::AppHarness>(
      vantelorix::StartOptions{}, std::function<void(vantelorix::settings::Settings&)>{}, false);
  vx::Result<vx_core::library::Library> library =
      vx_core::library::Library::open(library_root(h->dir(), count));
  if (!library) return nullptr;
  h->app().library = std::move(*library);
  h->app().show_library = true;
  h->app().settings.show_tray = true;
  h->frames(3);  // the query and the counts are made once for this revision
  return h;
}

// One frame with the wheel turning over the grid: 30 frames down, 30 back up.
void scroll_frame(vx_test::AppHarness& h, int& turn) {
  h.io().MousePos = {h.io().DisplaySize.x * 0.6f, h.io().DisplaySize.y * 0.5f};
  h.io().MouseWheel = (turn++ / 30) % 2 == 0 ? -1.0f : 1.0f;
  h.frame();
}

vx_bench::Alternation& alternation() {
  static vx_bench::Alternation a("1 000 items");
  return a;
}

// The frame at 100 000 captures and at 1 000 in turn, so a burst of load lands on both alike.
void frames(benchmark::State& state) {
  const std::unique_ptr<vx_test::AppHarness> large = library_view(100'000);
  const std::unique_ptr<vx_test::AppHarness> small = library_view(1'000);
  if (!large || !small) {
    state.SkipWithError("library");
    return;
  }
  int large_turn = 0;
  int small_turn = 0;
  alternation().run(
      state, "library_frame",
      {large->app().library->items().size() == 100'000 &&
           small->app().library->items().size() == 1'000,
       "each view holds its library's captures"},
      [&] { scroll_frame(*large, large_turn); }, [&] { scroll_frame(*small, small_turn); });
}

std::vector<stdfs::path> thumbnail_files(const stdfs::path& dir) {
  std::vector<stdfs::path> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(dir / fmt::format("t{}.png", i));
    (void)vx_core::png::write_file(files.back(), vx_core::RgbaImage(320, 240, {40, 90, 200, 255}));
  }
  return files;
}

void ours_thumbnails(benchmark::State& state) {
  vx_test::ScratchDir dir;
  const std::vector<stdfs::path> files = thumbnail_files(dir.path());
  vx_test::FakeTextures textures;
  for (auto _ : state) {
    vantelorix::library_view::ThumbnailCache cache;
    for (std::size_t i = 0; i < files.size(); ++i) cache.request(std::to_string(i), files[i]);
    while (cache.loading() > 0) {
      cache.poll(textures);
      std::this_thread::yield();
    }
  }
}

void direct_thumbnails(benchmark::State& state) {
  vx_test::ScratchDir dir;
  const std::vector<stdfs::path> files = thumbnail_files(dir.path());
  vx_test::FakeTextures textures;
  for (auto _ : state) {
    for (const stdfs::path& file : files) {
      vx::Result<vx_core::RgbaImage> image = vx_core::png::read_file(file);
      if (image) benchmark::DoNotOptimize(textures.upload(*image));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("library_frame", frames)
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(600)
      ->Repetitions(1);
  benchmark::RegisterBenchmark("ours/thumbnails_8", ours_thumbnails)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("small/thumbnails_8", direct_thumbnails)
      ->Unit(benchmark::kMicrosecond);
  vx_bench::RatioReporter reporter("small/", "decoding in place");
  const int status = vx_bench::run_with_medians(argc, argv, 9, reporter);
  alternation().print();
  return status;
}
