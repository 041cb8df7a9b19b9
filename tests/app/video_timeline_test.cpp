/*
 * Checks the timeline under a video: which frames its filmstrip shows, how times map to positions,
 * and how the pointer selects or seeks. The calculations are tested on plain numbers. Pointer
 * events are then applied in sequence to one open tab, where each step builds on the drag anchor,
 * selection and playhead left by the one before. Last, the filmstrip worker runs on a thread of
 * its own and its pictures are compared with frames read directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/tabs.hpp"
#include "app/video/filmstrip.hpp"
#include "app/video/player.hpp"
#include "app/video/timeline.hpp"
#include "support/tools.hpp"
#include "video_fixture.hpp"

namespace {

using vantelorix::VideoTab;
namespace video = vantelorix::video;

TEST(VideoTimeline, FilmstripFramesSpreadOverTheRecording) {
  // Each of the 24 slots shows the frame at its middle, (2i + 1) * n / 48 rounded down. With 10
  // frames, slot 2 gives 50 / 48, so frame 1.
  const std::vector<std::uint64_t> ten = {0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4,
                                          5, 5, 6, 6, 6, 7, 7, 8, 8, 8, 9, 9};
  for (int i = 0; i < video::kFilmstripSlots; ++i) {
    EXPECT_EQ(video::filmstrip_index(i, 10), ten[std::size_t(i)]) << i;
    EXPECT_EQ(video::filmstrip_index(i, 0), 0u);
    EXPECT_EQ(video::filmstrip_index(i, 1), 0u);
  }
  const std::vector<std::pair<int, std::uint64_t>> of300 = {{0, 6},  {1, 18},   {2, 31},
                                                            {3, 43}, {22, 281}, {23, 293}};
  for (const auto& [i, index] : of300) EXPECT_EQ(video::filmstrip_index(i, 300), index) << i;
  // No overflow on the way: 47·n would not fit 64 bits.
  EXPECT_EQ(video::filmstrip_index(23, std::uint64_t{48} << 58), std::uint64_t{47} << 58);
}

// The width is 72 * w / h but at least 1: a 10x1000 picture would get 0.72. A height of 0 counts
// as 1, which avoids a division by zero and gives 7200.
TEST(VideoTimeline, ThumbnailsAre72HighKeepingTheAspect) {
  const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> cases = {
      {1920, 1080, 128}, {64, 48, 96}, {10, 1000, 1}, {100, 0, 7200}};
  for (const auto& [w, h, width] : cases) {
    EXPECT_EQ(video::thumbnail_size(w, h), std::make_pair(width, 72u)) << w << "x" << h;
  }
}

// The track starts at x = 100, is 400 wide and covers 10 s, so 5 s lies at 300. Both directions
// clamp to the track. The tick limits are inclusive: 8 s still has half-second ticks, 30 s has 1 s
// and 120 s has 5 s.
TEST(VideoTimeline, TimesAndPositions) {
  EXPECT_FLOAT_EQ(video::x_of(5.0f, 100.0f, 400.0f, 10.0f), 300.0f);
  EXPECT_FLOAT_EQ(video::x_of(-1.0f, 100.0f, 400.0f, 10.0f), 100.0f);
  EXPECT_FLOAT_EQ(video::x_of(11.0f, 100.0f, 400.0f, 10.0f), 500.0f);
  EXPECT_FLOAT_EQ(video::time_at(200.0f, 100.0f, 400.0f, 10.0f), 2.5f);
  EXPECT_FLOAT_EQ(video::time_at(50.0f, 100.0f, 400.0f, 10.0f), 0.0f);
  EXPECT_FLOAT_EQ(video::time_at(900.0f, 100.0f, 400.0f, 10.0f), 10.0f);
  const std::vector<std::pair<float, float>> ticks = {
      {20, 1}, {60, 5}, {600, 30}, {5, 0.5f}, {8, 0.5f}, {8.5f, 1}, {30, 1}, {120, 5}, {121, 30}};
  for (const auto& [length, step] : ticks)
    EXPECT_FLOAT_EQ(video::tick_step(length), step) << length;
}

TEST(VideoTimeline, ThumbnailsFillTheirCellCroppedAboutTheCentre) {
  // A wide picture in a square cell loses its sides; a tall one its top and bottom.
  EXPECT_EQ(video::cover_uv(10, 10, 20, 10), (video::Uv{0.25f, 0.0f, 0.75f, 1.0f}));
  EXPECT_EQ(video::cover_uv(20, 10, 10, 10), (video::Uv{0.0f, 0.25f, 1.0f, 0.75f}));
  // A picture without a size is treated as square: a 16:9 cell then shows 9/16 of its height,
  // centred.
  EXPECT_EQ(video::cover_uv(16, 9, 0, 0),
            (video::Uv{0.0f, 0.5f - 0.5f * 9 / 16, 1.0f, 0.5f + 0.5f * 9 / 16}));
}

// A tab with a 100 s recording's lengths: the timeline needs only its duration.
struct Tab100 {
  // The folder is declared before the tab, so it is destroyed after it. The tab is opened in the
  // constructor body because the file has to be written first.
  vx_test::ScratchDir dir;
  VideoTab tab;
  Tab100() {
    const std::filesystem::path p = dir / "long.mp4";
    EXPECT_TRUE(vx_test::write_video(p, 100, 1, 16, 16));
    tab = VideoTab::open(p, std::nullopt);
    EXPECT_NEAR(video::duration(tab), 100.0f, 1e-3);
  }
};

TEST(VideoTimeline, DraggingSelectsAndAClickMovesThePlayhead) {
  Tab100 t;
  VideoTab& tab = t.tab;
  using P = video::TimelinePointer;
  video::toggle(tab);
  video::apply_pointer(tab, P{.time = 80.0f, .drag_started = true, .dragged = true});
  EXPECT_FALSE(video::playing(tab));  // a drag start pauses
  EXPECT_EQ(tab.drag_anchor, 80.0f);
  // The threshold is 0.5 s here. This move is 0.4 s from the anchor, so it moves the playhead
  // without selecting.
  video::apply_pointer(tab, P{.time = 80.4f, .dragged = true});  // under 0.5 % of the length
  EXPECT_FALSE(tab.selection);
  EXPECT_FLOAT_EQ(tab.playhead, 80.4f);
  video::apply_pointer(tab, P{.time = 30.0f, .dragged = true});
  // During the drag the anchor comes first, even when the pointer is to its left; the pair is put
  // in order on release.
  EXPECT_EQ(tab.selection, std::make_pair(80.0f, 30.0f));
  video::apply_pointer(tab,
                       P{.time = 79.8f, .dragged = true});  // back within 0.5 %: the last one stays
  EXPECT_EQ(tab.selection, std::make_pair(80.0f, 30.0f));
  video::apply_pointer(tab, P{.drag_stopped = true});
  EXPECT_EQ(tab.selection, std::make_pair(30.0f, 80.0f));
  EXPECT_FALSE(tab.drag_anchor);

  // A click clears the selection; while playing, playback goes on from the clicked time.
  video::toggle(tab);
  video::apply_pointer(tab, P{.time = 12.0f, .clicked = true});
  EXPECT_FALSE(tab.selection);
  EXPECT_FLOAT_EQ(tab.playhead, 12.0f);
  const auto* play = std::get_if<video::Playing>(&tab.play_state);
  ASSERT_NE(play, nullptr);
  // NaN means that no clock time is tied to the new position yet. It is unequal even to itself, so
  // it needs isnan.
  EXPECT_TRUE(std::isnan(play->anchor_time));
  EXPECT_FLOAT_EQ(play->anchor_position, 12.0f);
}

TEST(VideoTimeline, TheFilmstripWorkerFillsEverySlotInTheBackground) {
  vx_test::ScratchDir dir;
  const std::filesystem::path p = dir / "clip.mp4";
  ASSERT_TRUE(vx_test::write_video(p, 48, 24, 64, 48));
  auto state = std::make_shared<video::FilmstripState>();
  // Atomic because the callback runs on the worker thread.
  std::atomic<int> wakes = 0;
  // jthread passes its own stop token as the worker's first argument; the direct call below has to
  // supply one.
  std::jthread worker(video::filmstrip_worker, p, 48, state, [&] { ++wakes; });
  // Joining first makes it sound to read the images here without a lock.
  worker.join();
  EXPECT_EQ(wakes.load(), video::kFilmstripSlots);
  vx_capture::video::VideoReader reader = *vx_capture::video::VideoReader::open(p);
  for (int i = 0; i < video::kFilmstripSlots; ++i) {
    const std::optional<vx_core::RgbaImage>& image = state->images[std::size_t(i)];
    ASSERT_TRUE(image) << i;
    EXPECT_EQ(image->width(), 96u);
    EXPECT_EQ(image->height(), 72u);
    // Slot i shows frame 2i + 1: its bar stands where that frame's does.
    const vx_core::RgbaImage frame = *reader.frame_at(std::uint64_t(2 * i + 1));
    const vx_core::RgbaImage expected = *vx_core::image::thumbnail(frame, 96, 72);
    // This form of std::equal takes the second length on trust, so the size checks above must come
    // first.
    EXPECT_TRUE(std::equal(image->bytes().begin(), image->bytes().end(), expected.bytes().begin()))
        << i;
  }
  // A file that cannot be opened leaves every slot empty, quietly.
  auto none = std::make_shared<video::FilmstripState>();
  video::filmstrip_worker({}, dir / "missing.mp4", 10, none, {});
  for (const auto& image : none->images) EXPECT_FALSE(image);
}

}  // namespace
