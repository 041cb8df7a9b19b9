// The sidebar: its header and footer texts, the card sizes and drag swaps, the requests of
// the card list, the duration badge, the card menu's entries and what they write to
// library.json, and frames of the real sidebar with its card thumbnails.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "app/library/sidebar.hpp"
#include "app/library/sidebar_menu.hpp"
#include "core/library.hpp"
#include "support/app_fakes.hpp"
#include "video_fixture.hpp"

namespace {

namespace sb = vantelorix::sidebar;
namespace action = vantelorix::action;
using vantelorix::Action;
using vx_core::library::LibraryItem;

// A plain 40 by 30 picture with a fixed creation time in Unix seconds, so results do not depend on
// the clock. The thumbnail test relies on the width of 40.
vx_core::Document document(std::int64_t created_unix) {
  vx_core::Document doc = vx_core::Document::create(vx_core::RgbaImage(40, 30, {30, 140, 40, 255}));
  doc.meta.created = vx_core::DateTime{created_unix, 0, 0};
  return doc;
}

// Adds captures created 60 seconds apart and returns their ids in the order they were added.
std::vector<std::string> add_captures(vantelorix::App& app, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    vx::Result<std::string> id = app.library->add_capture(document(1'700'000'000 + 60 * i));
    EXPECT_TRUE(id);
    ids.push_back(*id);
  }
  return ids;
}

// Reads library.json again on each call, so a change that exists only in memory does not show. The
// pointer leads into a static list and holds only until the next call. An index that does not
// parse counts as empty and gives null.
const LibraryItem* on_disk(vantelorix::App& app, const std::string& id) {
  static std::vector<LibraryItem> items;
  items = vx_core::library::parse_index(vx_test::read_text(app.library->root() / "library.json"))
              .value_or(std::vector<LibraryItem>{});
  const auto it = std::find_if(items.begin(), items.end(), [&](auto& i) { return i.id == id; });
  return it == items.end() ? nullptr : &*it;
}

TEST(Sidebar, TextsAndSizes) {
  EXPECT_EQ(sb::header_text(0), "Recent");
  EXPECT_EQ(sb::header_text(1), "Open \u00B7 1");
  EXPECT_FLOAT_EQ(sb::thumbnail_height(176), 104);
  EXPECT_FLOAT_EQ(sb::card_height(176), 123);
  // A positive distance drags towards the next card, a negative one towards the previous. With a
  // card height of 123 the swap needs more than 123 + 7 = 130, so 131 swaps and 130 does not. The
  // first card has nothing before it, so -131 at index 0 gives no swap.
  const struct {
    float d;
    std::size_t index, count;
    std::optional<std::pair<std::size_t, std::size_t>> swap;
  } cases[] = {
      {131, 0, 3, std::pair<std::size_t, std::size_t>{0, 1}},
      {130, 0, 3, std::nullopt},  // exactly H + 7 is not past it
      {131, 2, 3, std::nullopt},  // the last card has no next one
      {-131, 2, 3, std::pair<std::size_t, std::size_t>{2, 1}},
      {-131, 0, 3, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sb::drag_swap(c.d, 123, c.index, c.count), c.swap) << c.d;

  vantelorix::editor::EditorTab tab = vantelorix::editor::EditorTab::create(document(0));
  tab.document.meta.capture_type = vx_core::CaptureType::window;
  // 5 hours and 62 seconds is 05:01:02 UTC; the offset of 3600 seconds makes it 06:01:02 in the
  // title.
  tab.document.meta.created = {3600 * 5 + 62, 0, 3600};
  EXPECT_EQ(sb::editor_title(tab), "Window 06:01:02");
  // From here each field added outranks the ones before it: the window title replaces the capture
  // type and drops the time, the application name brings the time back, and the file name of a
  // saved path beats them all.
  tab.document.meta.window_title = "Notes";
  EXPECT_EQ(sb::editor_title(tab), "Notes");
  tab.document.meta.app_name = "Writer";
  EXPECT_EQ(sb::editor_title(tab), "Writer 06:01:02");
  tab.path = "/tmp/shot.png";
  EXPECT_EQ(sb::editor_title(tab), "shot.png");

  vantelorix::VideoTab video;  // no recording could be opened
  EXPECT_EQ(sb::remaining_label(video), "0:00.0");
  // The cut is two seconds long but the video has no length, so the remaining time has to stop at
  // zero and not go negative.
  video.cuts = {{1, 3}};
  EXPECT_EQ(sb::remaining_label(video), "0:00.0");
}

TEST(Sidebar, CardMenuEntries) {
  // A tab with no capture in the library gets only the entries that need none; the pin, library,
  // file and trash entries all act on a library item.
  EXPECT_EQ(sb::card_menu_labels(false, false), (std::vector<std::string>{"Open", "Close"}));
  EXPECT_EQ(sb::card_menu_labels(true, true),
            (std::vector<std::string>{"Open", "Unpin from Sidebar", "Show in Library",
                                      "Reveal File", "Move to Trash", "Close"}));
  EXPECT_EQ(sb::card_menu_labels(true, false)[1], "Pin to Sidebar");
}

TEST(Sidebar, CardMenuActsOnTheTabsCapture) {
  vx_test::AppHarness h;
  vantelorix::App& app = h.app();
  const std::vector<std::string> ids = add_captures(app, 2);
  app.library->update(ids[0], [](LibraryItem& i) { i.pinned = true; });
  std::vector<Action> actions;
  sb::CardRequests requests;
  const std::optional<std::string> id = ids[0];
  // The tab index 3 matches no open tab, and none is needed: a choice only notes the index in the
  // requests, and apply_requests is what acts on it.
  const auto run = [&](sb::CardChoice choice, bool pinned) {
    sb::apply_card_choice(
        choice, {3, pinned, id, app.library, app.library_selection, actions, h.launcher, requests});
  };
  run(sb::CardChoice::toggle_pin, true);
  EXPECT_FALSE(on_disk(app, ids[0])->pinned);
  run(sb::CardChoice::toggle_pin, false);
  EXPECT_TRUE(on_disk(app, ids[0])->pinned);
  // Other ids are selected beforehand to show that Show in Library replaces the selection and does
  // not add to it.
  app.library_selection = {ids[1], "other"};
  run(sb::CardChoice::show_in_library, true);
  EXPECT_EQ(app.library_selection, std::vector<std::string>{ids[0]});
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<action::ShowLibrary>(actions[0]));
  run(sb::CardChoice::reveal_file, true);
  ASSERT_EQ(h.launcher.revealed.size(), 1u);
  EXPECT_EQ(h.launcher.revealed[0], app.library->root() / app.library->find(ids[0])->file);
  // None of the choices so far may close the tab. Only the trash choice below asks for that, after
  // it has unpinned and trashed the capture on disk.
  EXPECT_FALSE(requests.close);
  run(sb::CardChoice::trash, true);
  EXPECT_TRUE(on_disk(app, ids[0])->trashed);
  EXPECT_FALSE(on_disk(app, ids[0])->pinned);
  EXPECT_EQ(requests.close, 3u);
  run(sb::CardChoice::open, true);
  EXPECT_EQ(requests.activate, 3u);
}

TEST(Sidebar, RequestsActivateSwapAndClose) {
  vx_test::AppHarness h;
  vantelorix::App& app = h.app();
  const std::vector<std::string> ids = add_captures(app, 3);
  for (const auto& id : ids) app.open_capture(id, false);
  ASSERT_TRUE(h.opens_settled());
  ASSERT_EQ(app.tabs.size(), 3u);
  // The library is showing at the start so that the test can tell which requests leave it: a swap
  // does not, activating a card does.
  app.show_library = true;
  app.active_tab = 1;
  const std::optional<std::string> active_id = vantelorix::library_id(app.tabs[1]);
  sb::CardRequests r;
  // Swapping cards 1 and 2 while tab 1 is active has to move the active index to 2, or a different
  // document would become the active one.
  r.swap = std::pair<std::size_t, std::size_t>{1, 2};
  sb::apply_requests(sb::sidebar_state(app), r);
  EXPECT_EQ(app.active_tab, 2u);  // the active tab stays active; only its index changes
  EXPECT_EQ(vantelorix::library_id(app.tabs[2]), active_id);
  EXPECT_TRUE(app.show_library);
  // The requests are reset before each use; otherwise the swap would be applied again together
  // with the activation.
  r = {};
  r.activate = 0;
  sb::apply_requests(sb::sidebar_state(app), r);
  EXPECT_EQ(app.active_tab, 0u);
  EXPECT_FALSE(app.show_library);
  r = {};
  r.close = 0;
  sb::apply_requests(sb::sidebar_state(app), r);
  EXPECT_EQ(app.tabs.size(), 2u);
}

TEST(Sidebar, CardsGetThumbnailsRenderedOffTheUiThread) {
  vx_test::AppHarness h;
  vantelorix::App& app = h.app();
  app.settings.show_tray = true;
  const std::vector<std::string> ids = add_captures(app, 2);
  app.open_capture(ids[0], true);
  ASSERT_TRUE(h.opens_settled());
  auto* tab = vantelorix::as_editor(app.tabs[0]);
  // At least one frame runs before the condition is read. On the second use the old thumbnail is
  // still found, so it is that frame which has to notice the new revision and make the cards busy.
  // The deadline keeps a stuck render from hanging the test.
  const auto wait = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      h.frame();
      std::this_thread::yield();
    } while ((app.sidebar_cards.busy() || app.sidebar_cards.find(tab->key) == nullptr) &&
             std::chrono::steady_clock::now() < deadline);
  };
  wait();
  const auto* card = app.sidebar_cards.find(tab->key);
  ASSERT_NE(card, nullptr);
  // The thumbnail is as wide as the 40-pixel picture, so small captures are not enlarged.
  EXPECT_FLOAT_EQ(card->size.x, 40);
  const std::size_t uploads = h.textures.uploads.size();
  h.frames(3);
  EXPECT_EQ(h.textures.uploads.size(), uploads);  // no new render without a change
  // A new revision marks the document as changed, which is what makes its card render and upload
  // again.
  tab->document.revision += 1;
  wait();
  EXPECT_GT(h.textures.uploads.size(), uploads);
}

