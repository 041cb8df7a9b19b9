/*
 * A hash table with open addressing: the constructor stores each distinct id by its position in
 * ids_, and take marks entries as used while counting left_ down.
 */
#include "core/library/id_lookup.hpp"

#include <bit>
#include <functional>

namespace vx_core::library {

// Three ids get bit_ceil(7) = 8 slots and none get 1, so an empty slot remains to end every probe.
IdLookup::IdLookup(std::span<const std::string> ids)
    : ids_(ids), slots_(std::bit_ceil(ids.size() * 2 + 1)) {
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t n = 0; n < ids.size(); ++n) {
    const std::uint64_t hash = std::hash<std::string_view>{}(ids[n]);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.index == kEmpty) {
        slot = {hash, n, 0};
        ++left_;
        break;
      }
      if (slot.hash == hash && ids[slot.index] == ids[n]) break;
    }
  }
}

bool IdLookup::take(std::string_view id) {
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t hash = std::hash<std::string_view>{}(id);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.index == kEmpty) return false;
    if (slot.hash == hash && ids_[slot.index] == id) {
      // The slot stays occupied, so ids that probed past it are still found.
      if (slot.taken != 0) return false;
      slot.taken = 1;
      --left_;
      return true;
    }
  }
}

}  // namespace vx_core::library
