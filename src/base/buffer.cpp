#include "base/buffer.hpp"

#include <sys/mman.h>
#include <new>

namespace vx {

Buffer::Buffer(std::size_t size) {
  if (size == 0) return;
  auto* p = static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{kAlignment}));
  bytes_ = std::unique_ptr<std::uint8_t, Release>(p, Release{size});
  if (size < kHugePage) return;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = (at + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t end = (at + size) / kHugePage * kHugePage;
  // Only advice: without huge pages the block works the same, faulting in smaller pages.
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void Buffer::Release::operator()(std::uint8_t* p) const {
  ::operator delete (p, std::align_val_t{kAlignment});
}

}  // namespace vx
