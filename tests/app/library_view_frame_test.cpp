// Frames of the whole library view in a headless application: thumbnails loading and read
// again, clicks and double clicks on tiles, the selection commands, trashing, and the widths
// of the panes.

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "app/library/edits.hpp"
#include "app/library/grid.hpp"
#include "app/library/view.hpp"
#include "core/png.hpp"
#include "library_view_fixture.hpp"

namespace {

using namespace vx_test::library_tests;

// Frames of the real view until `done` holds, at most five seconds.
template <typename F>
bool frames_until(vx_test::AppHarness& h, F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    h.frame();
    std::this_thread::yield();
  }
  return true;
}

const ImGuiWindow* window_named(vantelorix::App& app, std::string_view part) {
  for (const ImGuiWindow* w : app.ctx->Windows) {
    if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
  }
  return nullptr;
}

std::size_t known_thumbnails(vantelorix::App& app, const std::vector<std::string>& ids) {
  return static_cast<std::size_t>(std::count_if(ids.begin(), ids.end(), [&](const std::string& id) {
    return app.library_thumbnails.known(id);
  }));
}

TEST(LibraryViewFrame, LoadsEightThumbnailsAFrameAndOpensOnDoubleClick) {
  Fixture f(20);
  vantelorix::App& app = f.h.app();
  app.settings.show_tray = false;
  app.show_library = true;
  f.h.frame();
  EXPECT_EQ(known_thumbnails(app, f.ids), 8u);
  f.h.frame();
  EXPECT_EQ(known_thumbnails(app, f.ids), 16u);
  ASSERT_TRUE(frames_until(f.h, [&] { return app.library_thumbnails.loading() == 0; }));
  // Every tile in view got its texture; nothing failed.
  const std::size_t uploaded = f.h.textures.uploads.size();
  EXPECT_GE(uploaded, 16u);
  for (const std::string& id : f.ids) EXPECT_FALSE(app.library_thumbnails.failed(id));

  // The newest capture is the first tile, at the top-left corner of the grid's scroll area.
  const ImGuiWindow* grid = window_named(app, "lib-grid");
  ASSERT_NE(grid, nullptr);
  const ImVec2 at{grid->Pos.x + 40, grid->Pos.y + 40};
  f.h.io().MousePos = at;
  f.h.frame();
  for (int i = 0; i < 2; ++i) {
    f.h.io().MouseDown[0] = true;
    f.h.frame();
    f.h.io().MouseDown[0] = false;
    f.h.frame();
  }
  ASSERT_TRUE(f.h.opens_settled());
  ASSERT_EQ(app.tabs.size(), 1u);
  EXPECT_EQ(vantelorix::library_id(app.tabs[0]), f.ids.back());
  EXPECT_FALSE(app.show_library);
  EXPECT_EQ(app.library_selection, std::vector<std::string>{f.ids.back()});
}

// The first click of a double click selects its tile, which brings in the details pane; the
// narrower grid moves the tiles, so the second click lands on another tile (the oldest capture,
// last of nine, ends under the second-oldest) or on the pane (the fifth tile). The double click
// still opens the capture the first click selected.
TEST(LibraryViewFrame, ADoubleClickOpensTheTileItsFirstClickSelected) {
  for (const std::size_t index : {8u, 4u}) {
    Fixture f(9);
    vantelorix::App& app = f.h.app();
    app.settings.show_tray = false;
    app.show_library = true;
    f.h.frame();
    const ImGuiWindow* grid = window_named(app, "lib-grid");
    ASSERT_NE(grid, nullptr);
    const float spacing = app.ctx->Style.ItemSpacing.y;
    const std::size_t columns = lv::grid_geometry(grid->Size.x, 170, 9, spacing).columns;
    const float pitch = lv::grid_geometry(grid->Size.x, 170, 9, spacing).pitch;
    const ImVec2 at{grid->Pos.x + static_cast<float>(index % columns) * (170 + lv::kTileGap) + 80,
                    grid->Pos.y + static_cast<float>(index / columns) * pitch + 60};
    const std::string& clicked = f.ids[8 - index];  // newest first
    f.h.click(at);
    ASSERT_EQ(app.library_selection, std::vector<std::string>{clicked});
    f.h.io().MouseDown[0] = true;
    f.h.frame();
    // The pane is there and the tiles moved.
    grid = window_named(app, "lib-grid");
    ASSERT_NE(window_named(app, "lib-details"), nullptr);
    ASSERT_LT(lv::grid_geometry(grid->Size.x, 170, 9, spacing).columns, columns);
    f.h.io().MouseDown[0] = false;
    f.h.frame();
    ASSERT_TRUE(f.h.opens_settled());
    ASSERT_EQ(app.tabs.size(), 1u) << index;
    EXPECT_EQ(vantelorix::library_id(app.tabs[0]), clicked) << index;
    EXPECT_FALSE(app.show_library);
  }
}

