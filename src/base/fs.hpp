#pragma once
// File helpers: whole-file reads and safe writes (temporary sibling, fsync, rename).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vx::fs {

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Streams content into an open descriptor; returns an errno-based error on failure.
using WriteFn = std::function<Status(int fd)>;

// Writes the content to `temp`, flushes it to disk, renames it over `target` and syncs the
// folder. On any failure the temporary file is removed and the target is left as it was.
Status write_atomic(const std::filesystem::path& target, const std::filesystem::path& temp,
                    const WriteFn& write);
Status write_atomic(const std::filesystem::path& target, const std::filesystem::path& temp,
                    std::span<const std::uint8_t> bytes);
Status write_atomic(const std::filesystem::path& target, const std::filesystem::path& temp,
                    std::string_view text);

// The target's path with its extension replaced by `extension` (no leading dot), or with
// "." + extension appended when it has none: settings.json -> settings.json.tmp for "json.tmp".
std::filesystem::path with_extension(const std::filesystem::path& target,
                                     std::string_view extension);

// Creates a folder of our own that only this user may use (mode 0700), or checks that an
// existing one is owned by us, is no link and grants nobody else access.
Status ensure_private_dir(const std::filesystem::path& dir);

}  // namespace vx::fs
