#include "core/json/writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "base/buffer.hpp"

namespace vx_core::json {

namespace {

// Bytes written as they are: printable ASCII but the quotation mark and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = true;
  t['"'] = t['\\'] = false;
  return t;
}();

// A comma, a line break and the deepest indentation one append covers.
constexpr std::size_t kIndentRun = 256;
constexpr std::array<char, 2 + kIndentRun> kBreak = [] {
  std::array<char, 2 + kIndentRun> t{};
  t[0] = ',';
  t[1] = '\n';
  for (std::size_t i = 2; i < t.size(); ++i) t[i] = ' ';
  return t;
}();

// Below this every integer is a float and its neighbours lie at most 1 away, so the shortest
// digits of an integral float are the integer's own.
constexpr float kExactIntegers = 16777216.0f;

// The least and greatest magnitudes of the short path below: its text is always positional.
constexpr float kShortLeast = 1e-3f;
// Decimals beyond this would take the scaled magnitude past the 53 bits of a double.
constexpr int kShortMaxDecimals = 12;

// The shortest digits of a magnitude in [kShortLeast, kExactIntegers) that is not whole, as
// fixed text into `out`: for k = 1, 2, ... decimals, the nearest number of k decimals (d / 10^k)
// is the shortest text once it lies strictly inside the magnitude's rounding interval, and then
// it is also the nearest of that length, which is the one the shortest-digits search gives. All
// of it is exact in doubles: magnitude * 10^k (at most 24 + 28 bits), d, the distance between
// them and the interval's half-widths times 10^k. 0 when no such k is found, or when a candidate
// lies on the edge of the interval or halfway between two (the general path settles those).
std::size_t format_short_f32(char* out, float magnitude) {
  const auto bits = std::bit_cast<std::uint32_t>(magnitude);
  // The gap to the next float up, and half of it; halfway to the next one down is the same
  // except at a power of two, where the gap below is half as wide.
  const int exponent = static_cast<int>(bits >> 23) - 127;
  const double up = std::bit_cast<double>(static_cast<std::uint64_t>(exponent - 24 + 1023) << 52);
  const double down = (bits & 0x7FFFFF) == 0 ? up / 2 : up;
  const double x = magnitude;
  constexpr double kTwo52 = 4503599627370496.0;
  double scale = 1.0;
  for (int k = 1; k <= kShortMaxDecimals; ++k) {
    scale *= 10.0;
    const double scaled = x * scale;
    if (scaled >= kTwo52) return 0;
    const double d = (scaled + kTwo52) - kTwo52;  // nearest integer, ties to even
    const double error = d - scaled;
    const double distance = std::fabs(error);
    const double limit = (error >= 0 ? up : down) * scale;
    if (distance == 0.5 || distance == limit) return 0;
    if (distance > limit) continue;
    char digits[20];
    const auto n = static_cast<int>(
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(d)).ptr - digits);
    char* p = out;
    if (n > k) {
      std::memcpy(p, digits, static_cast<std::size_t>(n - k));
      p += n - k;
      *p++ = '.';
      std::memcpy(p, digits + n - k, static_cast<std::size_t>(k));
      p += k;
    } else {
      *p++ = '0';
      *p++ = '.';
      std::memset(p, '0', static_cast<std::size_t>(k - n));
      p += k - n;
      std::memcpy(p, digits, static_cast<std::size_t>(n));
      p += n;
    }
    return static_cast<std::size_t>(p - out);
  }
  return 0;
}

