#include "base/buffer.hpp"

#include <sys/mman.h>
#include <cstring>
#include <limits>
#include <new>

namespace vx {

namespace {

std::size_t mapped_size(std::size_t size) {
  return (size + Buffer::kHugePage - 1) / Buffer::kHugePage * Buffer::kHugePage;
}

// A mapping of `length` bytes (a multiple of kHugePage) starting on a kHugePage boundary: one
// huge page more is mapped, and the unaligned head and the tail beyond are given back.
std::uint8_t* map_aligned(std::size_t length) {
  const std::size_t reserve = length + Buffer::kHugePage;
  void* p = ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start =
      (base + Buffer::kHugePage - 1) / Buffer::kHugePage * Buffer::kHugePage;
  if (start > base) ::munmap(p, start - base);
  const std::uintptr_t end = base + reserve;
  if (end > start + length) ::munmap(reinterpret_cast<void*>(start + length), end - start - length);
  // Only advice: without huge pages the block works the same, faulting in smaller pages.
  ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
  return reinterpret_cast<std::uint8_t*>(start);
}

}  // namespace

Buffer::Buffer(std::size_t size) {
  if (size == 0) return;
  if (size > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) throw std::bad_alloc();
  std::uint8_t* p =
      size >= kHugePage
          ? map_aligned(mapped_size(size))
          : static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{kAlignment}));
  bytes_ = std::unique_ptr<std::uint8_t, Release>(p, Release{size});
}

Buffer Buffer::zeroed(std::size_t size) {
  Buffer b(size);
  if (size != 0 && size < kHugePage) std::memset(b.data(), 0, size);
  return b;
}

void Buffer::Release::operator()(std::uint8_t* p) const {
  if (size >= kHugePage) {
    ::munmap(p, mapped_size(size));
  } else {
    ::operator delete (p, std::align_val_t{kAlignment});
  }
}

}  // namespace vx
