#include "app/capture/overlay.hpp"

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/capture/helper.hpp"
#include "base/fs.hpp"
#include "core/png.hpp"

namespace vantelorix::capture::overlay {
namespace {

namespace fs = std::filesystem;
namespace kind = settings::selection_kind;
using settings::CaptureMode;

// A monitor whose every pixel tells its own position: red = x % 256, green = y % 256, blue = the
// monitor's number.
MonitorShot monitor(GRect rect, std::uint32_t image_w, std::uint32_t image_h, std::uint8_t tag) {
  MonitorShot m;
  m.rect = rect;
  m.image = vx_core::RgbaImage(image_w, image_h);
  for (std::uint32_t y = 0; y < image_h; ++y) {
    for (std::uint32_t x = 0; x < image_w; ++x) {
      m.image.set_pixel(x, y,
                        {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), tag, 255});
    }
  }
  return m;
}

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vx-overlay-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    ASSERT_TRUE(vx::fs::ensure_private_dir(dir_));
    s.output_dir = dir_;
    s.response_slot = std::make_shared<ResponseSlot>();
    s.selection_kind = kind::Region{};
    s.mode = CaptureMode::image;
    // Three monitors side by side; the middle one has a scale of 1.5.
    s.monitors.push_back(monitor({0, 0, 100, 80}, 100, 80, 0));
    s.monitors.push_back(monitor({100, 0, 200, 100}, 300, 150, 1));
    s.monitors.push_back(monitor({300, 0, 100, 80}, 100, 80, 2));
    s.start_monitor = 1;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Press at `from`, hold through `to`, release there, on monitor i.
  void drag(Vec from, Vec to, std::size_t i = 1, bool shift = false) {
    pointer_frame(s, i, {from, true, false, true, shift, 1.0f});
    pointer_frame(s, i, {to, false, false, true, shift, 1.0f});
    pointer_frame(s, i, {to, false, true, false, shift, 1.0f});
  }
  void click(Vec at, std::size_t i = 1) { drag(at, at, i); }

  std::optional<HelperResponse> reply() { return s.response_slot->take(); }

  fs::path dir_;
  OverlayState s;
};

TEST_F(Overlay, DragStartsPastFourUnitsAndStaysOnItsMonitor) {
  s.mode = CaptureMode::all_in_one;
  const struct {
    Vec from, to;
    bool shift;
    std::optional<Box> selection;  // none: the drag made no region (a click then)
  } cases[] = {
      {{150, 50}, {153, 50}, false, std::nullopt},
      {{150, 50}, {155, 50}, false, Box{{150, 50}, {155, 50}}},
      {{150, 50}, {400, -20}, false, Box{{150, 0}, {300, 50}}},  // clamped to the middle one
      {{150, 30}, {210, 50}, true, Box{{150, 30}, {210, 90}}},   // a 60 × 60 square
      {{150, 60}, {130, 10}, true, Box{{100, 10}, {150, 60}}},   // up-left, clamped on x
  };
  for (const auto& c : cases) {
    s.has_selection = false;
    s.drag = Drag::none;
    pointer_frame(s, 1, {c.from, true, false, true, c.shift, 1.0f});
    pointer_frame(s, 1, {c.to, false, false, true, c.shift, 1.0f});
    if (c.selection) {
      EXPECT_TRUE(s.has_selection);
      EXPECT_EQ(s.selection, *c.selection) << c.to.x << "," << c.to.y;
    } else {
      EXPECT_FALSE(s.has_selection);
    }
  }
}

TEST_F(Overlay, MoveKeepsSizeAndResizeSwapsSides) {
  s.mode = CaptureMode::all_in_one;
  drag({150, 20}, {200, 60});
  ASSERT_EQ(s.selection, (Box{{150, 20}, {200, 60}}));
  drag({170, 40}, {290, 40});  // pushed back inside: the right edge stops at 300
  EXPECT_EQ(s.selection, (Box{{250, 20}, {300, 60}}));
  drag({250, 20}, {310, 90});  // the top-left handle past the bottom-right corner
  EXPECT_EQ(s.selection, (Box{{300, 60}, {300, 90}}));
  EXPECT_FALSE(reply());  // the all-in-one mode waits for Enter or the toolbar
}

