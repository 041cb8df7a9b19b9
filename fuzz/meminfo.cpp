// /proc/meminfo on any bytes: the free memory read from it is none or a whole number of KiB
// that a MemAvailable line of the text stated; /proc/self/cgroup on any bytes: the limit files
// it names stay under the control groups' root.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/memory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto bytes = vx_platform::memory::parse_meminfo(text);
  if (bytes && (*bytes % 1024 != 0 || text.find("MemAvailable:") == std::string_view::npos))
    __builtin_trap();
  // The limit files named by a /proc/self/cgroup text stay under the control groups' root.
  for (const std::string& file : vx_platform::memory::cgroup_limit_files(text))
    if (!file.starts_with("/sys/fs/cgroup/") || file.find("/..") != std::string::npos)
      __builtin_trap();
  return 0;
}
