// The JSON reader on any bytes: reading a value into memory and reading over it must end in a
// value or an error, never a crash, and what can be buffered can be skipped (skipping has no
// nesting limit).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vx_core::json::Reader buffering(text);
  const bool buffered = buffering.buffer_value().has_value() && buffering.finish().has_value();
  vx_core::json::Reader skipping(text);
  const bool skipped = skipping.skip_value().has_value() && skipping.finish().has_value();
  if (buffered && !skipped) __builtin_trap();
  return 0;
}
