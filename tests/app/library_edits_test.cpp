// The library view's edits on a library in a scratch folder: the bulk actions and the item
// menu with what they write to library.json, and the details pane's edits.

#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "app/library/details.hpp"
#include "app/library/edits.hpp"
#include "app/library/item_menu.hpp"
#include "app/library/toolbar.hpp"
#include "library_view_fixture.hpp"

namespace {

using namespace vx_test::library_tests;

// The lists are compared element by element, so the order of the buttons in the bar is checked
// along with their presence. The first argument selects the trash view, the second is the number
// of selected captures.
TEST(LibraryBulkActions, ButtonsShownForViewAndSelection) {
  using B = lv::BulkButton;
  EXPECT_EQ(lv::bulk_buttons(false, 0), std::vector<B>{});
  EXPECT_EQ(lv::bulk_buttons(false, 1), (std::vector<B>{B::trash, B::flag, B::reveal, B::open}));
  EXPECT_EQ(lv::bulk_buttons(false, 2),
            (std::vector<B>{B::trash, B::flag, B::reveal, B::open, B::create}));
  // Empty Trash is offered with nothing selected because it acts on the whole trash; Restore needs
  // a selection.
  EXPECT_EQ(lv::bulk_buttons(true, 0), std::vector<B>{B::empty_trash});
  EXPECT_EQ(lv::bulk_buttons(true, 3), (std::vector<B>{B::empty_trash, B::restore}));
}

// With two captures selected the bar shows Create, and the view draws no character the UI
// font lacks: it would show as the font's stand-in, '?'.
TEST(LibraryBulkActions, TextsUseGlyphsOfTheUiFont) {
  Fixture f(2);
  vantelorix::App& app = f.h.app();
  app.show_library = true;
  app.library_selection = f.ids;
  // Dear ImGui sizes a new window from what it measured in an earlier frame, so a few frames run
  // before the draw lists are read.
  f.h.frames(3);
  std::string text;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    // The context keeps windows that were not submitted in the last frame, and their draw lists
    // would be stale, hence the test for Active. The newline stops the texts of two windows from
    // joining into a false match.
    if (w->Active) text += vx_test::drawn_text(*w->DrawList) + "\n";
  }
  // drawn_text leaves out spaces, so the search is for a single word. Finding it also proves that
  // glyphs were read back at all; on an empty text the '?' check below would pass without testing
  // anything.
  EXPECT_NE(text.find("Create"), std::string::npos) << text;
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
}

