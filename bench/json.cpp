// document.json with 5,000 objects: the strict reader and the writer of the document codec,
// against a plain parse of the same text into an nlohmann::json tree (no record reading at all).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/document.hpp"
#include "core/json/document.hpp"

namespace {

using namespace vx_core;

Document bench_document(std::size_t count) {
  Document doc;
  doc.base = ImageRef::placeholder("0123456789abcdef0123456789abcdef");
  doc.meta.created = DateTime{1714557600, 0, 0};
  doc.meta.os = "Linux (x86_64)";
  doc.meta.tags = {"bench"};
  const Stroke stroke{Color::hex(0xE53935), 4.0f, DashStyle::solid};
  TextStyle style;
  style.outline = Stroke{kWhite, 1.5f, DashStyle::solid};
  for (std::size_t i = 0; i < count; ++i) {
    const float f = static_cast<float>(i);
    const Rect rect{f * 1.25f, f * 0.5f + 0.1f, 120.0f + f / 7.0f, 48.5f};
    ObjectKind kind;
    switch (i % 8) {
      case 0:
        kind = ArrowObj{{f, f + 1}, {f + 100, f / 3}, Point{f / 2, f},
                        stroke,     ArrowHead::none,  ArrowHead::arrow};
        break;
      case 1:
        kind = ShapeObj{ShapeKind::rounded_rectangle, rect,
                        paint::Solid{Color::hex_alpha(0xFFEB3B80)}, stroke, 8.0f};
        break;
      case 2:
        kind = TextObj{rect, "Step " + std::to_string(i) + ": click \"Save\"", style, std::nullopt,
                       std::nullopt};
        break;
      case 3:
        kind = CalloutObj{CalloutShape::rounded_rectangle,
                          rect,
                          {{f, f + 80}},
                          0.3f,
                          "Note",
                          style,
                          paint::Solid{kWhite},
                          stroke};
        break;
      case 4: {
        PenObj pen{{}, stroke, true};
        for (int p = 0; p < 24; ++p)
          pen.points.push_back(
              {f + static_cast<float>(p) * 0.37f, f - static_cast<float>(p) / 3.0f});
        kind = std::move(pen);
        break;
      }
      case 5:
        kind = StepObj{{f, f},
                       32.0f,
                       static_cast<std::uint32_t>(i),
                       StepSequence::numbers,
                       StepShape::circle,
                       paint::Solid{Color::hex(0x1E88E5)},
                       kWhite,
                       std::nullopt,
                       std::nullopt};
        break;
      case 6:
        kind = BlurObj{rect, AreaShape::rectangle, blur_mode::Pixelate{}, 60.0f, false};
        break;
      default:
        kind = StampObj{rect, stamp_source::Builtin{"check"}, std::nullopt};
        break;
    }
    Object object;
    object.id = i + 1;
    object.kind = std::move(kind);
    object.rotation = (i % 3 == 0) ? 0.0f : f / 1000.0f;
    doc.objects.push_back(std::move(object));
  }
  doc.effects = {effect::Border{kBlack, 2.0f}, effect::RoundCorners{12.0f}};
  doc.next_id = count + 1;
  return doc;
}

const Document& document() {
  static const Document doc = bench_document(5000);
  return doc;
}

const std::string& document_text() {
  static const std::string text = json::document_to_text(document()).value();
  return text;
}

void BM_ReadDocument(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto doc = json::parse_document(text);
    if (!doc) state.SkipWithError(doc.error().message().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

void BM_WriteDocument(benchmark::State& state) {
  const Document& doc = document();
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = json::document_to_text(doc);
    size = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto tree = nlohmann::json::parse(text, nullptr, false);
    if (tree.is_discarded()) state.SkipWithError("nlohmann refused the text");
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace
