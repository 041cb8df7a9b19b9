/*
 * Checks the two halves of logging: which records a Filter lets through, and the exact text a
 * record becomes. Filter cases pair a directive string with a level and a target, while record
 * cases compare whole lines, built from fixed times so that the result does not depend on the
 * clock. One test changes the process's time zone and has to put it back for whatever runs after
 * it.
 */
#include "base/log.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace {

using vx::log::Filter;
using vx::log::Level;

TEST(LogFilter, DefaultPassesInfoButHoldsGpuTargetsAtWarn) {
  Filter f = Filter::default_filter();
  EXPECT_TRUE(f.enabled(Level::info, "vantelorix::app"));
  EXPECT_FALSE(f.enabled(Level::debug, "vantelorix::app"));
  for (std::string_view gpu : {vx::log::kGpuTarget, vx::log::kShaderTarget}) {
    EXPECT_FALSE(f.enabled(Level::info, gpu));
    EXPECT_TRUE(f.enabled(Level::warn, gpu));
    // The longer target shows that the limit applies to everything below the GPU target, not just
    // to an exact match.
    EXPECT_TRUE(f.enabled(Level::error, std::string(gpu) + "::backend"));
  }
}

TEST(LogFilter, LongestPrefixWinsOverTheBareLevel) {
  struct Case {
    const char* filter;
    Level level;
    const char* target;
    bool passes;
  };
  // With "warn,vx_core=debug,vx_core::library=error", the target vx_core::library matches both
  // named directives. The longer one decides, so warn is refused, while vx_core::render falls back
  // to vx_core and passes debug.
  const Case cases[] = {
      {"debug", Level::debug, "vx_core::library", true},
      {"debug", Level::trace, "vx_core::library", false},
      {"warn,vx_core=debug", Level::debug, "vx_core::library", true},
      {"warn,vx_core=debug", Level::info, "vantelorix::app", false},
      {"warn,vx_core=debug,vx_core::library=error", Level::warn, "vx_core::library", false},
      {"warn,vx_core=debug,vx_core::library=error", Level::debug, "vx_core::render", true},
      {"vx_capture", Level::trace, "vx_capture::video::recorder", true},
      {"vx_capture", Level::error, "vx_core::document", false},  // no bare level: nothing
      {"", Level::error, "vantelorix::app", false},
      {"info,vx_ocr=off", Level::error, "vx_ocr::models", false},
      {"info,vx_ocr=bogus", Level::info, "vx_ocr::models", true},  // bad directive ignored
      {" DEBUG , vx_core = trace ", Level::trace, "vx_core::geom", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Filter::parse(c.filter).enabled(c.level, c.target), c.passes)
        << "filter '" << c.filter << "' target " << c.target;
  }
}

TEST(LogRecord, FormatsTimeLevelTargetAndIndentsContinuationLines) {
  auto when = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + std::chrono::hours{17} +
              std::chrono::minutes{4} + std::chrono::seconds{9} + std::chrono::milliseconds{700};
  // The 700 milliseconds are cut off, not rounded up: the record says 09, not 10.
  EXPECT_EQ(vx::log::format_record(when, Level::info, "vantelorix::app", "hello", false),
            "[2025-01-31T17:04:09Z INFO  vantelorix::app] hello\n");
  EXPECT_EQ(vx::log::format_record(when, Level::error, "", "a\nb", false),
            "[2025-01-31T17:04:09Z ERROR] a\n    b\n");
  std::string colored = vx::log::format_record(when, Level::warn, "t", "m", true);
  EXPECT_NE(colored.find("\x1b["), std::string::npos);
  EXPECT_NE(colored.find("WARN"), std::string::npos);
  // The reset code comes right after the closing bracket, so the message itself is printed without
  // styling.
  EXPECT_TRUE(colored.ends_with(" t\x1b[2m]\x1b[0m m\n")) << colored;
}

// The record's time is UTC whatever the local zone; also on the days where a zone ahead of
// UTC has already turned the date, month and year.
TEST(LogRecord, TimeIsUtcInAnyZone) {
  const char* old = std::getenv("TZ");
  // Copied because the setenv below may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "XST-13", 1);
  ::tzset();
  using namespace std::chrono;
  // POSIX zone offsets count westward, so XST-13 is 13 hours ahead of UTC. There the first case is
  // already 12:59:59 on 1 January 2025, and the second is midnight on 1 March.
  const std::pair<sys_seconds, const char*> cases[] = {
      {sys_days{year{2024} / 12 / 31} + hours{23} + minutes{59} + seconds{59},
       "[2024-12-31T23:59:59Z INFO ] x\n"},
      {sys_days{year{2024} / 2 / 29} + hours{11}, "[2024-02-29T11:00:00Z INFO ] x\n"},
      {sys_days{year{1970} / 1 / 1}, "[1970-01-01T00:00:00Z INFO ] x\n"},
  };
  for (const auto& [when, text] : cases) {
    EXPECT_EQ(vx::log::format_record(when, Level::info, "", "x", false), text);
  }
  // A TZ that was unset must be unset again, since an empty value is not the same as none.
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(LogRecord, HeadIsRefusedWhenItDoesNotFit) {
  char buf[64];
  const std::size_t n =
      vx::log::format_record_head(buf, sizeof buf, 0, Level::warn, "vantelorix::app", false);
  EXPECT_EQ(std::string(buf, n), "[1970-01-01T00:00:00Z WARN  vantelorix::app] ");
  // One byte less than the head needs gives 0, not a shortened head: this one takes 45 bytes and
  // is offered 44.
  EXPECT_EQ(vx::log::format_record_head(buf, n - 1, 0, Level::warn, "vantelorix::app", false), 0u);
}

}  // namespace
