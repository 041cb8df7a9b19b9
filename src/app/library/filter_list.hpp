#pragma once
// The filter list of the library view's left panel: the search field, then entries that each
// stand for one setting of the filter, most with the number of captures behind it. Choosing an
// entry keeps the search text, puts every other field back to its default and sets the entry's
// own field, so at most one entry is selected at a time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/library/counts.hpp"
#include "core/library.hpp"

namespace vantelorix::library_view {

using vx_core::library::LibraryFilter;

// The search field's hint text, shown after a magnifier icon.
inline constexpr std::string_view kSearchHint = "Search captures";

struct FilterEntry {
  std::string label;
  std::optional<std::size_t> count;
  bool selected = false;
  LibraryFilter target;  // the filter after a click
};

// The entries of the list in their groups, for the current filter and counts.
struct FilterEntries {
  std::vector<FilterEntry> fixed;  // All Captures, Images, Videos, GIFs, Flagged
  std::vector<FilterEntry> dates;  // Today ... This Year
  std::vector<FilterEntry> months, apps, sites, tags, capture_types;
  FilterEntry trash;
};

FilterEntries filter_entries(const LibraryFilter& filter, const FilterCounts& counts);

// Whether every field but the search has its default value.
bool shows_all(const LibraryFilter& filter);

// One entry row: a selectable label and the count right-aligned in dimmed small text. Whether
// it was clicked.
bool filter_entry(bool selected, std::string_view label, std::optional<std::size_t> count);

// The whole list for one frame; writes the filter in the frame of the click or keystroke.
void filter_list(LibraryFilter& filter, const FilterCounts& counts);

}  // namespace vantelorix::library_view
