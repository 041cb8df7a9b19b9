/*
 * Reads figures the kernel publishes as text under /proc and /sys and turns them into byte counts.
 * The two parsers take the text as an argument and touch no files, while the functions around them
 * do the reading and pass it in. One path yields the memory available at this moment, the other
 * starts from the machine's physical memory and lowers it by each limit found. No state is kept,
 * so each call reads afresh.
 */
#include "platform/memory.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

#include "base/fd.hpp"

namespace vx_platform::memory {

// Walks the text line by line and decides on the first line with the key. "MemAvailable:   2048
// kB" gives 2048 * 1024 = 2097152; a missing number or another unit gives none instead of a guess.
std::optional<std::uint64_t> parse_meminfo(std::string_view text) {
  constexpr std::string_view kKey = "MemAvailable:";
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    // std::from_chars does not skip leading blanks, so the padding before the number has to go
    // first.
    line.remove_prefix(kKey.size());
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    std::uint64_t kib = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), kib);
    if (ec != std::errc{} || std::string_view(ptr, line.data() + line.size()) != " kB")
      return std::nullopt;
    // Checked before multiplying, because the product would otherwise wrap round to a small
    // number.
    if (kib > UINT64_MAX / 1024) return std::nullopt;
    return kib * 1024;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> available_bytes() {
  const vx::UniqueFd fd(::open("/proc/meminfo", O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    // The end of the file and a read error both stop here, and whatever has been gathered is
    // parsed; an empty text yields none.
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return parse_meminfo(text);
}

// "0::/app" gives /sys/fs/cgroup/app/memory.max, and "5:cpu,memory:/app" gives
// /sys/fs/cgroup/memory/app/memory.limit_in_bytes. A version 1 line without the memory controller
// adds nothing.
std::vector<std::string> cgroup_limit_files(std::string_view text) {
  std::vector<std::string> files;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // "id:controllers:path"; the path is the group's place under the hierarchy's root.
    const std::size_t first = line.find(':');
    // Without a first colon the search is skipped, since npos + 1 wraps to 0 and would search from
    // the start again.
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view group = line.substr(second + 1);
    if (!group.starts_with('/') || group.find("/..") != std::string_view::npos) continue;
    // The root group adds no path of its own, which avoids a double slash before the file name.
    const std::string_view rest = group == "/" ? std::string_view() : group;
    if (controllers.empty()) {
      files.push_back(std::string("/sys/fs/cgroup").append(rest).append("/memory.max"));
    } else {
      for (std::size_t c = 0; c <= controllers.size();) {
        std::size_t comma = controllers.find(',', c);
        if (comma == std::string_view::npos) comma = controllers.size();
        if (controllers.substr(c, comma - c) == "memory")
          files.push_back(
              std::string("/sys/fs/cgroup/memory").append(rest).append("/memory.limit_in_bytes"));
        c = comma + 1;
      }
    }
  }
  return files;
}

std::optional<std::uint64_t> usable_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::nullopt;
  // Both factors are widened first, so the product is computed in 64 bits even where long is
  // narrower.
  std::uint64_t bytes = std::uint64_t(pages) * std::uint64_t(page);
  std::ifstream groups("/proc/self/cgroup");
  const std::string text{std::istreambuf_iterator<char>(groups), std::istreambuf_iterator<char>()};
  for (const std::string& file : cgroup_limit_files(text)) {
    // "max" (no limit) or an unreadable file leaves the limit as it is.
    std::ifstream in(file);
    if (std::uint64_t limit = 0; in >> limit) bytes = std::min(bytes, limit);
  }
  // The soft limit (rlim_cur) is the one the kernel enforces, so the hard limit is not consulted.
  if (rlimit as{}; ::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
    bytes = std::min<std::uint64_t>(bytes, as.rlim_cur);
  return bytes;
}

}  // namespace vx_platform::memory
