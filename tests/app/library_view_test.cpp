// The library view's parts on a library in a scratch folder: the labels, the grid's geometry,
// rows and selection rules, the filter entries with their counts, and the view's cache.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/library/counts.hpp"
#include "app/library/edits.hpp"
#include "app/library/filter_list.hpp"
#include "app/library/grid.hpp"
#include "app/library/labels.hpp"
#include "library_view_fixture.hpp"

namespace {

using namespace vx_test::library_tests;

// The value is rounded to tenths first and split into minutes afterwards, so 59.96 becomes 600
// tenths and reads 1:00.0, while 59.94 becomes 599 and stays 0:59.9. Splitting first would give a
// label such as 0:60.0. Negative and NaN durations read as zero.
TEST(LibraryLabels, DurationsRoundBeforeTheMinuteSplit) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{7.5, "0:07.5"},   {125, "2:05.0"},          {723, "12:03.0"},
               {59.96, "1:00.0"}, {119.97, "2:00.0"},       {0.04, "0:00.0"},
               {-3, "0:00.0"},    {std::nan(""), "0:00.0"}, {59.94, "0:59.9"}};
  for (const auto& c : cases) EXPECT_EQ(lv::duration_label(c.seconds), c.text) << c.seconds;
  // The limit counts characters, not bytes: the three kept characters take five bytes, because
  // each accented letter is two bytes in UTF-8. The space after the last escape also matters to
  // the compiler, since an "a" directly behind it would be read as another hex digit.
  EXPECT_EQ(lv::first_chars("\xC3\xA9t\xC3\xA9 abc", 3), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(lv::month_label(2026, 3), "March 2026");
  // A month outside 1 to 12 gives an empty label.
  EXPECT_EQ(lv::month_label(2026, 13), "");
}

// Columns are the whole number of tile-plus-gap steps that fit once one gap is added to the width,
// with a minimum of one. Rows round up, so 7 tiles in 4 columns need 2, and no tiles need 0. At
// width 533 the quotient is 545 / 182 = 2.99, one pixel short of a third column.
TEST(LibraryGrid, GeometryTable) {
  const struct {
    float width, size;
    std::size_t count;
    std::size_t columns, rows;
    float tile_height;
  } cases[] = {
      {800, 170, 7, 4, 2, 173.5f},  // (800 + 12) / 182 = 4.46
      {534, 170, 7, 3, 3, 173.5f},  // exactly three tiles and two gaps
      {533, 170, 7, 2, 4, 173.5f},
      {50, 170, 3, 1, 3, 173.5f},  // narrower than a tile: still one column
      {1000, 100, 0, 9, 0, 121.0f},
      {1000, 320, 5, 3, 2, 286.0f},
  };
  for (const auto& c : cases) {
    const lv::GridGeometry g = lv::grid_geometry(c.width, c.size, c.count, 4);
    EXPECT_EQ(g.columns, c.columns) << c.width << " " << c.size;
    EXPECT_EQ(g.rows, c.rows) << c.width << " " << c.size;
    EXPECT_FLOAT_EQ(g.tile_height, c.tile_height);
    // The spacing passed in goes into the pitch only; the tile height stays the same without it.
    EXPECT_FLOAT_EQ(g.pitch, c.tile_height + 4);
  }
  // The box is inset 8 from the tile's left, top and right edges, so 170 leaves 154, and its
  // height is three quarters of that, 115.5. The tile rectangle is 165.5 high, 8 less than the
  // 173.5 the grid geometry gives for the same size.
  const lv::TileRects r = lv::tile_rects({100, 50}, 170);
  EXPECT_FLOAT_EQ(r.tile.GetWidth(), 170);
  EXPECT_FLOAT_EQ(r.tile.GetHeight(), 165.5f);
  EXPECT_FLOAT_EQ(r.box.Min.x, 108);
  EXPECT_FLOAT_EQ(r.box.Min.y, 58);
  EXPECT_FLOAT_EQ(r.box.GetWidth(), 154);
  EXPECT_FLOAT_EQ(r.box.GetHeight(), 115.5f);
  // The badge keeps 4 pixels to the box's left and bottom edges: 108 + 4 = 112 across, and a top
  // 20 above the bottom with a height of 16.
  EXPECT_FLOAT_EQ(r.badge.Min.x, 112);
  EXPECT_FLOAT_EQ(r.badge.Min.y, r.box.Max.y - 20);
  EXPECT_FLOAT_EQ(r.badge.GetWidth(), 48);
  EXPECT_FLOAT_EQ(r.badge.GetHeight(), 16);
  EXPECT_FLOAT_EQ(r.flag.Min.x, r.box.Max.x - 18);
  EXPECT_FLOAT_EQ(r.flag.Min.y, r.box.Min.y + 2);
  EXPECT_FLOAT_EQ(r.flag.GetWidth(), 14);
  EXPECT_FLOAT_EQ(r.name_center.x, 185);
  EXPECT_FLOAT_EQ(r.name_center.y, r.tile.Max.y - 26);
  EXPECT_FLOAT_EQ(r.size_center.y, r.tile.Max.y - 11);

  // Thumbnails shrink to fit and are never enlarged.
  const ImRect box({0, 0}, {154, 115.5f});
  // The tighter side sets the scale: 154 / 320 = 0.48 is less than 115.5 / 120 = 0.96, so the
  // width fills the box and the height becomes 57.75.
  const ImRect big = lv::fitted_image(box, {320, 120});
  EXPECT_FLOAT_EQ(big.GetWidth(), 154);
  EXPECT_FLOAT_EQ(big.GetHeight(), 120 * 154.0f / 320);
  // The scale stops at 1 and the picture is centred, which puts its left edge at (154 - 40) / 2 =
  // 57.
  const ImRect small = lv::fitted_image(box, {40, 30});
  EXPECT_FLOAT_EQ(small.GetWidth(), 40);
  EXPECT_FLOAT_EQ(small.Min.x, 57);
}

