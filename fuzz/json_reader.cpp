// The JSON reader on any bytes: reading a value into memory and reading over it must end in a
// value or an error, never a crash, and what can be buffered can be skipped (skipping has no
// nesting limit). A text that is one number reads as from_chars converts it: the double, and
// the nearest float rounded once from the text, whichever path the reader takes.

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "core/json/reader.hpp"

namespace {

// The number text without the white space around it.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

void check_number(std::string_view text, const vx_core::json::Value& value) {
  const std::string_view number = trimmed(text);
  const char* const first = number.data();
  const char* const last = number.data() + number.size();
  float want32 = 0.0f;
  const auto [end32, ec32] = std::from_chars(first, last, want32);
  if (ec32 == std::errc{} && end32 == last) {
    vx_core::json::Reader reader(text);
    const auto read = reader.read_f32();
    if (!read || std::bit_cast<std::uint32_t>(*read) != std::bit_cast<std::uint32_t>(want32) ||
        std::bit_cast<std::uint32_t>(value.f32()) != std::bit_cast<std::uint32_t>(want32)) {
      __builtin_trap();
    }
  }
  if (value.kind() != vx_core::json::Value::Kind::f64) return;
  double want64 = 0.0;
  const auto [end64, ec64] = std::from_chars(first, last, want64);
  if (ec64 == std::errc{} && end64 == last &&
      std::bit_cast<std::uint64_t>(value.f64()) != std::bit_cast<std::uint64_t>(want64)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vx_core::json::Reader buffering(text);
  auto value = buffering.buffer_value();
  const bool buffered = value.has_value() && buffering.finish().has_value();
  vx_core::json::Reader skipping(text);
  const bool skipped = skipping.skip_value().has_value() && skipping.finish().has_value();
  if (buffered && !skipped) __builtin_trap();
  if (buffered && value->is_number()) check_number(text, *value);
  return 0;
}
