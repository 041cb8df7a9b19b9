// Reading and writing a document-sized JSON text: skipping, buffering and float writing, with
// nlohmann's parser as a yardstick.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace json = vx_core::json;

namespace {

// A few thousand objects with points, strings and nested records, like a busy document.
std::string sample_text() {
  // The pretty layout puts whitespace between tokens, so the readers have to step over that too.
  json::Writer w(json::Layout::pretty, 1 << 20);
  w.begin_object();
  w.key("objects");
  w.begin_array();
  for (int i = 0; i < 3000; ++i) {
    w.begin_object();
    json::write_u64_field(w, "id", static_cast<std::uint64_t>(i));
    w.key("kind");
    w.begin_object();
    json::write_tag_field(w, "type", "pen");
    w.key("points");
    w.begin_array();
    // 16 points in each of 3000 objects make 96,000 floats, the bulk of the numbers in the text.
    for (int p = 0; p < 16; ++p) {
      w.begin_object();
      json::write_f32_field(w, "x", static_cast<float>(i) * 0.37f + static_cast<float>(p));
      json::write_f32_field(w, "y", static_cast<float>(p) * 1.13f);
      w.end_object();
    }
    w.end_array();
    // Holds a two-byte UTF-8 character, and quotes and a line break that JSON must escape, so
    // strings are more than plain ASCII runs.
    json::write_string_field(w, "label", "caf\xc3\xa9 \"quoted\" line\nbreak");
    w.end_object();
    json::write_f32_field(w, "rotation", 0.25f);
    json::write_bool_field(w, "locked", false);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  // Finishing consumes the writer, hence the move.
  return *std::move(w).finish();
}

// Built on the first call and kept, so all the reading benchmarks get the same bytes.
const std::string& text() {
  static const std::string t = sample_text();
  return t;
}

void BM_Skip(benchmark::State& state) {
  for (auto _ : state) {
    // A reader advances through its text, so each iteration starts with a new one.
    json::Reader r(text());
    auto status = r.skip_value();
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_Skip);

void BM_Buffer(benchmark::State& state) {
  for (auto _ : state) {
    json::Reader r(text());
    // The value is destroyed at the end of each iteration, so the time includes freeing it as well
    // as building it.
    auto value = r.buffer_value();
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_Buffer);

void BM_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    // Builds a full tree and frees it within the iteration, which compares more closely with
    // buffering than with skipping.
    auto value = nlohmann::json::parse(text());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_Nlohmann);

void BM_WriteFloats(benchmark::State& state) {
  for (auto _ : state) {
    json::Writer w(json::Layout::compact, 1 << 16);
    w.begin_array();
    // Runs from 0 to 409.5 in steps of 0.1, a step with no exact binary form.
    for (int i = 0; i < 4096; ++i) w.f32(static_cast<float>(i) * 0.1f);
    w.end_array();
    auto out = std::move(w).finish();
    benchmark::DoNotOptimize(out);
  }
  // Counts floats rather than bytes, so the rate reads as numbers written per second.
  state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_WriteFloats);

}  // namespace