// A range that runs past the last row is moved back as a whole instead of being cut, so as many
// rows are kept as further up. With fewer rows than the range asks for, it starts at 0 and ends at
// the row count.
TEST(LibraryGrid, VisibleRowsKeepTheirNumberAtTheEnd) {
  const struct {
    float top, bottom, pitch;
    std::size_t rows, first, end;
  } cases[] = {
      {0, 400, 100, 50, 0, 5},        // 4 rows in view and one more
      {250, 650, 100, 50, 2, 8},      // floor(2.5) to ceil(6.5) + 1
      {4700, 5100, 100, 50, 45, 50},  // 47 to 52 moved back by 2
      {0, 400, 100, 3, 0, 3},        {0, 400, 100, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const lv::RowRange r = lv::visible_rows(c.top, c.bottom, c.pitch, c.rows);
    EXPECT_EQ(r.first, c.first) << c.top;
    EXPECT_EQ(r.end, c.end) << c.top;
  }
}

// A plain click replaces the selection, Ctrl toggles one tile, and Shift adds the tiles between
// the anchor and the clicked one. The order of the ids matters, because the last one is the anchor
// for the next Shift click.
TEST(LibraryGrid, ClickSelectionRules) {
  std::vector<LibraryItem> items(6);
  for (std::size_t i = 0; i < items.size(); ++i)
    items[i].id = std::string{static_cast<char>('a' + i)};
  std::vector<const LibraryItem*> shown;
  // These point into the items, so that vector must not grow or be reordered from here on.
  for (const LibraryItem& item : items) shown.push_back(&item);
  struct Click {
    std::size_t index;
    bool ctrl, shift;
  };
  const struct {
    std::vector<std::string> before;
    std::vector<Click> clicks;
    std::vector<std::string> after;
  } cases[] = {
      {{}, {{2, false, false}}, {"c"}},
      {{"a", "b"}, {{4, false, false}}, {"e"}},
      {{"c"}, {{2, true, false}}, {}},  // Ctrl on the only selected one empties it
      {{"c"}, {{0, true, false}}, {"c", "a"}},
      {{}, {{3, false, true}}, {"d"}},  // Shift with nothing selected
      {{"b"}, {{4, false, true}}, {"b", "c", "d", "e"}},
      {{"e"}, {{1, false, true}}, {"e", "b", "c", "d"}},  // upward: ascending grid order
      // The anchor is the last one appended, wherever it is.
      {{"a"}, {{5, true, false}, {3, false, true}}, {"a", "f", "d", "e"}},
      {{"zz"}, {{2, false, true}}, {"zz", "c"}},          // anchor not shown: only the clicked one
      {{"b", "d"}, {{2, false, true}}, {"b", "d", "c"}},  // Shift only adds
  };
  for (const auto& c : cases) {
    std::vector<std::string> selection = c.before;
    // All clicks of a case work on the same selection. From "a", Ctrl on index 5 appends "f";
    // Shift on index 3 then spans 3 to 5 and appends "d" and "e", skipping "f" as already
    // selected.
    for (const Click& k : c.clicks) lv::click_select(selection, shown, k.index, k.ctrl, k.shift);
    EXPECT_EQ(selection, c.after);
  }
}

TEST(LibraryFilterList, EntriesCountsAndSelection) {
  Fixture f(6);
  const auto& id = f.ids;
  f.change(id[0], [](LibraryItem& i) {
    i.app_name = "Editor";
    i.tags = {"Work", "draft"};
    i.flagged = true;
  });
  f.change(id[1], [](LibraryItem& i) {
    i.kind = ItemKind::video;
    i.app_name = "Browser";
    i.url = "https://www.example.com/page";
    i.tags = {"work"};
  });
  f.change(id[2], [](LibraryItem& i) { i.kind = ItemKind::gif; });
  f.change(id[3], [](LibraryItem& i) {
    i.capture_type = CaptureType::webcam;
    // Having a trash time is what makes the capture count as trashed; its value plays no part
    // here.
    i.trashed = i.created;
    i.tags = {"gone"};
  });
  f.change(id[4], [](LibraryItem& i) { i.capture_type = CaptureType::window; });
  // Five captures are live. Numbers 0, 4 and 5 are the images, 1 is the video and 2 the GIF;
  // number 3 counts only for the Trash.
  const lv::FilterCounts counts = lv::count_items(f.library().items());

  LibraryFilter filter;
  filter.search = "typed";
  filter.trash = true;
  lv::FilterEntries e = lv::filter_entries(filter, counts);
  ASSERT_EQ(e.fixed.size(), 5u);
  const std::pair<const char*, std::size_t> fixed[] = {
      {"All Captures", 5}, {"Images", 3}, {"Videos", 1}, {"GIFs", 1}, {"Flagged", 1}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(e.fixed[i].label, fixed[i].first);
    EXPECT_EQ(e.fixed[i].count, fixed[i].second) << fixed[i].first;
    EXPECT_FALSE(e.fixed[i].selected) << fixed[i].first;
  }
  EXPECT_EQ(e.trash.count, 1u);
  EXPECT_TRUE(e.trash.selected);
  // Images from the Trash view: the search stays, the Trash view goes.
  EXPECT_EQ(e.fixed[1].target.search, "typed");
  EXPECT_FALSE(e.fixed[1].target.trash);
  EXPECT_EQ(e.fixed[1].target.kind, ItemKind::image);
  // Search text does not stop a filter from counting as showing everything: this target still
  // carries "typed".
  EXPECT_TRUE(lv::shows_all(e.fixed[0].target));
  EXPECT_EQ(e.fixed[0].target.search, "typed");

  ASSERT_EQ(e.apps.size(), 2u);
  EXPECT_EQ(e.apps[0].label, "Browser");
  EXPECT_EQ(e.apps[1].label, "Editor");
  ASSERT_EQ(e.sites.size(), 1u);
  EXPECT_EQ(e.sites[0].label, "example.com");
  ASSERT_EQ(e.tags.size(), 2u);  // "gone" is only on a trashed capture
  // Tags differing only in case share one entry, so "Work" and "work" add up to 2.
  EXPECT_EQ(e.tags[0].label, "Work");
  EXPECT_EQ(e.tags[0].count, 2u);
  // A capture type met only in the Trash still has its entry, in enum order.
  std::vector<std::string> types;
  for (const auto& t : e.capture_types) types.push_back(t.label);
  EXPECT_EQ(types, (std::vector<std::string>{"Region", "Window", "Webcam"}));
  EXPECT_FALSE(e.capture_types[2].target.trash);
  ASSERT_EQ(e.months.size(), 1u);
  EXPECT_EQ(e.months[0].count, 5u);

  // Selected entries under other filters.
  filter = {};
  filter.tag = "WORK";
  filter.flagged_only = true;
  e = lv::filter_entries(filter, counts);
  // The filter's tag matches without regard to case, while the entry's target keeps the listed
  // spelling.
  EXPECT_TRUE(e.tags[0].selected);
  EXPECT_EQ(e.tags[0].target.tag, "Work");
  EXPECT_TRUE(e.fixed[4].selected);
  EXPECT_FALSE(e.fixed[0].selected);
  filter = {};
  filter.kind = ItemKind::video;
  filter.trash = true;
  e = lv::filter_entries(filter, counts);
  EXPECT_FALSE(e.fixed[2].selected);  // kinds show selected only outside the Trash
  filter.trash = false;
  e = lv::filter_entries(filter, counts);
  EXPECT_TRUE(e.fixed[2].selected);
  filter = {};
  filter.date = vx_core::library::DateFilter::of(vx_core::library::DateFilter::Bucket::this_week);
  e = lv::filter_entries(filter, counts);
  EXPECT_TRUE(e.dates[2].selected);
  EXPECT_EQ(e.dates[2].label, "This Week");
  EXPECT_FALSE(e.dates[2].count);

  // With no items the fixed entries and Trash remain at zero, whereas the lists built from the
  // captures are empty.
  const lv::FilterCounts empty = lv::count_items({});
  e = lv::filter_entries({}, empty);
  for (const auto& entry : e.fixed) EXPECT_EQ(entry.count, 0u);
  EXPECT_EQ(e.trash.count, 0u);
  EXPECT_TRUE(e.apps.empty() && e.tags.empty() && e.months.empty() && e.capture_types.empty());
}

TEST(LibraryViewCache, FollowsTheRevision) {
  Fixture f(3);
  lv::ViewCache cache;
  // These first reads fill the cache before the edit, so the same calls afterwards show that
  // trashing makes it compute again.
  EXPECT_EQ(cache.counts(f.library()).live, 3u);
  EXPECT_EQ(cache.recent(f.library()), (std::vector<std::string>{f.ids[2], f.ids[1], f.ids[0]}));
  lv::trash_items(f.library(), std::vector<std::string>{f.ids[2]});
  EXPECT_EQ(cache.counts(f.library()).live, 2u);
  EXPECT_EQ(cache.counts(f.library()).trash, 1u);
  EXPECT_EQ(cache.recent(f.library()), (std::vector<std::string>{f.ids[1], f.ids[0]}));
  EXPECT_EQ(cache.find(f.library(), f.ids[0])->id, f.ids[0]);
  EXPECT_EQ(cache.find(f.library(), "missing"), nullptr);
  std::vector<LibraryItem> many(40);
  for (std::size_t i = 0; i < many.size(); ++i) {
    many[i].id = std::to_string(i);
    // Seconds repeat every 7 items, giving many ties: 6, 13, 20, 27 and 34 share the newest
    // second. The limit of 30 falls among ties too, as the seconds 6 down to 2 hold 28 items.
    many[i].created.unix_seconds = static_cast<std::int64_t>(i % 7);
  }
  const std::vector<std::string> newest = lv::newest_live(many, lv::kRecentLimit);
  ASSERT_EQ(newest.size(), 30u);
  EXPECT_EQ(newest.front(), "6");  // the first of the newest second, in index order
  EXPECT_EQ(newest[1], "13");
}

}  // namespace
