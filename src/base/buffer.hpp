#pragma once
// An owned block of bytes for large scratch and pixel storage: 64-byte aligned, its contents
// unset until the owner writes them.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx {

// Advises the whole huge pages inside [data, data + size) for transparent huge pages: where the
// system grants them, fresh memory faults in once every 2 MiB, not every 4 KiB. Only advice:
// without huge pages the memory works the same.
void advise_huge_pages(void* data, std::size_t size);

class Buffer {
 public:
  // Blocks of this size and more are advised for transparent huge pages over the whole huge
  // pages they span: where the system grants them, a fresh block faults in once every 2 MiB,
  // not every 4 KiB. The blocks come from the C allocator, which hands freed ones out again.
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kAlignment = 64;

  Buffer() = default;
  // `size` bytes whose values are unset. Throws std::bad_alloc when memory runs out, as new does.
  explicit Buffer(std::size_t size);

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  // 0 for an empty or moved-from buffer.
  std::size_t size() const { return bytes_ ? bytes_.get_deleter().size : 0; }

 private:
  struct Release {
    std::size_t size;
    void* base;  // what malloc returned
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Release> bytes_;
};

}  // namespace vx
