// Laying out and painting a text box of 2,000 characters: cold (a new text each time, shaped
// and broken from scratch), cached (the same text again), and painting the finished layout.
// Long texts (160 KB, 1 MB, 10 MB; one wrapped paragraph, and one that mixes left-to-right
// and right-to-left words) are laid out against Pango laying out the same text at the same
// width and turning it into one Cairo path; the ratio is our time over Pango's, and both line
// counts are checked to agree.
// `peak_rss_MB` is the process's peak before Pango runs: run one long case alone to read it
// for that case.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include "core/render/fonts.hpp"
#include "core/render/stamps.hpp"
#include "core/render/text.hpp"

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

struct PeerRun {
  double seconds = 0;
  int lines = 0;
};

// Pango's layout turned into one Cairo path on an unbounded recording surface: like ours, a
// path of the whole text with nothing clipped or painted.
PeerRun peer_layout(const std::string& text) {
  const auto t0 = std::chrono::steady_clock::now();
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
  PeerRun run;
  run.lines = pango_layout_get_line_count(layout);
  cairo_path_destroy(path);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return run;
}

void BM_LongText(benchmark::State& state) {
  const bool bidi = state.range(0) != 0;
  const std::string text = long_text(static_cast<std::size_t>(state.range(1)), bidi);
  TextStyle style = box_style();
  style.font.size = kLongSize;
  double ours = 0, peer = 0;
  std::size_t lines = 0, points = 0;
  int peer_lines = 0;
  rusage usage{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      text::LockedFonts fonts = text::lock_font_database();
      const text::TextLayout layout = text::layout_with(fonts.db, text, style, true, kLongWidth);
      lines = layout.lines.size();
      points = layout.glyph_path ? layout.glyph_path->points().size() : 0;
    }
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(t);
    ours += t;
    getrusage(RUSAGE_SELF, &usage);
    const PeerRun run = peer_layout(text);
    peer += run.seconds;
    peer_lines = run.lines;
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["peer_lines"] = peer_lines;
  // The same work: both break the text into the same number of lines, give or take 2 %.
  const double line_ratio = static_cast<double>(lines) / std::max(peer_lines, 1);
  state.counters["same_lines"] = line_ratio > 0.98 && line_ratio < 1.02 ? 1 : 0;
  if (state.counters["same_lines"] == 0) {
    state.SkipWithError(("unequal work: " + std::to_string(lines) + " lines against Pango's " +
                         std::to_string(peer_lines))
                            .c_str());
  }
  state.counters["path_points"] = static_cast<double>(points);
  state.counters["peer_s"] = peer / static_cast<double>(state.iterations());
  state.counters["ratio"] = ours / peer;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // The goal is a peak within ten times the text's size.
  state.counters["peak_over_text"] =
      static_cast<double>(usage.ru_maxrss) * 1024.0 / static_cast<double>(state.range(1));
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
    ->Iterations(1)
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