// The shortest round-trip text of a finite float into `buf` (at least 32 bytes); its length.
std::size_t format_finite_f32(char* buf, float value) {
  char* out = buf;
  if (std::signbit(value)) *out++ = '-';
  if (value == 0.0f) {
    std::memcpy(out, "0.0", 3);
    return static_cast<std::size_t>(out + 3 - buf);
  }
  const float magnitude = std::fabs(value);
  if (magnitude < kExactIntegers && magnitude == std::trunc(magnitude)) {
    out = std::to_chars(out, buf + 32, static_cast<std::uint32_t>(magnitude)).ptr;
    std::memcpy(out, ".0", 2);
    return static_cast<std::size_t>(out + 2 - buf);
  }
  if (magnitude >= kShortLeast && magnitude < kExactIntegers) {
    if (const std::size_t n = format_short_f32(out, magnitude)) {
      return static_cast<std::size_t>(out - buf) + n;
    }
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  char sci[32];
  const auto [end, ec] =
      std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  const char* e_pos = std::find(sci, end, 'e');
  char digits[16];
  int n = 0;
  for (const char* c = sci; c != e_pos; ++c) {
    if (*c != '.') digits[n++] = *c;
  }
  int exponent = 0;
  const char* exp_text = e_pos + 1;
  if (*exp_text == '+') ++exp_text;
  std::from_chars(exp_text, end, exponent);
  if (exponent >= -6 && exponent <= 12) {
    if (exponent >= n - 1) {
      std::memcpy(out, digits, static_cast<std::size_t>(n));
      out += n;
      std::memset(out, '0', static_cast<std::size_t>(exponent - n + 1));
      out += exponent - n + 1;
      std::memcpy(out, ".0", 2);
      out += 2;
    } else if (exponent >= 0) {
      std::memcpy(out, digits, static_cast<std::size_t>(exponent + 1));
      out += exponent + 1;
      *out++ = '.';
      std::memcpy(out, digits + exponent + 1, static_cast<std::size_t>(n - exponent - 1));
      out += n - exponent - 1;
    } else {
      *out++ = '0';
      *out++ = '.';
      std::memset(out, '0', static_cast<std::size_t>(-exponent - 1));
      out += -exponent - 1;
      std::memcpy(out, digits, static_cast<std::size_t>(n));
      out += n;
    }
  } else {
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<std::size_t>(n - 1));
      out += n - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    out = std::to_chars(out, buf + 32, exponent < 0 ? -exponent : exponent).ptr;
  }
  return static_cast<std::size_t>(out - buf);
}

// Whether any of the eight bytes of `word` must be escaped: below 0x20, from 0x80 up, the
// quotation mark or the backslash (the usual tests for a zero or a smaller byte in a word).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
inline bool word_needs_escape(std::uint64_t word) {
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word;
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  return ((below_space | word | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) &
          kHighs) != 0;
}

// The length of the leading run of bytes written as they are.
inline std::size_t plain_run(std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (word_needs_escape(word)) break;
  }
  while (i < size && kPlain[static_cast<unsigned char>(data[i])]) ++i;
  return i;
}

// Copies `n` bytes to `p` and returns the end. A copy of no bytes touches neither pointer
// (memcpy must not be given a null pointer even then).
inline char* put(char* p, const char* from, std::size_t n) {
  if (n != 0) std::memcpy(p, from, n);
  return p + n;
}

// The input consumed by escaping `value` from its start into `p`: at least `chunk` bytes (a
// multi-byte sequence is never split) or all of it. `p` needs room for escape_room(chunk)
// bytes: no byte becomes more than 6, and a sequence may reach 3 bytes past the chunk.
std::size_t escape_some(char*& p, std::string_view value, std::size_t chunk) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t done = 0;
  char* out = p;
  while (done < value.size() && done < chunk) {
    const std::string_view rest = value.substr(done);
    const std::size_t run = plain_run(rest.substr(0, chunk - done));
    if (run > 0) {
      out = put(out, rest.data(), run);
      done += run;
      continue;
    }
    const char c = rest[0];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const std::size_t n = vx::utf8::sequence_length(rest);
      if (n == 0) {
        out = put(out, "\xEF\xBF\xBD", 3);
        done += 1;
      } else {
        out = put(out, rest.data(), n);
        done += n;
      }
      continue;
    }
    done += 1;
    *out++ = '\\';
    switch (c) {
      case '"':
      case '\\':
        *out++ = c;
        break;
      case '\b':
        *out++ = 'b';
        break;
      case '\t':
        *out++ = 't';
        break;
      case '\n':
        *out++ = 'n';
        break;
      case '\f':
        *out++ = 'f';
        break;
      case '\r':
        *out++ = 'r';
        break;
      default:
        out = put(out, "u00", 3);
        *out++ = kHex[u >> 4];
        *out++ = kHex[u & 0xF];
    }
  }
  p = out;
  return done;
}

// From this size on the text's buffer asks for huge pages: a large buffer comes fresh from the
// system each time, and faulting it in page by page cost three times the writing of the text
// where it was measured (a 48 MB buffer took 160 ms to fault in, 11 ms with huge pages).
constexpr std::size_t kHugePagesFrom = std::size_t{8} << 20;

