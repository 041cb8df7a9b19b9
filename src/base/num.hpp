#pragma once
// Numeric conversions shared by every layer: float to integer saturates and sends NaN to 0.

#include <cmath>
#include <concepts>
#include <limits>

namespace vx {

// Truncates toward zero, saturating at the limits of I; NaN gives 0.
template <std::integral I, std::floating_point F>
constexpr I sat_cast(F value) {
  if (std::isnan(value)) return 0;
  constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
  constexpr F hi = static_cast<F>(std::numeric_limits<I>::max());
  if (value <= lo) return std::numeric_limits<I>::min();
  if (value >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(value);
}

// Rounds half away from zero, then saturates as sat_cast.
template <std::integral I, std::floating_point F>
constexpr I sat_round(F value) {
  return sat_cast<I>(std::round(value));
}

template <std::integral I, std::floating_point F>
constexpr I sat_floor(F value) {
  return sat_cast<I>(std::floor(value));
}

template <std::integral I, std::floating_point F>
constexpr I sat_ceil(F value) {
  return sat_cast<I>(std::ceil(value));
}

}  // namespace vx
