#include "core/json/reader.hpp"
#include "core/json/plain_records.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "core/json/writer.hpp"

namespace vx_core::json {

// Words of text are read with their first byte the lowest: keys, runs of blanks and of plain
// string bytes.
static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");

namespace {

constexpr std::size_t kMaxFields = 64;
constexpr int kEnd = -1;

// Where the nearest float of a double is the nearest float of the text the double came from:
// within the normal float range and off the points halfway between two floats (the 29 bits
// of a double below a float's precision are then exactly 1 followed by zeros).
constexpr double kMinSafeFloat = 2.0 * std::numeric_limits<float>::min();
constexpr double kMaxSafeFloat = std::numeric_limits<float>::max() / 2;
constexpr std::uint64_t kBelowFloat = (std::uint64_t{1} << 29) - 1;
constexpr std::uint64_t kHalfway = std::uint64_t{1} << 28;

using ByteTable = std::array<bool, 256>;

constexpr ByteTable kWhiteSpace = [] {
  ByteTable t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = true;
  return t;
}();

// Bytes that stand for themselves inside a string.
constexpr ByteTable kPlain = [] {
  ByteTable t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = true;
  t['"'] = t['\\'] = false;
  return t;
}();

// The first byte at or after `pos` that is not white space (or `size`). Runs of blanks, as
// indentation has them, are read over up to sixteen at a time (eight without SSE2).
inline std::size_t skip_blanks(const char* text, std::size_t pos, std::size_t size) {
#if defined(__SSE2__)
  constexpr std::size_t kStep = 16;
#else
  constexpr std::size_t kStep = 8;
#endif
  while (pos < size && kWhiteSpace[static_cast<unsigned char>(text[pos])]) {
    if (pos + kStep > size || text[pos] != ' ') {
      ++pos;
      continue;
    }
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
    const auto blank =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    const unsigned not_blank = ~blank & 0xFFFFu;
    pos += not_blank == 0 ? kStep : static_cast<std::size_t>(std::countr_zero(not_blank));
#else
    constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    std::uint64_t word;
    std::memcpy(&word, text + pos, 8);
    const std::uint64_t x = word ^ kBlanks;  // a blank becomes 0
    const std::uint64_t not_blank = (x | ((x & kLow7) + kLow7)) & ~kLow7;
    pos += not_blank == 0 ? kStep : static_cast<std::size_t>(std::countr_zero(not_blank) / 8);
#endif
  }
  return pos;
}

// The first byte at or after `pos` that does not stand for itself in a string (or `size`): the
// quote, the backslash, a control byte or a byte of a multi-byte sequence. Sixteen bytes at a
// time with SSE2 while sixteen remain, then eight at a time while eight remain: the lowest
// flagged byte of a word is always a true one, since a borrow only runs upwards from a byte
// that is flagged itself.
inline std::size_t plain_run_end(const char* text, std::size_t pos, std::size_t size) {
#if defined(__SSE2__)
  while (pos + 16 <= size) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
    // Signed, bytes from 0x80 on are below 0x20 too.
    const __m128i flagged = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                                         _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(flagged));
    if (mask != 0) return pos + static_cast<std::size_t>(std::countr_zero(mask));
    pos += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (pos + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, text + pos, 8);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    const std::uint64_t flagged =
        (((word - kOnes * 0x20) & ~word) | word | ((quote - kOnes) & ~quote) |
         ((backslash - kOnes) & ~backslash)) &
        kHigh;
    if (flagged != 0) return pos + static_cast<std::size_t>(std::countr_zero(flagged) / 8);
    pos += 8;
  }
  while (pos < size && kPlain[static_cast<unsigned char>(text[pos])]) ++pos;
  return pos;
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Reads the digits from `p` on into value * 10^count + digits (wrapping, for the caller to
// judge by the count); the position after them.
inline std::size_t take_digits(const char* text, std::size_t p, std::size_t size,
                               std::uint64_t& value) {
  while (p < size && is_digit(text[p])) {
    value = value * 10 + static_cast<std::uint64_t>(text[p] - '0');
    ++p;
  }
  return p;
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether the text at `start` holds the key of `field` and its closing quote.
inline bool at_key(const char* text, std::size_t start, std::size_t size, const Field& field) {
  const std::size_t n = field.key.size();
  if (n < 16 && start + 16 <= size) {
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, text + start, 8);
    std::memcpy(&high, text + start + 8, 8);
    return (((low ^ field.quoted[0]) & field.quoted_mask[0]) |
            ((high ^ field.quoted[1]) & field.quoted_mask[1])) == 0;
  }
  return start + n < size && text[start + n] == '"' &&
         same_text(std::string_view(text + start, n), field.key);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The decimal exponent of the first significant digit of a number text (for telling overflow
// from underflow when the conversion leaves the range); saturates far beyond any float range.
long long leading_exponent(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t e_pos = text.find_first_of("eE");
  long long exponent = 0;
  if (e_pos != std::string_view::npos) {
    std::string_view e = text.substr(e_pos + 1);
    bool negative = false;
    if (!e.empty() && (e.front() == '+' || e.front() == '-')) {
      negative = e.front() == '-';
      e.remove_prefix(1);
    }
    for (char c : e) {
      exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
    text = text.substr(0, e_pos);
  }
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] != '0') return exponent + static_cast<long long>(whole.size() - 1 - i);
  }
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    if (fraction[i] != '0') return exponent - static_cast<long long>(i + 1);
  }
  return 0;
}

// Converts number text that from_chars refused as out of range: an infinity (overflow) or a
// zero (underflow) of the text's sign.
template <typename F>
F out_of_range_value(std::string_view text, bool& overflow) {
  const bool negative = !text.empty() && text.front() == '-';
  overflow = leading_exponent(text) > 0;
  const F magnitude = overflow ? std::numeric_limits<F>::infinity() : F(0);
  return negative ? -magnitude : magnitude;
}

// A scanned number: its class and value, and its nearest 32-bit float.
struct Number {
  Value::Kind kind = Value::Kind::u64;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0.0;
  float f32 = 0.0f;

  float nearest_f32() const {
    switch (kind) {
      case Value::Kind::u64:
        return static_cast<float>(u64);
      case Value::Kind::i64:
        return static_cast<float>(i64);
      default:
        return f32;
    }
  }
};

}  // namespace

