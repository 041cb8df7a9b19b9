// The keyed hash against published and independently computed values, and feeding in pieces.

#include "base/siphash.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// SipHash-2-4 with the key 00 01 .. 0f is the reference of the paper; the SipHash-1-3 values
// with both keys zero are those of the CPython string hash with hashing randomisation off.
TEST(SipHash, KnownValues) {
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    std::uint64_t key0, key1;
    int c, d;
    std::vector<std::uint8_t> message;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {k0, k1, 2, 4, {}, 0x726fdb47dd0e0e31ULL},
      {k0, k1, 2, 4, counting(15), 0xa129ca6149be45e5ULL},
      {0, 0, 1, 3, {'a'}, 0x407448d2b89b1813ULL},
      {0, 0, 1, 3, counting(15), 0xf30eb725bb91c9eaULL},
      {0, 0, 1, 3, counting(64), 0x75e05fd5bbc870c6ULL},
  };
  for (const Case& c : cases) {
    vx::SipHasher h(c.key0, c.key1, c.c, c.d);
    h.write(c.message);
    EXPECT_EQ(h.finish(), c.expected)
        << c.message.size() << " bytes, SipHash-" << c.c << "-" << c.d;
  }
}

// Bytes fed in any split give the hash of the whole; the integer writers are little-endian.
TEST(SipHash, PiecesEqualTheWhole) {
  const std::vector<std::uint8_t> all = counting(64);
  vx::SipHasher whole = vx::siphash13(0, 0);
  whole.write(all);
  for (const std::size_t split :
       {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{13}}) {
    vx::SipHasher h = vx::siphash13(0, 0);
    for (std::size_t i = 0; i < all.size(); i += split)
      h.write(std::span(all).subspan(i, std::min(split, all.size() - i)));
    EXPECT_EQ(h.finish(), whole.finish()) << split;
  }
  vx::SipHasher ints = vx::siphash13(0, 0);
  ints.write_u32_le(0x03020100u);
  ints.write_u32_le(0x07060504u);
  ints.write_u64_le(0x0f0e0d0c0b0a0908ULL);
  vx::SipHasher bytes = vx::siphash13(0, 0);
  bytes.write(counting(16));
  EXPECT_EQ(ints.finish(), bytes.finish());
}

}  // namespace
