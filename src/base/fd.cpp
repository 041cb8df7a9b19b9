/*
 * Closes an owned descriptor when it is replaced, and repeats write until the whole buffer is out
 * or an error stops it.
 */
#include "base/fd.hpp"

#include <unistd.h>
#include <cerrno>

namespace vx {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      // Nothing was written, so p and size still hold.
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace vx
