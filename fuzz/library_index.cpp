// library.json on any bytes: reading ends in entries or an error, and entries that were read
// and written again read back, writing the same text once more.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/library/index.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace lib = vx_core::library;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto items = lib::parse_index(text);
  if (!items) return 0;
  auto written = lib::index_to_text(*items);
  if (!written) __builtin_trap();  // every entry read must be writable
  auto again = lib::parse_index(*written);
  if (!again || *again != *items) __builtin_trap();
  auto rewritten = lib::index_to_text(*again);
  if (!rewritten || *rewritten != *written) __builtin_trap();
  return 0;
}
