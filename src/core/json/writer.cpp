#include "core/json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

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

// Copies `piece` to `p` and returns the end. An empty piece is skipped: its data may be null,
// which memcpy must not be given even for no bytes.
inline char* copy_piece(char* p, std::string_view piece) {
  if (piece.empty()) return p;
  std::memcpy(p, piece.data(), piece.size());
  return p + piece.size();
}

// Appends the pieces in one step.
template <typename... Pieces>
inline void append_joined(std::string& out, const Pieces&... pieces) {
  const std::size_t start = out.size();
  out.resize(start + (std::string_view(pieces).size() + ...));
  char* p = out.data() + start;
  ((p = copy_piece(p, std::string_view(pieces))), ...);
}

bool all_plain(std::string_view text) {
  for (char c : text) {
    if (!kPlain[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

}  // namespace

void append_escaped(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (all_plain(value)) {
    append_joined(out, "\"", value, "\"");
    return;
  }
  out.push_back('"');
  while (!value.empty()) {
    std::size_t run = 0;
    while (run < value.size() && kPlain[static_cast<unsigned char>(value[run])]) ++run;
    if (run > 0) {
      out.append(value.data(), run);
      value.remove_prefix(run);
      continue;
    }
    const char c = value[0];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const std::size_t n = vx::utf8::sequence_length(value);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        value.remove_prefix(1);
      } else {
        out.append(value.substr(0, n));
        value.remove_prefix(n);
      }
      continue;
    }
    value.remove_prefix(1);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.push_back('"');
}

std::optional<std::string> format_f32(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buf[32];
  return std::string(buf, format_finite_f32(buf, value));
}

Writer::Writer(Layout layout, std::size_t reserve) : layout_(layout) {
  out_.reserve(reserve);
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
  if (comma) out_.push_back(',');
  out_.push_back('\n');
  out_.append(indent, ' ');
  return {};
}

void Writer::before_value() {
  out_.append(separator());
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  has_member_.push_back(false);
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  has_member_.push_back(false);
}

void Writer::close(char bracket) {
  if (has_member_.empty()) {
    refuse(vx::Error("JSON writer: closing bracket without an open container"));
    return;
  }
  const bool had_member = has_member_.back();
  has_member_.pop_back();
  if (had_member && layout_ == Layout::pretty) {
    const std::size_t indent = has_member_.size() * 2;
    if (indent <= kIndentRun) {
      out_.append(kBreak.data() + 1, 1 + indent);
    } else {
      out_.push_back('\n');
      out_.append(indent, ' ');
    }
  }
  out_.push_back(bracket);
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
  if (all_plain(key)) {
    append_joined(out_, before, "\"", key, colon);
    key_end_ = key_start_ + key.size() + 2;
  } else {
    out_.append(before);
    append_escaped(out_, key);
    key_end_ = out_.size();
    out_.append(colon.substr(1));
  }
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::u64(std::uint64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
}

void Writer::i64(std::int64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
}

void Writer::f32(float value) {
  const std::string_view before = separator();
  if (std::isfinite(value)) {
    char buf[32];
    const std::size_t n = format_finite_f32(buf, value);
    append_joined(out_, before, std::string_view(buf, n));
    return;
  }
  out_.append(before);
  // The text is refused as a whole; 0.0 only keeps its shape until finish() reports it.
  const std::string key = key_end_ > key_start_ + 1
                              ? out_.substr(key_start_ + 1, key_end_ - key_start_ - 2)
                              : std::string();
  out_ += "0.0";
  const char* name = std::isnan(value) ? "NaN" : value < 0 ? "-inf" : "inf";
  refuse(vx::Error(fmt::format("cannot write the non-finite number {} of `{}`", name, key)));
}

void Writer::refuse(vx::Error error) {
  if (!error_) error_ = std::move(error);
}

void Writer::string(std::string_view value) {
  before_value();
  append_escaped(out_, value);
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
