// The library view on a library in a scratch folder: the filter entries and their counts, the
// grid's geometry, rows and selection rules, the bulk actions and the item menu with what they
// write to library.json, and the details pane's edits.

#include <gtest/gtest.h>

#include "library_view_fixture.hpp"

namespace {

using namespace vx_test::library_tests;

TEST(LibraryLabels, DurationsRoundBeforeTheMinuteSplit) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{7.5, "0:07.5"},   {125, "2:05.0"},          {723, "12:03.0"},
               {59.96, "1:00.0"}, {119.97, "2:00.0"},       {0.04, "0:00.0"},
               {-3, "0:00.0"},    {std::nan(""), "0:00.0"}, {59.94, "0:59.9"}};
  for (const auto& c : cases) EXPECT_EQ(lv::duration_label(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(lv::first_chars("\xC3\xA9t\xC3\xA9 abc", 3), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(lv::month_label(2026, 3), "March 2026");
  EXPECT_EQ(lv::month_label(2026, 13), "");
}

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
    EXPECT_FLOAT_EQ(g.pitch, c.tile_height + 4);
  }
  const lv::TileRects r = lv::tile_rects({100, 50}, 170);
  EXPECT_FLOAT_EQ(r.tile.GetWidth(), 170);
  EXPECT_FLOAT_EQ(r.tile.GetHeight(), 165.5f);
  EXPECT_FLOAT_EQ(r.box.Min.x, 108);
  EXPECT_FLOAT_EQ(r.box.Min.y, 58);
  EXPECT_FLOAT_EQ(r.box.GetWidth(), 154);
  EXPECT_FLOAT_EQ(r.box.GetHeight(), 115.5f);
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
  const ImRect big = lv::fitted_image(box, {320, 120});
  EXPECT_FLOAT_EQ(big.GetWidth(), 154);
  EXPECT_FLOAT_EQ(big.GetHeight(), 120 * 154.0f / 320);
  const ImRect small = lv::fitted_image(box, {40, 30});
  EXPECT_FLOAT_EQ(small.GetWidth(), 40);
  EXPECT_FLOAT_EQ(small.Min.x, 57);
}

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

TEST(LibraryGrid, ClickSelectionRules) {
  std::vector<LibraryItem> items(6);
  for (std::size_t i = 0; i < items.size(); ++i)
    items[i].id = std::string{static_cast<char>('a' + i)};
  std::vector<const LibraryItem*> shown;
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
    i.trashed = i.created;
    i.tags = {"gone"};
  });
  f.change(id[4], [](LibraryItem& i) { i.capture_type = CaptureType::window; });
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
  EXPECT_TRUE(lv::shows_all(e.fixed[0].target));
  EXPECT_EQ(e.fixed[0].target.search, "typed");

  ASSERT_EQ(e.apps.size(), 2u);
  EXPECT_EQ(e.apps[0].label, "Browser");
  EXPECT_EQ(e.apps[1].label, "Editor");
  ASSERT_EQ(e.sites.size(), 1u);
  EXPECT_EQ(e.sites[0].label, "example.com");
  ASSERT_EQ(e.tags.size(), 2u);  // "gone" is only on a trashed capture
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

  const lv::FilterCounts empty = lv::count_items({});
  e = lv::filter_entries({}, empty);
  for (const auto& entry : e.fixed) EXPECT_EQ(entry.count, 0u);
  EXPECT_EQ(e.trash.count, 0u);
  EXPECT_TRUE(e.apps.empty() && e.tags.empty() && e.months.empty() && e.capture_types.empty());
}

TEST(LibraryViewCache, FollowsTheRevision) {
  Fixture f(3);
  lv::ViewCache cache;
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
    many[i].created.unix_seconds = static_cast<std::int64_t>(i % 7);
  }
  const std::vector<std::string> newest = lv::newest_live(many, lv::kRecentLimit);
  ASSERT_EQ(newest.size(), 30u);
  EXPECT_EQ(newest.front(), "6");  // the first of the newest second, in index order
  EXPECT_EQ(newest[1], "13");
}

