// Animated GIF from a screen-like recording: our writer against ffmpeg's two-pass
// palettegen/paletteuse on the same raw frames, time and file size side by side with their
// ratios. The frame count is the benchmark's argument; VX_BENCH_GIF_FRAMES replaces the
// default of 200 (try 20 and 2000 to see the cost grow with the frames). Also NeuQuant
// against a uniform 3-3-2 palette on one photo-like frame: time and mean error.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "capture/gif.hpp"
#include "core/neuquant.hpp"
#include "peer_tools.hpp"
#include "platform/process.hpp"
#include "timing.hpp"

namespace {

using vx_bench::time_ms;

namespace stdfs = std::filesystem;
using vx_core::Rgba8;
using vx_core::RgbaImage;

// Runs two comparisons on synthetic pictures. ScreenRecording draws the same sequence whenever
// advance() is called with 0, 1, 2 and so on, so both GIF benchmarks encode identical pixels; they
// store time and file size in g_results under the frame count. main() runs the benchmarks first
// and then pairs those entries to print ratios. The palette benchmarks share photo() and
// mean_error() and report through counters instead. Working files live in scratch(), which main()
// deletes at the end.
constexpr std::uint32_t kW = 1280, kH = 720;
constexpr std::uint16_t kDelay = 10;  // 10 frames a second

struct Result {
  double ms = 0;
  double bytes = 0;
};
std::map<std::string, std::map<int, Result>> g_results;

// A desktop: wallpaper photo strip, a window of text lines, a sidebar of icons. Each frame the
// cursor moves, every third frame a character is typed, every 50th the text scrolls a line.
class ScreenRecording {
 public:
  ScreenRecording() : screen_(kW, kH, {236, 238, 242, 255}) {
    // The sums stay within 0 to 255, so the casts don't wrap: red, for example, lies between 40
    // and 200.
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < 220; ++x)
        screen_.set_pixel(x, y,
                          {std::uint8_t(60 + 120.0 * y / kH + 20 * std::sin(x * 0.05)),
                           std::uint8_t(90 + 80 * std::sin(y * 0.01 + x * 0.02)),
                           std::uint8_t(150 + 90.0 * x / 220), 255});
    fill(220, 0, kW - 220, 32, {45, 52, 64, 255});
    for (int i = 0; i < 12; ++i)
      fill(236, 60 + std::uint32_t(i) * 52, 32, 32,
           {std::uint8_t(40 + i * 17), std::uint8_t(200 - i * 13), std::uint8_t(90 + i * 11), 255});
    // The 30 lines start at y = 60 and the last sits at 640, which leaves the line at 660 free for
    // the characters advance() types.
    for (std::uint32_t line = 0; line < 30; ++line)
      for (std::uint32_t col = 0; col < 90; ++col)
        glyph(300 + col * 10, 60 + line * 20, line * 97 + col);
  }
  // Refers to the recording's own buffer: nothing is drawn in it before the first advance(), and
  // the next advance() changes it.
  const RgbaImage& frame() const { return shown_; }

  void advance(int i) {
    // Typing comes before scrolling, so on frame 99, which does both, the new character moves up
    // with its line. The column returns to 0 after 90 characters.
    if (i % 3 == 0) {
      glyph(300 + std::uint32_t(typed_ % 90) * 10, 660, static_cast<std::uint32_t>(typed_) * 31);
      ++typed_;
    }
    // Rows are copied from the top down, so a source row is read before it is overwritten: row 60
    // takes row 80, and row 679 takes row 699.
    if (i % 50 == 49) {
      // Scroll the text area up by one line.
      for (std::uint32_t y = 60; y + 20 < 700; ++y)
        std::copy_n(&screen_.row(y + 20)[300 * 4], 900 * 4, &screen_.row(y)[300 * 4]);
      fill(300, 660, 900, 20, {236, 238, 242, 255});
    }
    // The cursor is drawn on a copy, so it leaves no trail in screen_, which carries over to the
    // next frame.
    shown_ = screen_;
    // cx stays within 100 to 700 and cy within 100 to 500, so the cursor, at most 10 pixels wide
    // and 18 high, needs no clipping.
    const auto cx = static_cast<std::uint32_t>(400 + 300 * std::sin(i * 0.05));
    const auto cy = static_cast<std::uint32_t>(300 + 200 * std::cos(i * 0.04));
    for (std::uint32_t y = 0; y < 18; ++y)
      for (std::uint32_t x = 0; x <= y / 2 + 1; ++x)
        shown_.set_pixel(
            cx + x, cy + y,
            x == 0 || x == y / 2 + 1 ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 255});
  }

 private:
  void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, Rgba8 c) {
    for (std::uint32_t y = y0; y < y0 + h; ++y)
      for (std::uint32_t x = x0; x < x0 + w; ++x) screen_.set_pixel(x, y, c);
  }
  // The seed picks the pixel pattern, so equal seeds draw equal glyphs, and seed 0 leaves the cell
  // blank. The modulo keeps the shift at 28 or less, within the 32-bit value.
  void glyph(std::uint32_t x0, std::uint32_t y0, std::uint32_t seed) {
    fill(x0, y0, 9, 14, {236, 238, 242, 255});
    for (std::uint32_t y = 0; y < 14; ++y)
      for (std::uint32_t x = 0; x < 8; ++x)
        if (((seed * 2654435761u) >> ((x + y * 3) % 29)) & 1)
          screen_.set_pixel(x0 + x, y0 + y, {std::uint8_t(30 + (x * 25)), 35, 48, 255});
  }

  RgbaImage screen_;
  RgbaImage shown_;
  long typed_ = 0;
};