// A forgotten id is read again on its next request; a read asked for before the forget never
// replaces the newer one, whichever of the two finishes first.
TEST(LibraryThumbnails, AForgottenIdIsReadAgainAndAnOlderReadIsDropped) {
  vx_test::ScratchDir dir;
  const stdfs::path before = dir / "before.png", after = dir / "after.png";
  ASSERT_TRUE(vx_core::png::write_file(before, vx_core::RgbaImage(40, 20, {1, 2, 3, 255})));
  ASSERT_TRUE(vx_core::png::write_file(after, vx_core::RgbaImage(100, 50, {4, 5, 6, 255})));
  vx_test::FakeTextures textures;
  lv::ThumbnailCache cache;
  const auto settle = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (cache.loading() > 0 && std::chrono::steady_clock::now() < deadline) {
      cache.poll(textures);
      std::this_thread::yield();
    }
    return cache.loading() == 0;
  };
  const auto shown_width = [&] {
    const lv::Thumbnail* t = cache.find("a");
    return t == nullptr ? 0.0f : t->size.x;
  };

  ASSERT_TRUE(cache.request("a", before));
  EXPECT_FALSE(cache.request("a", after));  // asked for already
  ASSERT_TRUE(settle());
  EXPECT_EQ(shown_width(), 40.0f);
  cache.forget("a");
  EXPECT_FALSE(cache.known("a"));
  EXPECT_EQ(shown_width(), 40.0f);  // the old picture stays until the new one arrives
  ASSERT_TRUE(cache.request("a", after));
  ASSERT_TRUE(settle());
  EXPECT_EQ(shown_width(), 100.0f);

  // Forgotten while its read is under way: only the read asked for afterwards counts.
  cache.forget("a");
  ASSERT_TRUE(cache.request("a", before));
  cache.forget("a");
  EXPECT_EQ(cache.loading(), 0u);
  ASSERT_TRUE(cache.request("a", after));
  ASSERT_TRUE(settle());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  cache.poll(textures);
  EXPECT_EQ(shown_width(), 100.0f);
  EXPECT_FALSE(cache.failed("a"));
}

// An autosave rewrites the capture's thumbnail file; the grid shows the new one.
TEST(LibraryViewFrame, TheGridReadsAThumbnailAgainAfterAnAutosave) {
  Fixture f(3);
  vantelorix::App& app = f.h.app();
  app.settings.show_tray = false;
  app.show_library = true;
  ASSERT_TRUE(frames_until(f.h, [&] {
    return known_thumbnails(app, f.ids) == 3 && app.library_thumbnails.loading() == 0;
  }));
  const std::string& id = f.ids[1];
  ASSERT_NE(app.library_thumbnails.find(id), nullptr);
  EXPECT_EQ(app.library_thumbnails.find(id)->size.x, 40.0f);
  ASSERT_TRUE(vx_core::png::write_file(f.library().thumbnail_path(id),
                                       vx_core::RgbaImage(64, 16, {9, 9, 9, 255})));
  ASSERT_TRUE(
      app.worker_tx.send(vantelorix::workers::worker_result::Autosaved{64, 16, id, 3, 2, true}));
  EXPECT_TRUE(frames_until(f.h, [&] {
    const lv::Thumbnail* t = app.library_thumbnails.find(id);
    return t != nullptr && t->size.x == 64.0f;
  }));
  EXPECT_EQ(f.item(id).width, 64u);
}

