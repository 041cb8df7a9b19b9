#include "core/document/datetime.hpp"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace vx_core {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// localtime_r's offset at `unix_seconds`, or nullopt where it cannot tell one.
std::optional<long> local_offset(std::int64_t unix_seconds) {
  const auto t = static_cast<time_t>(unix_seconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return local.tm_gmtoff;
}

// Whole minutes only, as the written form holds them, so that writing keeps the instant.
std::int32_t written_offset(long gmtoff) {
  return static_cast<std::int32_t>(gmtoff / 60 * 60);
}

}  // namespace

DateTime DateTime::now_local() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return in_local_zone(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
}

DateTime DateTime::in_local_zone(std::int64_t unix_seconds, std::uint32_t nanoseconds) {
  const auto offset = local_offset(unix_seconds);
  return DateTime{unix_seconds, nanoseconds, offset ? written_offset(*offset) : 0};
}

// The C library reads TZ (less a leading colon) as a zone file name first and as a rule string
// where no such file exists; explicit change rules are the only ones written with a comma, and
// without them the offsets come from the installed data or its default rules.
LocalOffsets::LocalOffsets() {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && *tz == ':') ++tz;
  zone_files_ = tz == nullptr || std::strchr(tz, ',') == nullptr;
}

DateTime LocalOffsets::in_local_zone(std::int64_t unix_seconds, std::uint32_t nanoseconds) {
  if (!zone_files_) return DateTime::in_local_zone(unix_seconds, nanoseconds);
  std::int64_t day = unix_seconds / kSecondsPerDay;
  if (unix_seconds % kSecondsPerDay < 0) --day;
  Day& known = days_[static_cast<std::uint64_t>(day) % days_.size()];
  if (known.day != day) {
    known = Day{day, false, 0};
    // The day's last second stays in range wherever the day's first one is.
    if (day < std::numeric_limits<std::int64_t>::max() / kSecondsPerDay &&
        day > std::numeric_limits<std::int64_t>::min() / kSecondsPerDay) {
      const auto first = local_offset(day * kSecondsPerDay);
      const auto last = local_offset(day * kSecondsPerDay + kSecondsPerDay - 1);
      if (first && last && *first == *last) {
        known.uniform = true;
        known.offset = written_offset(*first);
      }
    }
  }
  if (known.uniform) return DateTime{unix_seconds, nanoseconds, known.offset};
  return DateTime::in_local_zone(unix_seconds, nanoseconds);
}

}  // namespace vx_core