TEST_F(Overlay, ClicksPickAWindowOrTheMonitor) {
  s.windows.push_back({1, 42, "Editor", "Notes", 120, 10, 500, 40, std::nullopt, 0, false});
  click({130, 20});
  auto got = reply();
  ASSERT_TRUE(got);
  const auto& image = std::get<response::Image>(got->value).image;
  EXPECT_EQ(image.capture_type, vx_core::CaptureType::window);
  EXPECT_EQ(image.region, (GRect{120, 10, 180, 40}));  // clipped to its monitor
  EXPECT_EQ(image.app_name, "Editor");
  EXPECT_EQ(image.window_title, "Notes");
  EXPECT_FLOAT_EQ(image.scale, 1.5f);
  auto png = vx_core::png::read_file(image.path).value();
  EXPECT_EQ(png.width(), 270u);
  EXPECT_EQ(png.height(), 60u);
  EXPECT_EQ(png.pixel(0, 0), (vx_core::Rgba8{30, 15, 1, 255}));

  // The desktop: the whole monitor, as a full-screen capture.
  s.done = false;
  s.has_selection = false;
  s.picked_window = false;
  s.windows.clear();
  click({150, 90});
  got = reply();
  ASSERT_TRUE(got);
  const auto& full = std::get<response::Image>(got->value).image;
  EXPECT_EQ(full.capture_type, vx_core::CaptureType::fullscreen);
  EXPECT_EQ(full.region, (GRect{100, 0, 200, 100}));
  EXPECT_EQ(vx_core::png::read_file(full.path)->width(), 300u);

  // The window kind selects nothing on the desktop.
  s.done = false;
  s.has_selection = false;
  s.selection_kind = kind::Window{};
  click({150, 90});
  EXPECT_FALSE(s.has_selection);
  EXPECT_FALSE(reply());
}

TEST_F(Overlay, CropAtScaleWithCursorAndTinyOrEmptyAreas) {
  s.capture_cursor = true;
  s.cursor = vx_capture::screen::Point{160, 40};
  drag({150, 20}, {250, 80});  // 100 × 60 units on the 1.5 monitor
  auto got = reply();
  ASSERT_TRUE(got);
  const auto& image = std::get<response::Image>(got->value).image;
  EXPECT_EQ(image.region, (GRect{150, 20, 100, 60}));
  EXPECT_EQ(image.capture_type, vx_core::CaptureType::region);
  EXPECT_EQ(image.cursor, (vx_core::Point{15.0f, 30.0f}));
  auto png = vx_core::png::read_file(image.path).value();
  EXPECT_EQ(png.width(), 150u);
  EXPECT_EQ(png.height(), 90u);
  EXPECT_EQ(png.pixel(0, 0), (vx_core::Rgba8{75, 30, 1, 255}));
  EXPECT_EQ(png.pixel(149, 89), (vx_core::Rgba8{224, 119, 1, 255}));

  // A cursor outside the rounded area is left out.
  s.cursor = vx_capture::screen::Point{251, 40};
  auto outside = build_response(s, Box{{150, 20}, {250, 80}}, Action::image);
  EXPECT_EQ(std::get<response::Image>(outside.value).image.cursor, std::nullopt);

  // 1 × 50 builds nothing, Enter included.
  s.done = false;
  s.mode = CaptureMode::all_in_one;
  s.has_selection = true;
  s.selection = Box{{150, 20}, {151, 70}};
  key_frame(s, KeyFrame{.enter = true});
  EXPECT_FALSE(reply());
  EXPECT_FALSE(s.done);

  // An area beside every monitor makes no empty image.
  auto off = build_response(s, Box{{1000, 500}, {1100, 600}}, Action::image);
  EXPECT_TRUE(std::holds_alternative<response::Error>(off.value));
}

TEST_F(Overlay, KeysByMode) {
  s.mode = CaptureMode::all_in_one;
  drag({150, 20}, {200, 60});
  key_frame(s, KeyFrame{.right = true});
  key_frame(s, KeyFrame{.down = true, .shift = true});
  EXPECT_EQ(s.selection, (Box{{151, 20}, {201, 61}}));
  key_frame(s, KeyFrame{.m = true, .h = true});
  EXPECT_FALSE(s.magnifier_on);
  EXPECT_FALSE(s.help_on);
  EXPECT_TRUE(s.has_selection);
  key_frame(s, KeyFrame{.escape = true});  // drops the selection
  EXPECT_FALSE(s.has_selection);
  EXPECT_FALSE(reply());
  key_frame(s, KeyFrame{.escape = true});  // cancels
  EXPECT_EQ(reply(), (HelperResponse{response::Cancelled{}}));

  // Enter in the video mode: the region alone, no file.
  s.done = false;
  s.mode = CaptureMode::video;
  s.has_selection = true;
  s.selection = Box{{150.4f, 20.6f}, {200.0f, 60.0f}};
  key_frame(s, KeyFrame{.enter = true});
  EXPECT_EQ(reply(), (HelperResponse{response::StartVideo{GRect{150, 21, 50, 39}}}));
  EXPECT_TRUE(fs::is_empty(dir_));

  // F takes the monitor under the pointer.
  s.done = false;
  s.mode = CaptureMode::image;
  s.pointer = Vec{350, 10};
  key_frame(s, KeyFrame{.f = true});
  auto got = reply();
  ASSERT_TRUE(got);
  EXPECT_EQ(std::get<response::Image>(got->value).image.region, (GRect{300, 0, 100, 80}));
}

