/*
 * Turns RFC 3339 text into a moment and back, and reads and writes such moments as JSON values.
 * Parsing first tries written_form, which accepts just the fixed 20- or 25-character layouts;
 * other text goes through the cursor-based Parser, and both routes meet in from_fields, which
 * checks ranges and converts local fields to UTC seconds. The JSON readers then re-express the
 * moment at the local zone's offset. Writing goes the other way: civil splits seconds plus offset
 * into calendar fields, and put_rfc3339 lays them out in a stack buffer. Parsed values pass
 * through writable, which bounds the year.
 */
#include "core/json/datetime.hpp"

#include <ctime>

namespace vx_core::json {

namespace {

constexpr std::string_view kExpected = "an RFC 3339 formatted date and time string";
constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, std::uint32_t m, std::uint32_t d) {
  // Counts years from March, so that a leap day is the last day of its year and shifts no later
  // month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are moved down first: y = -1 gives era -1
  // and yoe 399, keeping yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<std::uint32_t>(y - era * 400);
  // Day of the March-based year. (153 * mp + 2) / 5 is the number of days before month mp, with
  // March as 0: April gives 155 / 5 = 31. For January and February 9 is added, making them months
  // 10 and 11.
  const std::uint32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01 itself: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, through the same March-based eras; the two must keep the same
// constants.
void civil_from_days(std::int64_t z, std::int64_t& y, std::uint32_t& m, std::uint32_t& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint32_t>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 gives 145999 / 365 = 399, where without it the result would be 400.
  const std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March: doy 306 gives 1532 / 153 = 10, which is January and so belongs to
  // the next calendar year, hence the m <= 2 added to y below.
  const std::uint32_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// The month must be 1 to 12, since it indexes the table; from_fields checks that before calling.
std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
  static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Rounds toward negative infinity where / rounds toward zero: -1 by 86400 gives -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// A cursor over text it does not own. A failed digits or expect leaves the cursor at the offending
// character.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Reads exactly `count` digits, no fewer, and leaves any further digit for the next call to
  // judge.
  vx::Result<std::uint32_t> digits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (pos_ >= text_.size()) return vx::fail("premature end of input");
      const char c = text_[pos_];
      if (c < '0' || c > '9') return vx::fail("input contains invalid characters");
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      ++pos_;
    }
    return value;
  }

  vx::Status expect(std::string_view allowed) {
    if (pos_ >= text_.size()) return vx::fail("premature end of input");
    if (allowed.find(text_[pos_]) == std::string_view::npos) {
      return vx::fail("input contains invalid characters");
    }
    ++pos_;
    return {};
  }

  // For optional characters: a mismatch or the end of the text is no error and moves nothing.
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // Reads without a bounds check, so at_end() must be false.
  char next() const { return text_[pos_]; }
  void advance() { ++pos_; }

  bool only_white_space_left() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
    return pos_ >= text_.size();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

vx::Status out_of_range() {
  return vx::fail("input is out of range");
}

// The UTC offset in seconds: Z, z, UTC in any case, or ±HH[:]MM.
vx::Result<std::int32_t> parse_offset(Parser& p) {
  if (p.at_end()) return vx::fail("premature end of input");
  const char c = p.next();
  if (c == 'Z' || c == 'z') {
    p.advance();
    return 0;
  }
  if (c == 'U' || c == 'u') {
    p.advance();
    VX_TRY_VOID(p.expect("Tt"));
    VX_TRY_VOID(p.expect("Cc"));
    return 0;
  }
  if (c != '+' && c != '-') return vx::fail("input contains invalid characters");
  p.advance();
  const std::uint32_t hours = VX_TRY(p.digits(2));
  // The result is ignored because the colon is optional: +0530 and +05:30 both give 19800.
  p.take(':');
  const std::uint32_t minutes = VX_TRY(p.digits(2));
  if (hours > 23 || minutes > 59) {
    VX_TRY_VOID(out_of_range());
  }
  const auto seconds = static_cast<std::int32_t>(hours * 3600 + minutes * 60);
  return c == '-' ? -seconds : seconds;
}

// Four digits, or the signed form with four to nine digits that years outside 0000 to 9999 are
// written in.
vx::Result<std::int64_t> parse_year(Parser& p) {
  if (p.at_end()) return vx::fail("premature end of input");
  const char sign = p.next();
  // Without a sign exactly four digits are read, so a fifth one fails at the "-" that
  // parse_rfc3339 expects next.
  if (sign != '+' && sign != '-') return std::int64_t{VX_TRY(p.digits(4))};
  p.advance();
  std::int64_t year = VX_TRY(p.digits(4));
  // At most five more digits, nine in all, which keeps the year within kMaxYear.
  for (int extra = 0; extra < 5 && !p.at_end() && p.next() >= '0' && p.next() <= '9'; ++extra) {
    year = year * 10 + (p.next() - '0');
    p.advance();
  }
  return sign == '-' ? -year : year;
}

}  // namespace