TEST(LibraryBulkActions, ButtonsShownForViewAndSelection) {
  using B = lv::BulkButton;
  EXPECT_EQ(lv::bulk_buttons(false, 0), std::vector<B>{});
  EXPECT_EQ(lv::bulk_buttons(false, 1), (std::vector<B>{B::trash, B::flag, B::reveal, B::open}));
  EXPECT_EQ(lv::bulk_buttons(false, 2),
            (std::vector<B>{B::trash, B::flag, B::reveal, B::open, B::create}));
  EXPECT_EQ(lv::bulk_buttons(true, 0), std::vector<B>{B::empty_trash});
  EXPECT_EQ(lv::bulk_buttons(true, 3), (std::vector<B>{B::empty_trash, B::restore}));
}

TEST(LibraryBulkActions, ChangeTheIndexOnDisk) {
  Fixture f(4);
  Library& lib = f.library();
  std::vector<Action> actions;
  auto& launcher = f.h.launcher;
  f.change(f.ids[0], [](LibraryItem& i) { i.pinned = true; });
  for (int i : {0, 1, 2}) f.change(f.ids[i], [](LibraryItem& item) { item.flagged = true; });
  ASSERT_TRUE(lib.save_index());

  // Three flagged and one not: all four flagged; again: all unflagged. The selection stays.
  std::vector<std::string> selection = f.ids;
  lv::run_bulk(lv::BulkButton::flag, selection, lib, launcher, actions);
  for (const auto& id : f.ids) EXPECT_TRUE(f.disk_item(id)->flagged);
  lv::run_bulk(lv::BulkButton::flag, selection, lib, launcher, actions);
  for (const auto& id : f.ids) EXPECT_FALSE(f.disk_item(id)->flagged);
  EXPECT_EQ(selection, f.ids);
  // A missing id counts as not flagged.
  selection = {f.ids[1], "missing"};
  f.change(f.ids[1], [](LibraryItem& i) { i.flagged = true; });
  lv::run_bulk(lv::BulkButton::flag, selection, lib, launcher, actions);
  EXPECT_TRUE(f.disk_item(f.ids[1])->flagged);

  selection = {f.ids[2], f.ids[0]};
  lv::run_bulk(lv::BulkButton::reveal, selection, lib, launcher, actions);
  ASSERT_EQ(launcher.revealed.size(), 1u);
  EXPECT_EQ(launcher.revealed[0], lib.root() / f.item(f.ids[2]).file);
  lv::run_bulk(lv::BulkButton::open, selection, lib, launcher, actions);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(std::get<action::OpenCapture>(actions[0]).id, f.ids[2]);
  EXPECT_EQ(std::get<action::OpenCapture>(actions[1]).id, f.ids[0]);
  EXPECT_EQ(selection.size(), 2u);

  // Trash unpins, asks the tabs to close and clears the selection.
  actions.clear();
  lv::run_bulk(lv::BulkButton::trash, selection, lib, launcher, actions);
  EXPECT_TRUE(selection.empty());
  EXPECT_TRUE(f.disk_item(f.ids[0])->trashed);
  EXPECT_FALSE(f.disk_item(f.ids[0])->pinned);
  EXPECT_TRUE(f.disk_item(f.ids[2])->trashed);
  EXPECT_FALSE(f.disk_item(f.ids[1])->trashed);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(std::get<action::CloseTabsFor>(actions[0]).ids,
            (std::vector<std::string>{f.ids[2], f.ids[0]}));

  // Restore does not pin again.
  selection = {f.ids[0]};
  lv::run_bulk(lv::BulkButton::restore, selection, lib, launcher, actions);
  EXPECT_FALSE(f.disk_item(f.ids[0])->trashed);
  EXPECT_FALSE(f.disk_item(f.ids[0])->pinned);
  EXPECT_TRUE(selection.empty());

  // Empty Trash removes the trashed capture with its files.
  const stdfs::path file = lib.root() / f.item(f.ids[2]).file;
  const stdfs::path thumb = lib.thumbnail_path(f.ids[2]);
  ASSERT_TRUE(stdfs::exists(file) && stdfs::exists(thumb));
  selection = {f.ids[1]};
  lv::run_bulk(lv::BulkButton::empty_trash, selection, lib, launcher, actions);
  EXPECT_TRUE(selection.empty());
  EXPECT_EQ(f.disk_item(f.ids[2]), nullptr);
  EXPECT_EQ(f.on_disk().size(), 3u);
  EXPECT_FALSE(stdfs::exists(file));
  EXPECT_FALSE(stdfs::exists(thumb));
}

