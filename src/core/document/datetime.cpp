#include "core/document/datetime.hpp"

#include <ctime>

namespace vx_core {

DateTime DateTime::now_local() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return in_local_zone(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
}

DateTime DateTime::in_local_zone(std::int64_t unix_seconds, std::uint32_t nanoseconds) {
  DateTime out{unix_seconds, nanoseconds, 0};
  const auto t = static_cast<time_t>(unix_seconds);
  tm local{};
  // Whole minutes only, as the written form holds them, so that writing keeps the instant.
  if (localtime_r(&t, &local) != nullptr)
    out.offset_seconds = static_cast<std::int32_t>(local.tm_gmtoff / 60 * 60);
  return out;
}

}  // namespace vx_core
