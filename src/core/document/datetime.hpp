#pragma once
// A moment in time together with the UTC offset of the zone it is shown in.

#include <array>
#include <cstdint>
#include <limits>

namespace vx_core {

struct DateTime {
  std::int64_t unix_seconds = 0;    // seconds since 1970-01-01T00:00:00Z
  std::uint32_t nanoseconds = 0;    // 0 .. 999,999,999 within that second
  std::int32_t offset_seconds = 0;  // local time minus UTC, in seconds

  // The current moment, in the local time zone.
  static DateTime now_local();
  // The given moment, with the offset that the local time zone has at that moment.
  static DateTime in_local_zone(std::int64_t unix_seconds, std::uint32_t nanoseconds);

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// DateTime::in_local_zone for many instants in a row, as reading a file of date-times asks it.
// Where the zone comes from the installed zone files (TZ unset, or naming a zone such as
// Europe/Berlin or :Europe/Berlin), the offset is remembered for the UTC day last asked about:
// localtime_r is asked at the day's first and last second, and where both agree that offset
// holds for the whole day. This assumes no two changes within one UTC day in the installed data
// (its closest changes are days apart). A rule string in TZ (one with explicit change rules, such
// as AAA0BBB,J60/1,J60/20) can change and change back within a day, so then localtime_r is asked
// for every instant, as it is on a day whose two ends disagree. TZ is looked at on construction:
// keep one only while TZ stays the same.
class LocalOffsets {
 public:
  LocalOffsets();
  DateTime in_local_zone(std::int64_t unix_seconds, std::uint32_t nanoseconds);

 private:
  // What is known of a UTC day. Eight days are kept, by the day's number modulo eight: a
  // library entry's creation, change and trashing often fall on different days, up to a week
  // apart, and entries are read in the order they were made.
  struct Day {
    std::int64_t day = std::numeric_limits<std::int64_t>::min();
    bool uniform = false;  // one offset all day long
    std::int32_t offset = 0;
  };
  bool zone_files_ = false;
  std::array<Day, 8> days_{};
};

}  // namespace vx_core
