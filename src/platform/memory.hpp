#pragma once
// How much memory the system could still give this process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx_platform::memory {

// MemAvailable of /proc/meminfo in bytes; none when the kernel does not report it.
std::optional<std::uint64_t> available_bytes();

// The MemAvailable line of a /proc/meminfo text, in bytes.
std::optional<std::uint64_t> parse_meminfo(std::string_view text);

// The memory this process may use at most, in bytes: the machine's, or less where a control
// group it is in or its address-space limit allows less; none when the machine's is unknown.
std::optional<std::uint64_t> usable_bytes();

// The files holding the memory limits of the control groups a /proc/self/cgroup text names
// (version 2 "memory.max", version 1 "memory.limit_in_bytes").
std::vector<std::string> cgroup_limit_files(std::string_view text);

}  // namespace vx_platform::memory
