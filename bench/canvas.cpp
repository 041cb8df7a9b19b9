// The editor canvas on a 3840 × 2160 document: one drag frame with 200 objects (the drag step
// moves a shape, then the tiles it touched are rendered again and handed to the texture store)
// and the first frame of a 4K image (every tile rendered and made). The store only counts, so
// the figures are our CPU work per frame; the budget of a drag frame is 8 ms, and `ratio` is the
// frame's time over that budget.

#include <random>

#include <benchmark/benchmark.h>

#include "app/editor/interact.hpp"
#include "app/editor/tiles.hpp"
#include "core/document.hpp"
#include "timing.hpp"

namespace {

using namespace vx_core;
namespace interact = vantelorix::interact;
namespace tiles = vantelorix::tiles;

constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kHeight = 2160;
constexpr double kDragBudgetMs = 8.0;

class CountingStore final : public tiles::TextureStore {
 public:
  tiles::TextureId create(std::string_view, const Pixmap& pixels) override {
    uploaded += pixels.data().size();
    return reinterpret_cast<tiles::TextureId>(++last);
  }
  tiles::TextureId create_pattern(const Pixmap& pixels) override { return create("", pixels); }
  void update(tiles::TextureId, std::uint32_t, std::uint32_t, const Pixmap& pixels) override {
    uploaded += pixels.data().size();
  }
  void release(tiles::TextureId) override {}

  std::uintptr_t last = 0;
  std::size_t uploaded = 0;
};

RgbaImage noise() {
  RgbaImage img(kWidth, kHeight);
  std::mt19937 rng(3);
  for (auto& b : img.bytes()) b = static_cast<std::uint8_t>(rng() | 0x3F);
  return img;
}

// 200 strokes, shapes, texts, pens and steps spread over the image.
Document annotated() {
  Document d = Document::create(noise());
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> x(0, kWidth - 300), y(0, kHeight - 200);
  const Stroke red{Color::hex(0xE53935), 5, DashStyle::solid};
  for (int i = 0; i < 200; ++i) {
    const float px = x(rng), py = y(rng);
    Object o;
    switch (i % 5) {
      case 0: {
        ArrowObj a;
        a.start = {px, py};
        a.end = {px + 240, py + 120};
        a.stroke = red;
        a.end_head = ArrowHead::arrow;
        o.kind = a;
        break;
      }
      case 1: {
        ShapeObj s;
        s.rect = {px, py, 220, 140};
        s.stroke = red;
        o.kind = s;
        break;
      }
      case 2: {
        TextObj t;
        t.rect = {px, py, 260, 60};
        t.text = "Press Save to keep it";
        o.kind = t;
        break;
      }
      case 3: {
        PenObj p;
        for (int k = 0; k < 40; ++k) p.points.push_back({px + 5.0f * k, py + 30.0f * (k % 2)});
        p.stroke = red;
        o.kind = p;
        break;
      }
      default: {
        StepObj s;
        s.center = {px, py};
        s.size = 40;
        s.fill = paint::Solid{Color::hex(0xE53935)};
        s.text_color = kWhite;
        o.kind = s;
        break;
      }
    }
    (void)d.add_object(std::move(o));
  }
  return d;
}

void BM_DragFrame(benchmark::State& state) {
  Document doc = annotated();
  CountingStore store;
  tiles::TileCache cache = tiles::TileCache::named("doc");
  if (!tiles::update_dirty(cache, store, doc, {})) state.SkipWithError("first frame failed");
  // Drag the middle shape of the list to and fro by a few pixels a frame.
  const std::uint64_t id = doc.objects[101].id;
  interact::DragState drag = interact::drag::MoveObjects{{id}, {0, 0}, {0, 0}, false};
  std::optional<Rect> crop;
  const interact::DragInput input;
  int frame = 0;
  double total_ms = 0.0;
  for (auto _ : state) {
    // To and fro, so that the shape stays on the image however many frames run.
    const float step = (frame++ % 40 < 20) ? 3.0f : -3.0f;
    const Point last = std::get<interact::drag::MoveObjects>(drag).last;
    total_ms += vx_bench::time_ms([&] {
      interact::drag_edit(doc, drag, crop, input, {last.x + step, last.y + step / 3.0f});
      if (!tiles::update_dirty(cache, store, doc, {})) state.SkipWithError("update failed");
    });
  }
  state.counters["ratio"] = total_ms / static_cast<double>(state.iterations()) / kDragBudgetMs;
  state.counters["uploaded_bytes"] =
      benchmark::Counter(static_cast<double>(store.uploaded), benchmark::Counter::kAvgIterations);
}

void BM_FirstFrame4K(benchmark::State& state) {
  const Document shown = Document::create(noise());
  for (auto _ : state) {
    Document doc = shown;
    CountingStore store;
    tiles::TileCache cache = tiles::TileCache::named("doc");
    if (!tiles::update_dirty(cache, store, doc, {})) state.SkipWithError("update failed");
    benchmark::DoNotOptimize(cache.tiles.size());
  }
}

}  // namespace

BENCHMARK(BM_DragFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstFrame4K)->Unit(benchmark::kMillisecond)->UseRealTime();