void advise_huge_pages(std::string& buffer) {
  if (buffer.capacity() >= kHugePagesFrom) vx::advise_huge_pages(buffer.data(), buffer.capacity());
}

// How much input one step of escaping takes on.
constexpr std::size_t kEscapeChunk = 4096;

constexpr std::size_t escape_room(std::size_t chunk) {
  return 6 * (chunk + 3);
}

// Writes `value` as a JSON string through `write(most, put)`, which appends what `put(p)` writes
// at `p` (at most `most` bytes) and takes the end it gives: the quotation marks, then the escaped
// text a chunk at a time.
template <typename Write>
void write_escaped(Write&& write, std::string_view value) {
  write(1, [](char* p) {
    *p++ = '"';
    return p;
  });
  while (!value.empty()) {
    const std::size_t chunk = std::min(value.size(), kEscapeChunk);
    write(escape_room(chunk), [&](char* p) {
      value.remove_prefix(escape_some(p, value, chunk));
      return p;
    });
  }
  write(1, [](char* p) {
    *p++ = '"';
    return p;
  });
}

}  // namespace

void append_escaped(std::string& out, std::string_view value) {
  write_escaped(
      [&](std::size_t most, auto&& put) {
        const std::size_t size = out.size();
        out.resize_and_overwrite(size + most, [&](char* data, std::size_t) {
          return static_cast<std::size_t>(put(data + size) - data);
        });
      },
      value);
}

std::optional<std::string> format_f32(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buf[32];
  return std::string(buf, format_finite_f32(buf, value));
}

Writer::Writer(Layout layout, std::size_t reserve) : layout_(layout) {
  grow(reserve);
}

void Writer::grow(std::size_t least) {
  const std::size_t capacity = std::max(least, 2 * out_.capacity());
  if (capacity < kHugePagesFrom) {
    out_.reserve(capacity);
    return;
  }
  // The new buffer is advised before the text is copied in, so that the copy faults in huge
  // pages rather than small ones.
  std::string next;
  next.reserve(capacity);
  advise_huge_pages(next);
  next.append(out_);
  out_.swap(next);
}

std::string_view Writer::separator() {
  if (after_key_) {
    after_key_ = false;
    return {};
  }
  if (has_member_.empty()) return {};
  const bool comma = has_member_.back();
  has_member_.back() = true;
  if (layout_ == Layout::compact) return comma ? std::string_view(kBreak.data(), 1) : "";
  const std::size_t indent = has_member_.size() * 2;
  if (indent <= kIndentRun) return {kBreak.data() + (comma ? 0 : 1), (comma ? 2 : 1) + indent};
  write(2 + indent, [&](char* p) {
    if (comma) *p++ = ',';
    *p++ = '\n';
    std::memset(p, ' ', indent);
    return p + indent;
  });
  return {};
}

void Writer::begin_object() {
  const std::string_view before = separator();
  write(before.size() + 1, [&](char* p) {
    p = put(p, before.data(), before.size());
    *p++ = '{';
    return p;
  });
  has_member_.push_back(false);
}

void Writer::begin_array() {
  const std::string_view before = separator();
  write(before.size() + 1, [&](char* p) {
    p = put(p, before.data(), before.size());
    *p++ = '[';
    return p;
  });
  has_member_.push_back(false);
}

void Writer::close(char bracket) {
  if (has_member_.empty()) {
    refuse(vx::Error("JSON writer: closing bracket without an open container"));
    return;
  }
  const bool had_member = has_member_.back();
  has_member_.pop_back();
  const bool indented = had_member && layout_ == Layout::pretty;
  const std::size_t indent = indented ? has_member_.size() * 2 : 0;
  write(indent + 2, [&](char* p) {
    if (indented) {
      *p++ = '\n';
      std::memset(p, ' ', indent);
      p += indent;
    }
    *p++ = bracket;
    return p;
  });
}

void Writer::end_object() {
  close('}');
}

void Writer::end_array() {
  close(']');
}

