/*
 * Runs a table of values through format_unsigned, covering bases 2, 10 and 16, zero padding and
 * the largest 64-bit value.
 */
#include "base/digits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

std::string digits_of(std::uint64_t v, unsigned base, std::size_t width) {
  char buf[vx::digits::kMaxDigits];
  // The returned length bounds the string, so the buffer needs no terminator.
  return std::string(buf, vx::digits::format_unsigned(buf, v, base, width));
}

TEST(Digits, FormatsInEveryBaseWithPadding) {
  struct Case {
    std::uint64_t v;
    unsigned base;
    std::size_t width;
    std::string text;
  };
  // Width is a minimum: 12345 at width 2 keeps five digits. It is also capped, so width 100 yields
  // kMaxDigits characters.
  const Case cases[] = {
      {0, 10, 0, "0"},
      {7, 10, 3, "007"},
      {12345, 10, 2, "12345"},
      {255, 16, 0, "ff"},
      {0xdeadbeef, 16, 12, "0000deadbeef"},
      {5, 2, 0, "101"},
      {std::numeric_limits<std::uint64_t>::max(), 10, 0, "18446744073709551615"},
      {std::numeric_limits<std::uint64_t>::max(), 2, 0, std::string(64, '1')},
      {1, 10, 100, std::string(vx::digits::kMaxDigits - 1, '0') + "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(digits_of(c.v, c.base, c.width), c.text) << c.v << " base " << c.base;
  }
}

}  // namespace