stdfs::path scratch() {
  // The process id keeps two runs at the same time out of each other's files.
  stdfs::path dir = stdfs::temp_directory_path() / ("vx-bench-gif-" + std::to_string(::getpid()));
  stdfs::create_directories(dir);
  return dir;
}

void BM_GifWriterOurs(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const stdfs::path out = scratch() / "ours.gif";
  for (auto _ : state) {
    ScreenRecording rec;
    double ms = 0;
    auto writer = vx_capture::gif::GifWriter::create(out, kW, kH, true, true).value();
    for (int i = 0; i < frames; ++i) {
      rec.advance(i);
      // Drawing the frame stays outside the timer, so the sum holds the writer's work alone.
      ms += time_ms([&] { (void)writer.add_frame(rec.frame(), kDelay); });
    }
    // Finishing counts towards the time, and the file size is read only after it.
    ms += time_ms([&] { (void)std::move(writer).finish(); });
    state.SetIterationTime(ms / 1000.0);
    g_results["ours"][frames] = {ms, double(stdfs::file_size(out))};
  }
  state.counters["bytes"] = g_results["ours"][frames].bytes;
  stdfs::remove(out);
}

void BM_GifFfmpegPalette(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  auto ffmpeg = vx_bench::find_program("ffmpeg");
  if (!ffmpeg) {
    state.SkipWithError("ffmpeg is not installed");
    return;
  }
  const stdfs::path dir = scratch();
  const stdfs::path raw = dir / "frames.rgba", out = dir / "ffmpeg.gif";
  {
    // The block ends the stream's life, so the last buffered bytes reach the file before ffmpeg
    // opens it. At 3,686,400 bytes a frame, 200 frames take about 737 MB.
    ScreenRecording rec;
    std::ofstream file(raw, std::ios::binary);
    for (int i = 0; i < frames; ++i) {
      rec.advance(i);
      file.write(reinterpret_cast<const char*>(rec.frame().bytes().data()),
                 static_cast<std::streamsize>(rec.frame().bytes().size()));
    }
  }
  // Raw video has no header, so size, pixel format and rate must be given. The filter splits the
  // input: one branch yields the palette, the other is drawn with it.
  vx_platform::process::Command command{
      *ffmpeg,
      {"-y", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
       fmt::format("{}x{}", kW, kH), "-r", "10", "-i", raw.string(), "-filter_complex",
       "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse", out.string()},
      vx_platform::process::Output::discard,
      vx_platform::process::Output::capture};
  for (auto _ : state) {
    double ms = time_ms([&] {
      auto r = vx_platform::process::run(command);
      if (!r || !r->success()) state.SkipWithError("ffmpeg failed");
    });
    state.SetIterationTime(ms / 1000.0);
    g_results["ffmpeg"][frames] = {ms, double(stdfs::file_size(out))};
  }
  state.counters["bytes"] = g_results["ffmpeg"][frames].bytes;
  stdfs::remove(raw);
  stdfs::remove(out);
}

int frame_count() {
  int n = 200;
  // Text that doesn't start with a number leaves n at 200, "50x" gives 50, and 0 or a negative
  // number ends up as 1.
  if (const char* v = std::getenv("VX_BENCH_GIF_FRAMES"))
    std::from_chars(v, v + std::char_traits<char>::length(v), n);
  return std::max(n, 1);
}

// A photo-like 1280x720 frame: smooth light, colour and grain.
const RgbaImage& photo() {
  static const RgbaImage img = [] {
    RgbaImage p(kW, kH);
    std::uint32_t seed = 1;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // The top four bits give 0 to 15, so the grain runs from -8 to 7; the fixed starting seed
        // makes it the same in every run.
        int grain = int(seed >> 28) - 8;
        double sky = 1.0 - double(y) / kH;
        // Clamping matters at the bright end: blue on the top row can reach 110 + 120 + 25 + 7 =
        // 262, which would wrap to 6.
        p.set_pixel(x, y,
                    {std::uint8_t(std::clamp(40 + 170 * sky + grain, 0.0, 255.0)),
                     std::uint8_t(std::clamp(
                         80 + 120 * sky * (0.5 + 0.5 * std::sin(x * 0.01)) + grain, 0.0, 255.0)),
                     std::uint8_t(
                         std::clamp(110 + 120 * sky + 25 * std::cos(y * 0.03) + grain, 0.0, 255.0)),
                     255});
      }
    return p;
  }();
  return img;
}

