#pragma once
// Whether our output and the peer's agree: the same size, and the bytes equal within a stated
// tolerance. Sets the counters same_output (1 or 0), max_diff (the largest difference of one
// byte) and beyond_pct (the share of bytes further apart than the tolerance, in per cent), and
// prints one line naming the check, so that a run shows the agreement next to the ratio.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace vx_bench {

struct Tolerance {
  int levels = 0;            // a byte may differ by this much
  double allowed_pct = 0.0;  // this share of bytes may differ by more (edges, rounding)
};

struct Agreement {
  int max_diff = 0;
  double beyond_pct = 0.0;
  bool same = false;
};

inline Agreement compare_bytes(std::span<const std::uint8_t> ours,
                               std::span<const std::uint8_t> peer, Tolerance tol) {
  Agreement a;
  if (ours.size() != peer.size() || ours.empty()) return a;
  std::size_t beyond = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(int{ours[i]} - int{peer[i]});
    a.max_diff = std::max(a.max_diff, d);
    beyond += d > tol.levels ? 1 : 0;
  }
  a.beyond_pct = 100.0 * static_cast<double>(beyond) / static_cast<double>(ours.size());
  a.same = a.beyond_pct <= tol.allowed_pct;
  return a;
}

// Compares, sets the counters and prints "same output <name>: ...".
inline bool check_same_output(benchmark::State& state, const std::string& name,
                              std::span<const std::uint8_t> ours,
                              std::span<const std::uint8_t> peer, Tolerance tol) {
  const Agreement a = compare_bytes(ours, peer, tol);
  state.counters["same_output"] = a.same ? 1.0 : 0.0;
  state.counters["max_diff"] = a.max_diff;
  state.counters["beyond_pct"] = a.beyond_pct;
  if (ours.size() != peer.size()) {
    fmt::print("same output {}: NO, {} bytes against the peer's {}\n", name, ours.size(),
               peer.size());
  } else {
    fmt::print(
        "same output {}: {} (largest difference {}, {:.3f} % of bytes beyond {} where "
        "{:.3f} % may be)\n",
        name, a.same ? "yes" : "NO", a.max_diff, a.beyond_pct, tol.levels, tol.allowed_pct);
  }
  return a.same;
}

// Whether two of our outputs are the same bytes; sets the counter identical (1 or 0) and
// prints "identical <name>: ...".
inline bool check_identical(benchmark::State& state, const std::string& name,
                            std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const bool same = a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  state.counters["identical"] = same ? 1.0 : 0.0;
  fmt::print("identical {}: {}\n", name, same ? "yes" : "NO");
  return same;
}

}  // namespace vx_bench
