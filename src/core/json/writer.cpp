#include "core/json/writer.hpp"

#include <charconv>

#include <fmt/format.h>

namespace vx_core::json {

void append_escaped(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  while (!value.empty()) {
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
      default:
        if (u < 0x20) {
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::optional<std::string> format_f32(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  std::string out;
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0f) {
    out += "0.0";
    return out;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  char buf[64];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int n = static_cast<int>(digits.size());
  if (exponent >= -6 && exponent <= 12) {
    if (exponent >= n - 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent - n + 1), '0');
      out += ".0";
    } else if (exponent >= 0) {
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    out += fmt::format("{}", exponent < 0 ? -exponent : exponent);
  }
  return out;
}

Writer::Writer(Layout layout, std::size_t reserve) : layout_(layout) {
  out_.reserve(reserve);
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_member_.empty()) return;
  if (has_member_.back()) out_.push_back(',');
  has_member_.back() = true;
  if (layout_ == Layout::pretty) {
    out_.push_back('\n');
    out_.append(has_member_.size() * 2, ' ');
  }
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
    out_.push_back('\n');
    out_.append(has_member_.size() * 2, ' ');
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
  before_value();
  append_escaped(out_, key);
  out_ += layout_ == Layout::pretty ? ": " : ":";
  after_key_ = true;
  last_key_.assign(key);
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
  before_value();
  auto text = format_f32(value);
  if (text) {
    out_ += *text;
    return;
  }
  // The text is refused as a whole; 0.0 only keeps its shape until finish() reports it.
  out_ += "0.0";
  const char* name = std::isnan(value) ? "NaN" : value < 0 ? "-inf" : "inf";
  refuse(vx::Error(fmt::format("cannot write the non-finite number {} of `{}`", name, last_key_)));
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
