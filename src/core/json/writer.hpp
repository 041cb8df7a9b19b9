#pragma once
// The JSON writer: one growing byte buffer, in the pretty layout (two-blank indent, one member
// a line, "{}" and "[]" when empty, no line break after the last closing bracket) or the compact
// layout (no blank or line break anywhere).
//
// A value is written after key() inside an object, or as an element inside an array (the
// separator and indentation are written for it). The writer never writes null in place of a
// number: f32() of a NaN or an infinity refuses the whole text, and finish() then gives the
// error, so that every text we write can be read back. Callers that would rather store a
// field's default use finite_or().
//
//   json::Writer w(json::Layout::pretty);
//   w.begin_object();
//   json::write_tag_field(w, "type", "solid");
//   json::write_f32_field(w, "width", stroke.width);
//   w.key("stops");
//   w.begin_array();
//   for (const auto& s : stops) write_stop(w, s);  // each begins its own object
//   w.end_array();
//   w.end_object();
//   std::string text = VX_TRY(std::move(w).finish());

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/utf8.hpp"

namespace vx_core::json {

enum class Layout : std::uint8_t { pretty, compact };

class Writer {
 public:
  explicit Writer(Layout layout = Layout::pretty, std::size_t reserve = 128);

  Layout layout() const { return layout_; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The member's key: separator, line break and indentation as the layout has them, the key as
  // a string, ":" (and a blank in the pretty layout). The value follows.
  void key(std::string_view key);

  void null();
  void boolean(bool value);
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  // The shortest text that reads back to the same 32-bit value (see format_f32). A NaN or an
  // infinity fails the writer (finish() gives the error) and writes 0.0 in its place.
  void f32(float value);
  // A string; invalid UTF-8 sequences are written as U+FFFD so that the text stays readable.
  void string(std::string_view value);

  // Abandons the text: finish() gives `error` (the first refusal is kept). For field writers
  // that refuse a value, such as a path that is not valid UTF-8.
  void refuse(vx::Error error);
  bool failed() const { return error_.has_value(); }
  // The text, or the first refusal (also a container left open or closed twice).
  vx::Result<std::string> finish() &&;

 private:
  // What goes before the next value or key, as a view of constant text (written at once when
  // deeper than that text covers); the container's state moves on.
  std::string_view separator();
  void close(char bracket);
  // Appends what `put(p)` writes at `p`, at most `most` bytes; it gives the end of what it
  // wrote. The text grows by doubling and only written bytes become part of it.
  template <typename Put>
  void write(std::size_t most, Put&& put) {
    const std::size_t size = out_.size();
    if (size + most > out_.capacity()) grow(size + most);
    out_.resize_and_overwrite(size + most, [&](char* data, std::size_t) {
      return static_cast<std::size_t>(put(data + size) - data);
    });
  }
  // Room for `least` bytes in all, at least twice the room there was.
  void grow(std::size_t least);
  void append_raw(std::string_view text);
  void escaped(std::string_view value);

  Layout layout_;
  std::string out_;               // the text so far
  std::vector<char> has_member_;  // one entry per open container: 1 once it has a member
  bool after_key_ = false;
  // Where the last key stands in the text (quotes included), for the message of a refusal.
  std::size_t key_start_ = 0;
  std::size_t key_end_ = 0;
  std::optional<vx::Error> error_;
};

// The number form of a finite 32-bit float: shortest round-trip digits d1..dn with decimal
// exponent e; positional for e from -6 to 12 (24.0, 12.25, 0.000001, 1000000000000.0),
// otherwise d1[.d2..dn]e±|e| (1e+13, 1.5e-7, 3.4028235e+38); zero as 0.0 or -0.0.
// Not finite: nullopt.
std::optional<std::string> format_f32(float value);

// Appends `value` as a JSON string: quotation mark and backslash escaped with a backslash,
// \b \t \n \f \r, other bytes below 0x20 as \u00XX (lower-case hex), everything else as is;
// invalid UTF-8 sequences become U+FFFD.
void append_escaped(std::string& out, std::string_view value);

// `value` when it is finite, else `fallback`.
inline float finite_or(float value, float fallback) {
  return std::isfinite(value) ? value : fallback;
}

// Field writers: the key, then the value in its form.
void write_f32_field(Writer& w, std::string_view key, float value);
void write_u32_field(Writer& w, std::string_view key, std::uint32_t value);
void write_u64_field(Writer& w, std::string_view key, std::uint64_t value);
void write_i32_field(Writer& w, std::string_view key, std::int32_t value);
void write_bool_field(Writer& w, std::string_view key, bool value);
void write_string_field(Writer& w, std::string_view key, std::string_view value);
void write_opt_string_field(Writer& w, std::string_view key,
                            const std::optional<std::string>& value);
// The tag member of a tagged value (written first by convention).
void write_tag_field(Writer& w, std::string_view key, std::string_view name);
void write_string_list_field(Writer& w, std::string_view key, std::span<const std::string> values);

}  // namespace vx_core::json