struct ReaderAccess {
  static Position position_of(const Reader& r, std::size_t index) {
    index = std::min(index, r.text_.size());
    const std::string_view before = r.text_.substr(0, index);
    Position p;
    p.line = static_cast<std::uint32_t>(1 + std::count(before.begin(), before.end(), '\n'));
    const std::size_t last = before.rfind('\n');
    p.column =
        static_cast<std::uint32_t>(last == std::string_view::npos ? index : index - last - 1);
    return p;
  }

  static vx::Error error_at(const Reader& r, std::size_t index, std::string_view message) {
    const Position p = position_of(r, index);
    return vx::Error(fmt::format("{} at line {} column {}", message, p.line, p.column));
  }

  // An error at the byte about to be read, which counts as read.
  static vx::Error peek_error(const Reader& r, std::string_view message) {
    return error_at(r, r.pos_ + 1, message);
  }

  static int peek_ws(Reader& r) {
    const char* const text = r.text_.data();
    const std::size_t size = r.text_.size();
    std::size_t pos = r.pos_;
    pos = skip_blanks(text, pos, size);
    r.pos_ = pos;
    return pos < size ? static_cast<unsigned char>(text[pos]) : kEnd;
  }

  static int peek_byte(const Reader& r) {
    return r.pos_ < r.text_.size() ? static_cast<unsigned char>(r.text_[r.pos_]) : kEnd;
  }

  // Consumes `word` where the text at pos_ holds it whole: the common case of scan_literal,
  // inline where a reader of one kind takes it before the general path.
  static bool take_word(Reader& r, std::string_view word) {
    if (r.text_.size() - r.pos_ < word.size() ||
        std::memcmp(r.text_.data() + r.pos_, word.data(), word.size()) != 0) {
      return false;
    }
    r.pos_ += word.size();
    return true;
  }

  static vx::Status scan_literal(Reader& r, std::string_view word) {
    if (take_word(r, word)) return {};
    for (char expected : word) {
      const int c = peek_byte(r);
      if (c == kEnd) return std::unexpected(error_at(r, r.pos_, "EOF while parsing a value"));
      if (c != static_cast<unsigned char>(expected)) {
        return std::unexpected(peek_error(r, "expected ident"));
      }
      ++r.pos_;
    }
    return {};
  }