TEST(LibraryItemMenu, EntriesByView) {
  EXPECT_EQ(lv::item_menu_labels(false, false, false),
            (std::vector<std::string>{"Open in Editor", "Open with Default App", "Reveal File",
                                      "Flag", "Pin to Sidebar", "Move to Trash"}));
  EXPECT_EQ(
      lv::item_menu_labels(true, true, true),
      (std::vector<std::string>{"Open in Editor", "Open with Default App", "Reveal File", "Unflag",
                                "Unpin from Sidebar", "Restore", "Delete Permanently"}));
}

TEST(LibraryItemMenu, ActsOnTheItemOrTheSelection) {
  Fixture f(4);
  Library& lib = f.library();
  std::vector<std::string> selection = {f.ids[0], f.ids[1], f.ids[2]};
  std::vector<std::string> opens;
  lv::MenuTarget target{lib, selection, opens, f.h.app().tabs, f.h.launcher};

  // A right click on an unselected capture makes it the selection; on a selected one keeps it.
  lv::select_for_menu(selection, f.ids[1]);
  EXPECT_EQ(selection.size(), 3u);
  lv::apply_menu_choice(lv::MenuChoice::toggle_flag, f.ids[1], target);
  EXPECT_TRUE(f.disk_item(f.ids[1])->flagged);
  EXPECT_FALSE(f.disk_item(f.ids[0])->flagged);
  lv::apply_menu_choice(lv::MenuChoice::toggle_pin, f.ids[1], target);
  EXPECT_TRUE(f.disk_item(f.ids[1])->pinned);
  lv::apply_menu_choice(lv::MenuChoice::open_in_editor, f.ids[1], target);
  EXPECT_EQ(opens, std::vector<std::string>{f.ids[1]});
  lv::apply_menu_choice(lv::MenuChoice::open_with_default_app, f.ids[1], target);
  ASSERT_EQ(f.h.launcher.opened.size(), 1u);
  EXPECT_EQ(f.h.launcher.opened[0], (lib.root() / f.item(f.ids[1]).file).string());

  const std::vector<std::string> closing =
      lv::apply_menu_choice(lv::MenuChoice::move_to_trash, f.ids[1], target);
  EXPECT_EQ(closing, (std::vector<std::string>{f.ids[0], f.ids[1], f.ids[2]}));
  EXPECT_TRUE(selection.empty());
  for (int i : {0, 1, 2}) EXPECT_TRUE(f.disk_item(f.ids[i])->trashed);
  EXPECT_FALSE(f.disk_item(f.ids[1])->pinned);
  EXPECT_FALSE(f.disk_item(f.ids[3])->trashed);

  lv::select_for_menu(selection, f.ids[3]);
  EXPECT_EQ(selection, std::vector<std::string>{f.ids[3]});

  // Restore keeps the selection; delete removes the files and empties it.
  selection = {f.ids[0]};
  lv::apply_menu_choice(lv::MenuChoice::restore, f.ids[0], target);
  EXPECT_FALSE(f.disk_item(f.ids[0])->trashed);
  EXPECT_EQ(selection.size(), 1u);
  const stdfs::path file = lib.root() / f.item(f.ids[2]).file;
  selection = {f.ids[2], f.ids[1]};
  lv::apply_menu_choice(lv::MenuChoice::delete_permanently, f.ids[2], target);
  EXPECT_TRUE(selection.empty());
  EXPECT_EQ(f.disk_item(f.ids[2]), nullptr);
  EXPECT_EQ(f.disk_item(f.ids[1]), nullptr);
  EXPECT_FALSE(stdfs::exists(file));
  EXPECT_EQ(f.on_disk().size(), 2u);
}

TEST(LibraryItemMenu, AnUnchangedMenuWritesNothing) {
  Fixture f(1);
  const stdfs::path index = f.library().root() / "library.json";
  stdfs::remove(index);
  std::vector<std::string> selection, opens;
  lv::apply_menu_choice(lv::MenuChoice::none, f.ids[0],
                        {f.library(), selection, opens, f.h.app().tabs, f.h.launcher});
  EXPECT_FALSE(stdfs::exists(index));
}

