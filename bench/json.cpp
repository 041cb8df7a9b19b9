// document.json side by side with RapidJSON on the same bytes: typed reading into a Document
// against RapidJSON's DOM parse, and the document codec's writer against RapidJSON's writers
// (compact and pretty) putting out a DOM of the same text. 5,000 objects (about 4.4 MB pretty)
// and ten times as many. Both sides run in turn in each case; the ratios of the medians
// (ours / RapidJSON) and the same-output checks are printed at the end.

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
#include "json_alternate.hpp"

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

// RapidJSON writes a DOM into `buffer`, compact or pretty with our two-blank indent.
template <typename Dom>
void rapidjson_write(const Dom& dom, json::Layout layout, rapidjson::StringBuffer& buffer) {
  if (layout == json::Layout::pretty) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    dom.Accept(writer);
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    dom.Accept(writer);
  }
}

template <typename Dom>
std::string rapidjson_text(const Dom& dom, json::Layout layout) {
  rapidjson::StringBuffer buffer;
  rapidjson_write(dom, layout, buffer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

vx_bench::Alternation& alternation() {
  static vx_bench::Alternation a("RapidJSON");
  return a;
}

// Reading: our typed read into a Document against RapidJSON's DOM parse of the same bytes.
// The two do not do the same work: RapidJSON builds a tree of untyped values, ours checks
// every member against its record, converts each number to its field's type, parses colours,
// names and date-times and allocates the document's own strings and vectors. RapidJSON parses
// with its default flags, whose number conversion is not always correctly rounded
// (kParseFullPrecisionFlag is off), where ours gives the nearest float of every number text.
// The check: each side's result written back in the same layout gives the input's bytes again.
void read(benchmark::State& state, json::Layout layout, std::size_t count,
          const std::string& name) {
  const std::string& text = input(count).text(layout);
  const auto ours_back = json::parse_document(text);
  rapidjson::Document back;
  back.Parse(text.data(), text.size());
  const bool same = ours_back && json::document_to_text(*ours_back, layout) == text &&
                    !back.HasParseError() && rapidjson_text(back, layout) == text;
  const vx_bench::SameOutput check{same, "each side's result written back equals the input"};
  alternation().run(
      state, name, check,
      [&] {
        auto doc = json::parse_document(text);
        if (!doc) state.SkipWithError(doc.error().message().c_str());
        benchmark::DoNotOptimize(doc);
      },
      [&] {
        rapidjson::Document dom;
        dom.Parse(text.data(), text.size());
        if (dom.HasParseError()) state.SkipWithError("RapidJSON refused the text");
        benchmark::DoNotOptimize(dom);
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Writing: our writer of the Document against RapidJSON's writer of a DOM of the same text.
void write(benchmark::State& state, json::Layout layout, std::size_t count,
           const std::string& name) {
  const Input& in = input(count);
  const std::string& text = in.text(layout);
  rapidjson::Document dom;
  dom.Parse(text.data(), text.size());
  const auto ours_text = json::document_to_text(in.document, layout);
  const bool same = ours_text && *ours_text == rapidjson_text(dom, layout);
  const vx_bench::SameOutput check{same, "our text equals RapidJSON's, byte for byte"};
  alternation().run(
      state, name, check,
      [&] {
        auto out = json::document_to_text(in.document, layout);
        if (!out) state.SkipWithError(out.error().message().c_str());
        benchmark::DoNotOptimize(out);
      },
      [&] {
        rapidjson::StringBuffer buffer;
        rapidjson_write(dom, layout, buffer);
        benchmark::DoNotOptimize(buffer.GetString());
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  using Body = void (*)(benchmark::State&, json::Layout, std::size_t, const std::string&);
  const std::pair<const char*, Body> operations[] = {{"read", read}, {"write", write}};
  for (const auto& [op, body] : operations) {
    for (const json::Layout layout : {json::Layout::pretty, json::Layout::compact}) {
      for (const std::size_t count : {std::size_t{5000}, std::size_t{50000}}) {
        const std::string name = fmt::format(
            "{}/{}/{}", op, layout == json::Layout::pretty ? "pretty" : "compact", count);
        benchmark::RegisterBenchmark(name.c_str(), body, layout, count, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(count > 5000 ? 9 : 31);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  alternation().print();
  return 0;
}