TEST(LibraryViewFrame, SelectAllAndEscape) {
  Fixture f(5);
  vantelorix::App& app = f.h.app();
  app.show_library = true;
  lv::trash_items(f.library(), std::vector<std::string>{f.ids[1]});
  app.handle_action(action::SelectAll{});
  EXPECT_EQ(app.library_selection,
            (std::vector<std::string>{f.ids[4], f.ids[3], f.ids[2], f.ids[0]}));
  app.handle_action(action::DeselectAll{});
  EXPECT_TRUE(app.library_selection.empty());
  app.handle_action(action::SelectAll{});
  f.h.frame();
  f.h.key(ImGuiKey_Escape);
  EXPECT_TRUE(app.library_selection.empty());
  // With the empty hint shown, Escape leaves the selection alone.
  app.library_filter.trash = true;
  lv::trash_items(f.library(), std::vector<std::string>{});
  app.library_filter.search = "nothing matches this";
  app.library_selection = {f.ids[0]};
  f.h.key(ImGuiKey_Escape);
  EXPECT_EQ(app.library_selection, std::vector<std::string>{f.ids[0]});
}

// Deselect All empties the library's and the open tab's selections, whichever is shown.
TEST(LibraryViewFrame, DeselectAllClearsBothSelections) {
  for (const bool shown : {true, false}) {
    Fixture f(2);
    vantelorix::App& app = f.h.app();
    app.open_capture(f.ids[0], true);
    ASSERT_TRUE(f.h.opens_settled());
    vantelorix::editor::EditorTab* tab = app.active_editor();
    ASSERT_NE(tab, nullptr);
    const vx::Result<std::uint64_t> id = tab->document.add_object(vx_core::Object{});
    ASSERT_TRUE(id);
    tab->selected = {*id};
    tab->pixel_selection = vx_core::Selection::from_rect(40, 30, {0, 0, 2, 2});
    app.library_selection = f.ids;
    app.show_library = shown;
    app.handle_action(action::DeselectAll{});
    EXPECT_TRUE(app.library_selection.empty()) << shown;
    EXPECT_TRUE(tab->selected.empty()) << shown;
    EXPECT_FALSE(tab->pixel_selection) << shown;
  }
}

TEST(LibraryViewFrame, TrashingAnOpenCaptureSavesItsEditsAndClosesIt) {
  Fixture f(2);
  vantelorix::App& app = f.h.app();
  app.open_capture(f.ids[0], true);
  ASSERT_TRUE(f.h.opens_settled());
  auto* tab = vantelorix::as_editor(app.tabs[0]);
  tab->document.objects.clear();
  tab->document.revision += 1;
  ASSERT_TRUE(tab->needs_autosave());
  app.handle_action(action::CloseTabsFor{{f.ids[0]}});
  EXPECT_TRUE(app.tabs.empty());
  EXPECT_NE(std::find(app.autosaving.begin(), app.autosaving.end(), f.ids[0]),
            app.autosaving.end());
}