  static vx::Result<std::uint32_t> scan_hex4(Reader& r) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = peek_byte(r);
      if (c == kEnd) return std::unexpected(error_at(r, r.pos_, "EOF while parsing a string"));
      const int digit = hex_digit(static_cast<char>(c));
      if (digit < 0) return std::unexpected(peek_error(r, "invalid escape"));
      value = value * 16 + static_cast<std::uint32_t>(digit);
      ++r.pos_;
    }
    return value;
  }

  // The \u escape after "\u": a code point, surrogate pairs joined.
  static vx::Result<std::uint32_t> scan_unicode_escape(Reader& r) {
    const std::uint32_t first = VX_TRY(scan_hex4(r));
    if (first >= 0xDC00 && first <= 0xDFFF) {
      return std::unexpected(error_at(r, r.pos_, "lone leading surrogate in hex escape"));
    }
    if (first < 0xD800 || first > 0xDBFF) return first;
    for (char expected : {'\\', 'u'}) {
      const int c = peek_byte(r);
      if (c == kEnd) return std::unexpected(error_at(r, r.pos_, "EOF while parsing a string"));
      if (c != expected) return std::unexpected(peek_error(r, "unexpected end of hex escape"));
      ++r.pos_;
    }
    const std::uint32_t second = VX_TRY(scan_hex4(r));
    if (second < 0xDC00 || second > 0xDFFF) {
      return std::unexpected(error_at(r, r.pos_, "lone leading surrogate in hex escape"));
    }
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }

  // A string at its opening quote; the text stays in the input when it holds no escape, else
  // in the scratch buffer.
  static vx::Result<std::string_view> scan_string(Reader& r) {
    ++r.pos_;
    const std::size_t start = r.pos_;
    {
      const char* const text = r.text_.data();
      const std::size_t size = r.text_.size();
      std::size_t end = start;
      end = plain_run_end(text, end, size);
      if (end < size && text[end] == '"') {
        r.pos_ = end + 1;
        return std::string_view(text + start, end - start);
      }
    }
    bool escaped = false;
    while (true) {
      // Plain bytes in a run: everything but the quote, the backslash, control bytes and the
      // bytes of multi-byte sequences.
      const char* const text = r.text_.data();
      const std::size_t size = r.text_.size();
      std::size_t run = r.pos_;
      run = plain_run_end(text, run, size);
      if (escaped) r.scratch_.append(text + r.pos_, run - r.pos_);
      r.pos_ = run;
      const int c = peek_byte(r);
      if (c == kEnd) return std::unexpected(error_at(r, r.pos_, "EOF while parsing a string"));
      if (c == '"') {
        const std::string_view raw = r.text_.substr(start, r.pos_ - start);
        ++r.pos_;
        if (!escaped) return raw;
        return std::string_view(r.scratch_);
      }
      if (c < 0x20) {
        return std::unexpected(
            peek_error(r, "control character (\\u0000-\\u001F) found while parsing a string"));
      }
      if (c == '\\') {
        if (!escaped) {
          r.scratch_.assign(r.text_.substr(start, r.pos_ - start));
          escaped = true;
        }
        ++r.pos_;
        const int e = peek_byte(r);
        if (e == kEnd) return std::unexpected(error_at(r, r.pos_, "EOF while parsing a string"));
        char plain = 0;
        switch (e) {
          case '"':
          case '\\':
          case '/':
            plain = static_cast<char>(e);
            break;
          case 'b':
            plain = '\b';
            break;
          case 'f':
            plain = '\f';
            break;
          case 'n':
            plain = '\n';
            break;
          case 'r':
            plain = '\r';
            break;
          case 't':
            plain = '\t';
            break;
          case 'u': {
            ++r.pos_;
            append_utf8(r.scratch_, VX_TRY(scan_unicode_escape(r)));
            continue;
          }
          default:
            return std::unexpected(peek_error(r, "invalid escape"));
        }
        ++r.pos_;
        r.scratch_.push_back(plain);
        continue;
      }
      std::size_t length = 1;
      if (c >= 0x80) {
        length = vx::utf8::sequence_length(r.text_.substr(r.pos_));
        if (length == 0) return std::unexpected(peek_error(r, "invalid unicode code point"));
      }
      if (escaped) r.scratch_.append(r.text_.substr(r.pos_, length));
      r.pos_ += length;
    }
  }

  static vx::Status scan_digits(Reader& r) {
    const int c = peek_byte(r);
    if (c == kEnd) return std::unexpected(error_at(r, r.pos_, "EOF while parsing a value"));
    if (!is_digit(c)) return std::unexpected(peek_error(r, "invalid number"));
    const char* const text = r.text_.data();
    const std::size_t size = r.text_.size();
    std::size_t pos = r.pos_ + 1;
    while (pos < size && is_digit(text[pos])) ++pos;
    r.pos_ = pos;
    return {};
  }

  // A number at its first character, classed as u64, i64 or f64, with its nearest f32.
  static vx::Status scan_number(Reader& r, Number& out) {
    if (plain_number(r, out)) return {};
    return scan_any_number(r, out);
  }

  // The common forms of a number, scanned without building results: an integer of up to 18
  // digits, or a number with a fraction or an exponent whose double stays in range. False
  // (nothing consumed) for anything else, which scan_any_number reads and refuses.
  static bool plain_number(Reader& r, Number& out) {
    const char* const text = r.text_.data();
    const std::size_t size = r.text_.size();
    std::size_t p = r.pos_;
    const bool negative = p < size && text[p] == '-';
    if (negative) ++p;
    const std::size_t digits_start = p;
    std::uint64_t magnitude = 0;
    if (p < size && text[p] == '0') {
      ++p;
      if (p < size && is_digit(text[p])) return false;
    } else {
      // Past 18 digits the number is refused below, so the sum may wrap meanwhile.
      p = take_digits(text, p, size, magnitude);
      if (p == digits_start || p - digits_start > 18) return false;
    }
    // The digits as one integer and a power of ten while they are few (for the exact path).
    std::uint64_t mantissa = magnitude;
    std::size_t digit_count = p - digits_start;
    long long exponent10 = 0;
    bool is_float = false;
    if (p < size && text[p] == '.') {
      ++p;
      if (p >= size || !is_digit(text[p])) return false;
      // The mantissa and its power of ten serve only up to 19 digits (the exact path below),
      // so beyond that they may wrap.
      const std::size_t fraction_start = p;
      p = take_digits(text, p, size, mantissa);
      digit_count += p - fraction_start;
      exponent10 -= static_cast<long long>(p - fraction_start);
      is_float = true;
    }
    if (p < size && (text[p] == 'e' || text[p] == 'E')) {
      ++p;
      bool negative_exponent = false;
      if (p < size && (text[p] == '+' || text[p] == '-')) {
        negative_exponent = text[p] == '-';
        ++p;
      }
      if (p >= size || !is_digit(text[p])) return false;
      long long e = 0;
      while (p < size && is_digit(text[p])) {
        e = std::min<long long>(e * 10 + (text[p] - '0'), 100'000);
        ++p;
      }
      exponent10 += negative_exponent ? -e : e;
      is_float = true;
    }
    if (!is_float) {
      if (negative && magnitude == 0) return false;  // -0 is the float -0.0
      out.kind = negative ? Value::Kind::i64 : Value::Kind::u64;
      out.u64 = magnitude;
      out.i64 = negative ? -static_cast<std::int64_t>(magnitude) : 0;
      r.pos_ = p;
      return true;
    }
    // A mantissa up to 2^53 and a power of ten up to 1e22 are both exact doubles: one division
    // or multiplication rounds them correctly. Everything else goes through from_chars. Up to 19
    // digits the mantissa has not wrapped.
    constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 53;
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digit_count <= 19 && mantissa <= kExactMantissa && exponent10 >= -22 && exponent10 <= 22) {
      const auto m = static_cast<double>(mantissa);
      out.f64 = exponent10 < 0 ? m / kPowers[-exponent10] : m * kPowers[exponent10];
      if (negative) out.f64 = -out.f64;
    } else {
      const auto [end, ec] = std::from_chars(text + r.pos_, text + p, out.f64);
      if (ec != std::errc{} || end != text + p) return false;
    }
    const double m = std::fabs(out.f64);
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(out.f64);
    if (!(m == 0.0 ||
          (m >= kMinSafeFloat && m <= kMaxSafeFloat && (bits & kBelowFloat) != kHalfway))) {
      return false;
    }
    out.kind = Value::Kind::f64;
    out.f32 = static_cast<float>(out.f64);
    r.pos_ = p;
    return true;
  }

  // A record of number fields as we write it: an object whose members are the record's fields,
  // each once and in declaration order, each a number of the common forms; the values as
  // read_f32 gives them. False, with nothing consumed, for anything else.
  static bool plain_f32_record(Reader& r, const RecordInfo& record, std::span<float* const> slots) {
    constexpr std::size_t kMost = 8;
    const auto& fields = record.fields;
    if (r.depth_left_ <= 1 || fields.size() > kMost || slots.size() != fields.size()) return false;
    const std::size_t start = r.pos_;
    float values[kMost];
    if (!plain_f32_members(r, fields, values)) {
      r.pos_ = start;
      return false;
    }
    r.container_fresh_ = false;
    for (std::size_t i = 0; i < fields.size(); ++i) *slots[i] = values[i];
    return true;
  }

  // The object of plain_f32_record, read into `values`; false where it is not of that form
  // (pos_ then stands anywhere within it).
  static bool plain_f32_members(Reader& r, std::span<const Field> fields, float* values) {
    const char* const text = r.text_.data();
    const std::size_t size = r.text_.size();
    std::size_t pos = skip_blanks(text, r.pos_, size);
    if (pos >= size || text[pos] != '{') return false;
    ++pos;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      pos = skip_blanks(text, pos, size);
      if (i > 0) {
        if (pos >= size || text[pos] != ',') return false;
        pos = skip_blanks(text, pos + 1, size);
      }
      if (pos >= size || text[pos] != '"' || !at_key(text, pos + 1, size, fields[i])) {
        return false;
      }
      pos = skip_blanks(text, pos + fields[i].key.size() + 2, size);
      if (pos >= size || text[pos] != ':') return false;
      r.pos_ = skip_blanks(text, pos + 1, size);
      Number n;
      if (!plain_number(r, n)) return false;
      pos = r.pos_;
      values[i] = n.nearest_f32();
    }
    pos = skip_blanks(text, pos, size);
    if (pos >= size || text[pos] != '}') return false;
    r.pos_ = pos + 1;
    return true;
  }

  // Any number, refused where the text is not one.
  static vx::Status scan_any_number(Reader& r, Number& out) {
    const std::size_t start = r.pos_;
    const bool negative = peek_byte(r) == '-';
    if (negative) ++r.pos_;
    if (peek_byte(r) == '0') {
      ++r.pos_;
      if (is_digit(peek_byte(r))) return std::unexpected(peek_error(r, "invalid number"));
    } else {
      VX_TRY_VOID(scan_digits(r));
    }
    bool is_float = false;
    if (peek_byte(r) == '.') {
      ++r.pos_;
      VX_TRY_VOID(scan_digits(r));
      is_float = true;
    }
    if (peek_byte(r) == 'e' || peek_byte(r) == 'E') {
      ++r.pos_;
      if (peek_byte(r) == '+' || peek_byte(r) == '-') ++r.pos_;
      VX_TRY_VOID(scan_digits(r));
      is_float = true;
    }
    const std::string_view text = r.text_.substr(start, r.pos_ - start);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (!is_float) {
      std::uint64_t magnitude = 0;
      auto [end, ec] = std::from_chars(first + (negative ? 1 : 0), last, magnitude);
      if (ec == std::errc{}) {
        if (!negative) {
          out.kind = Value::Kind::u64;
          out.u64 = magnitude;
          return {};
        }
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (magnitude != 0 && magnitude <= kMinMagnitude) {
          out.kind = Value::Kind::i64;
          out.i64 = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(magnitude);
          return {};
        }
      }
    }
    out.kind = Value::Kind::f64;
    auto [end, ec] = std::from_chars(first, last, out.f64);
    if (ec == std::errc::result_out_of_range) {
      bool overflow = false;
      out.f64 = out_of_range_value<double>(text, overflow);
      if (overflow) return std::unexpected(error_at(r, r.pos_, "number out of range"));
    }
    // The nearest float of the double is the nearest float of the text, except where the
    // double lies exactly halfway between two floats (the text may lie on either side) and at
    // the ends of the normal float range: there the text is converted again.
    const double magnitude = std::fabs(out.f64);
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(out.f64);
    if (magnitude == 0.0 || (magnitude >= kMinSafeFloat && magnitude <= kMaxSafeFloat &&
                             (bits & kBelowFloat) != kHalfway)) {
      out.f32 = static_cast<float>(out.f64);
      return {};
    }
    auto [end32, ec32] = std::from_chars(first, last, out.f32);
    if (ec32 == std::errc::result_out_of_range) {
      bool overflow = false;
      out.f32 = out_of_range_value<float>(text, overflow);
    }
    return {};
  }

  static Value number_value(const Number& n) {
    switch (n.kind) {
      case Value::Kind::u64:
        return Value::from_u64(n.u64);
      case Value::Kind::i64:
        return Value::from_i64(n.i64);
      default:
        return Value::from_f64(n.f64, n.f32);
    }
  }

  // A scalar value whose first character is at pos_.
  static vx::Result<Value> scan_scalar(Reader& r, Type type) {
    switch (type) {
      case Type::null:
        VX_TRY_VOID(scan_literal(r, "null"));
        return Value{};
      case Type::boolean: {
        const bool value = peek_byte(r) == 't';
        VX_TRY_VOID(scan_literal(r, value ? "true" : "false"));
        return Value::from_bool(value);
      }
      case Type::number: {
        Number n;
        VX_TRY_VOID(scan_number(r, n));
        return number_value(n);
      }
      case Type::string:
        return Value::from_string(VX_TRY(scan_string(r)));
      case Type::array:
      case Type::object:
        break;
    }
    return Value{};
  }

  // Reads over a scalar whose first character is at pos_.
  static vx::Status skip_scalar(Reader& r, Type type) {
    switch (type) {
      case Type::null:
        return scan_literal(r, "null");
      case Type::boolean:
        return scan_literal(r, peek_byte(r) == 't' ? "true" : "false");
      case Type::number: {
        Number n;
        return scan_number(r, n);
      }
      case Type::string:
        VX_TRY_VOID(scan_string(r));
        return {};
      default:
        return {};
    }
  }

  static vx::Status open(Reader& r) {
    ++r.pos_;
    if (--r.depth_left_ <= 0) return std::unexpected(r.error("recursion limit exceeded"));
    r.container_fresh_ = true;
    return {};
  }

  static void close(Reader& r) {
    ++r.pos_;
    ++r.depth_left_;
    r.container_fresh_ = false;
  }

  // One step through an object up to the next key: the key with its closing quote read (the
  // colon not yet), or nullopt at the closing brace (not consumed). `fresh` tells that no member
  // has been read yet.
  static vx::Result<std::optional<std::string_view>> key_step(Reader& r, bool fresh) {
    int c = peek_ws(r);
    if (c == kEnd) return std::unexpected(error_at(r, r.pos_, "EOF while parsing an object"));
    if (c == '}') return std::optional<std::string_view>{};
    if (!fresh) {
      if (c != ',') return std::unexpected(peek_error(r, "expected `,` or `}`"));
      ++r.pos_;
      c = peek_ws(r);
      if (c == kEnd) return std::unexpected(error_at(r, r.pos_, "EOF while parsing a value"));
      if (c == '}') return std::unexpected(peek_error(r, "trailing comma"));
    }
    if (c != '"') return std::unexpected(peek_error(r, "key must be a string"));
    return std::optional<std::string_view>{VX_TRY(scan_string(r))};
  }

  // The common case of key_step, without building a result: blanks, the comma when a member
  // came before, and a key of plain bytes up to its closing quote. 2: the key was that of
  // `expected` (a field key, which holds no escapes; null for none), compared in place; 1:
  // another key was read; 0: the closing brace is next (not consumed); -1: anything else, for
  // key_step to read (nothing but white space was consumed).
  static int plain_key_step(Reader& r, std::string_view& key, const Field* expected) {
    const bool fresh = r.container_fresh_;
    const char* const text = r.text_.data();
    const std::size_t size = r.text_.size();
    std::size_t pos = r.pos_;
    pos = skip_blanks(text, pos, size);
    if (pos >= size) return -1;
    if (text[pos] == '}') {
      r.pos_ = pos;
      r.container_fresh_ = false;
      return 0;
    }
    if (!fresh) {
      if (text[pos] != ',') return -1;
      ++pos;
      pos = skip_blanks(text, pos, size);
    }
    if (pos >= size || text[pos] != '"') return -1;
    const std::size_t start = pos + 1;
    if (expected != nullptr && at_key(text, start, size, *expected)) {
      const std::size_t n = expected->key.size();
      key = std::string_view(text + start, n);
      r.pos_ = start + n + 1;
      r.container_fresh_ = false;
      return 2;
    }
    std::size_t end = start;
    end = plain_run_end(text, end, size);
    if (end >= size || text[end] != '"') return -1;
    key = std::string_view(text + start, end - start);
    r.pos_ = end + 1;
    r.container_fresh_ = false;
    return 1;
  }

  // The common case of colon: blanks and the colon; false (nothing consumed but white space)
  // otherwise.
  static bool plain_colon(Reader& r) {
    const char* const text = r.text_.data();
    const std::size_t size = r.text_.size();
    std::size_t pos = r.pos_;
    pos = skip_blanks(text, pos, size);
    r.pos_ = pos;
    if (pos >= size || text[pos] != ':') return false;
    r.pos_ = pos + 1;
    return true;
  }

  // The colon after a key.
  static vx::Status colon(Reader& r) {
    const int c = peek_ws(r);
    if (c == kEnd) return std::unexpected(error_at(r, r.pos_, "EOF while parsing an object"));
    if (c != ':') return std::unexpected(peek_error(r, "expected `:`"));
    ++r.pos_;
    return {};
  }

  // One step through an object: the next key with its colon read, or nullopt at the closing
  // brace (not consumed).
  static vx::Result<std::optional<std::string_view>> object_step(Reader& r, bool fresh) {
    auto key = VX_TRY(key_step(r, fresh));
    if (key) VX_TRY_VOID(colon(r));
    return key;
  }

  // Reader::next_key without the colon: a record reader looks at the key before it.
  static vx::Result<std::optional<std::string_view>> next_bare_key(Reader& r) {
    const bool fresh = r.container_fresh_;
    r.container_fresh_ = false;
    auto key = VX_TRY(key_step(r, fresh));
    if (!key) close(r);
    return key;
  }

  // One step through an array: true when an element follows, false at the closing bracket
  // (not consumed).
  static vx::Result<bool> array_step(Reader& r, bool fresh) {
    int c = peek_ws(r);
    if (c == kEnd) return std::unexpected(error_at(r, r.pos_, "EOF while parsing a list"));
    if (c == ']') return false;
    if (!fresh) {
      if (c != ',') return std::unexpected(peek_error(r, "expected `,` or `]`"));
      ++r.pos_;
      if (peek_ws(r) == ']') return std::unexpected(peek_error(r, "trailing comma"));
    }
    return true;
  }

  // Elements and members are gathered on the reader's stacks and moved into one exact-size
  // block when their container closes.
  static vx::Result<Value> buffer(Reader& r) {
    const Type type = VX_TRY(r.peek());
    if (type == Type::array) {
      VX_TRY_VOID(open(r));
      const std::size_t base = r.item_stack_.size();
      while (VX_TRY(r.next_element())) r.item_stack_.push_back(VX_TRY(buffer(r)));
      const std::span<Value> items(r.item_stack_.data() + base, r.item_stack_.size() - base);
      Value value = Value::from_items(items);
      r.item_stack_.resize(base);
      return value;
    }
    if (type == Type::object) {
      VX_TRY_VOID(open(r));
      const std::size_t base = r.member_stack_.size();
      while (true) {
        const auto key = VX_TRY(r.next_key());
        if (!key) break;
        Value name = Value::from_string(*key);
        Value content = VX_TRY(buffer(r));
        r.member_stack_.push_back(Member{std::move(name), std::move(content)});
      }
      const std::span<Member> members(r.member_stack_.data() + base, r.member_stack_.size() - base);
      Value value = Value::from_members(members);
      r.member_stack_.resize(base);
      return value;
    }
    Value value = VX_TRY(scan_scalar(r, type));
    r.container_fresh_ = false;
    return value;
  }

  // A number, or the invalid-type error with `expected`.
  static vx::Result<Number> number(Reader& r, std::string_view expected) {
    const int c = peek_ws(r);
    if (c != '-' && !is_digit(c)) {
      const Type type = VX_TRY(r.peek());
      if (type != Type::number) return std::unexpected(r.invalid_type(expected));
    }
    Number n;
    VX_TRY_VOID(scan_number(r, n));
    r.container_fresh_ = false;
    return n;
  }

  // The members of an open object as the fields of `record` (unknown ones read over, a repeated
  // field refused at its key, missing ones checked after the closing brace). `tag`: the tag key
  // of a tagged object whose tag was already read; it may not come again.
  static vx::Status record_members(Reader& r, const RecordInfo& record,
                                   FunctionRef<vx::Status(std::size_t, Reader&)> read_field,
                                   const std::string_view* tag) {
    const auto& fields = record.fields;
    std::bitset<kMaxFields> seen;
    std::size_t next = 0;
    while (true) {
      std::string_view plain_key;
      const int fast = plain_key_step(r, plain_key, next < fields.size() ? &fields[next] : nullptr);
      if (fast == 0) {
        close(r);
        break;
      }
      const auto key =
          fast > 0 ? std::optional<std::string_view>{plain_key} : VX_TRY(next_bare_key(r));
      if (!key) break;
      if (tag != nullptr && same_text(*key, *tag)) {
        return std::unexpected(r.error(duplicate_field(*tag).message()));
      }
      // Members mostly come in declaration order: the field after the last one is tried first.
      std::optional<std::size_t> index;
      if (fast == 2 || (next < fields.size() && same_text(fields[next].key, *key))) {
        index = next;
      } else {
        index = match_field(fields, *key);
      }
      if (index && seen[*index]) {
        return std::unexpected(r.error(duplicate_field(fields[*index].key).message()));
      }
      if (index) next = *index + 1;
      if (!plain_colon(r)) VX_TRY_VOID(colon(r));
      if (!index) {
        VX_TRY_VOID(r.skip_value());
        continue;
      }
      seen[*index] = true;
      VX_TRY_VOID(read_field(*index, r));
    }
    // Written records hold every field: only a record with fields left out is looked through.
    if (seen.count() == fields.size()) return {};
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].presence == Presence::required) {
        return std::unexpected(r.error(missing_field(fields[i].key).message()));
      }
    }
    return {};
  }

  struct Mark {
    std::size_t pos;
    int depth_left;
    bool container_fresh;
  };

  static void count_direct(Reader& r, int change) { r.direct_ += change; }

  static Mark mark(const Reader& r) { return {r.pos_, r.depth_left_, r.container_fresh_}; }

  static void rewind(Reader& r, const Mark& m) {
    r.pos_ = m.pos;
    r.depth_left_ = m.depth_left;
    r.container_fresh_ = m.container_fresh;
  }

  // An object whose first member is the tag, read up to and with the tag's value: the variant;
  // nullopt when the value is another thing.
  static vx::Result<std::optional<std::size_t>> leading_tag(Reader& r, const TaggedInfo& type) {
    if (VX_TRY(r.peek()) != Type::object) return std::optional<std::size_t>{};
    VX_TRY_VOID(open(r));
    const auto key = VX_TRY(next_bare_key(r));
    if (!key || !same_text(*key, type.tag_key)) return std::optional<std::size_t>{};
    VX_TRY_VOID(colon(r));
    return std::optional<std::size_t>{VX_TRY(r.read_variant_name(type.variants))};
  }

  template <typename Int>
  static vx::Result<Int> integer(Reader& r, std::string_view expected) {
    const Number n = VX_TRY(number(r, expected));
    using Limits = std::numeric_limits<Int>;
    if (n.kind == Value::Kind::f64) {
      return std::unexpected(r.error(invalid_type(describe_f64(n.f64), expected).message()));
    }
    if (n.kind == Value::Kind::u64) {
      if (n.u64 <= static_cast<std::uint64_t>(Limits::max())) return static_cast<Int>(n.u64);
    } else if constexpr (Limits::is_signed) {
      if (n.i64 >= static_cast<std::int64_t>(Limits::min())) return static_cast<Int>(n.i64);
    }
    return std::unexpected(r.error(invalid_value(describe(number_value(n)), expected).message()));
  }
};

