// Document rendering: a 4K capture with 50 mixed objects, whole on one thread and on the pool,
// and one 512 × 512 tile of it as the editor canvas asks for it; then blur objects stacked
// across a tile edge, whose pixels below are rendered again for every level, at growing counts;
// and many spotlights against one.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include <benchmark/benchmark.h>

#include "base/pool.hpp"
#include "core/document.hpp"
#include "core/render/render.hpp"
#include "same_output.hpp"

namespace {

using namespace vx_core;

constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kHeight = 2160;

RgbaImage noise(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h);
  std::mt19937 rng(1);
  for (auto& b : img.bytes()) b = static_cast<std::uint8_t>(rng() | 0x3F);
  return img;
}

Object with_id(ObjectKind kind, std::uint64_t id) {
  Object o;
  o.id = id;
  o.kind = std::move(kind);
  return o;
}

// 50 objects of every kind spread over the image, some with shadows and half opacity, blur
// and magnifier areas among them and a spotlight near the end.
Document mixed_document() {
  Document d = Document::create(noise(kWidth, kHeight));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(0, kWidth - 400), y(0, kHeight - 300);
  const Stroke red{Color::hex(0xE53935), 6, DashStyle::solid};
  for (std::uint64_t i = 0; i < 50; ++i) {
    const float px = x(rng), py = y(rng);
    const Rect r{px, py, 320, 200};
    ObjectKind k;
    switch (i % 10) {
      case 0: {
        ArrowObj a;
        a.start = {px, py};
        a.end = {px + 300, py + 180};
        a.stroke = red;
        a.end_head = ArrowHead::arrow;
        k = a;
        break;
      }
      case 1: {
        ShapeObj s;
        s.rect = r;
        s.shape = ShapeKind::rounded_rectangle;
        s.stroke = red;
        k = s;
        break;
      }
      case 2: {
        TextObj t;
        t.rect = r;
        t.text = "Click here to continue";
        t.background = Paint{paint::Solid{Color::hex(0xFFFFFF)}};
        k = t;
        break;
      }
      case 3: {
        CalloutObj c;
        c.rect = r;
        c.tails = {{px + 60, py + 280}};
        c.text = "Note";
        c.fill = Paint{paint::Solid{Color::hex(0xFFF59D)}};
        c.stroke = red;
        k = c;
        break;
      }
      case 4: {
        BlurObj b;
        b.rect = r;
        b.mode = i % 20 == 4 ? BlurMode{blur_mode::Gaussian{}} : BlurMode{blur_mode::Pixelate{}};
        b.intensity = 40;
        k = b;
        break;
      }
      case 5: {
        PenObj p;
        for (int j = 0; j < 40; ++j) p.points.push_back({px + 8.0f * j, py + 60.0f * (j % 3)});
        p.stroke = red;
        k = p;
        break;
      }
      case 6: {
        HighlighterObj h;
        h.mode = HighlighterMode::freehand;
        h.points = {{px, py}, {px + 300, py + 10}};
        h.color = Color::hex(0xFFEB3B);
        h.width = 24;
        k = h;
        break;
      }
      case 7: {
        StepObj s;
        s.center = {px, py};
        s.size = 40;
        s.value = static_cast<std::uint32_t>(i);
        s.fill = Paint{paint::Solid{Color::hex(0xD32F2F)}};
        s.text_color = kWhite;
        k = s;
        break;
      }
      case 8: {
        MagnifyObj m;
        m.rect = {px, py, 200, 200};
        m.shape = AreaShape::ellipse;
        m.zoom = 2;
        m.stroke = red;
        k = m;
        break;
      }
      default: {
        SimplifyObj s;
        s.rect = {px, py, 300, 24};
        s.color = Color::hex(0x607D8B);
        k = s;
        break;
      }
    }
    Object o = with_id(std::move(k), i + 1);
    if (i % 4 == 1) o.shadow = Shadow{Color::rgba(0, 0, 0, 120), 4, 4, 8};
    if (i % 7 == 2) o.opacity = 0.6f;
    d.objects.push_back(std::move(o));
  }
  SpotlightObj light;
  light.rect = {1200, 700, 900, 600};
  light.dim = Color::rgba(0, 0, 0, 100);
  d.objects.insert(d.objects.begin() + 45, with_id(light, 100));
  return d;
}

const Document& mixed() {
  static const Document d = mixed_document();
  return d;
}

void BM_RenderDocument(benchmark::State& state) {
  std::optional<vx::pool::SerialScope> serial;
  if (state.range(0) == 0) serial.emplace();
  for (auto _ : state) benchmark::DoNotOptimize(render::render_flat(mixed()));
  state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}

void BM_RenderTile(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        render::render_region(mixed(), {1536, 768, 512, 512}, mixed().objects.size(), {}));
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}