// One library goes through all the actions in turn, so each step starts from the state the
// previous one left. disk_item returns a pointer into a list that its next call refills, which is
// why each result is used at once and not kept.
TEST(LibraryBulkActions, ChangeTheIndexOnDisk) {
  Fixture f(4);
  Library& lib = f.library();
  std::vector<Action> actions;
  auto& launcher = f.h.launcher;
  f.change(f.ids[0], [](LibraryItem& i) { i.pinned = true; });
  for (int i : {0, 1, 2}) f.change(f.ids[i], [](LibraryItem& item) { item.flagged = true; });
  // Saving here puts the starting pin and flags into the file, so memory and disk agree before the
  // first action.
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
  // All flags are off after the second run, so this one is set by hand. If the missing id were
  // ignored, the whole selection would count as flagged and the run would clear the flag; it stays
  // set because the missing id makes the selection mixed.
  f.change(f.ids[1], [](LibraryItem& i) { i.flagged = true; });
  lv::run_bulk(lv::BulkButton::flag, selection, lib, launcher, actions);
  EXPECT_TRUE(f.disk_item(f.ids[1])->flagged);

  // The ids are in the reverse of library order to show that the selection's order counts: reveal
  // takes only its first entry, ids[2], while open queues one action per entry, ids[2] and then
  // ids[0].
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
  // The action carries the ids in selection order although the selection itself is already empty,
  // so they have to be collected before it is cleared.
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
  // Both paths are worked out while the entry exists, since item() dereferences the result of
  // find(). The assertion that follows makes sure the later checks for absence are not met by
  // files that were never there.
  const stdfs::path thumb = lib.thumbnail_path(f.ids[2]);
  ASSERT_TRUE(stdfs::exists(file) && stdfs::exists(thumb));
  // The selected capture is not in the trash and survives: the action goes by the trashed state,
  // not by the selection, which it only clears. Of four entries only ids[2] is still trashed, so
  // three remain.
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
  // With all three arguments set, the flag and pin entries change to their opposites and Move to
  // Trash gives way to Restore and Delete Permanently, so six entries become seven.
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
  // The target refers to the test's own selection and opens lists. Choices therefore change them
  // directly, and a selection assigned later in the test is seen through the same target.
  lv::MenuTarget target{lib, selection, opens, f.h.app().tabs, f.h.launcher};

  // A right click on an unselected capture makes it the selection; on a selected one keeps it.
  lv::select_for_menu(selection, f.ids[1]);
  EXPECT_EQ(selection.size(), 3u);
  lv::apply_menu_choice(lv::MenuChoice::toggle_flag, f.ids[1], target);
  EXPECT_TRUE(f.disk_item(f.ids[1])->flagged);
  // Three captures are selected, yet the flag changes only on the clicked one. Moving to the trash
  // and deleting, further down, act on the whole selection instead.
  EXPECT_FALSE(f.disk_item(f.ids[0])->flagged);
  lv::apply_menu_choice(lv::MenuChoice::toggle_pin, f.ids[1], target);
  EXPECT_TRUE(f.disk_item(f.ids[1])->pinned);
  lv::apply_menu_choice(lv::MenuChoice::open_in_editor, f.ids[1], target);
  EXPECT_EQ(opens, std::vector<std::string>{f.ids[1]});
  lv::apply_menu_choice(lv::MenuChoice::open_with_default_app, f.ids[1], target);
  ASSERT_EQ(f.h.launcher.opened.size(), 1u);
  EXPECT_EQ(f.h.launcher.opened[0], (lib.root() / f.item(f.ids[1]).file).string());

  // The returned ids are those whose tabs have to close. The choice does not close them itself;
  // the caller passes the ids on in a CloseTabsFor action.
  const std::vector<std::string> closing =
      lv::apply_menu_choice(lv::MenuChoice::move_to_trash, f.ids[1], target);
  EXPECT_EQ(closing, (std::vector<std::string>{f.ids[0], f.ids[1], f.ids[2]}));
  EXPECT_TRUE(selection.empty());
  for (int i : {0, 1, 2}) EXPECT_TRUE(f.disk_item(f.ids[i])->trashed);
  EXPECT_FALSE(f.disk_item(f.ids[1])->pinned);
  EXPECT_FALSE(f.disk_item(f.ids[3])->trashed);

  // The selection is empty since the move to the trash, so this capture is unselected and becomes
  // the whole selection.
  lv::select_for_menu(selection, f.ids[3]);
  EXPECT_EQ(selection, std::vector<std::string>{f.ids[3]});

  // Restore keeps the selection; delete removes the files and empties it.
  selection = {f.ids[0]};
  lv::apply_menu_choice(lv::MenuChoice::restore, f.ids[0], target);
  EXPECT_FALSE(f.disk_item(f.ids[0])->trashed);
  EXPECT_EQ(selection.size(), 1u);
  // The path is taken before the deletion, after which the entry can no longer be looked up.
  const stdfs::path file = lib.root() / f.item(f.ids[2]).file;
  selection = {f.ids[2], f.ids[1]};
  lv::apply_menu_choice(lv::MenuChoice::delete_permanently, f.ids[2], target);
  EXPECT_TRUE(selection.empty());
  EXPECT_EQ(f.disk_item(f.ids[2]), nullptr);
  EXPECT_EQ(f.disk_item(f.ids[1]), nullptr);
  EXPECT_FALSE(stdfs::exists(file));
  // The click was on ids[2], but ids[1] was selected too and went with it: four entries less two
  // leaves ids[0] and ids[3].
  EXPECT_EQ(f.on_disk().size(), 2u);
}

