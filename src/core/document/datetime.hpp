#pragma once
// A moment in time together with the UTC offset of the zone it is shown in.

#include <cstdint>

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

}  // namespace vx_core
