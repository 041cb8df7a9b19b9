#pragma once
// Ours against an OpenCV peer on the same input, one run of each per iteration.

#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "base/pool.hpp"
#include "timing.hpp"

namespace vx_bench {

// Runs ours and the peer once per iteration (each first in turn), both on one thread when the first
// argument is 0; `prepare` runs untimed before each of them. Sets the ours_ms, peer_ms and ratio
// counters and returns our median in milliseconds.
template <typename Prepare, typename Ours, typename Peer>
double side_by_side(benchmark::State& state, Prepare prepare, Ours ours, Peer peer) {
  std::optional<vx::pool::SerialScope> serial;
  const int threads = cv::getNumThreads();
  if (state.range(0) == 0) {
    serial.emplace();
    cv::setNumThreads(1);
  }
  std::vector<double> a, b;
  for (auto _ : state) {
    // Turn about, so that neither side always runs on the caches the other left.
    double ta = 0, tb = 0;
    if (a.size() % 2 == 0) {
      prepare();
      ta = time_ms(ours);
      prepare();
      tb = time_ms(peer);
    } else {
      prepare();
      tb = time_ms(peer);
      prepare();
      ta = time_ms(ours);
    }
    a.push_back(ta);
    b.push_back(tb);
    state.SetIterationTime((ta + tb) / 1000.0);
  }
  cv::setNumThreads(threads);
  const double ma = median(a), mb = median(b);
  state.counters["ours_ms"] = ma;
  state.counters["peer_ms"] = mb;
  state.counters["ratio"] = ma / mb;
  return ma;
}

}  // namespace vx_bench