TEST(LibraryItemMenu, DeletingKeepsUnsavedEditsOfAnOpenTab) {
  Fixture f(2);
  vantelorix::App& app = f.h.app();
  app.open_capture(f.ids[0], true);
  app.open_capture(f.ids[1], true);
  ASSERT_EQ(app.tabs.size(), 2u);
  vantelorix::editor::EditorTab* edited = nullptr;
  for (auto& tab : app.tabs) {
    if (vantelorix::library_id(tab) == f.ids[0]) edited = vantelorix::as_editor(tab);
  }
  ASSERT_NE(edited, nullptr);
  edited->document.revision += 1;  // an edit not autosaved yet
  std::vector<std::string> selection = {f.ids[0], f.ids[1]}, opens;
  const std::vector<std::string> closing =
      lv::apply_menu_choice(lv::MenuChoice::delete_permanently, f.ids[0],
                            {f.library(), selection, opens, app.tabs, f.h.launcher});
  app.handle_action(action::CloseTabsFor{closing});
  // The unchanged tab closed; the changed one stays as a document of its own.
  ASSERT_EQ(app.tabs.size(), 1u);
  EXPECT_EQ(vantelorix::as_editor(app.tabs[0]), edited);
  EXPECT_FALSE(edited->library_id);
  EXPECT_TRUE(edited->unsaved());
  EXPECT_EQ(app.unsaved_count(), 1u);
}

TEST(LibraryDetails, TagEditsKeepEachCapturesOwnTags) {
  Fixture f(3);
  f.change(f.ids[0], [](LibraryItem& i) { i.tags = {"shared", "first"}; });
  f.change(f.ids[1], [](LibraryItem& i) { i.tags = {"second", "shared"}; });
  f.change(f.ids[2], [](LibraryItem& i) { i.tags = {"NEW"}; });
  const std::vector<std::string> selection = f.ids;
  lv::apply_tag_edit(f.library(), selection, {"shared", "first"}, {"first", "new"});
  lv::save_if_changed(f.library());
  EXPECT_EQ(f.disk_item(f.ids[0])->tags, (std::vector<std::string>{"first", "new"}));
  EXPECT_EQ(f.disk_item(f.ids[1])->tags, (std::vector<std::string>{"second", "new"}));
  EXPECT_EQ(f.disk_item(f.ids[2])->tags, std::vector<std::string>{"NEW"});
}

TEST(LibraryDetails, MetaRowsAndRename) {
  LibraryItem item;
  item.id = "x";
  item.kind = ItemKind::gif;
  item.capture_type = CaptureType::region;
  item.width = 640;
  item.height = 480;
  item.created = {1'700'000'000, 0, 3600};
  using Rows = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(lv::meta_rows(item, std::nullopt), (Rows{{"Name", vx_core::library::display_name(item)},
                                                     {"Type", "GIF (Region)"},
                                                     {"Size", "640 \u00D7 480"},
                                                     {"Captured", "2023-11-14 23:13:20"}}));
  item.kind = ItemKind::video;
  item.duration_secs = 59.97f;
  item.app_name = "Player";
  item.window_title = "Clip";
  item.url = "https://example.com";
  const Rows rows = lv::meta_rows(item, 2048);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"Duration", "1:00.0"}));
  EXPECT_EQ(rows[5].first, "Application");
  EXPECT_EQ(rows[6].first, "Window");
  EXPECT_EQ(rows[7], (std::pair<std::string, std::string>{"URL", "https://example.com"}));
  EXPECT_EQ(rows[8], (std::pair<std::string, std::string>{"File size", "2.0 KB"}));

  Fixture f(1);
  auto video = std::make_unique<vantelorix::VideoTab>();
  video->library_id = f.ids[0];
  f.h.app().tabs.emplace_back(std::move(video));
  lv::rename(f.library(), f.h.app().tabs, f.ids[0], "Holiday");
  EXPECT_EQ(f.item(f.ids[0]).name, "Holiday");
  EXPECT_EQ(vantelorix::as_video(f.h.app().tabs[0])->display_name, "Holiday");
  EXPECT_TRUE(f.library().dirty());  // left to the next save
  lv::rename(f.library(), f.h.app().tabs, f.ids[0], "");
  EXPECT_FALSE(f.item(f.ids[0]).name);
  EXPECT_EQ(vantelorix::as_video(f.h.app().tabs[0])->display_name,
            vx_core::library::display_name(f.item(f.ids[0])));
}

}  // namespace
