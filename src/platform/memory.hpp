#pragma once
// How much memory the system could still give this process.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vx_platform::memory {

// MemAvailable of /proc/meminfo in bytes; none when the kernel does not report it.
std::optional<std::uint64_t> available_bytes();

// The MemAvailable line of a /proc/meminfo text, in bytes.
std::optional<std::uint64_t> parse_meminfo(std::string_view text);

}  // namespace vx_platform::memory
