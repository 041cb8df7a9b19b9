#include "base/buffer.hpp"

#include <sys/mman.h>
#include <cstdlib>
#include <limits>
#include <new>

namespace vx {

void advise_huge_pages(void* data, std::size_t size) {
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t start = (at + Buffer::kHugePage - 1) / Buffer::kHugePage * Buffer::kHugePage;
  const std::uintptr_t end = (at + size) / Buffer::kHugePage * Buffer::kHugePage;
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// The block is taken from malloc with room to align it: an aligned allocation would ask the C
// allocator for more than the chunk it keeps, so a freed large block would never be handed out
// again for the same size, and every block would fault in afresh.
Buffer::Buffer(std::size_t size) {
  if (size == 0) return;
  if (size > std::numeric_limits<std::size_t>::max() - kAlignment) throw std::bad_alloc();
  void* base = std::malloc(size + kAlignment - 1);
  if (base == nullptr) throw std::bad_alloc();
  const auto at =
      (reinterpret_cast<std::uintptr_t>(base) + kAlignment - 1) / kAlignment * kAlignment;
  bytes_ = std::unique_ptr<std::uint8_t, Release>(reinterpret_cast<std::uint8_t*>(at),
                                                  Release{size, base});
  if (size >= kHugePage) advise_huge_pages(bytes_.get(), size);
}

void Buffer::Release::operator()(std::uint8_t*) const {
  std::free(base);
}

}  // namespace vx