TEST_F(Overlay, AllScreensAndTheImmediateReplies) {
  auto composed = compose_all(s.monitors).value();
  EXPECT_DOUBLE_EQ(composed.f, 1.5);
  EXPECT_EQ(composed.image.width(), 600u);
  EXPECT_EQ(composed.image.height(), 150u);
  // The second monitor unchanged at (150, 0); black below the third.
  EXPECT_EQ(composed.image.pixel(150, 0), (vx_core::Rgba8{0, 0, 1, 255}));
  EXPECT_EQ(composed.image.pixel(599, 149), (vx_core::Rgba8{0, 0, 0, 255}));

  s.selection_kind = kind::AllScreens{};
  s.mode = CaptureMode::video;
  s.capture_cursor = true;
  s.cursor = vx_capture::screen::Point{10, 10};
  auto all = helper::immediate_reply(s);
  ASSERT_TRUE(all);
  const auto& image = std::get<response::Image>(all->value).image;
  EXPECT_EQ(image.region, (GRect{0, 0, 400, 100}));
  EXPECT_EQ(image.window_title, "All Screens");
  EXPECT_EQ(image.cursor, std::nullopt);
  EXPECT_EQ(vx_core::png::read_file(image.path)->width(), 600u);

  s.selection_kind = kind::PreviousRegion{};
  EXPECT_FALSE(helper::immediate_reply(s));  // no previous region: the overlay opens
  s.previous_region = GRect{110, 10, 20, 30};
  auto previous = helper::immediate_reply(s);
  ASSERT_TRUE(previous);
  EXPECT_EQ(std::get<response::Image>(previous->value).image.region, (GRect{110, 10, 20, 30}));
  s.selection_kind = kind::Fullscreen{};
  EXPECT_EQ(std::get<response::Image>(helper::immediate_reply(s)->value).image.region,
            (GRect{100, 0, 200, 100}));
  s.selection_kind = kind::Region{};
  EXPECT_FALSE(helper::immediate_reply(s));
}

// The overlay asks for the keyboard focus on its first frame, again while its window maps, and
// back from another program once it has had it; never more than every 0.3 s, never when done.
TEST(OverlayFocus, AskedUntilHeldAndBackWhenLost) {
  struct Step {
    double now;
    bool focused;
    bool done;
    bool asks;
  };
  const Step steps[] = {
      {0.00, false, false, true},   // first frame
      {0.10, false, false, false},  // too soon
      {0.35, false, false, true},   // not mapped yet: once more
      {2.50, false, false, false},  // never had it after 2 s: left alone
      {3.00, true, false, false},   // the user clicked it
      {3.20, false, false, true},   // taken away: asked back
      {3.40, false, false, false},  // within 0.3 s of that
      {3.60, false, false, true},   // again
      {3.70, false, true, false},   // done: let go
  };
  OverlayState s;
  for (const Step& step : steps) {
    s.done = step.done;
    EXPECT_EQ(refocus_due(s, step.focused, step.now), step.asks) << step.now;
  }
}

TEST(CaptureHelper, WindowFilterAndStartMonitor) {
  using vx_capture::screen::WindowInfo;
  auto window = [](std::uint32_t id, std::uint32_t pid, std::uint32_t w, bool minimised) {
    return WindowInfo{id, pid, "", "", 0, 0, w, 100, std::nullopt, 0, minimised};
  };
  const std::vector<WindowInfo> list = {window(1, 10, 100, false), window(2, 20, 100, false),
                                        window(3, 30, 5, false), window(4, 30, 100, true),
                                        window(5, 30, 100, false)};
  auto ids = [](const std::vector<WindowInfo>& ws) {
    std::vector<std::uint32_t> out;
    for (const auto& w : ws) out.push_back(w.id);
    return out;
  };
  EXPECT_EQ(ids(helper::pickable_windows(list, 10, 20)), (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(ids(helper::pickable_windows(list, 0, 20)), (std::vector<std::uint32_t>{1, 5}));

  std::vector<MonitorShot> monitors(3);
  monitors[0].rect = {-100, 0, 100, 100};
  monitors[1].rect = {0, 0, 100, 100};
  monitors[2].rect = {100, 0, 100, 100};
  monitors[2].primary = true;
  EXPECT_EQ(helper::start_monitor(monitors, vx_capture::screen::Point{-1, 5}), 0u);
  EXPECT_EQ(helper::start_monitor(monitors, vx_capture::screen::Point{100, 99}), 2u);
  EXPECT_EQ(helper::start_monitor(monitors, vx_capture::screen::Point{0, 100}), 2u);
  EXPECT_EQ(helper::start_monitor(monitors, std::nullopt), 2u);
  monitors[2].primary = false;
  EXPECT_EQ(helper::start_monitor(monitors, std::nullopt), 0u);
}

TEST(CaptureHelper, FirstDeliveryWins) {
  ResponseSlot slot;
  int closes = 0;
  slot.set_close([&] { ++closes; });
  slot.respond(HelperResponse{response::Done{}});
  slot.respond(HelperResponse{response::Cancelled{}});
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(slot.take(), (HelperResponse{response::Done{}}));
  EXPECT_EQ(slot.take(), std::nullopt);
}

}  // namespace
}  // namespace vantelorix::capture::overlay
