#include "base/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "base/fd.hpp"

namespace vx::fs {
namespace {

Error errno_error(int err) {
  return Error(errno_text(err));
}

Status fsync_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(errno_error(errno));
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return fail(errno_error(errno));
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(errno_error(errno).add_context(fmt::format("reading {}", path.string())));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    return fail(errno_error(err).add_context(fmt::format("reading {}", path.string())));
  }
  std::vector<std::uint8_t> out;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(errno).add_context(fmt::format("reading {}", path.string())));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

Status write_atomic(const std::filesystem::path& target, const std::filesystem::path& temp,
                    const WriteFn& write) {
  auto failed = [&](Error e) -> Status {
    ::unlink(temp.c_str());
    return fail(std::move(e).add_context(fmt::format("writing {}", target.string())));
  };
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) {
    return fail(errno_error(errno)
                    .add_context(fmt::format("creating {}", temp.string()))
                    .add_context(fmt::format("writing {}", target.string())));
  }
  if (Status s = write(fd.get()); !s) return failed(std::move(s).error());
  if (::fsync(fd.get()) != 0) return failed(errno_error(errno));
  if (::close(fd.release()) != 0) return failed(errno_error(errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) return failed(errno_error(errno));
  // The rename is durable only once the folder is synced; a failure here loses nothing.
  (void)fsync_dir(target.parent_path());
  return {};
}

Status write_atomic(const std::filesystem::path& target, const std::filesystem::path& temp,
                    std::span<const std::uint8_t> bytes) {
  return write_atomic(target, temp, [&](int fd) -> Status {
    if (int err = write_all(fd, bytes.data(), bytes.size()); err != 0)
      return fail(errno_error(err));
    return {};
  });
}

Status write_atomic(const std::filesystem::path& target, const std::filesystem::path& temp,
                    std::string_view text) {
  return write_atomic(target, temp,
                      std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::filesystem::path with_extension(const std::filesystem::path& target,
                                     std::string_view extension) {
  std::filesystem::path out = target;
  std::string dotted = ".";
  dotted.append(extension);
  out.replace_extension(dotted);
  return out;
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

}  // namespace vx::fs
