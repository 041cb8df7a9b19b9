#include "base/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"

namespace vx::fs {
namespace {

// As many links in a row as the kernel follows before it gives ELOOP.
constexpr int kMaxLinkHops = 40;

Error errno_error(int err) {
  return Error(errno_text(err));
}

Status fsync_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(errno_error(errno));
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return fail(errno_error(errno));
  return {};
}

// The file a write to `target` lands in: the target itself, or where its chain of symbolic
// links ends (which need not exist yet), with that file's status when it exists.
struct Destination {
  std::filesystem::path path;
  std::optional<struct stat> status;
};

Result<Destination> resolve(const std::filesystem::path& target) {
  std::filesystem::path p = target;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) return Destination{p, std::nullopt};
      return fail(errno_error(errno));
    }
    if (!S_ISLNK(st.st_mode)) return Destination{p, st};
    if (hops == kMaxLinkHops) return fail(errno_error(ELOOP));
    std::error_code ec;
    std::filesystem::path link = std::filesystem::read_symlink(p, ec);
    if (ec) return fail(errno_error(ec.value()));
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
}

// Our temporaries are "<folder>/.<name>.<tag>.tmp", the tag 12 random hexadecimal digits. A long
// name is cut, so that the temporary's stays within the 255 bytes a file name may have.
constexpr std::size_t kMaxTemporaryStem = 200;
constexpr std::size_t kTagDigits = 12;
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::string_view kLogTarget = "vx_base::fs";
// A temporary changed less long ago may still be written by a writer whose lock cannot be seen:
// a program that takes none, or one on a network file system, where flock becomes a record lock
// that a process never finds taken by itself and loses when it closes any descriptor of the file.
constexpr std::time_t kStaleAfterSeconds = 10 * 60;

