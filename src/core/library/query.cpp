/*
 * Filters, sorts and counts library items held in memory without changing them. collect_matching
 * tests an item's fields first and looks for the search words only in the survivors; the pointers
 * it returns lead into the caller's span, and sort_items reorders those pointers. The sidebar
 * lists group the same kind of span through ordered maps, which skip items in the trash. Nothing
 * is kept between calls, and the current time comes in as an argument.
 */
#include "core/library/query.hpp"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "core/json/datetime.hpp"

namespace vx_core::library {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // Integer division rounds towards zero, so a negative inexact quotient is lowered by one. One
  // second before 1970 gives -1 / 86400 = 0 and then -1, the day before day 0; without this, two
  // days would share the number 0.
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of the date-time's calendar date at its own offset.
std::int64_t local_day(const DateTime& t) {
  return floor_div(t.unix_seconds + t.offset_seconds, kSecondsPerDay);
}

// Days since this week's Monday: Monday 0 ... Sunday 6 (1970-01-01 was a Thursday).
std::int64_t days_since_monday(std::int64_t day) {
  // The inner remainder can be negative for days before 1970, hence the added 7 and the second
  // remainder: day -4 gives -1, then 6, a Sunday.
  return ((day + 3) % 7 + 7) % 7;
}

bool before(const DateTime& a, const DateTime& b) {
  return a.unix_seconds != b.unix_seconds ? a.unix_seconds < b.unix_seconds
                                          : a.nanoseconds < b.nanoseconds;
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 12> kMonthAbbrev = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string year_text(std::int64_t year) {
  return year >= 0 && year <= 9999 ? fmt::format("{:04}", year) : fmt::format("{}", year);
}

// "Mar 5, 2026 at 3.07.09 PM".
std::string date_text(const DateTime& t) {
  const CivilTime c = json::civil(t);
  // Hour 0 becomes 12 AM, 12 stays 12 PM and 15 becomes 3 PM.
  const std::uint32_t hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
  return fmt::format("{} {}, {} at {}.{:02}.{:02} {}", kMonthAbbrev[c.month - 1], c.day,
                     year_text(c.year), hour12, c.minute, c.second, c.hour < 12 ? "AM" : "PM");
}

Counts to_counts(const std::map<std::string, std::size_t, std::less<>>& counted) {
  Counts out;
  out.reserve(counted.size());
  for (const auto& [text, count] : counted) out.emplace_back(text, count);
  return out;
}

}  // namespace

bool DateFilter::matches(const DateTime& created, const DateTime& now) const {
  switch (bucket) {
    case Bucket::any:
      return true;
    case Bucket::today:
      return local_day(created) == local_day(now);
    case Bucket::yesterday:
      return local_day(created) == local_day(now) - 1;
    case Bucket::this_week: {
      DateTime start = now;
      // From a Wednesday at 15:00 this goes back 2 + 1 days, to Sunday 15:00. There is no upper
      // bound, so an item created after `now` still matches.
      start.unix_seconds -= (days_since_monday(local_day(now)) + 1) * kSecondsPerDay;
      return !before(created, start);
    }
    case Bucket::this_month: {
      const CivilTime c = json::civil(created);
      const CivilTime n = json::civil(now);
      return c.year == n.year && c.month == n.month;
    }
    case Bucket::this_year:
      return json::civil(created).year == json::civil(now).year;
    case Bucket::month: {
      const CivilTime c = json::civil(created);
      return c.year == year && c.month == month;
    }
  }
  return false;
}

// Keys can be compared only for one and the same filter, since the bucket is not in them: {0, 0}
// is also the key of the today bucket on 1970-01-01.
std::pair<std::int64_t, std::uint32_t> DateFilter::clock_key(const DateTime& now) const {
  switch (bucket) {
    case Bucket::any:
    case Bucket::month:
      return {0, 0};
    case Bucket::this_week:
      return {now.unix_seconds, now.nanoseconds};
    // The month and year buckets use the day as well: it changes more often than they need, but a
    // new month or year always brings a new day.
    default:
      return {local_day(now), 0};
  }
}

bool LibraryFilter::matches_fields(const LibraryItem& item, const DateTime& now) const {
  if (item.in_trash() != trash) return false;
  if (kind && item.kind != *kind) return false;
  if (capture_type && item.capture_type != *capture_type) return false;
  if (flagged_only && !item.flagged) return false;
  if (app && (!item.app_name || *item.app_name != *app)) return false;
  if (site) {
    const auto host = url_host(item);
    if (!host || *host != *site) return false;
  }
  // none_of is true for an empty list, so an item without tags fails here.
  if (tag && std::ranges::none_of(
                 item.tags, [&](const std::string& t) { return equal_ascii_case(t, *tag); })) {
    return false;
  }
  return date.matches(item.created, now);
}

std::string to_lower(std::string_view text) {
  // Where char is signed, a UTF-8 byte from 0x80 up is negative and would pass as ASCII without
  // the cast.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules, for one,
  // would turn "I" into a dotless i and break matches between stored and typed text.
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::int32_t word_start = -1;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c = 0;
    // U8_NEXT moves i past a whole code point and yields a negative c for ill-formed bytes, which
    // then count as part of a word. `at` keeps the start of the code point, so a word ends right
    // before the white space, however many bytes that takes.
    U8_NEXT(bytes, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && word_start >= 0) {
      words.emplace_back(text.substr(word_start, at - word_start));
      word_start = -1;
    } else if (!space && word_start < 0) {
      word_start = at;
    }
  }
  if (word_start >= 0) words.emplace_back(text.substr(word_start));
  return words;
}

std::string display_name(const LibraryItem& item) {
  if (item.name) return *item.name;
  const std::string_view source = item.app_name ? std::string_view(*item.app_name)
                                  : item.window_title
                                      ? std::string_view(*item.window_title)
                                      : capture_type::display_name(item.capture_type);
  return fmt::format("{} {}", source, date_text(item.created));
}

std::optional<std::string> url_host(const LibraryItem& item) {
  if (!item.url) return std::nullopt;
  std::string_view rest = *item.url;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
    if (const auto next = rest.find("://"); next != std::string_view::npos) {
      rest = rest.substr(0, next);
    }
  }
  // Without a slash, find returns npos and substr keeps everything. Only the slash ends the host,
  // so a port stays in it, and letter case is kept.
  rest = rest.substr(0, rest.find('/'));
  while (rest.starts_with("www.")) rest.remove_prefix(4);
  return std::string(rest);
}

std::string search_text(const LibraryItem& item) {
  std::string text = display_name(item);
  auto part = [&](std::string_view value) {
    // The blank separates the fields. Words from split_words contain no white space, so none can
    // match across the joint of two fields.
    text.push_back(' ');
    text.append(value);
  };
  part(item.app_name.value_or(""));
  part(item.window_title.value_or(""));
  part(item.url.value_or(""));
  text.push_back(' ');
  for (std::size_t i = 0; i < item.tags.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text.append(item.tags[i]);
  }
  part(capture_type::display_name(item.capture_type));
  return to_lower(text);
}

// A plain substring test: "cat" is found in "concatenate". Both sides must already be lower-cased,
// since nothing is folded here.
bool matches_search(std::span<const std::string> words, std::string_view search_text) {
  return std::ranges::all_of(words, [&](const std::string& word) {
    return search_text.find(word) != std::string_view::npos;
  });
}

std::vector<const LibraryItem*> collect_matching(std::span<const LibraryItem> items,
                                                 std::span<const std::string> search_texts,
                                                 const LibraryFilter& filter, const DateTime& now) {
  const std::vector<std::string> words = split_words(to_lower(filter.search));
  std::vector<const LibraryItem*> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!filter.matches_fields(items[i], now)) continue;
    if (!words.empty()) {
      const std::string built = search_texts.empty() ? search_text(items[i]) : std::string();
      if (!matches_search(words, search_texts.empty() ? built : search_texts[i])) continue;
    }
    // Points into the caller's storage, so the result is valid only while that storage stays in
    // place.
    out.push_back(&items[i]);
  }
  return out;
}

