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
  // Views the ids, which must outlive the lookup; repeats count once.
  explicit IdLookup(std::span<const std::string> ids);

  // True the first time `id` is asked for when it is one of the ids; it is used up then.
  bool take(std::string_view id);
  // How many distinct ids are not used up.
  std::size_t left() const { return left_; }

 private:
  struct Slot {
    std::string_view id;
    std::size_t hash = 0;
    bool filled = false;
    bool taken = false;
  };
  std::vector<Slot> slots_;  // a power of two, at least twice the ids
  std::size_t left_ = 0;
};

}  // namespace vx_core::library
