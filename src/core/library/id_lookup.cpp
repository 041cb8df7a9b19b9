#include "core/library/id_lookup.hpp"

#include <bit>
#include <functional>

namespace vx_core::library {

IdLookup::IdLookup(std::span<const std::string> ids) : slots_(std::bit_ceil(ids.size() * 2 + 1)) {
  const std::size_t mask = slots_.size() - 1;
  for (const std::string& id : ids) {
    const std::size_t hash = std::hash<std::string_view>{}(id);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.filled) {
        slot = {id, hash, true, false};
        ++left_;
        break;
      }
      if (slot.hash == hash && slot.id == id) break;
    }
  }
}

bool IdLookup::take(std::string_view id) {
  const std::size_t mask = slots_.size() - 1;
  const std::size_t hash = std::hash<std::string_view>{}(id);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (!slot.filled) return false;
    if (slot.hash == hash && slot.id == id) {
      if (slot.taken) return false;
      slot.taken = true;
      --left_;
      return true;
    }
  }
}

}  // namespace vx_core::library
