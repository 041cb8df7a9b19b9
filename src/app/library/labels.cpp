/*
 * Formats capture metadata as short display texts, each function working from its arguments alone
 * and giving odd input a fixed fallback.
 */
#include "app/library/labels.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

namespace vantelorix::library_view {

std::string duration_label(double seconds) {
  // 125.37 becomes 125.4 here, then splits into 2 minutes and 5.4 seconds, shown as 2:05.4.
  double t = std::isnan(seconds) || seconds < 0 ? 0.0 : std::round(seconds * 10.0) / 10.0;
  constexpr double kMaxMinutes = 4294967295.0;
  // Capped before the cast below, because converting a double beyond the 32-bit range is
  // undefined.
  const double minutes = std::min(std::floor(t / 60.0), kMaxMinutes);
  const double rest = std::max(t - 60.0 * minutes, 0.0);
  return fmt::format("{}:{:04.1f}", static_cast<std::uint32_t>(minutes), rest);
}

std::string size_label(std::uint32_t width, std::uint32_t height) {
  return fmt::format("{} \u00D7 {}", width, height);
}

std::string_view kind_name(vx_core::library::ItemKind kind) {
  switch (kind) {
    case vx_core::library::ItemKind::image:
      return "Image";
    case vx_core::library::ItemKind::video:
      return "Video";
    case vx_core::library::ItemKind::gif:
      return "GIF";
  }
  return "Image";
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t n = 0; end < text.size() && n < count; ++n) {
    // Takes a lead byte, then the continuation bytes (10xxxxxx) after it, so no character is
    // split: two characters of "aéb" are 3 bytes.
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

std::string month_label(std::int64_t year, std::uint32_t month) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  // Checked before the subtraction, which would wrap around for month 0.
  if (month < 1 || month > 12) return {};
  return fmt::format("{} {:04}", kMonths[month - 1], year);
}

}  // namespace vantelorix::library_view
