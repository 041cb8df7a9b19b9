/*
 * Reduces the item list to counts, an id map and a list of recent ids, and keeps them until the
 * library changes. The accessors of `ViewCache` call `refresh` first, which rebuilds all of them
 * or none, so the values agree with one another. The map's keys view the items' own id strings and
 * its values are positions, so both hold only for the list they were built from.
 */
#include "app/library/counts.hpp"

#include <algorithm>

namespace vantelorix::library_view {

using vx_core::library::ItemKind;

FilterCounts count_items(std::span<const LibraryItem> items) {
  FilterCounts out;
  std::vector<bool> seen_type;
  for (const LibraryItem& item : items) {
    const auto type = static_cast<std::size_t>(item.capture_type);
    // Grows to the largest type value met: a first item of type 5 makes six entries, five of them
    // false.
    if (type >= seen_type.size()) seen_type.resize(type + 1, false);
    seen_type[type] = true;
    if (item.in_trash()) {
      ++out.trash;
      continue;
    }
    ++out.live;
    out.images += item.kind == ItemKind::image;
    out.videos += item.kind == ItemKind::video;
    out.gifs += item.kind == ItemKind::gif;
    out.flagged += item.flagged;
  }
  for (std::size_t t = 0; t < seen_type.size(); ++t) {
    if (seen_type[t]) out.capture_types.push_back(static_cast<vx_core::CaptureType>(t));
  }
  out.months = vx_core::library::months(items);
  out.apps = vx_core::library::app_names(items);
  out.sites = vx_core::library::sites(items);
  out.tags = vx_core::library::tag_counts(items);
  return out;
}

std::vector<std::string> newest_live(std::span<const LibraryItem> items, std::size_t limit) {
  std::vector<const LibraryItem*> live;
  for (const LibraryItem& item : items) {
    if (!item.in_trash()) live.push_back(&item);
  }
  const auto newer = [](const LibraryItem* a, const LibraryItem* b) {
    if (a->created.unix_seconds != b->created.unix_seconds)
      return a->created.unix_seconds > b->created.unix_seconds;
    if (a->created.nanoseconds != b->created.nanoseconds)
      return a->created.nanoseconds > b->created.nanoseconds;
    // All pointers lead into the same span, so address order is index order. The tie needs a rule
    // because `partial_sort` is not stable.
    return a < b;  // index order among equal times
  };
  const std::size_t n = std::min(limit, live.size());
  // Orders only the first `n` places. `n` is capped at the number of live items, so the middle
  // iterator stays in range.
  std::partial_sort(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(n), live.end(), newer);
  std::vector<std::string> ids;
  ids.reserve(n);
  for (std::size_t i = 0; i < n; ++i) ids.push_back(live[i]->id);
  return ids;
}

void ViewCache::refresh(const vx_core::library::Library& library) {
  const std::span<const LibraryItem> items = library.items();
  if (revision_ == library.revision() && data_ == items.data() && size_ == items.size() &&
      root_ == library.root())
    return;
  revision_ = library.revision();
  data_ = items.data();
  size_ = items.size();
  root_ = library.root();
  counts_ = count_items(items);
  index_.clear();
  index_.reserve(items.size());
  // The first item wins when two share an id.
  for (std::size_t i = 0; i < items.size(); ++i) index_.try_emplace(items[i].id, i);
  recent_ = newest_live(items, kRecentLimit);
  // Forgets the measured file, so the next `file_size` call reads it again.
  sized_id_.clear();
  size_of_file_.reset();
}

const FilterCounts& ViewCache::counts(const vx_core::library::Library& library) {
  refresh(library);
  return counts_;
}

const LibraryItem* ViewCache::find(const vx_core::library::Library& library, std::string_view id) {
  refresh(library);
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &library.items()[it->second];
}

const std::vector<std::string>& ViewCache::recent(const vx_core::library::Library& library) {
  refresh(library);
  return recent_;
}

std::optional<std::uintmax_t> ViewCache::file_size(const vx_core::library::Library& library,
                                                   const LibraryItem& item) {
  refresh(library);
  // The id is stored before the read, so a failure is remembered as none and not retried every
  // frame. An empty `sized_id_` means nothing was measured yet.
  if (sized_id_ != item.id || sized_id_.empty()) {
    sized_id_ = item.id;
    size_of_file_.reset();
    if (const auto path = library.item_path(item)) {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(*path, error);
      if (!error) size_of_file_ = size;
    }
  }
  return size_of_file_;
}

}  // namespace vantelorix::library_view
