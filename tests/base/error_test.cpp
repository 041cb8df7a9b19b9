/*
 * Covers two helpers: errors that gather context as they pass up through callers, and numeric
 * casts that clamp instead of overflowing.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

#include "base/num.hpp"

namespace {

vx::Result<int> parse_positive(int v) {
  if (v <= 0) return vx::fail("{} is not positive", v);
  return v;
}

vx::Result<int> doubled(int v) {
  // On failure VX_TRY returns the error from this function at once, so the doubling below sees
  // only a positive value.
  int x = VX_TRY(vx::context(parse_positive(v), "reading {}", "a.json"));
  return 2 * x;
}

TEST(Error, DisplaysOutermostContextFirst) {
  auto r = vx::context(doubled(-1), "opening {}", "library");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "opening library: reading a.json: -1 is not positive");
  EXPECT_EQ(r.error().message(), "-1 is not positive");
  EXPECT_EQ(fmt::format("{}", r.error()), r.error().display());
  EXPECT_EQ(doubled(4).value(), 8);
}

TEST(Num, SaturatesAndSendsNanToZero) {
  EXPECT_EQ(vx::sat_cast<int>(std::nanf("")), 0);
  EXPECT_EQ(vx::sat_cast<int>(1e20f), std::numeric_limits<int>::max());
  EXPECT_EQ(vx::sat_cast<int>(-1e20f), std::numeric_limits<int>::min());
  EXPECT_EQ(vx::sat_cast<std::uint32_t>(-3.0f), 0u);
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(vx::sat_round<int>(2.5f), 3);
  EXPECT_EQ(vx::sat_round<int>(-2.5f), -3);
  // 9.3e18 lies just above the largest int64, about 9.22e18.
  EXPECT_EQ(vx::sat_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(vx::sat_cast<std::uint8_t>(std::numeric_limits<double>::infinity()), 255);
}

}  // namespace