bool temporary_name(std::string_view name) {
  constexpr std::size_t kShortest =
      1 + 1 + 1 + kTagDigits + kTemporaryEnd.size();  // ".x.<tag>.tmp"
  if (name.size() < kShortest || name.front() != '.' || !name.ends_with(kTemporaryEnd)) {
    return false;
  }
  name.remove_suffix(kTemporaryEnd.size());
  const std::string_view tag = name.substr(name.size() - kTagDigits);
  return name[name.size() - kTagDigits - 1] == '.' && std::ranges::all_of(tag, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Removes the temporary `name` in the folder `dir` when it is a regular file of this user, not
// changed for a while, that no writer holds: a writer keeps its temporary locked from creation
// until it is renamed or removed, so a temporary that can be locked was left by a writer that died.
void remove_if_stale(int dir, const char* name) {
  // Looked at before it is opened: opening a device can have effects of its own.
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || std::time(nullptr) - st.st_mtime < kStaleAfterSeconds) {
    return;
  }
  UniqueFd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd && errno == EACCES) {
    fd = UniqueFd(::openat(dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  }
  struct stat opened {};
  if (!fd || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino) {
    return;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  // The name must still lead to the file that was locked.
  struct stat now {};
  if (::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
      now.st_ino != st.st_ino) {
    return;
  }
  if (::unlinkat(dir, name, 0) == 0) {
    vx::log::info(kLogTarget, "removed a stale temporary file {}", name);
  }
}

// Removes the stale temporaries of ours in `folder` (see remove_if_stale); best effort.
void remove_stale_temporaries(const std::filesystem::path& folder) {
  vx::UniqueFd fd(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return;
  for (const std::string& name : entry_names(fd.get()))
    if (temporary_name(name)) remove_if_stale(fd.get(), name.c_str());
}

}  // namespace

// The name is new, never a link. It is locked before it is used; one that a sweep removed before
// the lock was taken is given up for another.
Result<Temporary> create_temporary(const std::filesystem::path& destination, ::mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path temp =
        destination.parent_path() /
        fmt::format(".{}.{}{}", destination.filename().string().substr(0, kMaxTemporaryStem),
                    uuid_v4_hex().substr(0, kTagDigits), kTemporaryEnd);
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
      if (errno != EEXIST || attempt == 15) {
        return fail(errno_error(errno).add_context(fmt::format("creating {}", temp.string())));
      }
      continue;
    }
    // Where the file system has no locks, a sweep cannot lock the temporary either and leaves
    // it alone.
    while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat ours {};
    struct stat named {};
    if (::fstat(fd.get(), &ours) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
        ours.st_dev == named.st_dev && ours.st_ino == named.st_ino) {
      return Temporary{std::move(fd), std::move(temp)};
    }
    if (attempt == 15) return fail(Error("temporary files keep vanishing"));
  }
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path,
                                            std::uint64_t max_bytes) {
  auto failed = [&](Error e) -> Result<std::vector<std::uint8_t>> {
    return fail(std::move(e).add_context(fmt::format("reading {}", path.string())));
  };
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return failed(errno_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(errno_error(errno));
  if (S_ISDIR(st.st_mode)) return failed(errno_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return failed(Error("not a regular file"));
  auto too_large = [&] { return failed(Error(fmt::format("larger than {} bytes", max_bytes))); };
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno_error(errno));
    }
    if (n == 0) break;
    // The file may have grown since fstat.
    if (static_cast<std::uint64_t>(n) > max_bytes - out.size()) return too_large();
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

Status write_atomic(const std::filesystem::path& target, const WriteFn& write,
                    ::mode_t new_file_mode) {
  const std::string what = fmt::format("writing {}", target.string());
  Destination dest = VX_TRY(vx::context(resolve(target), what));
  if (dest.status && !S_ISREG(dest.status->st_mode)) {
    return fail(Error("not a regular file").add_context(what));
  }
  remove_stale_temporaries(dest.path.parent_path());
  Temporary temp = VX_TRY(vx::context(create_temporary(dest.path, new_file_mode), what));
  UniqueFd& fd = temp.fd;
  auto failed = [&](Error e) -> Status {
    ::unlink(temp.path.c_str());
    return fail(std::move(e).add_context(what));
  };
  // A rewrite keeps the permission bits the file has; only a new file takes the caller's.
  if (dest.status && ::fchmod(fd.get(), dest.status->st_mode & 0777) != 0) {
    return failed(errno_error(errno));
  }
  if (Status s = write(fd.get()); !s) return failed(std::move(s).error());
  if (::fsync(fd.get()) != 0) return failed(errno_error(errno));
  // The temporary stays open, and so locked, until it has its final name.
  if (::rename(temp.path.c_str(), dest.path.c_str()) != 0) return failed(errno_error(errno));
  // After fsync the content is on disk; closing cannot lose it.
  fd.reset();
  // The rename is durable only once the folder is synced; a failure here loses nothing.
  (void)fsync_dir(dest.path.parent_path());
  return {};
}

Status write_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                    ::mode_t new_file_mode) {
  return write_atomic(
      target,
      [&](int fd) -> Status {
        if (int err = write_all(fd, bytes.data(), bytes.size()); err != 0)
          return fail(errno_error(err));
        return {};
      },
      new_file_mode);
}

Status write_atomic(const std::filesystem::path& target, std::string_view text,
                    ::mode_t new_file_mode) {
  return write_atomic(target,
                      std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                      new_file_mode);
}

Status ensure_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(errno_error(errno).add_context(fmt::format("creating {}", dir.string())));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    return fail(errno_error(errno).add_context(fmt::format("creating {}", dir.string())));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return fail(Error("not a private folder of this user")
                    .add_context(fmt::format("creating {}", dir.string())));
  }
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return fail(errno_error(errno).add_context(fmt::format("creating {}", dir.string())));
  }
  return {};
}

namespace {

// "20261215T073602Z".
std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return std::string(buf, n);
}

}  // namespace

Result<std::filesystem::path> keep_aside(const std::filesystem::path& path) {
  const std::string base = path.native() + ".bad-" + utc_stamp();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::filesystem::path aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return aside;
    }
    if (errno != EEXIST) return fail(errno_text(errno));
  }
  return fail("no free name");
}

std::vector<std::string> entry_names(int dir_fd) {
  std::vector<std::string> names;
  const int listing = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return names;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(listing));
  if (!dir) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

}  // namespace vx::fs
