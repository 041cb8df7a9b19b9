// /proc/meminfo on any bytes: the free memory read from it is none or a whole number of KiB
// that a MemAvailable line of the text stated.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/memory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto bytes = vx_platform::memory::parse_meminfo(text);
  if (bytes && (*bytes % 1024 != 0 || text.find("MemAvailable:") == std::string_view::npos))
    __builtin_trap();
  return 0;
}
