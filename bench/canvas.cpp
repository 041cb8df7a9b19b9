// The editor canvas on a 3840 × 2160 document: a drag frame with 200 objects (the drag step
// moves a shape from the middle of the list, whose tiles are rendered again and handed to the
// texture store, or a filled one on top over most of the image, which is drawn apart from the
// tiles while it moves) and the first frame of a 4K image (every tile
// rendered and made). The store only counts, so the figures are our CPU work per frame; the
// budgets are 8 ms a drag frame and 150 ms a first frame. The peer does the same frame with
// OpenCV: the moved area copied out of the base and its objects drawn again with antialiased
// primitives, or each tile's window converted to premultiplied pixels; the ratio printed at the
// end is ours over the peer's median.
//
// Undo and redo of one arrow drawn on the document of 200 objects: each frame undoes or redoes
// it and brings the tiles up to date, at actual size and at a fit of half size (the reduced
// level). Its peer is the same frame with the whole canvas marked dirty, as every undo was; both
// are timed in the process's CPU, the pool's threads included.

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/editor/interact.hpp"
#include "app/editor/tiles.hpp"
#include "core/document.hpp"
#include "medians.hpp"

namespace {

using namespace vx_core;
namespace interact = vantelorix::interact;
namespace tiles = vantelorix::tiles;

constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kHeight = 2160;
constexpr double kDragBudgetMs = 8.0;
constexpr double kFirstFrameBudgetMs = 150.0;

class CountingStore final : public tiles::TextureStore {
 public:
  tiles::TextureId create(std::string_view, const Pixmap& pixels) override {
    uploaded += pixels.data().size();
    return reinterpret_cast<tiles::TextureId>(++last);
  }
  tiles::TextureId create_smooth(std::string_view, const RgbaImage& pixels) override {
    uploaded += pixels.bytes().size();
    return reinterpret_cast<tiles::TextureId>(++last);
  }
  void update_smooth(tiles::TextureId, std::uint32_t, std::uint32_t,
                     const RgbaImage& pixels) override {
    uploaded += pixels.bytes().size();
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

// The area a moved object needs drawn again: its bounds before and after, grown by the stroke.
cv::Rect moved_area(const Rect& before, const Rect& after) {
  const float x0 = std::min(before.x, after.x) - 8, y0 = std::min(before.y, after.y) - 8;
  const float x1 = std::max(before.x + before.w, after.x + after.w) + 8;
  const float y1 = std::max(before.y + before.h, after.y + after.h) + 8;
  return cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                  static_cast<int>(y1 - y0)) &
         cv::Rect(0, 0, kWidth, kHeight);
}

// The peer's frame: the area copied out of the base with premultiplied alpha, and every object
// that meets it drawn again with OpenCV's antialiased primitives.
void peer_redraw(const cv::Mat& base, const Document& doc, cv::Rect area, cv::Mat& out) {
  cv::cvtColor(base(area), out, cv::COLOR_RGBA2mRGBA);
  const cv::Point2f at(static_cast<float>(area.x), static_cast<float>(area.y));
  const cv::Scalar red(57, 53, 229, 255);
  const auto p = [&](Point q) { return cv::Point(cv::Point2f(q.x, q.y) - at); };
  for (const Object& o : doc.objects) {
    const Rect b = object_kind::bounds(o.kind);
    if ((cv::Rect(static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.w) + 1,
                  static_cast<int>(b.h) + 1) &
         area)
            .empty())
      continue;
    if (const auto* a = std::get_if<ArrowObj>(&o.kind)) {
      cv::arrowedLine(out, p(a->start), p(a->end), red, 5, cv::LINE_AA);
    } else if (const auto* s = std::get_if<ShapeObj>(&o.kind)) {
      cv::rectangle(out, p({s->rect.x, s->rect.y}),
                    p({s->rect.x + s->rect.w, s->rect.y + s->rect.h}), red,
                    s->fill ? cv::FILLED : 5, cv::LINE_AA);
    } else if (const auto* t = std::get_if<TextObj>(&o.kind)) {
      cv::putText(out, t->text, p({t->rect.x, t->rect.y + 30}), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                  cv::Scalar(0, 0, 0, 255), 2, cv::LINE_AA);
    } else if (const auto* pen = std::get_if<PenObj>(&o.kind)) {
      std::vector<cv::Point> line;
      for (const Point q : pen->points) line.push_back(p(q));
      cv::polylines(out, line, false, red, 5, cv::LINE_AA);
    } else if (const auto* step = std::get_if<StepObj>(&o.kind)) {
      cv::circle(out, p(step->center), static_cast<int>(step->size / 2), red, cv::FILLED,
                 cv::LINE_AA);
    }
  }
}

// A drag frame: the object at `index` moved by a few pixels, to and fro so that it stays on the
// image, then the tiles brought up to date as the canvas does it during a move drag; beside it the
// peer's frame over the same area.
void drag_frame(benchmark::State& state, Document doc, std::size_t index, bool peer) {
  CountingStore store;
  tiles::TileCache cache = tiles::TileCache::named("doc");
  if (!tiles::update_dirty(cache, store, doc, {})) state.SkipWithError("first frame failed");
  const std::uint64_t id = doc.objects[index].id;
  interact::DragState drag = interact::drag::MoveObjects{{id}, {0, 0}, {0, 0}, false};
  std::optional<Rect> crop;
  const interact::DragInput input;
  // Read only: the peer copies out of it.
  const cv::Mat base(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_8UC4,
                     const_cast<std::uint8_t*>(doc.base.image->bytes().data()));
  cv::Mat redrawn;
  std::optional<tiles::MovingLayer> layer;
  const std::vector<std::uint64_t> moving = {id};
  // The press and the first movement, once, before the timed frames: a top object is lifted.
  interact::drag_edit(doc, drag, crop, input, {3.0f, 1.0f});
  if (!peer && !tiles::update_frame(cache, layer, store, doc, moving, {}))
    state.SkipWithError("first drag frame failed");
  store.uploaded = 0;
  int frame = 0;
  for (auto _ : state) {
    const float step = (frame++ % 40 < 20) ? 3.0f : -3.0f;
    const Point last = std::get<interact::drag::MoveObjects>(drag).last;
    const Rect before = object_kind::bounds(doc.objects[index].kind);
    interact::drag_edit(doc, drag, crop, input, {last.x + step, last.y + step / 3.0f});
    if (peer) {
      doc.dirty = DirtyClean{};
      peer_redraw(base, doc, moved_area(before, object_kind::bounds(doc.objects[index].kind)),
                  redrawn);
      benchmark::DoNotOptimize(redrawn.data);
    } else if (!tiles::update_frame(cache, layer, store, doc, moving, {})) {
      state.SkipWithError("update failed");
    }
  }
  if (!peer)
    state.counters["uploaded_bytes"] =
        benchmark::Counter(static_cast<double>(store.uploaded), benchmark::Counter::kAvgIterations);
}

// The same document with one more shape, filled, over most of the image.
Document with_large_shape() {
  Document d = annotated();
  ShapeObj s;
  s.rect = {300, 200, 3000, 1700};
  s.fill = paint::Solid{Color::hex(0x1E88E5)};
  Object o;
  o.kind = s;
  (void)d.add_object(std::move(o));
  return d;
}

// The first frame of a 4K image: every tile rendered and made; the peer converts each tile's
// window to premultiplied pixels.
void first_frame(benchmark::State& state, bool peer) {
  const Document shown = Document::create(noise());
  const cv::Mat base(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_8UC4,
                     const_cast<std::uint8_t*>(shown.base.image->bytes().data()));
  for (auto _ : state) {
    if (peer) {
      std::vector<cv::Mat> tiles_out;
      for (std::uint32_t y = 0; y < kHeight; y += tiles::kTileSize) {
        for (std::uint32_t x = 0; x < kWidth; x += tiles::kTileSize) {
          const cv::Rect window(static_cast<int>(x), static_cast<int>(y),
                                static_cast<int>(std::min(tiles::kTileSize, kWidth - x)),
                                static_cast<int>(std::min(tiles::kTileSize, kHeight - y)));
          tiles_out.emplace_back();
          cv::cvtColor(base(window), tiles_out.back(), cv::COLOR_RGBA2mRGBA);
        }
      }
      benchmark::DoNotOptimize(tiles_out.data());
    } else {
      Document doc = shown;
      CountingStore store;
      tiles::TileCache cache = tiles::TileCache::named("doc");
      if (!tiles::update_dirty(cache, store, doc, {})) state.SkipWithError("update failed");
      benchmark::DoNotOptimize(cache.tiles.size());
    }
  }
}

// Undo or redo in turn, each frame brought up to date as the canvas does without a drag; with
// `full` the whole canvas is marked dirty after each, as restoring a step once did.
void undo_frame(benchmark::State& state, Document doc, float scale, bool full) {
  CountingStore store;
  tiles::TileCache cache = tiles::TileCache::named("doc");
  std::optional<tiles::MovingLayer> layer;
  if (!tiles::update_dirty(cache, store, doc, {}, std::nullopt, scale))
    state.SkipWithError("first frame failed");
  doc.push_undo("Add Arrow");
  ArrowObj a;
  a.start = {1800, 1000};
  a.end = {2100, 1150};
  a.stroke = {Color::hex(0xE53935), 5, DashStyle::solid};
  a.end_head = ArrowHead::arrow;
  Object o;
  o.kind = a;
  if (!doc.add_object(std::move(o)) ||
      !tiles::update_frame(cache, layer, store, doc, {}, {}, std::nullopt, scale))
    state.SkipWithError("drawing the arrow failed");
  store.uploaded = 0;
  bool back = true;
  for (auto _ : state) {
    if (!(back ? doc.undo() : doc.redo())) state.SkipWithError("nothing to undo");
    back = !back;
    if (full) doc.dirty = DirtyAll{};
    if (!tiles::update_frame(cache, layer, store, doc, {}, {}, std::nullopt, scale))
      state.SkipWithError("update failed");
  }
  state.counters["uploaded_bytes"] =
      benchmark::Counter(static_cast<double>(store.uploaded), benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
  const Document small = annotated();
  const Document large = with_large_shape();
  for (const bool peer : {false, true}) {
    const std::string who = peer ? "opencv/" : "ours/";
    benchmark::RegisterBenchmark(
        (who + "drag_frame").c_str(),
        [&small, peer](auto& state) { drag_frame(state, small, 101, peer); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(
        (who + "drag_frame_large_shape").c_str(),
        [&large, peer](auto& state) { drag_frame(state, large, large.objects.size() - 1, peer); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((who + "first_frame_4k").c_str(),
                                 [peer](auto& state) { first_frame(state, peer); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const bool full : {false, true}) {
    const std::string who = full ? "full/" : "ours/";
    for (const auto& [suffix, scale] : {std::pair{"", 1.0f}, std::pair{"_fit", 0.5f}}) {
      benchmark::RegisterBenchmark(
          (who + "undo_redo_arrow" + suffix).c_str(),
          [&small, scale, full](auto& state) { undo_frame(state, small, scale, full); })
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
    }
  }
  vx_bench::RatioReporter reporter({{"opencv/", "OpenCV redraw"}, {"full/", "full redraw", true}});
  const int status = vx_bench::run_with_medians(argc, argv, 5, reporter);
  fmt::print("budgets: a drag frame {} ms, the first frame of a 4K image {} ms\n", kDragBudgetMs,
             kFirstFrameBudgetMs);
  return status;
}