CivilTime civil(const DateTime& value) {
  const std::int64_t local = value.unix_seconds + value.offset_seconds;
  // Flooring keeps the time of day within 0 to 86399 before 1970 too: -1 second at offset 0 is day
  // -1, second 86399, so 1969-12-31 23:59:59.
  const std::int64_t days = floor_div(local, kSecondsPerDay);
  const auto of_day = static_cast<std::uint32_t>(local - days * kSecondsPerDay);
  CivilTime t;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = of_day / 3600;
  t.minute = of_day / 60 % 60;
  t.second = of_day % 60;
  t.nanos = value.nanoseconds;
  return t;
}

namespace {

// Writes `value` in decimal at `p`, with leading zeros up to `width` digits; the end.
char* put_digits(char* p, std::uint64_t value, int width) {
  int digits = 1;
  for (std::uint64_t rest = value / 10; rest != 0; rest /= 10) ++digits;
  if (digits < width) digits = width;
  for (int i = digits - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + digits;
}

// The written form into `buf` (at least kMaxRfc3339 bytes); its length.
constexpr std::size_t kMaxRfc3339 = 64;
std::size_t put_rfc3339(char* buf, const DateTime& value) {
  DateTime shown = value;
  // The written offset has no seconds, so they are dropped before the clock fields are computed.
  // Clock and offset then agree and the text still names the same moment: an offset of 3630 is
  // shown as +01:00 with the clock of 3600.
  shown.offset_seconds = value.offset_seconds / 60 * 60;
  const CivilTime t = civil(shown);
  char* p = buf;
  // Years outside 0000 to 9999 carry their sign and at least four digits.
  if (t.year < 0 || t.year > 9999) *p++ = t.year < 0 ? '-' : '+';
  p = put_digits(p, static_cast<std::uint64_t>(t.year < 0 ? -t.year : t.year), 4);
  *p++ = '-';
  p = put_digits(p, t.month, 2);
  *p++ = '-';
  p = put_digits(p, t.day, 2);
  *p++ = 'T';
  p = put_digits(p, t.hour, 2);
  *p++ = ':';
  p = put_digits(p, t.minute, 2);
  *p++ = ':';
  p = put_digits(p, t.second, 2);
  if (t.nanos != 0) {
    *p++ = '.';
    // The shortest of 3, 6 or 9 digits that loses nothing: 120,000,000 is written .120, 5,000 is
    // .000005 and 1,500 is .000001500.
    if (t.nanos % 1'000'000 == 0) {
      p = put_digits(p, t.nanos / 1'000'000, 3);
    } else if (t.nanos % 1'000 == 0) {
      p = put_digits(p, t.nanos / 1'000, 6);
    } else {
      p = put_digits(p, t.nanos, 9);
    }
  }
  if (shown.offset_seconds == 0) {
    *p++ = 'Z';
  } else {
    const std::int32_t minutes =
        (shown.offset_seconds < 0 ? -shown.offset_seconds : shown.offset_seconds) / 60;
    *p++ = shown.offset_seconds < 0 ? '-' : '+';
    p = put_digits(p, static_cast<std::uint64_t>(minutes / 60), 2);
    *p++ = ':';
    p = put_digits(p, static_cast<std::uint64_t>(minutes % 60), 2);
  }
  return static_cast<std::size_t>(p - buf);
}

}  // namespace

std::string format_rfc3339(const DateTime& value) {
  char buf[kMaxRfc3339];
  return std::string(buf, put_rfc3339(buf, value));
}

namespace {

// The years the written form can hold and the parser takes back: a sign and up to nine digits.
constexpr std::int64_t kMaxYear = 999'999'999;

// writable for a moment far from 1970, whose year is looked up in the calendar.
[[gnu::noinline]] vx::Result<DateTime> writable_far(const DateTime& value) {
  const std::int64_t year = civil(value).year;
  if (year < -kMaxYear || year > kMaxYear) VX_TRY_VOID(out_of_range());
  return value;
}

// Refuses a moment whose date, at the offset it will be written with, has a year that the
// written form cannot hold, so that whatever reads also writes back into a form that reads.
inline vx::Result<DateTime> writable(const DateTime& value) {
  // Within 3e16 seconds of 1970 (about 950 million years) no offset an int32 holds reaches such
  // a year: the calendar is not needed.
  constexpr std::int64_t kSafeSeconds = 30'000'000'000'000'000;
  if (value.unix_seconds > -kSafeSeconds && value.unix_seconds < kSafeSeconds) return value;
  return writable_far(value);
}

// The fields of the form we write, "YYYY-MM-DDTHH:MM:SS" with "Z" or "±HH:MM" and nothing
// after it, read in place; false for any other text, which the general parser reads.
struct Fields {
  // Holds the numbers as read; from_fields does the range checks on the date and time. The offset
  // is in seconds east of UTC.
  std::int64_t year;
  std::uint32_t month, day, hour, minute, second;
  std::int32_t offset;
};

bool two_digits(std::string_view text, std::size_t at, std::uint32_t& out) {
  // A character below '0' wraps to a large unsigned value, so one comparison with 9 rejects both
  // sides of the digit range.
  const auto a = static_cast<unsigned char>(text[at] - '0');
  const auto b = static_cast<unsigned char>(text[at + 1] - '0');
  if (a > 9 || b > 9) return false;
  out = a * 10u + b;
  return true;
}

bool written_form(std::string_view t, Fields& f) {
  // Must come first: the fixed positions read below rely on this length.
  if (t.size() != 20 && t.size() != 25) return false;
  std::uint32_t century = 0;
  std::uint32_t year = 0;
  if (!two_digits(t, 0, century) || !two_digits(t, 2, year) || t[4] != '-' || t[7] != '-' ||
      t[10] != 'T' || t[13] != ':' || t[16] != ':' || !two_digits(t, 5, f.month) ||
      !two_digits(t, 8, f.day) || !two_digits(t, 11, f.hour) || !two_digits(t, 14, f.minute) ||
      !two_digits(t, 17, f.second)) {
    return false;
  }
  f.year = century * 100 + year;
  if (t.size() == 20) {
    f.offset = 0;
    return t[19] == 'Z';
  }
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
  // An offset out of range is also just "not this form", so that parse_offset reports the error.
  if ((t[19] != '+' && t[19] != '-') || t[22] != ':' || !two_digits(t, 20, hours) ||
      !two_digits(t, 23, minutes) || hours > 23 || minutes > 59) {
    return false;
  }
  const auto seconds = static_cast<std::int32_t>(hours * 3600 + minutes * 60);
  f.offset = t[19] == '-' ? -seconds : seconds;
  return true;
}

// The moment of checked fields, or the range errors of the general parser.
vx::Result<DateTime> from_fields(const Fields& f, std::uint32_t nanos) {
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 ||
      f.second > 60) {
    VX_TRY_VOID(out_of_range());
  }
  // Comes after the check of the month, which days_in_month needs. 2023-02-29 passes the first
  // test and fails here.
  if (f.day > days_in_month(f.year, f.month)) {
    return vx::fail("no possible date and time matching input");
  }
  // A leap second (:60) is taken as the first second of the next minute.
  const std::int64_t local = days_from_civil(f.year, f.month, f.day) * kSecondsPerDay +
                             std::int64_t{f.hour} * 3600 + std::int64_t{f.minute} * 60 + f.second;
  // The fields are local time, so the offset is subtracted to reach UTC: 12:00 at +02:00 is 10:00
  // UTC.
  return writable(DateTime{local - f.offset, nanos, f.offset});
}

}  // namespace

vx::Result<DateTime> parse_rfc3339(std::string_view text) {
  if (Fields fields; written_form(text, fields)) return from_fields(fields, 0);
  Parser p(text);
  const std::int64_t year = VX_TRY(parse_year(p));
  VX_TRY_VOID(p.expect("-"));
  const std::uint32_t month = VX_TRY(p.digits(2));
  VX_TRY_VOID(p.expect("-"));
  const std::uint32_t day = VX_TRY(p.digits(2));
  VX_TRY_VOID(p.expect("Tt "));
  const std::uint32_t hour = VX_TRY(p.digits(2));
  VX_TRY_VOID(p.expect(":"));
  const std::uint32_t minute = VX_TRY(p.digits(2));
  VX_TRY_VOID(p.expect(":"));
  const std::uint32_t second = VX_TRY(p.digits(2));
  std::uint32_t nanos = 0;
  if (p.take('.')) {
    // A dot needs at least one digit after it.
    if (p.at_end()) return vx::fail("premature end of input");
    if (p.next() < '0' || p.next() > '9') return vx::fail("input contains invalid characters");
    std::uint32_t scale = 100'000'000;
    // Each digit adds its share of a second: .25 gives 200,000,000 + 50,000,000. After nine digits
    // the scale is 0, so further digits are consumed but add nothing, which truncates rather than
    // rounds.
    while (!p.at_end() && p.next() >= '0' && p.next() <= '9') {
      nanos += static_cast<std::uint32_t>(p.next() - '0') * scale;
      scale /= 10;
      p.advance();
    }
  }
  const std::int32_t offset = VX_TRY(parse_offset(p));
  if (!p.only_white_space_left()) return vx::fail("trailing input");
  return from_fields({year, month, day, hour, minute, second, offset}, nanos);
}

vx::Result<DateTime> parse_local(std::string_view text) {
  const DateTime parsed = VX_TRY(parse_rfc3339(text));
  // The offset in the text only fixes the moment and is then replaced by the local one. The year
  // is checked again because the new offset can carry a date across the limit.
  return writable(DateTime::in_local_zone(parsed.unix_seconds, parsed.nanoseconds));
}

vx::Result<DateTime> read_datetime(Reader& reader) {
  const std::string_view text = VX_TRY(reader.read_str(kExpected));
  auto parsed = parse_rfc3339(text);
  if (!parsed) return std::unexpected(reader.locate(parsed.error()));
  // Uses the reader's own local_offsets() instead of parse_local, and attaches the reader's
  // location to either error.
  auto value =
      writable(reader.local_offsets().in_local_zone(parsed->unix_seconds, parsed->nanoseconds));
  if (!value) return std::unexpected(reader.locate(value.error()));
  return value;
}

vx::Result<std::optional<DateTime>> read_opt_datetime(Reader& reader) {
  return read_opt(reader, read_datetime);
}

vx::Result<DateTime> content::read_datetime(const Value& value) {
  if (value.kind() != Value::Kind::string) {
    return std::unexpected(invalid_type(describe(value), kExpected));
  }
  return parse_local(value.string());
}

void write_datetime_string(Writer& w, const DateTime& value) {
  char buf[kMaxRfc3339];
  w.string(std::string_view(buf, put_rfc3339(buf, value)));
}

void write_datetime_field(Writer& w, std::string_view key, const DateTime& value) {
  w.key(key);
  write_datetime_string(w, value);
}

void write_opt_datetime_field(Writer& w, std::string_view key,
                              const std::optional<DateTime>& value) {
  // The key is written in both cases, so an absent value appears as null instead of leaving the
  // field out.
  w.key(key);
  if (value) {
    write_datetime_string(w, *value);
  } else {
    w.null();
  }
}

}  // namespace vx_core::json