// A video tab's card shows frame 0, made once on a job, its longer side at most 200 and never
// enlarged: the card has none until the job's picture wakes the loop. A tab that cannot read its
// file has none.
TEST(Sidebar, VideoCardsShowAPosterOfFrameZero) {
  vx_test::AppHarness h;
  vantelorix::App& app = h.app();
  struct Case {
    std::uint32_t w, h;
    ImVec2 poster;
  };
  // For 480 by 240 the longer side shrinks to 200 and the other by the same factor, 240 * 200 /
  // 480 = 100. 64 by 48 is within the limit and keeps its size.
  for (const Case& c : {Case{480, 240, {200, 100}}, Case{64, 48, {64, 48}}}) {
    const std::filesystem::path clip = h.dir() / ("clip-" + std::to_string(c.w) + ".mp4");
    ASSERT_TRUE(vx_test::write_video(clip, 3, 10, c.w, c.h));
    app.add_tab(
        std::make_unique<vantelorix::VideoTab>(vantelorix::VideoTab::open(clip, std::nullopt)));
    vantelorix::VideoTab& tab = *app.active_video();
    ASSERT_TRUE(tab.reader);
    app.show_library = true;  // the video view uploads no frames of its own meanwhile
    const std::size_t uploads = h.textures.uploads.size();
    const int wakes = h.wakes();
    // The first call only starts the job and returns null; the picture is picked up by a later
    // call, once frames have run.
    EXPECT_EQ(app.video_poster(tab), nullptr) << "made on the UI thread";
    const vantelorix::library_view::Thumbnail* poster = nullptr;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         poster == nullptr && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      h.frame();
      poster = app.video_poster(tab);
    }
    ASSERT_NE(poster, nullptr) << "no poster within 10 s";
    // The finished job has to wake the loop, because an idle program would otherwise not draw the
    // frame that shows the poster.
    EXPECT_GT(h.wakes(), wakes);
    EXPECT_EQ(poster->size.x, c.poster.x);
    EXPECT_EQ(poster->size.y, c.poster.y);
    // Asking again returns the same thumbnail, and the single upload counted below shows that the
    // picture was not made twice.
    EXPECT_EQ(app.video_poster(tab), poster);
    EXPECT_EQ(h.textures.uploads.size(), uploads + 1);
  }
  vantelorix::VideoTab broken = vantelorix::VideoTab::open(h.dir() / "none.mp4", std::nullopt);
  EXPECT_EQ(app.video_poster(broken), nullptr);
  // With no file to read, no job may start, or the tab would be left waiting for a picture that
  // cannot come.
  EXPECT_FALSE(broken.poster_decoding);
}