Reader::Reader(std::string_view text) : text_(text) {}

Position Reader::position() const {
  return ReaderAccess::position_of(*this, pos_);
}

std::size_t Reader::expected_elements(std::size_t start, std::size_t count,
                                      std::size_t element_size) const {
  const std::size_t taken = pos_ > start ? pos_ - start : 1;
  const std::size_t rest = text_.size() - pos_;
  const double judged =
      static_cast<double>(rest) * static_cast<double>(count) / static_cast<double>(taken);
  // What follows the list counts as well: the room never takes more bytes than the text left.
  return count +
         std::min(static_cast<std::size_t>(judged), rest / std::max<std::size_t>(element_size, 1));
}

vx::Error Reader::error(std::string_view message) const {
  return ReaderAccess::error_at(*this, pos_, message);
}

vx::Error Reader::locate(const vx::Error& error) const {
  return this->error(error.message());
}

vx::Result<Type> Reader::peek() {
  const int c = ReaderAccess::peek_ws(*this);
  switch (c) {
    case kEnd:
      return std::unexpected(error("EOF while parsing a value"));
    case 'n':
      return Type::null;
    case 't':
    case 'f':
      return Type::boolean;
    case '"':
      return Type::string;
    case '[':
      return Type::array;
    case '{':
      return Type::object;
    default:
      if (c == '-' || is_digit(c)) return Type::number;
      return std::unexpected(ReaderAccess::peek_error(*this, "expected value"));
  }
}