void sort_items(std::vector<const LibraryItem*>& items, LibrarySort sort) {
  switch (sort) {
    case LibrarySort::newest_first:
      // Swapping the arguments, rather than reversing an ascending sort, keeps items of the same
      // instant in their given order.
      std::ranges::stable_sort(items, [](const LibraryItem* a, const LibraryItem* b) {
        return before(b->created, a->created);
      });
      return;
    case LibrarySort::oldest_first:
      std::ranges::stable_sort(items, [](const LibraryItem* a, const LibraryItem* b) {
        return before(a->created, b->created);
      });
      return;
    case LibrarySort::name: {
      // Each name is lower-cased once, not once per comparison.
      std::vector<std::pair<std::string, const LibraryItem*>> keyed;
      keyed.reserve(items.size());
      for (const LibraryItem* item : items) keyed.emplace_back(to_lower(display_name(*item)), item);
      std::ranges::stable_sort(keyed,
                               [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t i = 0; i < keyed.size(); ++i) items[i] = keyed[i].second;
      return;
    }
    case LibrarySort::size: {
      auto area = [](const LibraryItem* item) {
        // Widened before multiplying: 70,000 x 70,000 is 4,900,000,000, beyond 32 bits.
        return std::uint64_t{item->width} * std::uint64_t{item->height};
      };
      std::ranges::stable_sort(
          items, [&](const LibraryItem* a, const LibraryItem* b) { return area(a) > area(b); });
      return;
    }
  }
}

Counts app_names(std::span<const LibraryItem> items) {
  std::map<std::string, std::size_t, std::less<>> counted;
  for (const LibraryItem& item : items) {
    if (!item.in_trash() && item.app_name) ++counted[*item.app_name];
  }
  return to_counts(counted);
}

Counts sites(std::span<const LibraryItem> items) {
  std::map<std::string, std::size_t, std::less<>> counted;
  for (const LibraryItem& item : items) {
    if (item.in_trash()) continue;
    if (auto host = url_host(item)) ++counted[std::move(*host)];
  }
  return to_counts(counted);
}

Counts tag_counts(std::span<const LibraryItem> items) {
  // Lower-cased form -> (form first met, count).
  std::map<std::string, std::pair<std::string, std::size_t>, std::less<>> groups;
  for (const LibraryItem& item : items) {
    if (item.in_trash()) continue;
    for (const std::string& tag : item.tags) {
      // try_emplace leaves an existing group alone, so the first spelling stays: "Cat", "cat" and
      // "CAT" end as ("Cat", 3).
      auto [it, added] = groups.try_emplace(to_lower(tag), tag, 0);
      ++it->second.second;
    }
  }
  Counts out;
  out.reserve(groups.size());
  for (auto& [lowered, group] : groups) out.push_back(std::move(group));
  // The map is ordered by the lower-cased form, but the list by the shown one: "Zoo" comes before
  // "apple", as capital letters have lower byte values. Two groups cannot show the same form, so
  // the sort need not be stable.
  std::ranges::sort(out, [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::vector<std::pair<YearMonth, std::size_t>> months(std::span<const LibraryItem> items) {
  // std::greater puts the latest month first; YearMonth compares the year before the month because
  // it declares them in that order.
  std::map<YearMonth, std::size_t, std::greater<>> counted;
  for (const LibraryItem& item : items) {
    if (item.in_trash()) continue;
    const CivilTime c = json::civil(item.created);
    ++counted[YearMonth{c.year, c.month}];
  }
  return {counted.begin(), counted.end()};
}

}  // namespace vx_core::library
