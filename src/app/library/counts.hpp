#pragma once
// What the library view and the sidebar need of the whole library apart from the query: the
// numbers behind the filter list, the capture types present, where each id sits and the
// newest live captures. Worked out once per revision of the library, so a frame costs the same
// for ten items or a hundred thousand.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/library.hpp"

namespace vantelorix::library_view {

using vx_core::library::LibraryItem;

struct FilterCounts {
  std::size_t live = 0;                                       // items outside the trash
  std::size_t images = 0, videos = 0, gifs = 0, flagged = 0;  // of the live items
  std::size_t trash = 0;
  std::vector<std::pair<vx_core::library::YearMonth, std::size_t>> months;
  vx_core::library::Counts apps, sites, tags;
  // Every capture type met on any item, trash included, in enum order, each once.
  std::vector<vx_core::CaptureType> capture_types;
};

FilterCounts count_items(std::span<const LibraryItem> items);

// The ids of the live items, newest first (ties in index order), at most `limit`.
std::vector<std::string> newest_live(std::span<const LibraryItem> items, std::size_t limit);

inline constexpr std::size_t kRecentLimit = 30;

class ViewCache {
 public:
  const FilterCounts& counts(const vx_core::library::Library& library);
  // The item with this id, found through a map built once per revision; none when absent.
  const LibraryItem* find(const vx_core::library::Library& library, std::string_view id);
  // The 30 newest live captures.
  const std::vector<std::string>& recent(const vx_core::library::Library& library);
  // The length of the item's file, read again only when the library or the id changes; none
  // when it cannot be read.
  std::optional<std::uintmax_t> file_size(const vx_core::library::Library& library,
                                          const LibraryItem& item);

 private:
  void refresh(const vx_core::library::Library& library);

  // Which library and which state of it the values were made from: a library opened again
  // starts its revisions afresh, and the map points into its item list.
  std::filesystem::path root_;
  const LibraryItem* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t revision_ = 0;
  FilterCounts counts_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<std::string> recent_;
  std::string sized_id_;
  std::optional<std::uintmax_t> size_of_file_;
};

}  // namespace vantelorix::library_view
