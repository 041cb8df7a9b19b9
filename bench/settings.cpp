// settings.json of growing size (presets with effects and destinations, recent files, current
// styles): the strict settings reader and writer, against a plain parse of the same text into an
// nlohmann::json tree (no record reading at all). The counter "vs_nlohmann" is our read time
// over the peer's on the same text.

#include <chrono>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/style.hpp"
#include "settings/settings.hpp"
#include "settings/settings_json.hpp"

namespace {

using namespace vantelorix;

// About 15 KB of presets and paths per unit on top of the defaults (330 units: 5 MB).
settings::Settings bench_settings(int units) {
  settings::Settings s = settings::Settings::defaults();
  const auto builtins = settings::default_presets();
  for (int u = 0; u < units; ++u) {
    for (int i = 0; i < 10; ++i) {
      // The index wraps round the built-in presets and starts one further on in each unit, so the
      // mix shifts; the list must not be empty, or the remainder divides by zero.
      settings::CapturePreset p = builtins[static_cast<std::size_t>(i + u) % builtins.size()];
      // The number is distinct across all units: unit 2 with i = 3 appends " 23", and 330 units
      // end at " 3299".
      p.name += fmt::format(" {}", u * 10 + i);
      p.effects.push_back(vx_core::effect::Border{vx_core::Color::hex(0x336699), 3.5f});
      p.share.push_back(settings::share_destination::Ftp{"sftp://host/dir", "user"});
      s.presets.push_back(std::move(p));
    }
    for (int i = 0; i < 40; ++i) {
      s.recent_files.push_back("/home/user/Pictures/Vantelorix/2026/capture-" +
                               std::to_string(u * 40 + i) + ".vxp");
    }
  }
  // Set once, outside the loop, so this part of the text does not grow with the units.
  s.current_styles.emplace(vx_core::Tool::pen,
                           *vx_core::object_kind::default_for_tool(vx_core::Tool::pen));
  return s;
}

// Returns the total of three calls, not their mean; a ratio of two such totals is still right
// because both sides make the same number of calls.
template <typename F>
double seconds_of(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadSettings(benchmark::State& state) {
  // Built before the loop, so neither making the settings nor writing them counts as reading time.
  const std::string text =
      settings_json::settings_to_text(bench_settings(static_cast<int>(state.range(0)))).value();
  for (auto _ : state) {
    auto s = settings_json::parse_settings(text);
    if (!s) state.SkipWithError(s.error().message().c_str());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  // Both readers are timed here after the benchmark loop, so these six extra parses stay out of
  // the reported time.
  const double ours =
      seconds_of([&] { benchmark::DoNotOptimize(settings_json::parse_settings(text)); });
  const double peer = seconds_of([&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
  // Above 1 our reader is the slower: 0.06 s against 0.02 s gives 3.
  state.counters["vs_nlohmann"] = ours / peer;
}
BENCHMARK(BM_ReadSettings)->Arg(1)->Arg(10)->Arg(100)->Arg(330)->Unit(benchmark::kMillisecond);

void BM_WriteSettings(benchmark::State& state) {
  const settings::Settings s = bench_settings(static_cast<int>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = settings_json::settings_to_text(s);
    // Kept for the byte count after the loop, since the text itself goes with each iteration; the
    // settings never change, so the last size holds for every pass.
    size = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteSettings)->Arg(1)->Arg(10)->Arg(100)->Arg(330)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseSettings(benchmark::State& state) {
  const std::string text =
      settings_json::settings_to_text(bench_settings(static_cast<int>(state.range(0)))).value();
  for (auto _ : state) {
    // The false turns exceptions off, so a syntax error comes back as a discarded value, tested
    // next.
    auto tree = nlohmann::json::parse(text, nullptr, false);
    if (tree.is_discarded()) state.SkipWithError("nlohmann refused the text");
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The same unit counts as the reader's, so rows with equal arguments parse equal input.
BENCHMARK(BM_NlohmannParseSettings)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(330)
    ->Unit(benchmark::kMillisecond);

}  // namespace