vx::Error Reader::invalid_type(std::string_view expected) {
  auto type = peek();
  if (!type) return std::move(type).error();
  std::string found;
  if (*type == Type::array || *type == Type::object) {
    ++pos_;
    found = *type == Type::array ? "sequence" : "map";
  } else {
    auto scanned = ReaderAccess::scan_scalar(*this, *type);
    if (!scanned) return std::move(scanned).error();
    found = describe(*scanned);
  }
  return error(json::invalid_type(found, expected).message());
}

vx::Status Reader::begin_object(std::string_view expected) {
  const Type type = VX_TRY(peek());
  if (type != Type::object) return std::unexpected(invalid_type(expected));
  return ReaderAccess::open(*this);
}

vx::Status Reader::begin_array(std::string_view expected) {
  if (ReaderAccess::peek_ws(*this) == '[') return ReaderAccess::open(*this);
  const Type type = VX_TRY(peek());
  if (type != Type::array) return std::unexpected(invalid_type(expected));
  return ReaderAccess::open(*this);
}

vx::Result<std::optional<std::string_view>> Reader::next_key() {
  const bool fresh = container_fresh_;
  container_fresh_ = false;
  auto key = VX_TRY(ReaderAccess::object_step(*this, fresh));
  if (!key) ReaderAccess::close(*this);
  return key;
}

