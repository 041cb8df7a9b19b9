#pragma once
// Date-times as the stored files hold them: an instant shown at a UTC offset, written in RFC 3339
// form and read from it, converted to the local time zone on reading. No locale is involved;
// the local offset comes from localtime_r.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/document/datetime.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace vx_core {

// The calendar fields of a date-time at its own offset.
struct CivilTime {
  std::int64_t year = 1970;
  std::uint32_t month = 1, day = 1, hour = 0, minute = 0, second = 0, nanos = 0;
};

}  // namespace vx_core

namespace vx_core::json {

CivilTime civil(const DateTime& value);

// "2024-05-01T10:00:00+02:00": four-digit year (outside 0000 to 9999 signed, with at least four
// digits: "+10000", "-0001"), two-digit fields, a fraction only when the nanoseconds are not zero
// (3 digits for whole milliseconds, 6 for whole microseconds, else 9), then "Z" for offset zero
// or ±HH:MM.
std::string format_rfc3339(const DateTime& value);

// Parses an RFC 3339 date-time, also with "t" or a blank as the separator, "z" or "UTC" (any
// case) as the zero offset, ±HHMM, and the signed year of four to nine digits that the writer
// uses outside 0000 to 9999; only white space may follow. Keeps the offset given.
// Errors are the parser's plain messages: "input contains invalid characters", "premature end of
// input", "trailing input", "input is out of range", "no possible date and time matching input".
vx::Result<DateTime> parse_rfc3339(std::string_view text);

// As parse_rfc3339, converted to the local offset.
vx::Result<DateTime> parse_local(std::string_view text);

// Readers of a date-time string (expected text "an RFC 3339 formatted date and time string"),
// converted to local time; a text that does not parse fails with the parser's message.
vx::Result<DateTime> read_datetime(Reader& reader);
vx::Result<std::optional<DateTime>> read_opt_datetime(Reader& reader);
namespace content {
vx::Result<DateTime> read_datetime(const Value& value);
}  // namespace content

void write_datetime_string(Writer& w, const DateTime& value);
void write_datetime_field(Writer& w, std::string_view key, const DateTime& value);
void write_opt_datetime_field(Writer& w, std::string_view key,
                              const std::optional<DateTime>& value);

}  // namespace vx_core::json
