// Laying out and painting a text box of 2,000 characters: cold (a new text each time, shaped
// and broken from scratch), cached (the same text again), and painting the finished layout.
// Long texts (160 KB, 1 MB, 10 MB; one wrapped paragraph, and one that mixes left-to-right
// and right-to-left words) are laid out against Pango laying out the same text at the same
// width and turning it into one Cairo path; the ratio is our time over Pango's, and both line
// counts are checked to agree. Each side runs in a fresh process of this program, three times,
// alternating which goes first, so that each one's peak memory is its own: the counters give
// the medians of the times, each side's peak (text and fonts included) and that peak over the
// text's size, and our growth over the process before the layout, over the text's size.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include "core/render/fonts.hpp"
#include "core/render/stamps.hpp"
#include "core/render/text.hpp"
#include "peer_tools.hpp"
#include "timing.hpp"

namespace {

using namespace vx_core;

std::string box_text(int variant) {
  static const std::string words[] = {"capture", "the",    "window",  "and",     "mark",
                                      "it",      "up",     "with",    "arrows,", "text",
                                      "boxes",   "steps.", "Ünïcödé", "naïve",   "café"};
  std::string text = std::to_string(variant) + " ";
  for (int i = 0; text.size() < 2000; ++i) {
    text += words[(i * 7 + variant) % std::size(words)];
    text += (i % 23 == 22) ? "\n" : " ";
  }
  text.resize(2000);
  return text;
}

TextStyle box_style() {
  TextStyle style;
  style.font.size = 18;
  style.align = TextAlign::left;
  return style;
}

void BM_LayoutCold(benchmark::State& state) {
  const TextStyle style = box_style();
  int variant = 0;
  for (auto _ : state) {
    auto layout = text::layout_to_path(box_text(++variant), style, true, 480);
    benchmark::DoNotOptimize(layout);
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_LayoutCold)->Unit(benchmark::kMillisecond);

void BM_LayoutCached(benchmark::State& state) {
  const TextStyle style = box_style();
  const std::string text = box_text(-1);
  text::layout_to_path(text, style, true, 480);
  for (auto _ : state) {
    auto layout = text::layout_to_path(text, style, true, 480);
    benchmark::DoNotOptimize(layout);
  }
}
BENCHMARK(BM_LayoutCached)->Unit(benchmark::kMicrosecond);

void BM_PaintLayout(benchmark::State& state) {
  const TextStyle style = box_style();
  const auto layout = text::layout_to_path(box_text(-2), style, true, 480);
  Pixmap target = *Pixmap::create(500, static_cast<std::uint32_t>(layout->height) + 10);
  const std::optional<Stroke> outline =
      state.range(0) != 0 ? std::optional<Stroke>(Stroke{kWhite, 2, DashStyle::solid})
                          : std::nullopt;
  for (auto _ : state) {
    text::draw_layout(target, *layout, 10, 5, cairo::Matrix::identity(), kBlack, outline, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaintLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// About `bytes` bytes of words and spaces, or with every third word in Hebrew, which gives a
// right-to-left run and a fallback face every few words. A line break ends a paragraph every
// 10 KB: Pango lays longer paragraphs of one script out in far fewer lines than the width gives
// (62 for 1 MB in one paragraph, 3,705 in paragraphs of 100 KB, against 18,519), which would
// not be the same work as ours.
std::string long_text(std::size_t bytes, bool bidi) {
  static const std::string latin[] = {"capture", "the",    "window", "and",     "mark",
                                      "it",      "up",     "with",   "arrows,", "text",
                                      "boxes",   "steps.", "naïve"};
  static const std::string hebrew[] = {"שלום", "עולם", "תמונה", "מסך"};
  std::string text;
  text.reserve(bytes + 16);
  constexpr std::size_t kParagraph = 10'000;
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += bidi && i % 3 == 2 ? hebrew[i % std::size(hebrew)] : latin[i % std::size(latin)];
    text += text.size() / kParagraph != (text.size() + 1) / kParagraph ? '\n' : ' ';
  }
  return text;
}

constexpr float kLongSize = 18;
constexpr float kLongWidth = 480;

// One long-text layout in this process: seconds, line count, the resident size before the
// layout (text built, fonts loaded) and the peak, in KiB.
struct SideRun {
  double seconds = 0;
  double lines = 0;
  double base_kib = 0;
  double peak_kib = 0;
};

double resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr);
  }
  return 0;
}

// Ours: the uncached layout over the process-wide database.
double our_layout(const std::string& text) {
  TextStyle style = box_style();
  style.font.size = kLongSize;
  text::LockedFonts fonts = text::lock_font_database();
  const text::TextLayout layout = text::layout_with(fonts.db, text, style, true, kLongWidth);
  benchmark::DoNotOptimize(layout.glyph_path);
  return static_cast<double>(layout.lines.size());
}

// Pango's layout turned into one Cairo path on an unbounded recording surface: like ours, a
// path of the whole text with nothing clipped or painted.
double peer_layout(const std::string& text) {
  cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Inter");
  pango_font_description_set_absolute_size(font, kLongSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, static_cast<int>(kLongWidth * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_cairo_layout_path(cr, layout);
  cairo_path_t* path = cairo_copy_path(cr);
  benchmark::DoNotOptimize(path->num_data);
  const double lines = pango_layout_get_line_count(layout);
  cairo_path_destroy(path);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return lines;
}

// The child's side: "--long-text ours|pango BIDI BYTES" prints "seconds lines base_kib".
int long_text_child(const std::string& side, bool bidi, std::size_t bytes) {
  const std::string text = long_text(bytes, bidi);
  // Both sides start with their fonts found, so that the peak is the layout's.
  if (side == "ours") {
    text::init_font_database();
  } else {
    peer_layout("warm");
  }
  const double base = resident_kib();
  const auto t0 = std::chrono::steady_clock::now();
  const double lines = side == "ours" ? our_layout(text) : peer_layout(text);
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.6f %.0f %.0f\n", t, lines, base);
  return 0;
}

std::optional<SideRun> run_side(const std::string& side, bool bidi, std::size_t bytes) {
  std::string output;
  const std::optional<rusage> usage = vx_bench::run_with_usage(
      "/proc/self/exe", {"--long-text", side, bidi ? "1" : "0", std::to_string(bytes)}, &output);
  SideRun run;
  if (!usage ||
      std::sscanf(output.c_str(), "%lf %lf %lf", &run.seconds, &run.lines, &run.base_kib) != 3) {
    return std::nullopt;
  }
  run.peak_kib = static_cast<double>(usage->ru_maxrss);
  return run;
}

void BM_LongText(benchmark::State& state) {
  const bool bidi = state.range(0) != 0;
  const auto bytes = static_cast<std::size_t>(state.range(1));
  std::vector<double> ours_s, peer_s, ours_peak, peer_peak, ours_growth;
  double lines = 0, peer_lines = 0;
  for (auto _ : state) {
    std::optional<SideRun> ours, peer;
    // Alternating which side goes first.
    if (ours_s.size() % 2 == 0) {
      ours = run_side("ours", bidi, bytes);
      peer = run_side("pango", bidi, bytes);
    } else {
      peer = run_side("pango", bidi, bytes);
      ours = run_side("ours", bidi, bytes);
    }
    if (!ours || !peer) {
      state.SkipWithError("a layout process failed");
      return;
    }
    state.SetIterationTime(ours->seconds);
    ours_s.push_back(ours->seconds);
    peer_s.push_back(peer->seconds);
    ours_peak.push_back(ours->peak_kib);
    peer_peak.push_back(peer->peak_kib);
    ours_growth.push_back(ours->peak_kib - ours->base_kib);
    lines = ours->lines;
    peer_lines = peer->lines;
  }
  state.counters["lines"] = lines;
  state.counters["peer_lines"] = peer_lines;
  // The same work: both break the text into the same number of lines, give or take 2 %.
  const double line_ratio = lines / std::max(peer_lines, 1.0);
  state.counters["same_lines"] = line_ratio > 0.98 && line_ratio < 1.02 ? 1 : 0;
  if (state.counters["same_lines"] == 0) {
    state.SkipWithError(("unequal work: " + std::to_string(lines) + " lines against Pango's " +
                         std::to_string(peer_lines))
                            .c_str());
  }
  const double ours_t = vx_bench::median(ours_s), peer_t = vx_bench::median(peer_s);
  state.counters["ours_s"] = ours_t;
  state.counters["peer_s"] = peer_t;
  state.counters["ratio"] = ours_t / peer_t;
  const double text_kib = static_cast<double>(bytes) / 1024.0;
  state.counters["ours_peak_MiB"] = vx_bench::median(ours_peak) / 1024.0;
  state.counters["peer_peak_MiB"] = vx_bench::median(peer_peak) / 1024.0;
  // The goal is a peak within ten times the text's size.
  state.counters["ours_peak_over_text"] = vx_bench::median(ours_peak) / text_kib;
  state.counters["peer_peak_over_text"] = vx_bench::median(peer_peak) / text_kib;
  state.counters["ours_growth_over_text"] = vx_bench::median(ours_growth) / text_kib;
  state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_LongText)
    ->ArgNames({"bidi", "bytes"})
    ->Args({0, 160'000})
    ->Args({1, 160'000})
    ->Args({0, 1'000'000})
    ->Args({1, 1'000'000})
    ->Args({0, 10'000'000})
    ->Args({1, 10'000'000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_StampCold(benchmark::State& state) {
  std::uint32_t size = 64;
  for (auto _ : state) {
    auto stamp = stamps::render_stamp("badge-new", 64, ++size % 1000 + 64);
    benchmark::DoNotOptimize(stamp);
  }
}
BENCHMARK(BM_StampCold)->Unit(benchmark::kMicrosecond);

void BM_StampCached(benchmark::State& state) {
  stamps::render_stamp("badge-new", 64, 64);
  for (auto _ : state) {
    auto stamp = stamps::render_stamp("badge-new", 64, 64);
    benchmark::DoNotOptimize(stamp);
  }
}
BENCHMARK(BM_StampCached)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--long-text") {
    return long_text_child(argv[2], std::string_view(argv[3]) == "1",
                           static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10)));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
