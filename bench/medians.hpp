#pragma once
// Runs the registered benchmarks as medians of several repetitions and prints, at the end,
// ours / peer for each pair of benchmarks named "ours/<case>" and "<peer>/<case>".

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace vx_bench {

// A family of benchmarks that ours is set against: "<prefix><case>" beside "ours/<case>".
struct Peer {
  std::string prefix;
  std::string label;
  // Compares CPU time instead of wall time, for cases whose work spreads over the pool's
  // threads (timed with MeasureProcessCPUTime); the line then shows both times as well.
  bool cpu = false;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string peer_prefix, std::string peer_label)
      : RatioReporter({Peer{std::move(peer_prefix), std::move(peer_label)}}) {}
  explicit RatioReporter(std::vector<Peer> peers) : peers_(std::move(peers)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.aggregate_name == "median" ||
          (run.run_type == Run::RT_Iteration && !medians_.contains(name))) {
        medians_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(),
                          benchmark::GetTimeUnitString(run.time_unit)};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Peer& peer : peers_) {
      for (const auto& [name, ours] : medians_) {
        if (!name.starts_with("ours/")) continue;
        const auto theirs = medians_.find(peer.prefix + name.substr(5));
        if (theirs == medians_.end()) continue;
        const double a = peer.cpu ? ours.cpu : ours.real;
        const double b = peer.cpu ? theirs->second.cpu : theirs->second.real;
        if (b <= 0) continue;
        if (peer.cpu) {
          fmt::print("ratio {:<28} ours / {} = {:.3f} (CPU {:.2f} / {:.2f} {})\n", name.substr(5),
                     peer.label, a / b, a, b, ours.unit);
        } else {
          fmt::print("ratio {:<28} ours / {} = {:.2f}\n", name.substr(5), peer.label, a / b);
        }
      }
    }
  }

 private:
  struct Times {
    double real = 0;
    double cpu = 0;
    const char* unit = "";
  };
  std::vector<Peer> peers_;
  std::map<std::string, Times> medians_;  // or the times of a single run
};

// Sets the library up for medians of `repetitions` runs unless the command line
// asks otherwise, the runs of every benchmark interleaved at random with those of the others, so
// that a burst of load on a busy machine lands on ours and the peer alike. False on an unknown
// argument.
inline bool initialize_with_medians(int argc, char** argv, int repetitions) {
  std::vector<char*> args(argv, argv + argc);
  std::string repeat = fmt::format("--benchmark_repetitions={}", repetitions);
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  const auto given = [&](std::string_view flag) {
    return std::any_of(args.begin(), args.end(),
                       [&](const char* a) { return std::string_view(a).starts_with(flag); });
  };
  if (!given("--benchmark_repetitions")) {
    args.push_back(repeat.data());
    args.push_back(aggregates.data());
  }
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
  argc = static_cast<int>(args.size());
  benchmark::Initialize(&argc, args.data());
  return !benchmark::ReportUnrecognizedArguments(argc, args.data());
}

inline int run_with_medians(int argc, char** argv, int repetitions, RatioReporter& reporter) {
  if (!initialize_with_medians(argc, argv, repetitions)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vx_bench
