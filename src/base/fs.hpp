#pragma once
// File helpers: bounded whole-file reads and safe writes (unique temporary sibling, fsync,
// rename).

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/fd.hpp"

namespace vx::fs {

// Reads a whole regular file of at most `max_bytes` bytes. Anything else (a folder, a FIFO, a
// device) is refused without reading from it, and so is a file that is or grows larger.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path,
                                            std::uint64_t max_bytes);

// Modes for files that write_atomic creates: our own state (settings, library, logs) is
// private, exports are for others to read too. Both are still narrowed by the umask.
inline constexpr ::mode_t kPrivateFileMode = 0600;
inline constexpr ::mode_t kSharedFileMode = 0644;

// Streams content into an open descriptor; returns an errno-based error on failure.
using WriteFn = std::function<Status(int fd)>;

// Writes the content to a temporary file of its own beside the target (a unique name created
// with O_EXCL | O_NOFOLLOW, locked with flock until it is renamed), flushes it to disk, renames
// it over the target and syncs the folder. First it removes the temporaries that earlier writes
// to the folder left behind when their process died: files of this user with the name pattern
// of ours, unchanged for ten minutes, that no writer holds locked. A target that is a symbolic link
// is written through: the file it leads to is replaced and the link stays. An existing file keeps
// its permission bits; a new one gets `new_file_mode`. On any failure the temporary file is removed
// and the target is left as it was.
Status write_atomic(const std::filesystem::path& target, const WriteFn& write,
                    ::mode_t new_file_mode);
Status write_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                    ::mode_t new_file_mode);
Status write_atomic(const std::filesystem::path& target, std::string_view text,
                    ::mode_t new_file_mode);

// A file of ours beside `destination`, ".<name>.<12 hexadecimal digits>.tmp", created with
// O_EXCL | O_NOFOLLOW and `mode` and locked with flock for as long as `fd` stays open. The sweep
// of write_atomic removes such files only when it can lock them, so a writer keeps `fd` open until
// the file is renamed into place or removed.
struct Temporary {
  UniqueFd fd;
  std::filesystem::path path;
};
Result<Temporary> create_temporary(const std::filesystem::path& destination, ::mode_t mode);

// Renames a file that could not be read to "<name>.bad-<UTC time>" ("20261215T073602Z", with
// "-2", "-3", ... when that name is taken), never replacing another file, so that it is kept
// for the user instead of being overwritten. Gives the new path.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path);

// Creates a folder of our own that only this user may use (mode 0700), or checks that an
// existing one is owned by us, is no link and grants nobody else access.
Status ensure_private_dir(const std::filesystem::path& dir);

// The names in the folder open as `dir_fd` (without "." and ".."), read through a duplicate so
// the caller's descriptor keeps its position; empty when the folder cannot be listed.
std::vector<std::string> entry_names(int dir_fd);

}  // namespace vx::fs
