// document.json side by side with RapidJSON on the same bytes: typed reading into a Document
// against RapidJSON's DOM parse, and the document codec's writer against RapidJSON's writers
// (compact and pretty) putting out a DOM of the same text. 5,000 objects (about 4.4 MB pretty)
// and ten times as many; the ratios of the medians (ours / RapidJSON) are printed at the end.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/document.hpp"
#include "core/json/document.hpp"
#include "medians.hpp"

namespace {

using namespace vx_core;
namespace json = vx_core::json;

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

struct Input {
  Document document;
  std::string pretty;
  std::string compact;
  const std::string& text(json::Layout layout) const {
    return layout == json::Layout::pretty ? pretty : compact;
  }
};

const Input& input(std::size_t count) {
  static std::map<std::size_t, Input> inputs;
  auto it = inputs.find(count);
  if (it == inputs.end()) {
    Input in{bench_document(count), {}, {}};
    in.pretty = json::document_to_text(in.document, json::Layout::pretty).value();
    in.compact = json::document_to_text(in.document, json::Layout::compact).value();
    it = inputs.emplace(count, std::move(in)).first;
  }
  return it->second;
}

void read_ours(benchmark::State& state, json::Layout layout, std::size_t count) {
  const std::string& text = input(count).text(layout);
  for (auto _ : state) {
    auto doc = json::parse_document(text);
    if (!doc) state.SkipWithError(doc.error().message().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void read_rapidjson(benchmark::State& state, json::Layout layout, std::size_t count) {
  const std::string& text = input(count).text(layout);
  for (auto _ : state) {
    rapidjson::Document dom;
    dom.Parse(text.data(), text.size());
    if (dom.HasParseError()) state.SkipWithError("RapidJSON refused the text");
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void write_ours(benchmark::State& state, json::Layout layout, std::size_t count) {
  const Document& doc = input(count).document;
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = json::document_to_text(doc, layout);
    size = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

template <typename RapidWriter>
void write_dom(benchmark::State& state, const std::string& text) {
  rapidjson::Document dom;
  dom.Parse(text.data(), text.size());
  std::size_t size = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    RapidWriter writer(buffer);
    if constexpr (std::is_same_v<RapidWriter, rapidjson::PrettyWriter<rapidjson::StringBuffer>>) {
      writer.SetIndent(' ', 2);
    }
    dom.Accept(writer);
    size = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void write_rapidjson(benchmark::State& state, json::Layout layout, std::size_t count) {
  const std::string& text = input(count).text(layout);
  if (layout == json::Layout::pretty) {
    write_dom<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(state, text);
  } else {
    write_dom<rapidjson::Writer<rapidjson::StringBuffer>>(state, text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using Body = void (*)(benchmark::State&, json::Layout, std::size_t);
  struct Operation {
    const char* name;
    Body ours;
    Body peer;
  };
  const Operation operations[] = {{"read", read_ours, read_rapidjson},
                                  {"write", write_ours, write_rapidjson}};
  for (const Operation& op : operations) {
    for (const json::Layout layout : {json::Layout::pretty, json::Layout::compact}) {
      for (const std::size_t count : {std::size_t{5000}, std::size_t{50000}}) {
        const std::string name = fmt::format(
            "{}/{}/{}", op.name, layout == json::Layout::pretty ? "pretty" : "compact", count);
        for (const auto& [side, body] :
             {std::pair{"ours/", op.ours}, std::pair{"rapidjson/", op.peer}}) {
          benchmark::RegisterBenchmark((side + name).c_str(), body, layout, count)
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
  vx_bench::RatioReporter reporter("rapidjson/", "RapidJSON");
  return vx_bench::run_with_medians(argc, argv, 9, reporter);
}