// A poster that could not be made is asked for again a second later, not at once: its failure
// wakes the loop, which would otherwise draw and fail without end.
TEST(Sidebar, AFailedPosterIsAskedForAgainASecondLater) {
  vx_test::AppHarness h;
  vantelorix::App& app = h.app();
  const std::filesystem::path clip = h.dir() / "clip.mp4", aside = h.dir() / "aside.mp4";
  ASSERT_TRUE(vx_test::write_video(clip, 3, 10, 64, 48));
  // The tab is opened while the clip is still in place, so only the poster job meets the missing
  // file.
  app.add_tab(
      std::make_unique<vantelorix::VideoTab>(vantelorix::VideoTab::open(clip, std::nullopt)));
  vantelorix::VideoTab& tab = *app.active_video();
  app.show_library = true;
  std::filesystem::rename(clip, aside);  // the poster's own reader finds nothing
  // Waits until the tab is no longer decoding and the job queue is empty, running frames so that
  // the job's result reaches the tab.
  const auto settle = [&] {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         (tab.poster_decoding || app.jobs.size() > 0) &&
         std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(1)))
      h.frame();
  };
  EXPECT_EQ(app.video_poster(tab), nullptr);
  EXPECT_TRUE(tab.poster_decoding);
  settle();
  ASSERT_FALSE(tab.poster_decoding) << "the job never reported";
  // The harness clock has not moved since the failure, however long the job really took, so this
  // call falls within the one-second pause and must not start a job.
  EXPECT_EQ(app.video_poster(tab), nullptr);
  EXPECT_FALSE(tab.poster_decoding) << "asked again at once";
  // The clip is put back before the clock moves on, so that the retry allowed after one second
  // finds it.
  std::filesystem::rename(aside, clip);
  h.clock.advance(std::chrono::seconds(1));
  // Still null, because this call only starts the second attempt; the poster is there after the
  // next settle.
  EXPECT_EQ(app.video_poster(tab), nullptr);
  EXPECT_TRUE(tab.poster_decoding);
  settle();
  EXPECT_NE(app.video_poster(tab), nullptr);
}

// The footer's hover text writes its shortcut as the menus show it.
TEST(Sidebar, FooterTooltipNamesTheShortcutAsTheMenus) {
  vx_test::AppHarness h;
  h.frames(2);
  std::string shown;
  // The pointer climbs from 4 pixels above the bottom edge in steps of 6 and stops at the first
  // tooltip, so the test does not depend on the footer's exact position. Each stop gets two frames
  // for the hover to take effect.
  for (float y = h.io().DisplaySize.y - 4; y > h.io().DisplaySize.y - 200 && shown.empty();
       y -= 6) {
    h.io().MousePos = {40, y};
    h.frames(2);
    if (const ImGuiWindow* tip = h.tooltip()) shown = vx_test::drawn_text(*tip->DrawList);
  }
  // drawn_text skips spaces, so the expected string has none between the label and the shortcut.
  EXPECT_EQ(shown, "Library(Ctrl+1)");
}

}  // namespace
