/*
 * Folds a stream of bytes into four 64-bit words and reduces those to one hash. Bytes are taken as
 * little-endian 8-byte words, each mixed in by compress, while an incomplete word waits in tail_,
 * so the hash depends on the bytes and not on how they were split between writes. finish pads and
 * closes a copy.
 */
#include "base/siphash.hpp"

#include <bit>
#include <utility>

namespace vx {
namespace {

// Each step reads what earlier steps wrote, so their order is part of the hash.
void round(std::array<std::uint64_t, 4>& v) {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = std::rotl(v[2], 32);
}

std::uint64_t load_le(const std::uint8_t* p) {
  std::uint64_t m = 0;
  for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
  return m;
}

}  // namespace

SipHasher::SipHasher(std::uint64_t key0, std::uint64_t key1, int compression_rounds,
                     int finalization_rounds)
    : v_{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL, key0 ^ 0x6c7967656e657261ULL,
         key1 ^ 0x7465646279746573ULL},
      c_rounds_(compression_rounds),
      d_rounds_(finalization_rounds) {}

void SipHasher::compress(std::uint64_t m) {
  v_[3] ^= m;
  for (int i = 0; i < c_rounds_; ++i) round(v_);
  v_[0] ^= m;
}

void SipHasher::write(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  // Complete a word begun by an earlier write, then take whole words straight from the input.
  while (length_ % 8 != 0 && i < bytes.size()) {
    tail_ |= std::uint64_t{bytes[i]} << (8 * (length_ % 8));
    ++length_;
    ++i;
    // Emptied as it is taken, because later bytes are ORed into it.
    if (length_ % 8 == 0) compress(std::exchange(tail_, 0));
  }
  // Here either length_ is a multiple of 8 or the input is used up, so whole words can bypass
  // tail_.
  for (; i + 8 <= bytes.size(); i += 8) {
    compress(load_le(bytes.data() + i));
    length_ += 8;
  }
  for (; i < bytes.size(); ++i) {
    tail_ |= std::uint64_t{bytes[i]} << (8 * (length_ % 8));
    ++length_;
  }
}

void SipHasher::write_u32_le(std::uint32_t value) {
  const std::array<std::uint8_t, 4> b{
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  write(b);
}

void SipHasher::write_u64_le(std::uint64_t value) {
  std::array<std::uint8_t, 8> b{};
  for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write(b);
}

std::uint64_t SipHasher::finish() const {
  SipHasher h = *this;
  // The tail holds at most 7 bytes, which leaves the top byte for the length modulo 256: after 9
  // bytes it is 9. This word is compressed even when the tail is empty.
  const std::uint64_t last = h.tail_ | (std::uint64_t{h.length_ & 0xff} << 56);
  h.compress(last);
  h.v_[2] ^= 0xff;
  for (int i = 0; i < h.d_rounds_; ++i) round(h.v_);
  return h.v_[0] ^ h.v_[1] ^ h.v_[2] ^ h.v_[3];
}

SipHasher siphash13(std::uint64_t key0, std::uint64_t key1) {
  return SipHasher(key0, key1, 1, 3);
}

}  // namespace vx
