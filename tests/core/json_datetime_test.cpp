/*
 * Tests how RFC 3339 text becomes a DateTime and how a DateTime becomes text again, first on plain
 * strings and at the end through the JSON reader, value and writer. A DateTime here is a count of
 * Unix seconds, a nanosecond part and an offset in seconds, so expected values are written as
 * those three numbers. Cases that depend on the local zone hold a TimeZone object, which changes
 * the TZ variable for the whole process until its scope ends. The offset lookups are compared with
 * localtime_r, at instants gathered around each offset change that offset_changes finds.
 */
#include "core/json/datetime.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace json = vx_core::json;
using vx_core::DateTime;

namespace {

// Runs a test body in a fixed time zone (POSIX rules, no zone database needed).
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the variable changes.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    // localtime_r need not look at TZ by itself, so the C library is told to load the new rules
    // here and again after the restore.
    tzset();
  }
  ~TimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty means TZ was not set at all, which the destructor restores with unsetenv; a TZ set to an
  // empty string is a different state and is put back as such.
  std::optional<std::string> saved_;
};

// POSIX offsets count westward, so CET-1 is one hour ahead of UTC. Summer time runs from the last
// Sunday of March, at the default 02:00, to the last Sunday of October at 03:00 summer time.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(JsonDateTime, WritesTheLocalTimeWithItsOffset) {
  // 2024-05-01T08:00:00Z
  const DateTime utc{1714550400, 0, 0};
  EXPECT_EQ(json::format_rfc3339(utc), "2024-05-01T08:00:00Z");
  EXPECT_EQ(json::format_rfc3339({1714550400, 0, 2 * 3600}), "2024-05-01T10:00:00+02:00");
  // The offset moves the date as well: 08:00 less 9 h 30 min is 22:30 on the day before.
  EXPECT_EQ(json::format_rfc3339({1714550400, 0, -(9 * 3600 + 30 * 60)}),
            "2024-04-30T22:30:00-09:30");
  // The fraction takes three, six or nine digits, the shortest that loses nothing: 120 ms gives
  // .120, half a millisecond more gives .120500, and a single nanosecond needs all nine.
  EXPECT_EQ(json::format_rfc3339({1714550400, 120'000'000, 0}), "2024-05-01T08:00:00.120Z");
  EXPECT_EQ(json::format_rfc3339({1714550400, 120'500'000, 0}), "2024-05-01T08:00:00.120500Z");
  EXPECT_EQ(json::format_rfc3339({1714550400, 1, 0}), "2024-05-01T08:00:00.000000001Z");
  // Seconds before 1970 must round down to the earlier day; rounding toward zero would put -1 on 1
  // January 1970.
  EXPECT_EQ(json::format_rfc3339({-1, 0, 0}), "1969-12-31T23:59:59Z");
  EXPECT_EQ(json::format_rfc3339({951782400, 0, 0}), "2000-02-29T00:00:00Z");
  // Offsets keep whole minutes, and an offset of 100 hours or more keeps all its digits.
  EXPECT_EQ(json::format_rfc3339({1714550400, 0, 3661}), "2024-05-01T09:01:00+01:01");
  EXPECT_EQ(json::format_rfc3339({1714550400, 0, 100 * 3600 + 60}), "2024-05-05T12:01:00+100:01");
}

