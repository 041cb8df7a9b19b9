#pragma once
// SipHash, the keyed 64-bit hash of Aumasson and Bernstein, fed in pieces. The round counts are
// parameters: SipHash-2-4 is the published reference, SipHash-1-3 the faster form used where a
// fingerprint, not a defence against chosen inputs, is wanted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vx {

class SipHasher {
 public:
  SipHasher(std::uint64_t key0, std::uint64_t key1, int compression_rounds,
            int finalization_rounds);

  void write(std::span<const std::uint8_t> bytes);
  void write_u32_le(std::uint32_t value);
  void write_u64_le(std::uint64_t value);
  // The hash of everything written so far; the hasher can go on taking bytes afterwards.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::array<std::uint64_t, 4> v_;
  std::uint64_t tail_ = 0;  // the bytes of an unfinished 8-byte word, little-endian
  std::size_t length_ = 0;  // bytes written in total
  int c_rounds_;
  int d_rounds_;
};

// SipHash-1-3 with the two keys.
SipHasher siphash13(std::uint64_t key0, std::uint64_t key1);

}  // namespace vx
