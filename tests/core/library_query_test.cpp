// Library queries: date buckets against a fixed "now", the filter fields, search, the four
// orders, display names, hosts and the sidebar lists. Dates carry their own offsets, so no time
// zone of the machine is involved.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/library/query.hpp"

namespace {

using namespace vx_core;
using namespace vx_core::library;
using Bucket = DateFilter::Bucket;

// Counts days since 1970-01-01 in the Gregorian calendar without any time library, so the
// machine's zone cannot leak in. The year is taken to start in March, which puts the leap day at
// its end. For 2026-03-04: era 5, year of era 26, day of year 3, day of era 9490 + 6 - 0 + 3 =
// 9499, result 5 * 146097 + 9499 - 719468 = 20516.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February belong to the March-based year before, so y drops by one for them.
  y -= m <= 2;
  // Integer division rounds toward zero; taking 399 off a negative year first makes it round down,
  // which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // m is unsigned, so adding -3 wraps around and still gives the right month index: 0 for March, 9
  // for December, while January and February become 10 and 11.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A local date-time at the given offset (hours).
DateTime at(int y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s = 0,
            int offset_hours = 1) {
  // Reads the clock time as if it were UTC; the offset comes off in the return below, so -5 hours
  // moves the instant later. 23:30 on March 3 at -05:00 becomes 04:30 UTC on March 4.
  const std::int64_t local = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  return {local - offset_hours * 3600, 0, offset_hours * 3600};
}

// Leaves name, app, title, url and tags at their defaults, so a test sets just the fields it is
// about.
LibraryItem item(std::string id, DateTime created) {
  LibraryItem it;
  it.id = std::move(id);
  // Built from it.id because the parameter has already been moved from.
  it.file = "Captures/x/" + it.id + ".vxproj";
  it.created = created;
  it.modified = created;
  return it;
}

// Copies the ids in list order, so comparing the result checks the order as well as the selection,
// and a failure prints readable names.
std::vector<std::string> ids(const std::vector<const LibraryItem*>& items) {
  std::vector<std::string> out;
  for (const LibraryItem* i : items) out.push_back(i->id);
  return out;
}

// Passes no prebuilt search texts; the end of FilterFields repeats a search with them to check
// that both ways agree.
std::vector<std::string> matching(const std::vector<LibraryItem>& items, const LibraryFilter& f,
                                  const DateTime& now) {
  return ids(collect_matching(items, {}, f, now));
}

// Rows sit on both sides of each boundary. Today and yesterday go by calendar date, not elapsed
// hours, and this_week has a lower bound but no upper one, so a date in 2027 still passes.
TEST(LibraryQuery, DateBuckets) {
  const DateTime wednesday = at(2026, 3, 4, 10, 0);
  // Monday and Sunday are the two ends of the week: the lower bound lies one day back from Monday,
  // three from Wednesday and seven from Sunday, which is March 1 for all three.
  const DateTime monday = at(2026, 3, 2, 8, 0);
  const DateTime sunday = at(2026, 3, 8, 8, 0);
  // One minute into the 5th, 23:59 on the 4th is two minutes old yet already yesterday, while
  // 23:59 on the 3rd, about 24 hours old, is too far back.
  const DateTime just_after_midnight = at(2026, 3, 5, 0, 1);
  const struct {
    DateFilter filter;
    DateTime created;
    DateTime now;
    bool pass;
  } cases[] = {
      {DateFilter::of(Bucket::any), at(1990, 1, 1, 0, 0), wednesday, true},
      {DateFilter::of(Bucket::today), at(2026, 3, 4, 0, 0), wednesday, true},
      {DateFilter::of(Bucket::today), at(2026, 3, 3, 23, 59), wednesday, false},
      {DateFilter::of(Bucket::yesterday), at(2026, 3, 3, 23, 59), wednesday, true},
      {DateFilter::of(Bucket::yesterday), at(2026, 3, 3, 23, 59), just_after_midnight, false},
      {DateFilter::of(Bucket::yesterday), at(2026, 3, 4, 23, 59), just_after_midnight, true},
      {DateFilter::of(Bucket::yesterday), at(2026, 3, 2, 23, 59), wednesday, false},
      // Each date in its own offset: 23:30 at -05:00 is the 3rd there, though the 4th here.
      {DateFilter::of(Bucket::today), at(2026, 3, 3, 23, 30, 0, -5), wednesday, false},
      {DateFilter::of(Bucket::yesterday), at(2026, 3, 3, 23, 30, 0, -5), wednesday, true},
      // The week reaches back to the clock time of now on the Sunday before Monday.
      {DateFilter::of(Bucket::this_week), at(2026, 3, 1, 10, 0), wednesday, true},
      {DateFilter::of(Bucket::this_week), at(2026, 3, 1, 9, 59, 59), wednesday, false},
      {DateFilter::of(Bucket::this_week), at(2027, 1, 1, 0, 0), wednesday, true},
      {DateFilter::of(Bucket::this_week), at(2026, 3, 1, 8, 0), monday, true},
      {DateFilter::of(Bucket::this_week), at(2026, 3, 1, 7, 59, 59), monday, false},
      {DateFilter::of(Bucket::this_week), at(2026, 3, 1, 8, 0), sunday, true},
      {DateFilter::of(Bucket::this_week), at(2026, 3, 1, 7, 59), sunday, false},
      {DateFilter::of(Bucket::this_month), at(2026, 3, 1, 0, 0), wednesday, true},
      {DateFilter::of(Bucket::this_month), at(2026, 2, 28, 23, 59), wednesday, false},
      {DateFilter::of(Bucket::this_month), at(2025, 3, 4, 10, 0), wednesday, false},
      {DateFilter::of(Bucket::this_year), at(2026, 1, 1, 0, 0), wednesday, true},
      {DateFilter::of(Bucket::this_year), at(2025, 12, 31, 23, 59), wednesday, false},
      {DateFilter::of_month(2025, 12), at(2025, 12, 31, 23, 59), wednesday, true},
      {DateFilter::of_month(2025, 12), at(2026, 12, 31, 23, 59), wednesday, false},
      {DateFilter::of_month(2025, 11), at(2025, 12, 1, 0, 0), wednesday, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.filter.matches(c.created, c.now), c.pass)
        << static_cast<int>(c.filter.bucket) << " created " << c.created.unix_seconds << " now "
        << c.now.unix_seconds;
  }
}

// A set name wins, even an empty one; then come the app name, the window title and last a label
// for the capture type. The appended time uses a 12-hour clock in the item's own offset, so hour 0
// shows as 12 AM and hour 12 as 12 PM.
TEST(LibraryQuery, DisplayNamesAndHosts) {
  LibraryItem terminal = item("t", at(2026, 3, 5, 15, 7, 9));
  terminal.app_name = "Terminal";
  terminal.window_title = "bash";
  LibraryItem titled = item("w", at(2026, 11, 25, 0, 5, 0));
  titled.window_title = "notes";
  LibraryItem region = item("r", at(2026, 1, 9, 12, 0, 59));
  LibraryItem blank = item("b", at(2026, 1, 9, 11, 59, 1));
  blank.capture_type = CaptureType::blank;
  LibraryItem named = terminal;
  // Engaged but empty, which differs from no name at all: the result is "" and not the generated
  // title.
  named.name = "";
  EXPECT_EQ(display_name(terminal), "Terminal Mar 5, 2026 at 3.07.09 PM");
  EXPECT_EQ(display_name(titled), "notes Nov 25, 2026 at 12.05.00 AM");
  EXPECT_EQ(display_name(region), "Region Jan 9, 2026 at 12.00.59 PM");
  EXPECT_EQ(display_name(blank), "New Image Jan 9, 2026 at 11.59.01 AM");
  EXPECT_EQ(display_name(named), "");

  const struct {
    std::optional<std::string> url;
    std::optional<std::string> host;
  } hosts[] = {
      {std::nullopt, std::nullopt},
      {"https://www.example.com:8080/a/b", "example.com:8080"},
      {"example.org/path/x", "example.org"},
      {"http://www.www.site.net", "site.net"},
      {"http://user@Host.COM/x", "user@Host.COM"},
      {"a://b.com://c/d", "b.com"},
      {"https://", ""},
      {"www.", ""},
  };
  for (const auto& c : hosts) {
    LibraryItem it = region;
    it.url = c.url;
    EXPECT_EQ(url_host(it), c.host) << c.url.value_or("(none)");
  }
}

// Results keep the order of the items, and set fields must all match. The trashed entry shows up
// just when trash is asked for, so its being a video of today does not add it to those rows.
TEST(LibraryQuery, FilterFields) {
  const DateTime now = at(2026, 3, 4, 10, 0);
  std::vector<LibraryItem> items;
  items.push_back(item("img", at(2026, 3, 4, 9, 0)));
  items[0].app_name = "Firefox";
  items[0].url = "https://www.example.com/page";
  items[0].tags = {"Work"};
  items[0].flagged = true;
  items.push_back(item("vid", at(2026, 3, 1, 9, 0)));
  items[1].kind = ItemKind::video;
  items[1].capture_type = CaptureType::video;
  items[1].app_name = "firefox";
  items[1].tags = {"ÄRGER"};
  items.push_back(item("trashed", at(2026, 3, 4, 8, 0)));
  items[2].trashed = now;
  items[2].kind = ItemKind::video;
  items.push_back(item("gif", at(2025, 3, 4, 8, 0)));
  items[3].kind = ItemKind::gif;
  items[3].url = "example.com/other";

  // Starts each row from a default filter, so the row shows exactly the fields that differ.
  auto filter = [](auto change) {
    LibraryFilter f;
    change(f);
    return f;
  };
  const struct {
    LibraryFilter filter;
    std::vector<std::string> want;
  } cases[] = {
      {LibraryFilter{}, {"img", "vid", "gif"}},
      {filter([](LibraryFilter& f) { f.trash = true; }), {"trashed"}},
      {filter([](LibraryFilter& f) {
         f.trash = true;
         f.kind = ItemKind::image;
       }),
       {}},
      {filter([](LibraryFilter& f) { f.kind = ItemKind::video; }), {"vid"}},
      {filter([](LibraryFilter& f) { f.capture_type = CaptureType::region; }), {"img", "gif"}},
      {filter([](LibraryFilter& f) { f.flagged_only = true; }), {"img"}},
      {filter([](LibraryFilter& f) { f.app = "Firefox"; }), {"img"}},
      {filter([](LibraryFilter& f) { f.site = "example.com"; }), {"img", "gif"}},
      {filter([](LibraryFilter& f) { f.site = "www.example.com"; }), {}},
      // Tags: A to Z without regard to case, every other character exactly.
      {filter([](LibraryFilter& f) { f.tag = "wORK"; }), {"img"}},
      {filter([](LibraryFilter& f) { f.tag = "ärger"; }), {}},
      {filter([](LibraryFilter& f) { f.tag = "ÄRger"; }), {"vid"}},
      {filter([](LibraryFilter& f) { f.date = DateFilter::of(Bucket::today); }), {"img"}},
      {filter([](LibraryFilter& f) { f.date = DateFilter::of_month(2025, 3); }), {"gif"}},
      // Search: every word somewhere in the lower-cased search text, any letter case.
      {filter([](LibraryFilter& f) { f.search = "mar 2026"; }), {"img", "vid"}},
      {filter([](LibraryFilter& f) { f.search = "  \t\u3000 "; }), {"img", "vid", "gif"}},
      {filter([](LibraryFilter& f) { f.search = "FIREFOX\u00a0work"; }), {"img"}},
      {filter([](LibraryFilter& f) { f.search = "ärger video"; }), {"vid"}},
      {filter([](LibraryFilter& f) { f.search = "example.com/other"; }), {"gif"}},
      {filter([](LibraryFilter& f) { f.search = "region"; }), {"img", "gif"}},
      {filter([](LibraryFilter& f) { f.search = "nothing"; }), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matching(items, c.filter, now), c.want) << "search '" << c.filter.search << "'";
  }
  // Prebuilt search texts give the same answers.
  std::vector<std::string> texts;
  // One text per item at the same index, the trashed one included; skipping an item would pair
  // later items with the wrong text.
  for (const auto& it : items) texts.push_back(search_text(it));
  LibraryFilter f;
  f.search = "ÄRGER";
  EXPECT_EQ(ids(collect_matching(items, texts, f, now)), std::vector<std::string>{"vid"});
}

// Ties keep the order of the input list, in both time orders: a, c and e share one instant and
// stay in that sequence under oldest_first too, so that order is not newest_first reversed.
TEST(LibraryQuery, OrdersAreStable) {
  std::vector<LibraryItem> items;
  items.push_back(item("a", at(2026, 3, 2, 10, 0)));
  items[0].name = "beta";
  items[0].width = 10;
  items[0].height = 10;
  items.push_back(item("b", at(2026, 3, 3, 10, 0)));
  items[1].name = "Alpha";
  // The largest round width that fits 32 bits. With height 2 the area is 8,000,000,000; cut to 32
  // bits it would be 3,705,032,704 and fall behind the 4,000,000,000 of d.
  items[1].width = 4'000'000'000u;
  items[1].height = 2;
  items.push_back(item("c", at(2026, 3, 2, 10, 0)));
  items[2].name = "alpha";
  items[2].width = 20;
  items[2].height = 5;
  items.push_back(item("d", at(2026, 3, 1, 10, 0)));
  items[3].name = "alph";
  items[3].width = 4'000'000'000u;
  items[3].height = 1;
  items.push_back(item("e", at(2026, 3, 2, 8, 0, 0, -1)));  // the same instant as a and c
  items[4].name = "Éclair";
  items[4].width = 2;
  items[4].height = 50;

  const struct {
    LibrarySort sort;
    std::vector<std::string> want;
  } cases[] = {
      {LibrarySort::newest_first, {"b", "a", "c", "e", "d"}},
      {LibrarySort::oldest_first, {"d", "a", "c", "e", "b"}},
      // Lower-cased names as bytes: a prefix first, "é" after every ASCII letter.
      {LibrarySort::name, {"d", "b", "c", "a", "e"}},
      // Areas in 64 bits: 8e9 and 4e9 do not wrap; 100, 100 and 100 keep index order.
      {LibrarySort::size, {"b", "d", "a", "c", "e"}},
  };
  for (const auto& c : cases) {
    // Rebuilt in index order for every sort, since a list left over from the previous case would
    // change how ties come out.
    std::vector<const LibraryItem*> list;
    for (const auto& it : items) list.push_back(&it);
    sort_items(list, c.sort);
    EXPECT_EQ(ids(list), c.want) << static_cast<int>(c.sort);
  }
}

// The sidebar lists count entries outside the trash. App names stay apart by letter case, while
// tags differing only in case are merged under the spelling met first.
TEST(LibraryQuery, SidebarLists) {
  std::vector<LibraryItem> items;
  items.push_back(item("1", at(2026, 3, 4, 10, 0)));
  items[0].app_name = "code";
  items[0].url = "https://www.www.b.org/x";
  // Both spellings on one entry count, so with "WORK" on the next entry the total for "Work" is 3.
  items[0].tags = {"Work", "work"};
  items.push_back(item("2", at(2026, 3, 31, 23, 30, 0, -5)));  // April 1st in UTC
  items[1].app_name = "Code";
  items[1].url = "a.com/y";
  items[1].tags = {"WORK", "apple"};
  items.push_back(item("3", at(2025, 12, 1, 0, 0)));
  items[2].app_name = "code";
  // An empty url still counts, under the empty host, unlike an entry with no url.
  items[2].url = "";
  items[2].tags = {"Äpfel", "äpfel"};
  items.push_back(item("4", at(2024, 1, 1, 0, 0)));
  items[3].trashed = at(2026, 1, 1, 0, 0);
  items[3].app_name = "Trash";
  items[3].url = "https://trash.example";
  items[3].tags = {"gone"};

  EXPECT_EQ(app_names(items), (Counts{{"Code", 1}, {"code", 2}}));
  EXPECT_EQ(sites(items), (Counts{{"", 1}, {"a.com", 1}, {"b.org", 1}}));
  EXPECT_EQ(tag_counts(items), (Counts{{"Work", 3}, {"apple", 1}, {"Äpfel", 2}}));
  // Newest month first. Entry 2 counts for March, the month in its own offset, although its
  // instant falls in April in UTC.
  const std::vector<std::pair<YearMonth, std::size_t>> want_months = {{{2026, 3}, 2},
                                                                      {{2025, 12}, 1}};
  EXPECT_EQ(months(items), want_months);

  // With everything in the trash the lists must be empty, not filled with names whose count is
  // zero.
  for (auto& it : items) it.trashed = at(2026, 1, 1, 0, 0);
  EXPECT_TRUE(app_names(items).empty());
  EXPECT_TRUE(sites(items).empty());
  EXPECT_TRUE(tag_counts(items).empty());
  EXPECT_TRUE(months(items).empty());
}

}  // namespace