TEST(JsonDateTime, ReadsIntoTheLocalTimeZone) {
  {
    TimeZone zone("UTC0");
    // The offset in the text only fixes the instant: 10:00 at +02:00 is 08:00 UTC, and the result
    // carries the offset of the local zone, here zero.
    auto t = json::parse_local("2024-05-01T10:00:00+02:00");
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(json::format_rfc3339(*t), "2024-05-01T08:00:00Z");
    const auto fields = json::civil(*t);
    EXPECT_EQ(fields.hour, 8u);
    EXPECT_EQ(fields.day, 1u);
  }
  {
    TimeZone zone(kBerlin);
    auto summer = json::parse_local("2024-05-01T08:00:00Z");
    ASSERT_TRUE(summer);
    EXPECT_EQ(summer->offset_seconds, 7200);
    EXPECT_EQ(json::format_rfc3339(*summer), "2024-05-01T10:00:00+02:00");
    // The offset belongs to the instant being read and not to the present day, so January gets one
    // hour where May got two.
    auto winter = json::parse_local("2024-01-15T08:00:00.5Z");
    ASSERT_TRUE(winter);
    EXPECT_EQ(json::format_rfc3339(*winter), "2024-01-15T09:00:00.500+01:00");
    // Written and read again: the same instant and text.
    const DateTime now = DateTime::now_local();
    auto again = json::parse_local(json::format_rfc3339(now));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, now);
  }
}

TEST(JsonDateTime, AcceptsTheRelaxedForms) {
  const std::string same[] = {
      "2024-05-01T08:00:00Z",      "2024-05-01t08:00:00z",    "2024-05-01 08:00:00Z",
      "2024-05-01T08:00:00UTC",    "2024-05-01T08:00:00utc",  "2024-05-01T10:00:00+0200",
      "2024-05-01T03:00:00-05:00", "2024-05-01T08:00:00Z \n",
  };
  for (const std::string& text : same) {
    auto t = json::parse_rfc3339(text);
    ASSERT_TRUE(t) << text << ": " << t.error().message();
    // Only the seconds are compared, since the texts carry different offsets for one instant:
    // 10:00 at +0200 and 03:00 at -05:00 are both 08:00 UTC.
    EXPECT_EQ(t->unix_seconds, 1714550400) << text;
  }
  // A leap second counts as the second after 23:59:59, so this equals 2017-01-01T00:00:00Z.
  EXPECT_EQ(json::parse_rfc3339("2016-12-31T23:59:60Z")->unix_seconds, 1483228800);
}

TEST(JsonDateTime, RefusesWithTheParserMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A field outside its own limits (month 13, hour 24, day 0) is out of range, while a day that is
  // valid in itself but absent from that month, such as 31 April, gives the "no possible date"
  // message. Text without an offset is an unfinished input, not a local time.
  const Case cases[] = {
      {"2024-05-01T10:00:00", "premature end of input"},
      {"2024-05-01", "premature end of input"},
      {"", "premature end of input"},
      {"2024-05-01T10:00:00.", "premature end of input"},
      {"2024-05-01X10:00:00Z", "input contains invalid characters"},
      {"2024/05/01T10:00:00Z", "input contains invalid characters"},
      {"2024-05-01T10:00:00.xZ", "input contains invalid characters"},
      {"2024-05-01T10:00:00+2:00", "input contains invalid characters"},
      {"2024-05-01T10:00:00Zx", "trailing input"},
      {"2024-05-01T10:00:00Z 1", "trailing input"},
      {"2024-13-01T10:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T10:00:00+24:00", "input is out of range"},
      {"2024-05-01T10:00:00+12:60", "input is out of range"},
      {"2024-05-00T10:00:00Z", "input is out of range"},
      {"2024-05-01T1a:00:00Z", "input contains invalid characters"},
      {"2024-05-01T10:00:00-0a:00", "input contains invalid characters"},
      {"2023-02-29T10:00:00Z", "no possible date and time matching input"},
      {"2024-04-31T10:00:00Z", "no possible date and time matching input"},
  };
  for (const Case& c : cases) {
    auto t = json::parse_rfc3339(c.text);
    // ASSERT ends the test here, so error() is not asked of a result that holds a value.
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().message(), c.message) << c.text;
  }
}

