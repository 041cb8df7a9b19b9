#pragma once
// Ours and a peer timed in turn on the same input inside one benchmark: each iteration runs
// both sides, and the side that goes first changes from one iteration to the next, so that a
// busy shared machine slows both alike. Each side's median and their ratio are kept per case,
// with the result of a same-output check made once outside the timing, and printed together
// at the end of the run.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "timing.hpp"

namespace vx_bench {

// Whether both sides produced the same thing, and what was compared.
struct SameOutput {
  bool same = false;
  std::string what;
};

class Alternation {
 public:
  explicit Alternation(std::string peer_label) : peer_label_(std::move(peer_label)) {}

  template <typename Ours, typename Peer>
  void run(benchmark::State& state, const std::string& name, const SameOutput& check, Ours&& ours,
           Peer&& peer) {
    std::vector<double> ours_ms;
    std::vector<double> peer_ms;
    bool ours_first = true;
    for (auto _ : state) {
      if (ours_first) {
        ours_ms.push_back(time_ms(ours));
        peer_ms.push_back(time_ms(peer));
      } else {
        peer_ms.push_back(time_ms(peer));
        ours_ms.push_back(time_ms(ours));
      }
      ours_first = !ours_first;
    }
    const double ours_median = median(ours_ms);
    const double peer_median = median(peer_ms);
    state.counters["ours_ms"] = ours_median;
    state.counters["peer_ms"] = peer_median;
    state.counters["ratio"] = ours_median / peer_median;
    state.counters["same_output"] = check.same ? 1 : 0;
    results_.push_back({name, ours_median, peer_median, ours_ms.size(), check});
  }

  void print() const {
    for (const Result& r : results_) {
      fmt::print("ratio {:<22} ours / {} = {:.2f}  (medians {:.2f} ms / {:.2f} ms of {} pairs)\n",
                 r.name, peer_label_, r.ours_ms / r.peer_ms, r.ours_ms, r.peer_ms, r.pairs);
      fmt::print("same output {:<16} {}: {}\n", r.name, r.check.same ? "yes" : "NO", r.check.what);
    }
  }

 private:
  struct Result {
    std::string name;
    double ours_ms;
    double peer_ms;
    std::size_t pairs;
    SameOutput check;
  };
  std::string peer_label_;
  std::vector<Result> results_;
};

}  // namespace vx_bench
