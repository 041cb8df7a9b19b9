#pragma once
// What the library view asks of the items: the filter with its date buckets and search, the
// four orders, display names, the host of an item's web address and the sidebar lists. Dates
// are taken in the UTC offset they carry; "now" is passed in by the caller.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/datetime.hpp"
#include "core/document/metadata.hpp"
#include "core/library/index.hpp"

namespace vx_core::library {

struct DateFilter {
  enum class Bucket : std::uint8_t {
    any,
    today,
    yesterday,
    this_week,
    this_month,
    this_year,
    month
  };
  Bucket bucket = Bucket::any;
  std::int32_t year = 0;    // the month bucket's year
  std::uint32_t month = 0;  // the month bucket's month, 1 to 12

  static DateFilter of(Bucket bucket) { return {bucket, 0, 0}; }
  static DateFilter of_month(std::int32_t year, std::uint32_t month) {
    return {Bucket::month, year, month};
  }

  // Whether `created` falls in the bucket as seen at `now`. The week reaches back to the clock
  // time of `now` on the day before this week's Monday.
  bool matches(const DateTime& created, const DateTime& now) const;
  // What of `now` the answer of matches() depends on: nothing, the local day, or the instant.
  std::pair<std::int64_t, std::uint32_t> clock_key(const DateTime& now) const;

  friend bool operator==(const DateFilter&, const DateFilter&) = default;
};

struct LibraryFilter {
  std::string search;  // words that must all occur in the item's search text
  bool trash = false;  // true: only items in the trash; false: only items outside it
  std::optional<ItemKind> kind;
  std::optional<CaptureType> capture_type;
  bool flagged_only = false;
  std::optional<std::string> app;   // equal to app_name, byte for byte
  std::optional<std::string> site;  // equal to url_host, byte for byte
  std::optional<std::string> tag;   // one tag equal to it, A to Z taken as a to z
  DateFilter date;

  // Every test but the search, in order, stopping at the first failure; the search is
  // matches_search over the item's search text.
  bool matches_fields(const LibraryItem& item, const DateTime& now) const;

  friend bool operator==(const LibraryFilter&, const LibraryFilter&) = default;
};

enum class LibrarySort : std::uint8_t { newest_first, oldest_first, name, size };

// Full Unicode lower-casing (ASCII text takes a short cut).
std::string to_lower(std::string_view text);
// The parts of `text` between runs of Unicode white space.
std::vector<std::string> split_words(std::string_view text);

// The user's name when there is one (even an empty one); else the application, else the window
// title, else the capture type's display name, a blank and `created` as "Mar 5, 2026 at
// 3.07.09 PM".
std::string display_name(const LibraryItem& item);
// The host part of `url`: after the first "://" (up to a second one), before the first "/",
// without any number of leading "www.". None without an address.
std::optional<std::string> url_host(const LibraryItem& item);
// Display name, app_name, window_title, url, the tags joined by blanks and the capture type's
// display name, joined by blanks (an absent field leaves its part empty), lower-cased.
std::string search_text(const LibraryItem& item);
// Whether every word occurs in the search text. No words: true.
bool matches_search(std::span<const std::string> words, std::string_view search_text);

// The items that pass the filter, in index order. `search_texts` is empty (each text is then
// built when a search needs it) or holds search_text(items[i]) at i.
std::vector<const LibraryItem*> collect_matching(std::span<const LibraryItem> items,
                                                 std::span<const std::string> search_texts,
                                                 const LibraryFilter& filter, const DateTime& now);
// A stable sort in the order: newest or oldest `created` instant first, display names
// lower-cased compared as bytes, or pixel area largest first.
void sort_items(std::vector<const LibraryItem*>& items, LibrarySort sort);

using Counts = std::vector<std::pair<std::string, std::size_t>>;
struct YearMonth {
  std::int64_t year = 0;
  std::uint32_t month = 0;
  friend auto operator<=>(const YearMonth&, const YearMonth&) = default;
};

// The sidebar lists, over the items outside the trash. Names, hosts and tags in ascending byte
// order; tags grouped by their lower-cased form and shown as first met; months latest first.
Counts app_names(std::span<const LibraryItem> items);
Counts sites(std::span<const LibraryItem> items);
Counts tag_counts(std::span<const LibraryItem> items);
std::vector<std::pair<YearMonth, std::size_t>> months(std::span<const LibraryItem> items);

}  // namespace vx_core::library