// "Move to Trash" chosen from a tile's menu closes the tab that shows that capture.
TEST(LibraryViewFrame, TrashingFromTheItemMenuClosesTheCapturesTab) {
  Fixture f(2);
  vantelorix::App& app = f.h.app();
  app.settings.show_tray = false;
  app.open_capture(f.ids[1], false);
  ASSERT_TRUE(f.h.opens_settled());
  ASSERT_EQ(app.tabs.size(), 1u);
  app.show_library = true;
  f.h.frame();
  const ImGuiWindow* grid = window_named(app, "lib-grid");
  ASSERT_NE(grid, nullptr);
  f.h.io().MousePos = {grid->Pos.x + 40, grid->Pos.y + 40};  // the newest: the open one
  f.h.frame();
  f.h.io().MouseDown[1] = true;
  f.h.frame();
  f.h.io().MouseDown[1] = false;
  f.h.frame();
  const ImGuiWindow* menu = window_named(app, "##Popup_");
  ASSERT_NE(menu, nullptr);
  // Down the menu until its "Move to Trash" entry is under the pointer.
  const ImGuiID entry = const_cast<ImGuiWindow*>(menu)->GetID("Move to Trash");
  bool found = false;
  for (float y = menu->Pos.y; y < menu->Pos.y + menu->Size.y && !found; y += 3) {
    f.h.io().MousePos = {menu->Pos.x + 20, y};
    f.h.frame();
    found = app.ctx->HoveredId == entry;
  }
  ASSERT_TRUE(found);
  f.h.io().MouseDown[0] = true;
  f.h.frame();
  f.h.io().MouseDown[0] = false;
  f.h.frame();
  EXPECT_TRUE(f.item(f.ids[1]).trashed);
  EXPECT_TRUE(app.tabs.empty());
}

TEST(LibraryViewFrame, NoLibraryShowsOnlyTheMessage) {
  vx_test::AppHarness h({}, {}, false);
  ASSERT_FALSE(h.app().library);
  h.app().show_library = true;
  h.frame();
  EXPECT_EQ(window_named(h.app(), "lib-sidebar"), nullptr);
  EXPECT_EQ(window_named(h.app(), "lib-central"), nullptr);
  EXPECT_EQ(window_named(h.app(), "lib-grid"), nullptr);
}

// Widths saved in a wider window fit a narrower one: the filters keep theirs, the details give
// way and the central view keeps its least width.
TEST(LibraryViewFrame, SavedWidthsFromAWiderWindowFit) {
  Fixture f(2);
  vantelorix::App& app = f.h.app();
  const std::string saved =
      "[Window][vx-panel-width:lib-sidebar]\nSize=300,0\n\n"
      "[Window][vx-panel-width:lib-details]\nSize=5000,0\n\n";
  ImGui::SetCurrentContext(app.ctx);
  ImGui::LoadIniSettingsFromMemory(saved.c_str(), saved.size());
  app.show_library = true;
  app.library_selection = {f.ids[0]};
  f.h.frame();  // a child window takes the asked size from its second frame on
  for (int frame = 1; frame < 4; ++frame) {
    f.h.frame();
    const ImGuiWindow* filters = window_named(app, "lib-sidebar");
    const ImGuiWindow* centre = window_named(app, "lib-central");
    const ImGuiWindow* details = window_named(app, "lib-details");
    ASSERT_TRUE(filters && centre && details) << frame;
    EXPECT_EQ(filters->Size.x, 300) << frame;
    EXPECT_GE(centre->Size.x, vantelorix::library_view::kPanelMinWidth) << frame;
    EXPECT_LE(details->Pos.x + details->Size.x, f.h.io().DisplaySize.x + 0.5f) << frame;
  }
}

TEST(LibraryViewFrame, DetailsPanelOnlyForAnExistingFirstSelection) {
  Fixture f(2);
  vantelorix::App& app = f.h.app();
  app.show_library = true;
  const auto details_shown = [&] { return window_named(app, "lib-details") != nullptr; };
  f.h.frame();
  EXPECT_FALSE(details_shown());
  app.library_selection = {"gone", f.ids[0]};
  f.h.frame();
  EXPECT_FALSE(details_shown());
  app.library_selection = {f.ids[0], f.ids[1]};
  f.h.frame();
  EXPECT_TRUE(details_shown());
}

}  // namespace
