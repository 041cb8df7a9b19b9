#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/tabs.hpp"
#include "app/ui/keys.hpp"
#include "app/video/frame_feed.hpp"
#include "app/video/player.hpp"
#include "app/video/timeline.hpp"
#include "app/video/view.hpp"
#include "support/app_fakes.hpp"
#include "support/tools.hpp"
#include "video_fixture.hpp"

namespace {

using vantelorix::CutList;
using vantelorix::VideoTab;
namespace video = vantelorix::video;

// A 10 s recording at 30 fps, written once for the whole suite.
const std::filesystem::path& ten_seconds() {
  static vx_test::ScratchDir dir;
  static const std::filesystem::path path = [] {
    const std::filesystem::path p = dir / "ten.mp4";
    EXPECT_TRUE(vx_test::write_video(p, 300, 30));
    return p;
  }();
  return path;
}

VideoTab open_ten() {
  VideoTab tab = VideoTab::open(ten_seconds(), std::nullopt);
  EXPECT_TRUE(tab.reader.has_value()) << tab.open_error.value_or("");
  return tab;
}

bool wait_for(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(VideoPlayer, TimeMapsToTheSampleShownThen) {
  VideoTab tab = open_ten();
  ASSERT_EQ(tab.reader->frame_count(), 300u);
  EXPECT_FLOAT_EQ(video::duration(tab), 10.0f);
  const std::vector<std::pair<float, std::uint64_t>> cases = {
      {0.0f, 0},    {-1.0f, 0},   {0.0333f, 0}, {0.034f, 1},
      {9.96f, 298}, {10.0f, 299}, {25.0f, 299}, {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& [t, index] : cases) EXPECT_EQ(video::display_index(tab, t), index) << t;
  VideoTab none;
  EXPECT_EQ(video::display_index(none, 5.0f), 0u);
  EXPECT_FLOAT_EQ(video::frame_rate(none), 30.0f);
  EXPECT_FLOAT_EQ(video::timeline_length(none), 0.001f);
}

TEST(VideoPlayer, TimeTextsRoundBeforeTakingMinutes) {
  const std::vector<std::pair<float, std::string>> cases = {
      {75.3f, "1:15.3"}, {5.0f, "0:05.0"},  {59.96f, "1:00.0"},  {59.94f, "0:59.9"},
      {0.0f, "0:00.0"},  {-3.0f, "0:00.0"}, {600.0f, "10:00.0"}, {119.97f, "2:00.0"},
  };
  for (const auto& [t, text] : cases) EXPECT_EQ(video::time_text(t), text) << t;
}

TEST(VideoPlayer, PlaybackFollowsTheClockAndJumpsOverACut) {
  VideoTab tab = open_ten();
  tab.cuts = {{2.0f, 4.0f}};
  video::toggle(tab);
  ASSERT_TRUE(video::playing(tab));
  EXPECT_TRUE(video::advance(tab, 100.0));  // anchors, does not move
  EXPECT_FLOAT_EQ(tab.playhead, 0.0f);
  video::advance(tab, 101.5);
  EXPECT_FLOAT_EQ(tab.playhead, 1.5f);
  video::advance(tab, 101.99);
  EXPECT_NEAR(tab.playhead, 1.99f, 1e-4);
  video::advance(tab, 102.01);
  EXPECT_FLOAT_EQ(tab.playhead, 4.0f);
  video::advance(tab, 103.01);
  EXPECT_NEAR(tab.playhead, 5.0f, 1e-4);
  video::advance(tab, 108.5);
  EXPECT_NEAR(tab.playhead, 10.0f - 0.0f, 1e-4);
  EXPECT_FALSE(video::playing(tab));
  EXPECT_FALSE(video::advance(tab, 109.0));
}

TEST(VideoPlayer, ACutReachingTheEndStopsPlayback) {
  VideoTab tab = open_ten();
  tab.cuts = {{8.0f, 10.0f}};
  tab.playhead = 7.5f;
  video::toggle(tab);
  video::advance(tab, 50.0);
  video::advance(tab, 50.6);
  EXPECT_FLOAT_EQ(tab.playhead, 10.0f);
  EXPECT_FALSE(video::playing(tab));
}

TEST(VideoPlayer, PlayNearTheEndRestartsFromTheStart) {
  const std::vector<std::pair<float, float>> cases = {{9.96f, 0.0f}, {9.9f, 9.9f}, {3.0f, 3.0f}};
  for (const auto& [at, from] : cases) {
    VideoTab tab = open_ten();
    tab.playhead = at;
    video::toggle(tab);
    const auto* play = std::get_if<video::Playing>(&tab.play_state);
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(std::isnan(play->anchor_time));
    EXPECT_FLOAT_EQ(play->anchor_position, from) << at;
    EXPECT_FLOAT_EQ(tab.playhead, from) << at;
    video::toggle(tab);
    EXPECT_FALSE(video::playing(tab));
    EXPECT_FLOAT_EQ(tab.playhead, from);
  }
}

TEST(VideoPlayer, CutsMergeWhenTheyOverlapOrTouch) {
  struct Case {
    CutList before;
    std::pair<float, float> added;
    CutList after;
  };
  const std::vector<Case> cases = {
      {{}, {1.0f, 3.0f}, {{1.0f, 3.0f}}},
      {{{1.0f, 3.0f}}, {2.5f, 5.0f}, {{1.0f, 5.0f}}},
      {{{1.0f, 5.0f}}, {5.0f, 6.0f}, {{1.0f, 6.0f}}},
      {{{4.0f, 5.0f}}, {1.0f, 2.0f}, {{1.0f, 2.0f}, {4.0f, 5.0f}}},
      {{{1.0f, 2.0f}, {4.0f, 5.0f}}, {1.5f, 4.5f}, {{1.0f, 5.0f}}},
      {{{1.0f, 9.0f}}, {2.0f, 3.0f}, {{1.0f, 9.0f}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(video::merged(c.before, c.added.first, c.added.second), c.after)
        << c.added.first << "-" << c.added.second;
  }
}

TEST(VideoPlayer, CuttingTheSelection) {
  VideoTab tab = open_ten();
  tab.selection = {{8.0f, 3.0f}};
  video::cut_selection(tab);
  EXPECT_EQ(tab.cuts, (CutList{{3.0f, 8.0f}}));
  EXPECT_FALSE(tab.selection);
  EXPECT_FLOAT_EQ(tab.playhead, 8.0f);
  EXPECT_FLOAT_EQ(video::kept_length(tab), 5.0f);
  ASSERT_EQ(tab.undo_stack.size(), 1u);

  tab.selection = {{1.0f, 1.015f}};
  video::cut_selection(tab);
  EXPECT_FALSE(tab.selection);
  EXPECT_EQ(tab.cuts.size(), 1u);
  EXPECT_EQ(tab.undo_stack.size(), 1u);

  tab.selection = {{9.5f, 12.0f}};  // the playhead never passes the end
  video::cut_selection(tab);
  EXPECT_FLOAT_EQ(tab.playhead, 10.0f);
}

TEST(VideoPlayer, UndoAndRedoOfCuts) {
  VideoTab tab = open_ten();
  tab.selection = {{1.0f, 2.0f}};
  video::cut_selection(tab);
  tab.selection = {{5.0f, 6.0f}};
  video::cut_selection(tab);
  const CutList two = tab.cuts;
  tab.selection = {{7.0f, 7.5f}};
  tab.undo();
  EXPECT_EQ(tab.cuts, (CutList{{1.0f, 2.0f}}));
  EXPECT_TRUE(tab.selection);  // undo leaves the selection and the playhead alone
  tab.redo();
  EXPECT_EQ(tab.cuts, two);
  tab.undo();
  tab.undo();
  EXPECT_TRUE(tab.cuts.empty());
  tab.undo();  // nothing left: no change
  EXPECT_TRUE(tab.cuts.empty());
  tab.redo();
  video::restore_cuts(tab);
  EXPECT_TRUE(tab.cuts.empty());
  EXPECT_TRUE(tab.redo_stack.empty());  // a new change empties the redo stack
  tab.undo();
  EXPECT_EQ(tab.cuts, (CutList{{1.0f, 2.0f}}));
}

TEST(VideoPlayer, FrameStepsPauseAndStayInside) {
  VideoTab tab = open_ten();
  video::step(tab, -1);
  EXPECT_FLOAT_EQ(tab.playhead, 0.0f);
  tab.playhead = 10.0f;
  video::step(tab, 1);
  EXPECT_FLOAT_EQ(tab.playhead, 10.0f);
  tab.playhead = 5.0f;
  video::toggle(tab);
  video::step(tab, 1);
  EXPECT_FALSE(video::playing(tab));
  EXPECT_NEAR(tab.playhead, 5.0f + 1.0f / 30.0f, 1e-5);
}

// Each key press steps one frame, also when several reach one frame or the key is up again
// before it: the toolkit's held state alone would see one press or none.
TEST(VideoPlayer, EveryArrowPressOfAFrameSteps) {
  vx_test::AppHarness h;
  vantelorix::App& app = h.app();
  app.add_tab(std::make_unique<VideoTab>(open_ten()));
  h.frame();
  const auto press = [&](SDL_Keycode key, int times, vantelorix::ui::Modifiers mods = {}) {
    for (int i = 0; i < times; ++i) vantelorix::ui::add_key_down(app.ctx, {key, -1, mods});
    h.frame();
    return video::display_index(*app.active_video(), app.active_video()->playhead);
  };
  EXPECT_EQ(press(SDLK_RIGHT, 7), 7u);
  EXPECT_EQ(press(SDLK_LEFT, 3), 4u);
  EXPECT_EQ(press(SDLK_RIGHT, 1, {.alt = true}), 4u);  // not a plain arrow
  EXPECT_EQ(press(SDLK_RIGHT, 0), 4u);
  EXPECT_FALSE(video::playing(*app.active_video()));
}

// Uploads are counted; each hands out a texture.
struct Uploads {
  int count = 0;
  std::unique_ptr<vantelorix::services::Texture> operator()(const vx_core::RgbaImage&) {
    ++count;
    struct T final : vantelorix::services::Texture {
      ImTextureID id() const override { return nullptr; }
    };
    return std::make_unique<T>();
  }
};

TEST(VideoPlayer, PicturesComeFromTheFeedAndMatchTheDecoder) {
  VideoTab tab = open_ten();
  std::atomic<int> wakes = 0;
  Uploads uploads;
  auto upload = [&](const vx_core::RgbaImage& i) { return uploads(i); };
  auto wake = [&] { ++wakes; };
  vx_capture::video::VideoReader direct = *vx_capture::video::VideoReader::open(ten_seconds());
  for (float t : {0.0f, 4.5f, 4.54f, 9.99f, 1.0f}) {
    tab.playhead = t;
    const std::uint64_t index = video::display_index(tab, t);
    ASSERT_TRUE(wait_for([&] {
      return video::update_picture(tab, wake, upload).changed ||
             (tab.frame_texture && tab.frame_index == index);
    }));
    EXPECT_EQ(tab.frame_index, index);
    ASSERT_TRUE(tab.frame_image);
    EXPECT_EQ(tab.frame_image->bytes().size(), direct.frame_at(index)->bytes().size());
    EXPECT_TRUE(std::equal(tab.frame_image->bytes().begin(), tab.frame_image->bytes().end(),
                           direct.frame_at(index)->bytes().begin()))
        << t;
  }
  // A paused picture that is on screen is neither decoded nor uploaded again.
  const int before = uploads.count;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(video::update_picture(tab, wake, upload).changed);
  EXPECT_EQ(uploads.count, before);
  EXPECT_GE(wakes.load(), 1);
}

TEST(VideoPlayer, PlayingDecodesAheadInOrder) {
  video::FrameFeed feed(ten_seconds(), {});
  feed.want(10, true);
  std::vector<vx_core::RgbaImage> got;
  for (std::uint64_t p = 10; p < 10 + 2 * video::kDecodeAhead; ++p) {
    feed.want(p, true);
    std::optional<vx_core::RgbaImage> frame;
    ASSERT_TRUE(wait_for([&] { return (frame = feed.take(p)).has_value(); })) << p;
    got.push_back(std::move(*frame));
  }
  vx_capture::video::VideoReader direct = *vx_capture::video::VideoReader::open(ten_seconds());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const vx_core::RgbaImage expected = *direct.frame_at(10 + i);
    EXPECT_TRUE(std::equal(got[i].bytes().begin(), got[i].bytes().end(), expected.bytes().begin()))
        << i;
  }
}

TEST(VideoPlayer, TheFeedDecodesTheWantedPictureFirstThenAheadWhilePlaying) {
  struct Case {
    std::uint64_t wanted;
    bool playing;
    std::vector<std::uint64_t> ready;
    std::optional<std::uint64_t> delivered, failed;
    std::optional<std::uint64_t> next;
  };
  const std::vector<Case> cases = {
      {5, false, {}, {}, {}, 5},
      {5, false, {5}, {}, {}, std::nullopt},
      {5, false, {}, 5, {}, std::nullopt},  // already on screen
      {5, true, {5, 6}, {}, {}, 7},
      {5, true, {}, 5, {}, 6},
      {5, true, {5, 6, 7, 8, 9, 10, 11}, {}, {}, std::nullopt},  // far enough ahead
      {5, true, {}, 5, 7, 6},
      {5, true, {6}, 5, 7, std::nullopt},   // ahead stops at a refused sample
      {5, false, {}, {}, 5, std::nullopt},  // refused: not again until the playhead moves
      {298, true, {298, 299}, {}, {}, std::nullopt},
      {400, false, {}, {}, {}, 299},  // past the end: the last picture
  };
  for (const Case& c : cases) {
    video::FrameFeed::Shared shared;
    shared.opened = true;
    shared.frame_count = 300;
    shared.wanted = c.wanted;
    shared.playing = c.playing;
    shared.delivered = c.delivered;
    shared.failed_at = c.failed;
    for (std::uint64_t p : c.ready) shared.ready.emplace_back(p, vx_core::RgbaImage(1, 1));
    EXPECT_EQ(video::next_position(shared), c.next) << c.wanted << " " << c.playing;
  }
  video::FrameFeed::Shared closed;
  EXPECT_EQ(video::next_position(closed), std::nullopt);
}

TEST(VideoPlayer, SaveFrameMakesAVideoFrameCapture) {
  VideoTab tab = open_ten();
  tab.playhead = 2.0f;
  Uploads uploads;
  auto upload = [&](const vx_core::RgbaImage& i) { return uploads(i); };
  // Before the picture is decoded the save waits for it, and the update hands it out once.
  EXPECT_FALSE(video::save_frame(tab));
  std::optional<vx_core::Document> saved;
  ASSERT_TRUE(wait_for([&] {
    saved = video::update_picture(tab, {}, upload).saved_frame;
    return saved.has_value();
  }));
  EXPECT_EQ(saved->meta.capture_type, vx_core::CaptureType::video_frame);
  EXPECT_TRUE(saved->objects.empty());
  EXPECT_FALSE(video::update_picture(tab, {}, upload).saved_frame);
  const std::optional<vx_core::Document> again = video::save_frame(tab);
  ASSERT_TRUE(again);
  vx_capture::video::VideoReader direct = *vx_capture::video::VideoReader::open(ten_seconds());
  const vx_core::RgbaImage expected = *direct.frame_at(60);
  const vx_core::RgbaImage& base = *again->base.image;
  EXPECT_TRUE(std::equal(base.bytes().begin(), base.bytes().end(), expected.bytes().begin()));
  VideoTab none;
  EXPECT_FALSE(video::save_frame(none));
  EXPECT_FALSE(none.save_frame_at);
}

// Copy All on a video tab never decodes on the UI thread: a shown frame is copied at once,
// another is decoded by a job and copied when its result arrives.
TEST(VideoPlayer, CopyAllDecodesTheFrameOffTheUiThread) {
  vx_test::AppHarness h;
  vantelorix::App& app = h.app();
  vx_test::ScratchDir dir;
  const std::filesystem::path copy = dir / "copy.mp4";
  std::filesystem::copy_file(ten_seconds(), copy);
  app.add_tab(std::make_unique<VideoTab>(VideoTab::open(copy, std::nullopt)));
  app.active_video()->playhead = 2.0f;
  app.handle_action(vantelorix::action::CopyAll{});
  EXPECT_FALSE(h.clipboard.image);
  ASSERT_TRUE(wait_for([&] {
    h.frame();
    return h.clipboard.image.has_value();
  }));
  vx_capture::video::VideoReader direct = *vx_capture::video::VideoReader::open(ten_seconds());
  const vx_core::RgbaImage expected = *direct.frame_at(60);
  const auto same = [&](const vx_core::RgbaImage& image) {
    return std::equal(image.bytes().begin(), image.bytes().end(), expected.bytes().begin(),
                      expected.bytes().end());
  };
  EXPECT_TRUE(same(*h.clipboard.image));
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_EQ(app.toasts.back().text, "Copied video frame to the clipboard");

  // Once the view shows that frame, it is copied at once, even with the file gone.
  ASSERT_TRUE(wait_for([&] {
    h.frame();
    return app.active_video()->frame_image && app.active_video()->frame_index == 60;
  }));
  std::filesystem::remove(copy);
  h.clipboard.image.reset();
  app.handle_action(vantelorix::action::CopyAll{});
  ASSERT_TRUE(h.clipboard.image);
  EXPECT_TRUE(same(*h.clipboard.image));

  // A frame to decode from a file that went away is an error the user sees.
  h.clipboard.image.reset();
  app.active_video()->playhead = 5.0f;
  app.handle_action(vantelorix::action::CopyAll{});
  ASSERT_TRUE(wait_for([&] {
    h.frame();
    return app.toasts.back().text.starts_with("Could not copy the video frame: ");
  }));
  EXPECT_FALSE(h.clipboard.image);
}

}  // namespace

namespace {

// Frames of the headless application with `draw` alone in a window, and the rectangle of the
// last item it drew.
struct ViewFrames {
  vx_test::AppHarness& h;
  ImRect last;
  template <class Draw>
  void frame(Draw draw) {
    ImGui::SetCurrentContext(h.app().ctx);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1000, 300});
    ImGui::Begin("video-row", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw();
    last = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::End();
    ImGui::Render();
  }
};

}  // namespace

// The save controls are right-aligned on the row of the play button, not a row lower where the
// window clips them away.
TEST(VideoView, TheSaveControlsShareThePlayButtonsRow) {
  vx_test::AppHarness h;
  VideoTab tab = open_ten();
  std::vector<vantelorix::Action> actions;
  ViewFrames f{h, {}};
  float top = 0;
  for (int i = 0; i < 2; ++i) {
    f.frame([&] {
      top = ImGui::GetCursorScreenPos().y;
      video::controls(tab, h.app().settings, false, actions);
    });
  }
  // "Save Frame" is the last control drawn; it lies within the 30-point row.
  EXPECT_GE(f.last.Min.y, top);
  EXPECT_LE(f.last.Max.y, top + 30.0f);
  EXPECT_GT(f.last.Min.x, 500.0f);  // on the right
}

// A drag on the timeline selects from the time where the button went down, although the drag
// is only seen once the pointer has moved a few points.
TEST(VideoView, ATimelineDragSelectsFromThePress) {
  vx_test::AppHarness h;
  VideoTab tab = open_ten();
  ViewFrames f{h, {}};
  const auto draw = [&] { video::timeline(tab, true); };
  f.frame(draw);
  const ImRect bar = f.last;
  const float width = bar.GetWidth();
  const float length = video::timeline_length(tab);
  const float y = bar.GetCenter().y;
  ImGuiIO& io = h.io();
  io.MousePos = {bar.Min.x + 0.3f * width, y};
  f.frame(draw);
  io.MouseDown[0] = true;
  f.frame(draw);
  for (float x = 0.3f * width; x <= 0.6f * width; x += 2.0f) {
    io.MousePos = {bar.Min.x + x, y};
    f.frame(draw);
  }
  io.MouseDown[0] = false;
  f.frame(draw);
  ASSERT_TRUE(tab.selection);
  const float point = length / width;  // the time of one point
  EXPECT_NEAR(tab.selection->first, 0.3f * length, point);
  EXPECT_NEAR(tab.selection->second, 0.6f * length, 2.0f * point);
  EXPECT_FALSE(tab.drag_anchor);
}

// Share → Animated GIF… opens the GIF options of the video shown.
TEST(VideoView, AnimatedGifOpensTheGifOptionsOfTheActiveVideo) {
  vx_test::AppHarness h;
  vantelorix::App& app = h.app();
  app.add_tab(std::make_unique<VideoTab>(open_ten()));
  ASSERT_FALSE(app.active_video()->gif_open);
  app.handle_action(vantelorix::action::AnimatedGif{});
  EXPECT_TRUE(app.active_video()->gif_open);
}
