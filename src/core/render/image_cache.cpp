#include "core/render/image_cache.hpp"

#include <cstdint>
#include <list>
#include <map>
#include <mutex>

namespace vx_core::render {

namespace {

// One image's copy. The slot's own lock makes concurrent first users wait for one conversion
// while other images convert in parallel.
struct Slot {
  std::mutex mutex;
  bool done = false;
  std::shared_ptr<const Pixmap> pixmap;
};

// Entries are keyed by the image's ownership: a weak reference keeps its control block alive,
// so a new image can never be taken for a freed one at the same address.
using Key = std::weak_ptr<const RgbaImage>;

struct Entry {
  std::shared_ptr<Slot> slot;
  std::size_t bytes = 0;
  std::list<Key>::iterator use;  // position in the recency list
};

struct Cache {
  std::mutex mutex;
  std::map<Key, Entry, std::owner_less<Key>> map;
  std::list<Key> recency;  // most recent first
  std::size_t bytes = 0;

  void erase(std::map<Key, Entry, std::owner_less<Key>>::iterator it) {
    bytes -= it->second.bytes;
    recency.erase(it->second.use);
    map.erase(it);
  }

  // Drops copies of images that are gone, then the least recent ones beyond the bounds.
  void trim() {
    for (auto it = map.begin(); it != map.end();) {
      auto next = std::next(it);
      if (it->first.expired()) erase(it);
      it = next;
    }
    while (map.size() > 1 && (map.size() > kImageCacheEntries || bytes > kImageCacheBytes)) {
      erase(map.find(recency.back()));
    }
  }
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

std::shared_ptr<const Pixmap> image_pixmap(const ImageRef& image) {
  if (!image.image) return nullptr;
  Cache& c = cache();
  std::shared_ptr<Slot> slot;
  const Key key = image.image;
  {
    std::lock_guard lock(c.mutex);
    auto it = c.map.find(key);
    if (it == c.map.end()) {
      c.recency.push_front(key);
      it = c.map.emplace(key, Entry{std::make_shared<Slot>(), 0, c.recency.begin()}).first;
    } else {
      c.recency.splice(c.recency.begin(), c.recency, it->second.use);
    }
    slot = it->second.slot;
  }
  std::lock_guard slot_lock(slot->mutex);
  if (slot->done) return slot->pixmap;
  if (vx::Result<Pixmap> pm = raster::image_to_pixmap(*image.image)) {
    slot->pixmap = std::make_shared<const Pixmap>(std::move(*pm));
  }
  slot->done = true;
  const std::size_t bytes = slot->pixmap ? slot->pixmap->data().size() : 0;
  std::lock_guard lock(c.mutex);
  if (const auto it = c.map.find(key); it != c.map.end() && it->second.slot == slot) {
    it->second.bytes = bytes;
    c.bytes += bytes;
  }
  c.trim();
  return slot->pixmap;
}

ImageCacheStats image_cache_stats() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return {c.map.size(), c.bytes};
}

}  // namespace vx_core::render