vx::Result<std::optional<std::string_view>> Reader::next_bare_key() {
  return ReaderAccess::next_bare_key(*this);
}

vx::Status Reader::read_colon() {
  return ReaderAccess::colon(*this);
}

vx::Result<bool> Reader::next_element() {
  const bool fresh = container_fresh_;
  container_fresh_ = false;
  const bool more = VX_TRY(ReaderAccess::array_step(*this, fresh));
  if (!more) ReaderAccess::close(*this);
  return more;
}

vx::Result<bool> Reader::read_bool() {
  const int c = ReaderAccess::peek_ws(*this);
  if ((c == 't' && ReaderAccess::take_word(*this, "true")) ||
      (c == 'f' && ReaderAccess::take_word(*this, "false"))) {
    container_fresh_ = false;
    return c == 't';
  }
  if (c != 't' && c != 'f') {
    const Type type = VX_TRY(peek());
    if (type != Type::boolean) return std::unexpected(invalid_type("a boolean"));
  }
  const bool value = c == 't';
  VX_TRY_VOID(ReaderAccess::scan_literal(*this, value ? "true" : "false"));
  container_fresh_ = false;
  return value;
}

vx::Result<std::string_view> Reader::read_str(std::string_view expected) {
  if (ReaderAccess::peek_ws(*this) == '"') {
    const std::string_view text = VX_TRY(ReaderAccess::scan_string(*this));
    container_fresh_ = false;
    return text;
  }
  const Type type = VX_TRY(peek());
  if (type != Type::string) return std::unexpected(invalid_type(expected));
  const std::string_view text = VX_TRY(ReaderAccess::scan_string(*this));
  container_fresh_ = false;
  return text;
}

