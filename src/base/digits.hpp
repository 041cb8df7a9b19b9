#pragma once
// Unsigned numbers as digits into a caller's buffer, with no allocation and no locale, so the
// logger and the fatal-signal handler can both use it.

#include <cstddef>
#include <cstdint>

namespace vx::digits {

// Enough room for any 64-bit value in base 2 or more with up to 64 digits of padding.
constexpr std::size_t kMaxDigits = 64;

// Writes `v` in `base` (2 to 16, lower-case letters) zero-padded to at least `min_width` digits
// (at most kMaxDigits) into `out`, which has room for kMaxDigits characters; returns the count.
constexpr std::size_t format_unsigned(char* out, std::uint64_t v, unsigned base = 10,
                                      std::size_t min_width = 0) noexcept {
  char reversed[kMaxDigits];
  std::size_t n = 0;
  do {
    reversed[n++] = "0123456789abcdef"[v % base];
    v /= base;
  } while (v != 0 && n < kMaxDigits);
  while (n < min_width && n < kMaxDigits) reversed[n++] = '0';
  for (std::size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

}  // namespace vx::digits
