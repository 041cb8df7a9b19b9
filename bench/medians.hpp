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

// Medians of `repetitions` runs unless the command line asks otherwise.
inline int run_with_medians(int argc, char** argv, int repetitions, RatioReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  std::string repeat = fmt::format("--benchmark_repetitions={}", repetitions);
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  const bool given = std::any_of(args.begin(), args.end(), [](const char* a) {
    return std::string_view(a).starts_with("--benchmark_repetitions");
  });
  if (!given) {
    args.push_back(repeat.data());
    args.push_back(aggregates.data());
  }
  argc = static_cast<int>(args.size());
  benchmark::Initialize(&argc, args.data());
  if (benchmark::ReportUnrecognizedArguments(argc, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vx_bench
