// The 62 icons at 17, 34 and 100 points: ours adds their shapes to an ImGui draw list (the
// per-frame cost on the UI thread), the peer rasterises the same shapes with Cairo on an
// ARGB32 surface. Runs of 1, 10 and 100 passes over the set check that the cost per icon
// stays flat.

#include <cairo.h>

#include <array>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "app/icons.hpp"
#include "app/ui/theme.hpp"
#include "core/cairo.hpp"
#include "medians.hpp"

namespace {

using namespace vantelorix;

constexpr std::array<float, 3> kSizes{17, 34, 100};
constexpr int kSurface = 1024;

// Where icon `i` of size `size` goes on a 1024-point square.
ImRect place(std::size_t i, float size) {
  // The cast rounds down, so a whole row fits the square: size 17 gives 1024 / 19 = 53 icons, size
  // 34 gives 28 and size 100 gives 10. The added 2 points are the gap between neighbours.
  const int per_row = static_cast<int>(kSurface / (size + 2));
  // Column from the remainder, row from the quotient: icon 12 at size 100 is in column 2 of row 1,
  // so x = 204 and y = 102.
  const float x = static_cast<float>(i % per_row) * (size + 2);
  const float y = static_cast<float>(i / per_row) * (size + 2);
  return {{x, y}, {x + size, y + size}};
}

// Keeps one ImGui frame open without a window for as long as it lives, so that draw lists can be
// filled outside an application. The order in the constructor matters: NewFrame needs a current
// context, a built font atlas and a display size.
struct Context {
  Context() {
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ui::install_fonts(ctx);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The pixels are not used; asking for them makes ImGui build the atlas, which NewFrame
    // requires.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::GetIO().DisplaySize = {kSurface, kSurface};
    // A null name keeps ImGui from reading or writing a settings file.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::NewFrame();
  }
  ~Context() {
    // Closes the frame opened by the constructor without rendering it.
    ImGui::EndFrame();
    ImGui::DestroyContext(ctx);
  }
  ImGuiContext* ctx = nullptr;
};

void ours(benchmark::State& state, int passes) {
  Context context;
  // The shared data belongs to the current context, so `context` is declared first and outlives
  // the list.
  ImDrawList dl(ImGui::GetDrawListSharedData());
  std::size_t vertices = 0;
  for (auto _ : state) {
    // Empties the list but keeps its buffers, so later iterations rarely pay for allocation. It
    // also empties the clip and texture stacks, which is why both are pushed again.
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    dl.PushTextureID(ImGui::GetIO().Fonts->TexID);
    for (int p = 0; p < passes; ++p) {
      for (float size : kSizes) {
        for (std::size_t i = 0; i < icons::kIconCount; ++i) {
          icons::paint_tool_icon(&dl, place(i, size), icons::all()[i], ui::kWhite);
        }
      }
    }
    // The reset makes this the count of a single iteration, not a running total.
    vertices = static_cast<std::size_t>(dl.VtxBuffer.Size);
    benchmark::DoNotOptimize(dl.VtxBuffer.Data);
  }
  const double icons_drawn = static_cast<double>(passes) * kSizes.size() * icons::kIconCount;
  // The rate divides the icons by the elapsed time and the inversion turns that into seconds per
  // icon: one pass draws 3 * 62 = 186 icons, so 93 µs per iteration reads as 0.5 µs.
  state.counters["per_icon"] =
      benchmark::Counter(icons_drawn * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["vertices"] = static_cast<double>(vertices);
}

// Replays the shapes in order, as later ones paint over earlier ones. Strokes and fills hold no
// points themselves, just a range `first`, `count` into `s.points`.
void cairo_shapes(cairo_t* cr, const icons::Shapes& s) {
  for (const icons::Shape& shape : s.shapes) {
    if (const auto* st = std::get_if<icons::Stroke>(&shape)) {
      cairo_new_path(cr);
      for (std::uint32_t k = 0; k < st->count; ++k) {
        const ImVec2 p = s.points[st->first + k];
        k == 0 ? cairo_move_to(cr, p.x, p.y) : cairo_line_to(cr, p.x, p.y);
      }
      // Closing joins the last point to the first with a line join; an open stroke ends in caps
      // instead.
      if (st->closed) cairo_close_path(cr);
      cairo_set_source_rgba(cr, st->color.r / 255.0, st->color.g / 255.0, st->color.b / 255.0,
                            st->color.a / 255.0);
      cairo_set_line_width(cr, st->width);
      cairo_stroke(cr);
    } else if (const auto* f = std::get_if<icons::Fill>(&shape)) {
      cairo_new_path(cr);
      for (std::uint32_t k = 0; k < f->count; ++k) {
        const ImVec2 p = s.points[f->first + k];
        k == 0 ? cairo_move_to(cr, p.x, p.y) : cairo_line_to(cr, p.x, p.y);
      }
      cairo_close_path(cr);
      cairo_set_source_rgba(cr, f->color.r / 255.0, f->color.g / 255.0, f->color.b / 255.0,
                            f->color.a / 255.0);
      cairo_fill(cr);
    } else if (const auto* t = std::get_if<icons::Text>(&shape)) {
      const std::string text(t->text);
      cairo_set_font_size(cr, t->size);
      cairo_text_extents_t e;
      cairo_text_extents(cr, text.c_str(), &e);
      // Cairo places text by its origin, so the bearing is taken off to centre the ink: centre 50,
      // width 10 and bearing 1 give 44, and the ink spans 45 to 55.
      cairo_move_to(cr, t->center.x - e.width / 2 - e.x_bearing,
                    t->center.y - e.height / 2 - e.y_bearing);
      cairo_show_text(cr, text.c_str());
    }
  }
}

void peer(benchmark::State& state, int passes) {
  auto surface =
      vx_core::cairo::Surface::create(vx_core::cairo::Format::argb32, kSurface, kSurface);
  if (!surface) {
    state.SkipWithError("no surface");
    return;
  }
  auto context = vx_core::cairo::Context::create(*surface);
  if (!context) {
    state.SkipWithError("no context");
    return;
  }
  cairo_t* cr = context->raw();
  cairo_select_font_face(cr, "Inter", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  icons::Shapes shapes;
  for (auto _ : state) {
    for (int p = 0; p < passes; ++p) {
      for (float size : kSizes) {
        for (std::size_t i = 0; i < icons::kIconCount; ++i) {
          // The buffer is shared by all icons, so it is emptied before each one to keep earlier
          // shapes from being drawn again.
          shapes.clear();
          icons::build_shapes(shapes, place(i, size), icons::all()[i], ui::kWhite);
          cairo_shapes(cr, shapes);
        }
      }
    }
    // Cairo may hold back drawing until a flush, so it belongs inside the timed loop and before
    // the pixels are read.
    surface->flush();
    benchmark::DoNotOptimize(surface->data().data());
  }
  const double icons_drawn = static_cast<double>(passes) * kSizes.size() * icons::kIconCount;
  state.counters["per_icon"] =
      benchmark::Counter(icons_drawn * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  for (int passes : {1, 10, 100}) {
    const std::string suffix = "icons_x" + std::to_string(passes);
    // Both sides share the suffix and differ in the prefix, as in ours/icons_x10 and
    // cairo/icons_x10; the reporter is given the peer's prefix.
    benchmark::RegisterBenchmark(("ours/" + suffix).c_str(), ours, passes)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("cairo/" + suffix).c_str(), peer, passes)
        ->Unit(benchmark::kMicrosecond);
  }
  vx_bench::RatioReporter reporter("cairo/", "Cairo");
  return vx_bench::run_with_medians(argc, argv, 5, reporter);
}