// Averages the absolute difference per colour channel and ignores alpha; map holds three bytes per
// palette entry. A pixel off by 3, 0 and 6 adds 9 to the sum, a mean of 3.
double mean_error(const RgbaImage& img, const std::vector<std::uint8_t>& map, auto index_of) {
  double sum = 0;
  const auto px = img.bytes();
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const std::size_t e = static_cast<std::size_t>(index_of(px[i], px[i + 1], px[i + 2])) * 3;
    for (int c = 0; c < 3; ++c) sum += std::abs(px[i + c] - map[e + c]);
  }
  return sum / double(px.size() / 4 * 3);
}

void BM_NeuQuant(benchmark::State& state) {
  const int sampling = static_cast<int>(state.range(0));
  const RgbaImage& img = photo();
  std::vector<std::uint8_t> indices(std::size_t{kW} * kH);
  std::optional<vx_core::neuquant::NeuQuant> q;
  for (auto _ : state) {
    // Learning and mapping are both timed. q lives outside the loop so that the last palette can
    // be scored afterwards, untimed.
    q = vx_core::neuquant::NeuQuant::learn(img.bytes(), 255, sampling);
    const auto px = img.bytes();
    for (std::size_t i = 0; i < indices.size(); ++i)
      indices[i] = q->index_of(px[i * 4], px[i * 4 + 1], px[i * 4 + 2]);
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["mean_error"] = mean_error(img, q->colour_map(), [&](int r, int g, int b) {
    return q->index_of(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
  });
}

int uniform_index(int r, int g, int b) {
  // Adding 127 rounds to the nearest level. For (200, 100, 30) the levels are 5, 3 and 0, so the
  // index is 5 * 32 + 3 * 4 + 0 = 172; white gives 255, the highest.
  return ((r * 7 + 127) / 255) * 32 + ((g * 7 + 127) / 255) * 4 + (b * 3 + 127) / 255;
}

void BM_UniformPalette(benchmark::State& state) {
  const RgbaImage& img = photo();
  std::vector<std::uint8_t> map;
  // The nesting must match uniform_index, with blue changing fastest: entry 172 becomes (182, 109,
  // 0).
  for (int r = 0; r < 8; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 4; ++b)
        map.insert(map.end(), {std::uint8_t(r * 255 / 7), std::uint8_t(g * 255 / 7),
                               std::uint8_t(b * 255 / 3)});
  std::vector<std::uint8_t> indices(std::size_t{kW} * kH);
  for (auto _ : state) {
    const auto px = img.bytes();
    for (std::size_t i = 0; i < indices.size(); ++i)
      indices[i] =
          static_cast<std::uint8_t>(uniform_index(px[i * 4], px[i * 4 + 1], px[i * 4 + 2]));
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["mean_error"] = mean_error(img, map, uniform_index);
}

// Both GIF benchmarks take their counts from here, so main() can pair them. It runs at
// registration, before main() starts.
void frame_args(benchmark::internal::Benchmark* b) {
  b->Arg(frame_count() / 10)->Arg(frame_count());
}

// Manual time makes the library report the value given to SetIterationTime instead of the whole
// loop body.
BENCHMARK(BM_GifWriterOurs)
    ->Apply(frame_args)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_GifFfmpegPalette)
    ->Apply(frame_args)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_NeuQuant)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniformPalette)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [frames, ours] : g_results["ours"]) {
    auto peer = g_results["ffmpeg"].find(frames);
    // Without a usable ffmpeg result for this count, as when the program isn't installed, there is
    // nothing to divide by and the line is left out.
    if (peer == g_results["ffmpeg"].end() || peer->second.ms <= 0) continue;
    fmt::print(
        "{} frames {}x{}: ours {:.0f} ms {} bytes, ffmpeg palettegen/paletteuse {:.0f} ms {} "
        "bytes; "
        "time ours/ffmpeg {:.2f}, size ours/ffmpeg {:.2f}\n",
        frames, kW, kH, ours.ms, ours.bytes, peer->second.ms, peer->second.bytes,
        ours.ms / peer->second.ms, ours.bytes / peer->second.bytes);
  }
  std::error_code ec;
  // Passing ec keeps a failed cleanup from throwing.
  stdfs::remove_all(scratch(), ec);
  return 0;
}