vx::Result<std::string> Reader::read_string() {
  return std::string(VX_TRY(read_str()));
}

vx::Result<std::optional<std::string>> Reader::read_opt_string() {
  std::optional<std::string> out;
  VX_TRY_VOID(read_opt_string_into(out));
  return out;
}

vx::Status Reader::read_string_into(std::string& out) {
  const std::string_view text = VX_TRY(read_str());
  // Building a string that does not fit takes fewer steps than assigning into the old one.
  if (text.size() > out.capacity()) {
    out = std::string(text);
  } else {
    out.assign(text);
  }
  return {};
}

vx::Status Reader::read_opt_string_into(std::optional<std::string>& out) {
  if (VX_TRY(consume_null())) {
    out.reset();
    return {};
  }
  out.emplace(VX_TRY(read_str()));
  return {};
}

vx::Result<bool> Reader::consume_null() {
  const int c = ReaderAccess::peek_ws(*this);
  if (c == 'n' && ReaderAccess::take_word(*this, "null")) {
    container_fresh_ = false;
    return true;
  }
  if (c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == '-' || is_digit(c)) {
    return false;
  }
  const Type type = VX_TRY(peek());
  if (type != Type::null) return false;
  VX_TRY_VOID(ReaderAccess::scan_literal(*this, "null"));
  container_fresh_ = false;
  return true;
}

vx::Result<float> Reader::read_f32() {
  const int c = ReaderAccess::peek_ws(*this);
  if (c == '-' || is_digit(c)) {
    Number n;
    VX_TRY_VOID(ReaderAccess::scan_number(*this, n));
    container_fresh_ = false;
    return n.nearest_f32();
  }
  return VX_TRY(ReaderAccess::number(*this, "f32")).nearest_f32();
}

bool read_plain_f32_record(Reader& reader, const RecordInfo& record,
                           std::span<float* const> slots) {
  return ReaderAccess::plain_f32_record(reader, record, slots);
}

vx::Result<std::uint8_t> Reader::read_u8() {
  return ReaderAccess::integer<std::uint8_t>(*this, "u8");
}

vx::Result<std::uint32_t> Reader::read_u32() {
  return ReaderAccess::integer<std::uint32_t>(*this, "u32");
}

vx::Result<std::uint64_t> Reader::read_u64() {
  return ReaderAccess::integer<std::uint64_t>(*this, "u64");
}

vx::Result<std::int32_t> Reader::read_i32() {
  return ReaderAccess::integer<std::int32_t>(*this, "i32");
}

vx::Result<std::size_t> Reader::read_variant_name(NameList names) {
  if (ReaderAccess::peek_ws(*this) != '"')
    return std::unexpected(invalid_type("variant identifier"));
  const std::string_view name = VX_TRY(ReaderAccess::scan_string(*this));
  container_fresh_ = false;
  auto index = match_name(names, name);
  if (!index) return std::unexpected(error(unknown_variant(name, names).message()));
  return *index;
}

vx::Result<EnumHead> Reader::read_enum_head(NameList names) {
  if (ReaderAccess::peek_ws(*this) == '"') return EnumHead{VX_TRY(read_variant_name(names)), false};
  const Type type = VX_TRY(peek());
  if (type == Type::string) return EnumHead{VX_TRY(read_variant_name(names)), false};
  if (type != Type::object) {
    return std::unexpected(ReaderAccess::peek_error(*this, "expected value"));
  }
  VX_TRY_VOID(ReaderAccess::open(*this));
  const std::size_t variant = VX_TRY(read_variant_name(names));
  const int c = ReaderAccess::peek_ws(*this);
  if (c == kEnd) return std::unexpected(error("EOF while parsing an object"));
  if (c != ':') return std::unexpected(ReaderAccess::peek_error(*this, "expected `:`"));
  ++pos_;
  return EnumHead{variant, true};
}

vx::Status Reader::end_enum_object() {
  const int c = ReaderAccess::peek_ws(*this);
  if (c == kEnd) return std::unexpected(error("EOF while parsing an object"));
  if (c != '}') return std::unexpected(ReaderAccess::peek_error(*this, "expected value"));
  ReaderAccess::close(*this);
  return {};
}

vx::Result<std::size_t> Reader::read_name(NameList names) {
  const EnumHead head = VX_TRY(read_enum_head(names));
  if (head.has_content) {
    if (!VX_TRY(consume_null())) return std::unexpected(invalid_type("unit"));
    VX_TRY_VOID(end_enum_object());
  }
  return head.variant;
}

vx::Status Reader::skip_value() {
  // Open containers of the skipped value, kept here rather than on the call stack and outside
  // the nesting budget, so that any depth is read over.
  std::string open;
  while (true) {
    const Type type = VX_TRY(peek());
    bool fresh = false;
    if (type == Type::array || type == Type::object) {
      ++pos_;
      open.push_back(type == Type::array ? '[' : '{');
      fresh = true;
      // Inside a tagged value read straight from the text, a value read over still counts, as
      // it would when kept.
      if (direct_ > 0 && depth_left_ - static_cast<int>(open.size()) <= 0) {
        return std::unexpected(error("recursion limit exceeded"));
      }
    } else if (type == Type::string) {
      VX_TRY_VOID(ReaderAccess::scan_string(*this));
    } else {
      VX_TRY_VOID(ReaderAccess::skip_scalar(*this, type));
    }
    bool value_follows = false;
    while (!open.empty() && !value_follows) {
      if (open.back() == '[') {
        value_follows = VX_TRY(ReaderAccess::array_step(*this, fresh));
      } else {
        value_follows = VX_TRY(ReaderAccess::object_step(*this, fresh)).has_value();
      }
      fresh = false;
      if (!value_follows) {
        ++pos_;
        open.pop_back();
      }
    }
    if (open.empty()) break;
  }
  container_fresh_ = false;
  return {};
}

vx::Result<Value> Reader::buffer_value() {
  const std::size_t items = item_stack_.size();
  const std::size_t members = member_stack_.size();
  auto value = ReaderAccess::buffer(*this);
  if (!value) {
    item_stack_.resize(items);
    member_stack_.resize(members);
  }
  return value;
}

vx::Status Reader::finish() {
  if (ReaderAccess::peek_ws(*this) != kEnd) {
    return std::unexpected(ReaderAccess::peek_error(*this, "trailing characters"));
  }
  return {};
}

