#pragma once
// Wall-clock timing shared by the side-by-side benchmarks.

#include <algorithm>
#include <chrono>
#include <vector>

namespace vx_bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Milliseconds that one call of f takes.
template <typename F>
double time_ms(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace vx_bench
