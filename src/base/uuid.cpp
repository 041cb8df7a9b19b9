#include "base/uuid.hpp"

#include <pthread.h>
#include <sys/random.h>
#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace vx {

namespace {

// Random bytes read ahead from the system source: new images take an id each, and one system
// call per id cost more than copying a small picture. Each thread has its own bytes.
struct RandomAhead {
  std::array<std::uint8_t, 512> bytes{};
  std::size_t next = bytes.size();
};

thread_local RandomAhead t_ahead;

// A forked child would otherwise hand out the same ids as its parent.
void forget_bytes_ahead() {
  t_ahead.next = t_ahead.bytes.size();
}

void refill(RandomAhead& a) {
  std::size_t got = 0;
  while (got < a.bytes.size()) {
    ssize_t n = ::getrandom(a.bytes.data() + got, a.bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < a.bytes.size()) {
    // getrandom is missing only on very old kernels; random_device still reads the system source.
    std::random_device rd;
    for (std::size_t i = got; i < a.bytes.size(); ++i) a.bytes[i] = static_cast<std::uint8_t>(rd());
  }
  a.next = 0;
}

}  // namespace

std::string uuid_v4_hex() {
  static const int registered = ::pthread_atfork(nullptr, nullptr, forget_bytes_ahead);
  static_cast<void>(registered);
  RandomAhead& a = t_ahead;
  std::array<std::uint8_t, 16> b{};
  if (a.next + b.size() > a.bytes.size()) refill(a);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = a.bytes[a.next + i];
  a.next += b.size();
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (std::size_t i = 0; i < b.size(); ++i) {
    out[2 * i] = kHex[b[i] >> 4];
    out[2 * i + 1] = kHex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace vx