void Writer::key(std::string_view key) {
  const std::string_view before = separator();
  key_start_ = out_.size() + before.size();
  const std::string_view colon = layout_ == Layout::pretty ? "\": " : "\":";
  if (plain_run(key) == key.size()) {
    write(before.size() + key.size() + 4, [&](char* p) {
      p = put(p, before.data(), before.size());
      *p++ = '"';
      p = put(p, key.data(), key.size());
      return put(p, colon.data(), colon.size());
    });
    key_end_ = key_start_ + key.size() + 2;
  } else {
    append_raw(before);
    escaped(key);
    key_end_ = out_.size();
    append_raw(colon.substr(1));
  }
  after_key_ = true;
}

void Writer::append_raw(std::string_view text) {
  write(text.size(), [&](char* p) { return put(p, text.data(), text.size()); });
}

void Writer::escaped(std::string_view value) {
  write_escaped([&](std::size_t most, auto&& put) { write(most, put); }, value);
}

void Writer::null() {
  const std::string_view before = separator();
  write(before.size() + 4,
        [&](char* p) { return put(put(p, before.data(), before.size()), "null", 4); });
}

void Writer::boolean(bool value) {
  const std::string_view before = separator();
  const std::string_view text = value ? "true" : "false";
  write(before.size() + 5, [&](char* p) {
    return put(put(p, before.data(), before.size()), text.data(), text.size());
  });
}

void Writer::u64(std::uint64_t value) {
  const std::string_view before = separator();
  write(before.size() + 24, [&](char* p) {
    p = put(p, before.data(), before.size());
    return std::to_chars(p, p + 24, value).ptr;
  });
}

void Writer::i64(std::int64_t value) {
  const std::string_view before = separator();
  write(before.size() + 24, [&](char* p) {
    p = put(p, before.data(), before.size());
    return std::to_chars(p, p + 24, value).ptr;
  });
}

void Writer::f32(float value) {
  const std::string_view before = separator();
  if (std::isfinite(value)) {
    write(before.size() + 32, [&](char* p) {
      p = put(p, before.data(), before.size());
      return p + format_finite_f32(p, value);
    });
    return;
  }
  append_raw(before);
  // The text is refused as a whole; 0.0 only keeps its shape until finish() reports it.
  const std::string key = key_end_ > key_start_ + 1
                              ? out_.substr(key_start_ + 1, key_end_ - key_start_ - 2)
                              : std::string();
  append_raw("0.0");
  const char* name = std::isnan(value) ? "NaN" : value < 0 ? "-inf" : "inf";
  refuse(vx::Error(fmt::format("cannot write the non-finite number {} of `{}`", name, key)));
}

void Writer::refuse(vx::Error error) {
  if (!error_) error_ = std::move(error);
}

void Writer::string(std::string_view value) {
  const std::string_view before = separator();
  if (plain_run(value) == value.size()) {
    write(before.size() + value.size() + 2, [&](char* p) {
      p = put(p, before.data(), before.size());
      *p++ = '"';
      p = put(p, value.data(), value.size());
      *p++ = '"';
      return p;
    });
    return;
  }
  append_raw(before);
  escaped(value);
}

vx::Result<std::string> Writer::finish() && {
  if (!error_ && !has_member_.empty()) {
    refuse(vx::Error("JSON writer: a container was left open"));
  }
  if (error_) return std::unexpected(std::move(*error_));
  return std::move(out_);
}

void write_f32_field(Writer& w, std::string_view key, float value) {
  w.key(key);
  w.f32(value);
}

void write_u32_field(Writer& w, std::string_view key, std::uint32_t value) {
  w.key(key);
  w.u64(value);
}

void write_u64_field(Writer& w, std::string_view key, std::uint64_t value) {
  w.key(key);
  w.u64(value);
}

void write_i32_field(Writer& w, std::string_view key, std::int32_t value) {
  w.key(key);
  w.i64(value);
}

void write_bool_field(Writer& w, std::string_view key, bool value) {
  w.key(key);
  w.boolean(value);
}

void write_string_field(Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void write_opt_string_field(Writer& w, std::string_view key,
                            const std::optional<std::string>& value) {
  w.key(key);
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

void write_tag_field(Writer& w, std::string_view key, std::string_view name) {
  w.key(key);
  w.string(name);
}

void write_string_list_field(Writer& w, std::string_view key, std::span<const std::string> values) {
  w.key(key);
  w.begin_array();
  for (const std::string& value : values) w.string(value);
  w.end_array();
}

}  // namespace vx_core::json
