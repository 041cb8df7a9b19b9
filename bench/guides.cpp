// Writing a guide of 1, 10 and 100 screen-like steps (960x540) in each of the four forms. The
// peer is writing the same pictures alone as PNG files at the encoder's default settings, which
// is the floor for every form; the ratio is our time over the peer's for the same step count.
// BM_PeakMemory writes 16 steps of 1920x1080 (127 MiB of pictures) in each form and measures
// the resident memory the write adds at its peak, beside the peer writing those PNG files one
// after the other; the same-output check decodes every picture back out of the guide.

#include <malloc.h>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/uuid.hpp"
#include "core/guides/guide.hpp"
#include "core/png.hpp"
#include "core/zip.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vx_core;
using namespace vx_core::guides;

RgbaImage screen(std::uint32_t seed, std::uint32_t width = 960, std::uint32_t height = 540) {
  RgbaImage img(width, height, Rgba8{240, 240, 240, 255});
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

// Resident memory of this process, and its peak since the last reset, in KiB.
double status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtod(line.c_str() + field.size(), nullptr);
  }
  return 0;
}

// The resident memory `write` adds at its peak, in MiB: the peak is reset first, so it is the
// write's own.
template <typename F>
double peak_growth_mib(F&& write) {
  // Freed memory the allocator still holds would hide a write's growth.
  malloc_trim(0);
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  const double base = status_kib("VmRSS:");
  write();
  return (status_kib("VmHWM:") - base) / 1024.0;
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

std::vector<std::uint8_t> file_bytes(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The encoded pictures of a written guide, in step order.
// `written` is what write_guide gave: for Markdown the picture files, then the page.
std::vector<std::vector<std::uint8_t>> guide_pictures(const stdfs::path& target, std::size_t n,
                                                      const std::vector<stdfs::path>& written) {
  std::vector<std::vector<std::uint8_t>> pictures;
  const std::string ext = target.extension().string();
  if (ext == ".md") {
    for (std::size_t i = 0; i + 1 < written.size(); ++i) pictures.push_back(file_bytes(written[i]));
  } else if (ext == ".html") {
    const std::vector<std::uint8_t> page = file_bytes(target);
    const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
    constexpr std::string_view kHead = "data:image/png;base64,";
    for (std::size_t at = text.find(kHead); at != std::string_view::npos;
         at = text.find(kHead, at)) {
      at += kHead.size();
      const std::size_t end = text.find('"', at);
      pictures.push_back(base64_decode(text.substr(at, end - at)));
    }
  } else {
    const std::vector<std::uint8_t> package = file_bytes(target);
    auto zip = zip::Reader::open(package);
    if (!zip) return pictures;
    const std::string root = ext == ".docx" ? "word" : "ppt";
    for (std::size_t i = 1; i <= n; ++i) {
      auto member = zip->read_member(fmt::format("{}/media/step{}.png", root, i), 1u << 30);
      if (member) pictures.push_back(std::move(*member));
    }
  }
  return pictures;
}

// 16 steps of 1920x1080 in the form of `state.range(0)`: the memory the write adds at its peak
// against writing the same 16 PNG files alone, and every picture decoded back.
void BM_PeakMemory(benchmark::State& state) {
  static const char* const kTargets[] = {"peak.html", "peak.md", "peak.docx", "peak.pptx"};
  Fixture& f = fixture();
  constexpr std::uint32_t kSteps = 16;
  std::vector<GuideStep> steps;
  for (std::uint32_t i = 0; i < kSteps; ++i)
    steps.push_back(GuideStep{screen(i, 1920, 1080), "Step with a full-screen picture"});
  const double pictures_mib = kSteps * 1920.0 * 1080 * 4 / (1024 * 1024);
  const stdfs::path target = f.dir / kTargets[state.range(0)];
  double ours = 0, peer = 0;
  vx::Result<std::vector<stdfs::path>> written;
  const auto write_peer = [&] {
    for (std::uint32_t i = 0; i < kSteps; ++i)
      (void)png::write_file(f.dir / ("peak-peer-" + std::to_string(i) + ".png"), steps[i].image);
  };
  // Unmeasured first writes start the worker pool's threads and the encoder for both sides.
  written = write_guide("Peak", steps, target);
  write_peer();
  for (auto _ : state) {
    ours = peak_growth_mib([&] { written = write_guide("Peak", steps, target); });
    peer = peak_growth_mib(write_peer);
  }
  if (!written) return state.SkipWithError("write_guide");
  const auto pictures = guide_pictures(target, kSteps, *written);
  std::size_t same = 0;
  for (std::size_t i = 0; i < pictures.size() && i < kSteps; ++i) {
    auto decoded = png::decode(pictures[i]);
    same += decoded && decoded->width() == steps[i].image.width() &&
                    decoded->height() == steps[i].image.height() &&
                    std::equal(decoded->bytes().begin(), decoded->bytes().end(),
                               steps[i].image.bytes().begin())
                ? 1
                : 0;
  }
  state.counters["peak_growth_mib"] = ours;
  state.counters["peer_peak_growth_mib"] = peer;
  state.counters["same_output"] = same == kSteps ? 1 : 0;
  fmt::print(
      "peak {:<10} 16 steps of 1920x1080 ({:.0f} MiB of pictures): the write adds {:.1f} MiB at "
      "its peak, the PNG files alone {:.1f} MiB (ours / PNG files = {:.2f}); same output: {} "
      "({} of {} pictures decode to the step's pixels)\n",
      target.extension().string(), pictures_mib, ours, peer, peer > 0 ? ours / peer : 0.0,
      same == kSteps ? "yes" : "NO", same, kSteps);
}
BENCHMARK(BM_PeakMemory)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