vx::Status read_record(Reader& reader, const RecordInfo& record,
                       FunctionRef<vx::Status(std::size_t, Reader&)> read_field) {
  const auto& fields = record.fields;
  if (fields.size() > kMaxFields) {
    return std::unexpected(reader.error(fmt::format("{} has too many fields", record.expected)));
  }
  if (ReaderAccess::peek_ws(reader) == '{') {
    VX_TRY_VOID(ReaderAccess::open(reader));
    return ReaderAccess::record_members(reader, record, read_field, nullptr);
  }
  const Type type = VX_TRY(reader.peek());
  if (type == Type::array) {
    VX_TRY_VOID(reader.begin_array());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (VX_TRY(reader.next_element())) {
        VX_TRY_VOID(read_field(i, reader));
        continue;
      }
      for (std::size_t j = i; j < fields.size(); ++j) {
        if (fields[j].presence != Presence::defaulted) {
          return std::unexpected(reader.error(invalid_length(j, array_text(record)).message()));
        }
      }
      return {};
    }
    if (VX_TRY(reader.next_element())) {
      return std::unexpected(reader.error("trailing characters"));
    }
    return {};
  }
  return std::unexpected(reader.invalid_type(record.expected));
}

vx::Status read_list(Reader& reader, FunctionRef<vx::Status(Reader&)> read_element) {
  VX_TRY_VOID(reader.begin_array("a sequence"));
  while (VX_TRY(reader.next_element())) VX_TRY_VOID(read_element(reader));
  return {};
}

vx::Result<std::vector<std::string>> read_string_list(Reader& reader) {
  std::vector<std::string> list;
  VX_TRY_VOID(read_string_list_into(reader, list));
  return list;
}

vx::Status read_string_list_into(Reader& reader, std::vector<std::string>& list) {
  // Short lists are gathered on the stack first, so that the vector is allocated once, at its
  // size.
  constexpr std::size_t kOnStack = 8;
  std::array<std::string, kOnStack> first;
  std::size_t count = 0;
  list.clear();
  VX_TRY_VOID(read_list(reader, [&](Reader& r) -> vx::Status {
    const std::string_view text = VX_TRY(r.read_str());
    if (count < kOnStack) {
      first[count++].assign(text);
      return {};
    }
    if (list.empty()) {
      list.reserve(2 * kOnStack);
      list.assign(std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()));
    }
    list.emplace_back(text);
    return {};
  }));
  if (list.empty()) {
    list.assign(std::make_move_iterator(first.begin()),
                std::make_move_iterator(first.begin() + static_cast<std::ptrdiff_t>(count)));
  }
  return {};
}

vx::Status detail::read_tagged_either(Reader& reader, const TaggedInfo& type, bool nested,
                                      FunctionRef<vx::Status(std::size_t, TaggedRest&)> direct,
                                      FunctionRef<vx::Status(std::size_t, const Value&)> buffered) {
  const auto mark = ReaderAccess::mark(reader);
  const auto head = ReaderAccess::leading_tag(reader, type);
  if (head && *head) {
    ReaderAccess::count_direct(reader, 1);
    TaggedRest rest{reader, type.tag_key};
    const auto status = direct(**head, rest);
    ReaderAccess::count_direct(reader, -1);
    if (status) return status;
  }
  ReaderAccess::rewind(reader, mark);
  if (nested) {
    const Value value = VX_TRY(reader.buffer_value());
    const Tagged tagged = VX_TRY(content::read_tagged(value, type));
    return buffered(tagged.variant, tagged.rest);
  }
  const Tagged parts = VX_TRY(read_tagged_parts(reader, type));
  auto status = buffered(parts.variant, parts.rest);
  if (!status) return std::unexpected(reader.locate(status.error()));
  return status;
}

vx::Status content::read_record(TaggedRest& rest, const RecordInfo& record,
                                FunctionRef<vx::Status(std::size_t, Reader&)> read_field) {
  if (record.fields.size() > kMaxFields) {
    return std::unexpected(
        rest.reader.error(fmt::format("{} has too many fields", record.expected)));
  }
  return ReaderAccess::record_members(rest.reader, record, read_field, &rest.tag_key);
}

vx::Status content::visit_unit(TaggedRest& rest) {
  static constexpr RecordInfo kNoFields{"unit variant", {}};
  return ReaderAccess::record_members(
      rest.reader, kNoFields, [](std::size_t, Reader&) -> vx::Status { return {}; }, &rest.tag_key);
}

vx::Result<Tagged> read_tagged_parts(Reader& reader, const TaggedInfo& type) {
  const Type kind = VX_TRY(reader.peek());
  Tagged tagged;
  if (kind == Type::object) {
    VX_TRY_VOID(reader.begin_object());
    std::vector<Member> rest;
    bool have_tag = false;
    while (true) {
      const auto key = VX_TRY(ReaderAccess::next_bare_key(reader));
      if (!key) break;
      const bool is_tag = *key == type.tag_key;
      if (is_tag && have_tag) {
        return std::unexpected(reader.error(duplicate_field(type.tag_key).message()));
      }
      Value name = is_tag ? Value{} : Value::from_string(*key);
      VX_TRY_VOID(ReaderAccess::colon(reader));
      if (is_tag) {
        tagged.variant = VX_TRY(reader.read_variant_name(type.variants));
        have_tag = true;
        continue;
      }
      Value content = VX_TRY(reader.buffer_value());
      rest.push_back(Member{std::move(name), std::move(content)});
    }
    if (!have_tag) return std::unexpected(reader.error(missing_field(type.tag_key).message()));
    tagged.rest = Value::from_members(rest);
    return tagged;
  }
  if (kind == Type::array) {
    VX_TRY_VOID(reader.begin_array());
    if (!VX_TRY(reader.next_element())) {
      return std::unexpected(reader.error(missing_field(type.tag_key).message()));
    }
    tagged.variant = VX_TRY(reader.read_variant_name(type.variants));
    std::vector<Value> rest;
    while (VX_TRY(reader.next_element())) rest.push_back(VX_TRY(reader.buffer_value()));
    tagged.rest = Value::from_items(rest);
    return tagged;
  }
  return std::unexpected(
      reader.invalid_type(fmt::format("internally tagged enum {}", type.type_name)));
}

}  // namespace vx_core::json
