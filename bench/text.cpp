// Laying out and painting a text box of 2,000 characters: cold (a new text each time, shaped
// and broken from scratch), cached (the same text again), and painting the finished layout.

#include <string>

#include <benchmark/benchmark.h>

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
