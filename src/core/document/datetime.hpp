#pragma once
// A moment in time together with the UTC offset of the zone it is shown in.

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

// DateTime::in_local_zone for many instants in a row, as reading a file of date-times asks it:
// the local zone's offset is remembered for the UTC day last asked about. localtime_r is asked
// at the first and the last second of that day; where both give the same offset, that offset
// holds for the whole day, since no zone changes its offset twice within a day (the zone
// database's closest changes are four days apart). A day with a change asks localtime_r for
// every instant. Keep one only while the zone (TZ) stays the same.
class LocalOffsets {
 public:
  DateTime in_local_zone(std::int64_t unix_seconds, std::uint32_t nanoseconds);

 private:
  std::int64_t day_ = std::numeric_limits<std::int64_t>::min();
  bool day_uniform_ = false;
  std::int32_t offset_ = 0;
};

}  // namespace vx_core