TEST(LibraryItemMenu, AnUnchangedMenuWritesNothing) {
  Fixture f(1);
  const stdfs::path index = f.library().root() / "library.json";
  // With the index removed, any save would create it again, so its absence at the end shows that
  // nothing was written.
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
  // Captures open asynchronously, so the tabs can be counted only once the opens have settled.
  ASSERT_TRUE(f.h.opens_settled());
  ASSERT_EQ(app.tabs.size(), 2u);
  vantelorix::editor::EditorTab* edited = nullptr;
  // The tab is found by its library id, so the test does not depend on the order in which the two
  // opens finish.
  for (auto& tab : app.tabs) {
    if (vantelorix::library_id(tab) == f.ids[0]) edited = vantelorix::as_editor(tab);
  }
  ASSERT_NE(edited, nullptr);
  edited->document.revision += 1;  // an edit not autosaved yet
  std::vector<std::string> selection = {f.ids[0], f.ids[1]}, opens;
  const std::vector<std::string> closing =
      lv::apply_menu_choice(lv::MenuChoice::delete_permanently, f.ids[0],
                            {f.library(), selection, opens, app.tabs, f.h.launcher});
  // Deleting and closing are two steps: the choice removes the captures and returns the ids, then
  // this action closes their tabs. Both have to run before the result can be judged.
  app.handle_action(action::CloseTabsFor{closing});
  // The unchanged tab closed; the changed one stays as a document of its own.
  ASSERT_EQ(app.tabs.size(), 1u);
  // Comparing pointers shows that the very same tab object survived, not a reopened one. Its
  // library id is gone along with the capture, and it still counts as unsaved.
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
  // The edit is the difference between the two lists: "shared" is removed and "new" is added. So
  // {"second", "shared"} becomes {"second", "new"} and keeps its own tag, while {"NEW"} stays as
  // it is because tags are matched without regard to case.
  lv::apply_tag_edit(f.library(), selection, {"shared", "first"}, {"first", "new"});
  // The edit alone changes the library in memory; the checks below read the file, so it has to be
  // saved first.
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
  // The third value is the offset from UTC in seconds: 1,700,000,000 is 22:13:20 UTC, and 3600
  // more gives the 23:13:20 expected below.
  item.created = {1'700'000'000, 0, 3600};
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // Without a file size, and with no duration, application, window title or URL on the item, only
  // the four basic rows appear.
  EXPECT_EQ(lv::meta_rows(item, std::nullopt), (Rows{{"Name", vx_core::library::display_name(item)},
                                                     {"Type", "GIF (Region)"},
                                                     {"Size", "640 \u00D7 480"},
                                                     {"Captured", "2023-11-14 23:13:20"}}));
  item.kind = ItemKind::video;
  // Rounding to tenths has to come before the split into minutes: 59.97 becomes 60.0 and shows as
  // "1:00.0", not as "0:60.0".
  item.duration_secs = 59.97f;
  item.app_name = "Player";
  item.window_title = "Clip";
  item.url = "https://example.com";
  const Rows rows = lv::meta_rows(item, 2048);
  // The five new rows join the four basic ones. Duration comes before Captured, which moves from
  // index 3 to index 4.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"Duration", "1:00.0"}));
  EXPECT_EQ(rows[5].first, "Application");
  EXPECT_EQ(rows[6].first, "Window");
  EXPECT_EQ(rows[7], (std::pair<std::string, std::string>{"URL", "https://example.com"}));
  EXPECT_EQ(rows[8], (std::pair<std::string, std::string>{"File size", "2.0 KB"}));

  Fixture f(1);
  // This tab has no recording; the library id alone links it to the capture, which is enough for
  // rename to find it and update its title.
  auto video = std::make_unique<vantelorix::VideoTab>();
  video->library_id = f.ids[0];
  f.h.app().tabs.emplace_back(std::move(video));
  lv::rename(f.library(), f.h.app().tabs, f.ids[0], "Holiday");
  EXPECT_EQ(f.item(f.ids[0]).name, "Holiday");
  EXPECT_EQ(vantelorix::as_video(f.h.app().tabs[0])->display_name, "Holiday");
  EXPECT_TRUE(f.library().dirty());  // left to the next save
  // An empty name clears the stored one instead of saving an empty string, and the open tab goes
  // back to the default display name.
  lv::rename(f.library(), f.h.app().tabs, f.ids[0], "");
  EXPECT_FALSE(f.item(f.ids[0]).name);
  EXPECT_EQ(vantelorix::as_video(f.h.app().tabs[0])->display_name,
            vx_core::library::display_name(f.item(f.ids[0])));
}

}  // namespace
