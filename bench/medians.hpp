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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string peer_prefix, std::string peer_label)
      : peer_prefix_(std::move(peer_prefix)), peer_label_(std::move(peer_label)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration && !medians_.contains(name)) {
        medians_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, ours] : medians_) {
      if (!name.starts_with("ours/")) continue;
      const auto peer = medians_.find(peer_prefix_ + name.substr(5));
      if (peer == medians_.end() || peer->second <= 0) continue;
      fmt::print("ratio {:<28} ours / {} = {:.2f}\n", name.substr(5), peer_label_,
                 ours / peer->second);
    }
  }

 private:
  std::string peer_prefix_;
  std::string peer_label_;
  std::map<std::string, double> medians_;  // or the time of a single run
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
