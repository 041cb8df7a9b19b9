/*
 * Checks that a Buffer reports the size asked for, is aligned, can be written to its last byte, is
 * left empty by a move, and gets huge-page advice when large. The advice cannot be read from the
 * Buffer itself, so vm_flags_at looks up the mapping that holds an address in the kernel's own
 * listing and the last test searches the flags found there.
 */
#include "base/buffer.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

// The VmFlags line of the mapping in /proc/self/smaps that holds `p`; empty when none is found.
std::string vm_flags_at(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    std::uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    // Only a mapping's header parses as two hex numbers joined by a dash, such as 7f00-7f10.
    // Attribute lines fail here, so `inside` keeps the answer of the latest header until the next
    // one.
    if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
      // The range is half-open: its end address may already belong to the next mapping.
      inside = lo <= at && at < hi;
      continue;
    }
    if (inside && line.starts_with("VmFlags:")) return line;
  }
  return {};
}

TEST(Buffer, SizesAreAlignedAndWritableToTheEnd) {
  constexpr std::size_t huge = vx::Buffer::kHugePage;
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{63}, std::size_t{4096} + 5, huge - 1, huge, 2 * huge + 3}) {
    vx::Buffer b(size);
    ASSERT_NE(b.data(), nullptr) << size;
    EXPECT_EQ(b.size(), size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % vx::Buffer::kAlignment, 0u) << size;
    std::memset(b.data(), 0xA5, size);
    EXPECT_EQ(b.data()[size - 1], 0xA5) << size;
  }
  const vx::Buffer empty(0);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0u);
}

TEST(Buffer, MovesHandTheBytesOver) {
  for (const std::size_t size : {std::size_t{100}, vx::Buffer::kHugePage + 1}) {
    vx::Buffer a(size);
    a.data()[0] = 7;
    const std::uint8_t* bytes = a.data();
    vx::Buffer b = std::move(a);
    EXPECT_EQ(b.data(), bytes);
    EXPECT_EQ(b.size(), size);
    // Reading a moved-from Buffer is deliberate: being null with size 0 is part of what a move
    // promises.
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    vx::Buffer c(10);
    c = std::move(b);
    EXPECT_EQ(c.data(), bytes);
    EXPECT_EQ(c.data()[0], 7);
    EXPECT_EQ(b.size(), 0u);
  }
}

// Large blocks carry the huge-page advice ("hg") over the huge pages they span.
TEST(Buffer, LargeBlocksAreAdvisedForHugePages) {
  // Without transparent huge pages the kernel refuses the advice and marks nothing.
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
    GTEST_SKIP() << "the kernel has no transparent huge pages";
  }
  constexpr std::size_t huge = vx::Buffer::kHugePage;
  const vx::Buffer b(3 * huge + 1);
  const auto at = reinterpret_cast<std::uintptr_t>(b.data());
  // Rounds up to the first huge-page boundary in the block. That skips at most huge - 1 of the 3 *
  // huge + 1 bytes, so the address still lies inside.
  const auto first = reinterpret_cast<const void*>((at + huge - 1) / huge * huge);
  const std::string flags = vm_flags_at(first);
  ASSERT_FALSE(flags.empty());
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

}  // namespace
