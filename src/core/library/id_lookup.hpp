#pragma once
// The ids of a selection, looked up once per library entry by the bulk edits: one flat table
// probed in place, so that a selection of a whole large library costs one pass over its
// entries and no allocation per id.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx_core::library {

class IdLookup {
 public:
  // Views the ids, which must outlive the lookup; repeats count once. Selections of 2^32 ids
  // or more are not expected.
  explicit IdLookup(std::span<const std::string> ids);

  // True the first time `id` is asked for when it is one of the ids; it is used up then.
  bool take(std::string_view id);
  // How many distinct ids are not used up.
  std::size_t left() const { return left_; }

 private:
  // 16 bytes, so that the table of a whole large library stays in the processor's cache.
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t index = kEmpty;  // into ids_
    std::uint32_t taken = 0;
  };
  static constexpr std::uint32_t kEmpty = 0xffffffff;

  std::span<const std::string> ids_;
  std::vector<Slot> slots_;  // a power of two, at least twice the ids
  std::size_t left_ = 0;
};

}  // namespace vx_core::library
