// Cost of recording and undoing a step against the size of the base image: snapshots share
// pixels, so a 4K document costs the same as a thumbnail.

#include <benchmark/benchmark.h>

#include "core/document.hpp"

namespace {

using namespace vx_core;

Document make_document(std::uint32_t w, std::uint32_t h) {
  Document d = Document::create(RgbaImage(w, h, Rgba8{10, 20, 30, 255}));
  for (int i = 0; i < 20; ++i) {
    ShapeObj s;
    s.rect = {static_cast<float>(i * 10), 10, 50, 30};
    s.stroke = Stroke{kBlack, 3, DashStyle::solid};
    Object o;
    o.kind = s;
    d.add_object(o);
  }
  ImageObj pasted;
  pasted.rect = {0, 0, static_cast<float>(w / 2), static_cast<float>(h / 2)};
  pasted.image = ImageRef::create(RgbaImage(w / 2, h / 2));
  Object o;
  o.kind = pasted;
  d.add_object(o);
  d.effects.push_back(effect::Border{kBlack, 4});
  return d;
}

void BM_PushUndoRedo(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  Document d = make_document(w, h);
  for (auto _ : state) {
    d.push_undo("Move");
    d.undo();
    d.redo();
    benchmark::DoNotOptimize(d.revision);
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}

// A full history: every push past the limit drops the oldest step.
void BM_PushAtLimit(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  Document d = make_document(w, h);
  for (std::size_t i = 0; i < kUndoLimit; ++i) d.push_undo("Edit");
  for (auto _ : state) {
    d.push_undo("Edit");
    benchmark::DoNotOptimize(d.undo_steps.size());
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}

}  // namespace

BENCHMARK(BM_PushUndoRedo)->Args({64, 64})->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK(BM_PushAtLimit)->Args({64, 64})->Args({3840, 2160});