// `n` Gaussian blur areas overlapping each other across the tile's left edge: each one's pixels
// below reach outside the tile, so they are rendered afresh, with all blurs before it.
void BM_StackedBlurTile(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  Document d = Document::create(noise(2048, 2048));
  for (std::uint64_t i = 0; i < n; ++i) {
    BlurObj b;
    b.rect = {900.0f + 6 * i, 700.0f + 9 * i, 300, 220};
    b.mode = blur_mode::Gaussian{};
    b.intensity = 20;
    d.objects.push_back(with_id(b, i + 1));
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(render::render_region(d, {1024, 512, 512, 512}, n, {}));
  }
  state.counters["objects"] = static_cast<double>(n);
}

// Checks a spotlight render against a plain per-pixel reference: inside any shape the capture
// shows unchanged, elsewhere it is the dim colour laid over it. Pixels within 4 px of an outline
// (antialiasing and the stroke) are left out; 8-bit premultiplied blending is within 2 levels.
void check_spotlights(benchmark::State& state, const Document& d) {
  const auto flat = render::render_flat(d);
  if (!flat) {
    state.SkipWithError(flat.error().message().c_str());
    return;
  }
  const RgbaImage& src = *d.base.image;
  RgbaImage ref = src;
  RgbaImage ours = *flat;
  constexpr double kMargin = 4.0;
  for (std::uint32_t y = 0; y < src.height(); ++y) {
    for (std::uint32_t x = 0; x < src.width(); ++x) {
      const double px = x + 0.5, py = y + 0.5;
      bool inside = false, near = false;
      for (const Object& o : d.objects) {
        const auto& s = std::get<SpotlightObj>(o.kind);
        const double cx = s.rect.x + s.rect.w / 2, cy = s.rect.y + s.rect.h / 2;
        const double rx = s.rect.w / 2, ry = s.rect.h / 2;
        // Signed distance, approximate for the ellipse (exact enough for a 4 px margin).
        double dist;
        if (s.shape == AreaShape::ellipse) {
          const double k = std::hypot((px - cx) / rx, (py - cy) / ry);
          dist = (k - 1.0) * std::min(rx, ry);
        } else {
          dist = std::max(std::abs(px - cx) - rx, std::abs(py - cy) - ry);
        }
        inside = inside || dist < -kMargin;
        near = near || std::abs(dist) <= kMargin;
      }
      std::uint8_t* r = ref.bytes().data() + (std::size_t{y} * src.width() + x) * 4;
      std::uint8_t* u = ours.bytes().data() + (std::size_t{y} * src.width() + x) * 4;
      if (near) {
        std::copy_n(u, 4, r);
        continue;
      }
      if (inside) continue;
      const Color dim = std::get<SpotlightObj>(d.objects.front().kind).dim;
      // Straight-alpha "over": the capture's own alpha varies.
      const double ad = dim.a / 255.0, as = r[3] / 255.0;
      const double out_a = ad + as * (1 - ad);
      const double c[3] = {static_cast<double>(dim.r), static_cast<double>(dim.g),
                           static_cast<double>(dim.b)};
      for (int i = 0; i < 3; ++i) {
        r[i] = static_cast<std::uint8_t>(std::lround((c[i] * ad + r[i] * as * (1 - ad)) / out_a));
      }
      r[3] = static_cast<std::uint8_t>(std::lround(out_a * 255));
    }
  }
  vx_bench::check_same_output(state, fmt::format("{} spotlights", d.objects.size()), ours.bytes(),
                              ref.bytes(), {.levels = 2, .allowed_pct = 0.0});
}

// `n` small spotlights over a 1920 x 1280 capture, dimming and outlined: the united mask is made
// box by box, so 64 of them should cost about what one costs. The counter gives the time over
// that of one spotlight, measured alternately.
void BM_Spotlights(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const auto with_lights = [](std::uint64_t count) {
    Document d = Document::create(noise(1920, 1280));
    for (std::uint64_t i = 0; i < count; ++i) {
      SpotlightObj s;
      s.rect = {40.0f + 230 * (i % 8), 40.0f + 150 * (i / 8), 120, 80};
      s.shape = i % 2 ? AreaShape::ellipse : AreaShape::rectangle;
      s.dim = Color::rgba(0, 0, 0, 120);
      s.stroke = Stroke{Color::hex(0xE53935), 2, DashStyle::solid};
      d.objects.push_back(with_id(s, i + 1));
    }
    return d;
  };
  const Document many = with_lights(n);
  const Document one = with_lights(1);
  check_spotlights(state, many);
  double ours = 0, single = 0;
  const auto timed = [](const Document& d) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(render::render_flat(d));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  // The order alternates from one iteration to the next, so that whichever render runs on a
  // warmer cache or a quieter moment does not count for one side only.
  bool many_first = true;
  for (auto _ : state) {
    if (many_first) ours += timed(many);
    state.PauseTiming();
    single += timed(one);
    state.ResumeTiming();
    if (!many_first) ours += timed(many);
    many_first = !many_first;
  }
  state.counters["spotlights"] = static_cast<double>(n);
  state.counters["time_over_one"] = ours / single;
}

}  // namespace

BENCHMARK(BM_Spotlights)->Arg(1)->Arg(64)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderTile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StackedBlurTile)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
