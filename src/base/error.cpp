#include "base/error.hpp"

#include <cstring>

namespace vx {

std::string Error::display() const {
  std::string out;
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  out += message_;
  return out;
}

std::string errno_text(int err) {
  char buf[256];
  // GNU strerror_r may return a static string rather than filling buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text ? std::string(text) : fmt::format("error {}", err);
}

}  // namespace vx