TEST(JsonDateTime, YearsOutsideFourDigitsAreSignedAndReadBack) {
  // 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z; the calendar repeats every 400 years.
  constexpr std::int64_t kYear0 = -62167219200;
  constexpr std::int64_t kYear10000 = 253402300800;
  // 400 years have 400 * 365 + 97 = 146097 days. The LL suffix keeps the product, about 12.6
  // billion, out of 32-bit arithmetic.
  constexpr std::int64_t k400Years = 146097LL * 86400;
  struct Case {
    DateTime value;
    const char* text;
  };
  // Years 0000 to 9999 are written without a sign, and one second beyond either end brings it in.
  // The last case starts at 2000-01-01 and adds 1999995 cycles: 2000 + 799998000 = 800000000.
  const Case cases[] = {
      {{kYear0, 0, 0}, "0000-01-01T00:00:00Z"},
      {{kYear0 - 1, 0, 0}, "-0001-12-31T23:59:59Z"},
      {{kYear0 - k400Years, 0, 0}, "-0400-01-01T00:00:00Z"},
      {{kYear10000 - 1, 0, 0}, "9999-12-31T23:59:59Z"},
      {{kYear10000, 0, 3600}, "+10000-01-01T01:00:00+01:00"},
      {{kYear10000 + k400Years, 0, 0}, "+10400-01-01T00:00:00Z"},
      {{946684800 + 1999995 * k400Years, 0, 0}, "+800000000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::format_rfc3339(c.value), c.text);
    const auto read = json::parse_rfc3339(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().message();
    EXPECT_EQ(*read, c.value) << c.text;
  }
  // A plus sign is accepted on a four-digit year although the writer leaves it out there. The next
  // two checks refuse ten digits and three digits.
  EXPECT_EQ(json::parse_rfc3339("+2024-05-01T10:00:00Z")->unix_seconds, 1714557600);
  EXPECT_EQ(json::parse_rfc3339("+1000000000-01-01T00:00:00Z").error().message(),
            "input contains invalid characters");
  EXPECT_EQ(json::parse_rfc3339("+999-01-01T00:00:00Z").error().message(),
            "input contains invalid characters");

  // A moment whose local date leaves four digits is written signed and reads back.
  TimeZone zone("XYZ-14");
  // The zone is 14 hours ahead, so 23:00 on the last day of 9999 is 13:00 on the first day of year
  // 10000.
  const auto local = json::parse_local("9999-12-31T23:00:00Z");
  ASSERT_TRUE(local) << local.error().message();
  EXPECT_EQ(json::format_rfc3339(*local), "+10000-01-01T13:00:00+14:00");
  const auto back = json::parse_local(json::format_rfc3339(*local));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, *local);
}

TEST(JsonDateTime, WhatReadsWritesBackIntoAFormThatReads) {
  // At the edges of the nine-digit years: a moment that would be written with a tenth digit, in
  // the zone it is read into or at its own offset (a leap second), is refused at reading.
  struct Case {
    const char* zone;
    const char* text;
    bool reads;
  };
  // Each text has a nine-digit year, so a refusal comes from where the moment lands. At 14 hours
  // ahead, 09:59:59Z is 23:59:59 on the last day, and one second later is year 1000000000. At 12
  // hours behind, 12:00:00Z is the first midnight of year -999999999, and one second earlier falls
  // out.
  const Case cases[] = {
      {"UTC0", "+999999999-12-31T23:59:59-01:00", false},
      {"UTC0", "+999999999-12-31T23:59:59Z", true},
      {"UTC0", "+999999999-12-31T23:59:60Z", false},
      {"XYZ-14", "+999999999-12-31T09:59:59Z", true},
      {"XYZ-14", "+999999999-12-31T10:00:00Z", false},
      {"UTC0", "-999999999-01-01T00:00:00+01:00", false},
      {"UTC0", "-999999999-01-01T00:00:00Z", true},
      {"XYZ+12", "-999999999-01-01T12:00:00Z", true},
      {"XYZ+12", "-999999999-01-01T11:59:59Z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    TimeZone zone(c.zone);
    const auto read = json::parse_local(c.text);
    ASSERT_EQ(read.has_value(), c.reads);
    if (!read) {
      EXPECT_EQ(read.error().message(), "input is out of range");
      continue;
    }
    const std::string written = json::format_rfc3339(*read);
    const auto back = json::parse_local(written);
    ASSERT_TRUE(back) << written << ": " << back.error().message();
    EXPECT_EQ(*back, *read);
  }
}

// The instants where the zone's offset changes within [from, to), to the second.
std::vector<std::int64_t> offset_changes(std::int64_t from, std::int64_t to) {
  // Offsets come from the TZ in force at the call, so the caller must keep its TimeZone alive.
  const auto offset = [](std::int64_t t) { return DateTime::in_local_zone(t, 0).offset_seconds; };
  std::vector<std::int64_t> changes;
  // A change shows only if the offsets at both ends of a step differ, so a step must not span a
  // change and its reversal. Six hours separates the 01:00 and 19:00 UTC changes of the AAA0BBB
  // zone, which a step of a whole day would miss.
  constexpr std::int64_t kStep = 6 * 3600;
  for (std::int64_t t = from; t < to; t += kStep) {
    if (offset(t) == offset(t + kStep)) continue;
    std::int64_t lo = t, hi = t + kStep;  // offset(lo) differs from offset(hi)
    // Halving keeps lo on the old offset and hi on a different one until they are neighbours, so
    // hi ends as the first second of the new offset. A six-hour step takes about 15 rounds.
    while (hi - lo > 1) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      (offset(mid) == offset(lo) ? lo : hi) = mid;
    }
    changes.push_back(hi);
  }
  return changes;
}

TEST(JsonDateTime, RememberedLocalOffsetsAgreeWithLocaltime) {
  // Zone files where the machine has them, and POSIX rules that need none (Lord Howe moves by
  // half an hour, at a time that is no whole UTC hour; AAA0BBB moves an hour ahead at 01:00 UTC
  // on 1 March and back at 19:00 UTC, so that day's two ends agree).
  const char* const zones[] = {"Europe/Berlin",
                               ":Europe/Berlin",
                               "AAA0BBB,J60/1,J60/20",
                               ":AAA0BBB,J60/1,J60/20",
                               "America/New_York",
                               "Australia/Lord_Howe",
                               "UTC",
                               kBerlin,
                               "EST5EDT,M3.2.0,M11.1.0",
                               "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"};
  for (const char* name : zones) {
    SCOPED_TRACE(name);
    TimeZone zone(name);
    // Around every change from 1900 to 2040: the seconds next to it, the rest of its day and
    // the days before and after.
    std::vector<std::int64_t> instants;
    for (const std::int64_t change : offset_changes(-2'208'988'800, 2'209'032'000)) {
      for (std::int64_t d = -2; d <= 2; ++d) instants.push_back(change + d);
      // Reaches 25 hours each way, past the neighbouring day ends. 1799 s is one second short of
      // half an hour, so successive probes shift against the clock instead of landing on the same
      // minute marks.
      for (std::int64_t d = -90'000; d <= 90'000; d += 1'799) instants.push_back(change + d);
    }
    // Far instants, where localtime_r gives up, and the seconds around day ends.
    for (const std::int64_t t :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 1,
          std::int64_t{-67'768'040'609'740'800}, std::int64_t{-1}, std::int64_t{0},
          std::int64_t{86'399}, std::int64_t{86'400}, std::int64_t{67'767'976'233'316'800},
          std::int64_t{100'000'000'000'000'000}, std::numeric_limits<std::int64_t>::max()}) {
      // A zone without changes in the range, such as UTC, is tested on these instants alone.
      instants.push_back(t);
    }
    const auto check_all = [&](const std::vector<std::int64_t>& order) {
      // Each pass starts with a new object, so nothing learnt in one order can help or spoil the
      // other.
      vx_core::LocalOffsets offsets;
      for (const std::int64_t t : order) {
        const auto c_time = static_cast<time_t>(t);
        tm local{};
        // The expected offset is cut to whole minutes toward zero, as in -17762 / 60 * 60 =
        // -17760, and is zero where localtime_r returns null.
        const std::int32_t expected = localtime_r(&c_time, &local) != nullptr
                                          ? static_cast<std::int32_t>(local.tm_gmtoff / 60 * 60)
                                          : 0;
        // The 7 shows that nanoseconds pass through unchanged. ASSERT leaves only the lambda, so a
        // failure in the first pass does not stop the second.
        ASSERT_EQ(offsets.in_local_zone(t, 7), (DateTime{t, 7, expected})) << "at " << t;
      }
    };
    check_all(instants);
    // The first pass goes through the changes one after another; this one jumps between distant
    // instants, so an offset kept from the previous call is often the wrong one. The fixed seed
    // makes a failure repeatable.
    std::shuffle(instants.begin(), instants.end(), std::mt19937_64(42));
    check_all(instants);
  }
}

// The test above compares with localtime_r, which silently falls back to UTC for a missing zone
// file; this one makes sure the zone files were really there.
TEST(JsonDateTime, RememberedLocalOffsetsUseTheZoneFiles) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) {
    GTEST_SKIP() << "no zone files in /usr/share/zoneinfo: the zone file cases above ran as UTC";
  }
  for (const char* name : {"Europe/Berlin", ":Europe/Berlin"}) {
    SCOPED_TRACE(name);
    TimeZone zone(name);
    vx_core::LocalOffsets offsets;
    // Summer and winter are both checked for a non-zero offset, which a fallback to UTC could not
    // give.
    EXPECT_EQ(offsets.in_local_zone(1'751'371'200, 0).offset_seconds, 7200);  // 2025-07-01 12:00Z
    EXPECT_EQ(offsets.in_local_zone(1'735'732'800, 0).offset_seconds, 3600);  // 2025-01-01 12:00Z
  }
}

TEST(JsonDateTime, ReaderAndWriterGlue) {
  TimeZone zone("UTC0");
  json::Reader r(R"(["2024-05-01T10:00:00+02:00", null, 5, "2024-05-01T10:00"])");
  ASSERT_TRUE(r.begin_array());
  // next_element has to announce each element before it is read; the star takes the answer out of
  // the result, and true means an element follows.
  ASSERT_TRUE(*r.next_element());
  EXPECT_EQ(json::read_datetime(r)->unix_seconds, 1714550400);
  ASSERT_TRUE(*r.next_element());
  // Null is a successful read of an empty optional, so the star removes the result and the check
  // is on the optional inside.
  EXPECT_FALSE(*json::read_opt_datetime(r));
  ASSERT_TRUE(*r.next_element());
  // Column 37 is the digit 5 itself. The reader stays usable after this type error, as the next
  // element is still reached.
  EXPECT_EQ(json::read_datetime(r).error().message(),
            "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at "
            "line 1 column 37");
  ASSERT_TRUE(*r.next_element());
  // For text that is a string but no valid date, the position is the closing quote, column 57.
  EXPECT_EQ(json::read_datetime(r).error().message(), "premature end of input at line 1 column 57");

  const json::Value text = json::Value::from_string("2024-05-01T08:00:00Z");
  // This overload reads a value already held in memory, so its error below has no line or column.
  EXPECT_EQ(json::content::read_datetime(text)->unix_seconds, 1714550400);
  EXPECT_EQ(json::content::read_datetime(json::Value{}).error().message(),
            "invalid type: null, expected an RFC 3339 formatted date and time string");

  json::Writer w(json::Layout::compact);
  w.begin_object();
  json::write_datetime_field(w, "created", DateTime{1714550400, 0, 0});
  // An absent time keeps its key and is written as null, not left out.
  json::write_opt_datetime_field(w, "trashed", std::nullopt);
  w.end_object();
  EXPECT_EQ(*std::move(w).finish(), R"({"created":"2024-05-01T08:00:00Z","trashed":null})");
}

}  // namespace
