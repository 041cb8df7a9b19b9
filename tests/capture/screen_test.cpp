/*
 * Runs the screen module's queries and region grabs against a scripted desktop, whose monitors,
 * windows, failures and pointer state are plain fields. A test fills a Desktop, hands it to the
 * function it checks and compares the returned value or the exact error text. Region tests first
 * call RegionCapture::create, which picks one monitor and clips to it, and then capture(); the
 * desktop's call counters tell which grab path ran. The desktop stays shared with the
 * RegionCapture, so fields changed after create still affect later grabs. Pixels are compared with
 * pixel_at, which depends on the desktop position, so a grab from the wrong place shows as a
 * mismatch.
 */
#include "capture/screen.hpp"

#include <fcntl.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "screen_fake.hpp"
#include "support/log_file.hpp"
#include "support/tools.hpp"

namespace vx_capture::screen {
namespace {

using fake::Desktop;
using fake::pixel_at;

using vx_test::LogFile;

// Two 1920x1080 monitors side by side, B on the right.
std::shared_ptr<Desktop> two_monitors() {
  // The monitors share the edge at x 1920: column 1919 is the last of monitor 1 and column 1920
  // the first of monitor 2. Only monitor 1 is primary.
  auto d = std::make_shared<Desktop>();
  d->monitors = {fake::monitor(1, {0, 0, 1920, 1080}, true),
                 fake::monitor(2, {1920, 0, 1920, 1080})};
  return d;
}

// `at` is in desktop coordinates while the image counts from its own corner: pixel (7, 0) of a
// grab at {1920, 0} must equal pixel_at(1927, 0). A failed ASSERT here leaves only this helper, so
// the calling test carries on.
void expect_pattern(const vx_core::RgbaImage& img, Rect at) {
  ASSERT_EQ(img.width(), at.width);
  ASSERT_EQ(img.height(), at.height);
  // Every seventh pixel each way is enough to notice a shifted grab. The position is widened to 64
  // bits before the unsigned index is added, since a negative 32-bit x would otherwise wrap to a
  // huge value.
  for (std::uint32_t y = 0; y < img.height(); y += 7)
    for (std::uint32_t x = 0; x < img.width(); x += 7)
      ASSERT_EQ(img.pixel(x, y), pixel_at(std::int64_t{at.x} + x, std::int64_t{at.y} + y))
          << x << "," << y;
}

TEST(ScreenRect, EdgesSaturateAndDebugTextNamesEveryField) {
  // x + width would pass the largest int32 by 95, so right() has to stop at that maximum; bottom()
  // is the ordinary -10 + 20 = 10.
  Rect r{std::numeric_limits<std::int32_t>::max() - 5, -10, 100, 20};
  EXPECT_EQ(r.right(), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(r.bottom(), 10);
  // The right and bottom edges are exclusive: y 9 is inside and y 10 is not. Maximum minus 6 lies
  // one column left of the rectangle.
  EXPECT_TRUE(r.contains(std::numeric_limits<std::int32_t>::max() - 1, 9));
  EXPECT_FALSE(r.contains(std::numeric_limits<std::int32_t>::max() - 1, 10));
  EXPECT_FALSE(r.contains(std::numeric_limits<std::int32_t>::max() - 6, 0));
  EXPECT_EQ((Rect{5000, 0, 100, 100}.debug_text()),
            "Rect { x: 5000, y: 0, width: 100, height: 100 }");
}

TEST(ScreenMonitors, NamesFromFriendlyThenDeviceThenId) {
  struct Case {
    std::optional<std::string> friendly, device;
    MonitorHandle handle;
    std::string name;
  };
  // A friendly name of nothing but white space counts as missing, yet a usable one keeps its
  // trailing spaces. With no name at all, the low 32 bits of the handle supply the number, so (7
  // << 32) | 9 gives "Display 9".
  const Case cases[] = {
      {"Studio  ", "HDMI-1", 3, "Studio  "},
      {" \t ", "HDMI-1", 3, "HDMI-1"},
      {"", "DP-2", 3, "DP-2"},
      {std::nullopt, std::nullopt, 65537, "Display 65537"},
      {std::nullopt, std::nullopt, (MonitorHandle{7} << 32) | 9, "Display 9"},
  };
  for (const Case& c : cases) {
    Desktop d;
    d.monitors = {fake::monitor(c.handle, {0, 0, 10, 10})};
    d.monitors[0].friendly = c.friendly;
    d.monitors[0].device = c.device;
    auto list = monitors(d);
    ASSERT_TRUE(list) << c.name;
    EXPECT_EQ(list->at(0).info.name, c.name);
    // The id is the handle cut to 32 bits, so only the handle itself is sure to tell two monitors
    // apart.
    EXPECT_EQ(list->at(0).info.id, static_cast<std::uint32_t>(c.handle));
    EXPECT_EQ(list->at(0).handle, c.handle);
  }
}

TEST(ScreenMonitors, ScaleFactorsThatAreNotPositiveAndFiniteBecomeOne) {
  // 0.25 is kept: factors below one are valid, and just zero, negative, infinite and NaN values
  // are replaced.
  const std::pair<float, float> cases[] = {{1.5f, 1.5f},     {0.0f, 1.0f}, {-2.0f, 1.0f},
                                           {INFINITY, 1.0f}, {NAN, 1.0f},  {0.25f, 0.25f}};
  for (auto [reported, expected] : cases) {
    Desktop d;
    d.monitors = {fake::monitor(1, {0, 0, 10, 10})};
    d.monitors[0].scale = reported;
    EXPECT_EQ(monitors(d)->at(0).info.scale_factor, expected) << reported;
  }
}

TEST(ScreenMonitors, UnreadableGeometryLeavesOnlyThatMonitorOutWithAWarning) {
  // Pointers to members let one loop body switch on a different failure for each case, paired with
  // the warning that names the property.
  const std::pair<bool fake::Monitor::*, std::string> cases[] = {
      {&fake::Monitor::fail_x, "skipping monitor: monitor x: x unreadable"},
      {&fake::Monitor::fail_y, "skipping monitor: monitor y: y unreadable"},
      {&fake::Monitor::fail_width, "skipping monitor: monitor width: width unreadable"},
      {&fake::Monitor::fail_height, "skipping monitor: monitor height: height unreadable"},
  };
  for (const auto& [flag, line] : cases) {
    LogFile log;
    Desktop d;
    d.monitors = {fake::monitor(1, {0, 0, 10, 10}), fake::monitor(2, {20, 0, 10, 10}),
                  fake::monitor(3, {10, 0, 10, 10})};
    // The middle monitor is the one that fails, so ids 1 and 3 in the result show that the others
    // keep their order around the hole.
    d.monitors[1].*flag = true;
    auto list = monitors(d);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(0).info.id, 1u);
    EXPECT_EQ(list->at(1).info.id, 3u);
    EXPECT_NE(log.text().find(" WARN  vx_capture::screen] " + line), std::string::npos)
        << log.text();
  }
  // If skipping leaves nothing, the result is an error and not an empty list, so callers holding a
  // list can take its first entry.
  Desktop only;
  only.monitors = {fake::monitor(2, {0, 0, 10, 10})};
  only.monitors[0].fail_height = true;
  EXPECT_EQ(monitors(only).error().display(), "no monitors found");
  Desktop none;
  none.fail_monitors = true;
  EXPECT_EQ(monitors(none).error().display(), "cannot enumerate monitors: monitors unavailable");
}

TEST(ScreenMonitors, PrimaryFlagAndOrderAsReported) {
  Desktop d;
  // Sorting by id, by x or with the primary first would each put monitor 4 in front, so seeing 9
  // first proves that the reported order is kept.
  d.monitors = {fake::monitor(9, {1920, 0, 100, 100}), fake::monitor(4, {0, 0, 100, 100}, true)};
  auto list = monitors(d);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at(0).info.id, 9u);
  EXPECT_FALSE(list->at(0).info.is_primary);
  EXPECT_TRUE(list->at(1).info.is_primary);
  EXPECT_EQ((Rect{list->at(0).info.x, list->at(0).info.y, list->at(0).info.width,
                  list->at(0).info.height}),
            (Rect{1920, 0, 100, 100}));
}

TEST(ScreenMonitorAt, PointsInsideGapsAndFallbacks) {
  auto d = std::make_shared<Desktop>();
  // A gap between x 100 and 200; the primary is the second monitor.
  d->monitors = {fake::monitor(1, {0, 0, 100, 100}), fake::monitor(2, {200, 0, 100, 100}, true)};
  // (99, 99) is the last pixel of monitor 1, while (100, 0) already lies in the gap and goes to
  // the primary, as does (-1, 0) left of everything.
  const std::pair<Point, std::uint32_t> cases[] = {{{0, 0}, 1},    {{99, 99}, 1},  {{100, 0}, 2},
                                                   {{250, 50}, 2}, {{150, 50}, 2}, {{-1, 0}, 2}};
  for (auto [p, id] : cases) EXPECT_EQ(monitor_at(*d, p.x, p.y)->id, id) << p.x;
  // With no primary to fall back on, a point in the gap gets the first monitor of the list.
  d->monitors[1].primary = false;
  EXPECT_EQ(monitor_at(*d, 150, 50)->id, 1u);
  // The fallbacks need a list: if the monitors cannot be read, even a point that lies on one gets
  // no answer.
  d->fail_monitors = true;
  EXPECT_FALSE(monitor_at(*d, 0, 0));
}

TEST(ScreenCaptureMonitor, ById) {
  auto d = two_monitors();
  auto img = capture_monitor(*d, 2);
  ASSERT_TRUE(img);
  expect_pattern(*img, {1920, 0, 1920, 1080});
  // An unknown id and a failed grab give different errors, and both name the id that was asked
  // for.
  EXPECT_EQ(capture_monitor(*d, 42).error().display(), "monitor 42 not found");
  d->monitors[1].fail_capture = true;
  EXPECT_EQ(capture_monitor(*d, 2).error().display(), "capturing monitor 2 failed: device lost");
}

TEST(ScreenCaptureMonitor, AllMonitorsInOrderUntilTheFirstFailure) {
  auto d = two_monitors();
  auto all = capture_all_monitors(*d);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->at(0).first.id, 1u);
  EXPECT_EQ(all->at(1).first.id, 2u);
  expect_pattern(all->at(1).second, {1920, 0, 1920, 1080});
  // Inserting monitor 5 in front moves monitor 1 to index 1, so the next line makes monitor 1
  // fail. The order is now 5, 1, 2.
  d->monitors.insert(d->monitors.begin(), fake::monitor(5, {0, 1080, 10, 10}));
  d->monitors[1].fail_capture = true;
  // The first sweep has already counted its grabs. From zero, two calls mean that 5 and 1 were
  // tried and 2 was not; the image of 5 is given up with the error.
  d->monitor_calls = 0;
  EXPECT_EQ(capture_all_monitors(*d).error().display(), "capturing monitor 1 failed: device lost");
  EXPECT_EQ(d->monitor_calls, 2);
}

TEST(ScreenRegionCapture, EmptyRegionFailsBeforeTheMonitorsAreRead) {
  auto d = two_monitors();
  // With the monitors unreadable, the "empty" text can only appear if the size is checked first.
  // The region with a real size then gets as far as the enumeration error.
  d->fail_monitors = true;
  for (Rect r : {Rect{0, 0, 0, 10}, Rect{0, 0, 10, 0}})
    EXPECT_EQ(RegionCapture::create(d, r).error().display(), "capture region is empty");
  EXPECT_EQ(RegionCapture::create(d, {0, 0, 10, 10}).error().display(),
            "cannot enumerate monitors: monitors unavailable");
}

TEST(ScreenRegionCapture, PicksTheMonitorHoldingMostTiesGoingLater) {
  // `clipped` is in desktop coordinates, `local` is the same area counted from the chosen
  // monitor's corner.
  struct Case {
    Rect region;
    std::uint32_t monitor;
    Rect clipped;
    Rect local;
  };
  // Worked numbers: the first region spans x 1820 to 2020, 100 columns on each side of 1920. The
  // second has 120 columns on monitor 1 and 30 on monitor 2. The third is cut at x 3840 and y 1080
  // to 40 by 80, and its local x is 3800 - 1920 = 1880. The fourth loses 50 columns and 20 rows.
  const Case cases[] = {
      // Half on each: the later monitor.
      {{1820, 100, 200, 50}, 2, {1920, 100, 100, 50}, {0, 100, 100, 50}},
      // Mostly on A.
      {{1800, 0, 150, 10}, 1, {1800, 0, 120, 10}, {1800, 0, 120, 10}},
      // Sticking out of B's right edge.
      {{3800, 1000, 100, 200}, 2, {3800, 1000, 40, 80}, {1880, 1000, 40, 80}},
      // Sticking out above and left of A.
      {{-50, -20, 100, 40}, 1, {0, 0, 50, 20}, {0, 0, 50, 20}},
  };
  for (const Case& c : cases) {
    auto rc = RegionCapture::create(two_monitors(), c.region);
    ASSERT_TRUE(rc) << c.region.debug_text();
    EXPECT_EQ(rc->monitor().id, c.monitor) << c.region.debug_text();
    EXPECT_EQ(rc->region(), c.clipped) << c.region.debug_text();
    EXPECT_EQ(rc->local(), c.local) << c.region.debug_text();
    EXPECT_FALSE(rc->region_capture_failed());
    // The image has the clipped size: the part of the region off the chosen monitor is dropped,
    // not padded.
    auto img = rc->capture();
    ASSERT_TRUE(img);
    expect_pattern(*img, c.clipped);
  }
}

TEST(ScreenRegionCapture, RegionOffEveryMonitorNamesTheRectangle) {
  auto d = std::make_shared<Desktop>();
  d->monitors = {fake::monitor(1, {0, 0, 1920, 1080})};
  // The error quotes the rectangle as it was asked for, in the form debug_text gives.
  EXPECT_EQ(RegionCapture::create(d, {5000, 0, 100, 100}).error().display(),
            "region Rect { x: 5000, y: 0, width: 100, height: 100 } is not on any monitor");
  // Touching the right edge is not overlapping.
  EXPECT_FALSE(RegionCapture::create(d, {1920, 0, 100, 100}));
}

TEST(ScreenRegionCapture, FailedOrEmptyRectangleGrabsSwitchToCropForGood) {
  // A rectangle grab can be refused with an error or succeed with an empty image; both have to
  // lead to the crop.
  for (bool empty : {false, true}) {
    LogFile log;
    auto d = two_monitors();
    d->monitors[1].fail_rect = !empty;
    d->monitors[1].empty_rect = empty;
    auto rc = RegionCapture::create(d, {2000, 300, 333, 211});
    ASSERT_TRUE(rc);
    for (int i = 0; i < 3; ++i) {
      auto img = rc->capture();
      ASSERT_TRUE(img);
      expect_pattern(*img, {2000, 300, 333, 211});
      EXPECT_TRUE(rc->region_capture_failed());
    }
    // Three captures make one rectangle attempt and three whole-monitor grabs: the first capture
    // falls back within the same call, and the later ones go straight to the crop.
    EXPECT_EQ(d->rect_calls, 1);
    EXPECT_EQ(d->monitor_calls, 3);
    // The debug line carries the error of the refused grab, so it is expected in the error case
    // and not for an empty image.
    bool logged = log.text().find(
                      " DEBUG vx_capture::screen] FAKE region capture failed, using "
                      "full capture + crop: rectangle refused") != std::string::npos;
    EXPECT_EQ(logged, !empty) << log.text();
  }
}

// A grab that must leave our own windows out never falls back to the whole monitor, which would
// show them: its failure is the frame's error and does not switch later grabs to the crop.
TEST(ScreenRegionCapture, AGrabLeavingWindowsOutHasNoWholeMonitorFallback) {
  auto d = two_monitors();
  d->monitors[1].fail_rect = true;
  auto rc = RegionCapture::create(d, {2000, 300, 333, 211});
  ASSERT_TRUE(rc);
  // Passing a list of window ids is what makes this a grab that leaves windows out.
  const std::uint32_t ours[] = {0x1200007};
  EXPECT_FALSE(rc->capture(ours));
  EXPECT_EQ(d->monitor_calls, 0);
  EXPECT_FALSE(rc->region_capture_failed());
  // The object stays usable after that error. Without the list the same refusal is answered by the
  // crop, which takes the count of monitor grabs from 0 to 1.
  auto img = rc->capture();
  ASSERT_TRUE(img);
  expect_pattern(*img, {2000, 300, 333, 211});
  EXPECT_EQ(d->monitor_calls, 1);
}

TEST(ScreenRegionCapture, CropScalesByTheWidthRatioOfTheMonitorImage) {
  auto d = two_monitors();
  d->monitors[1].fail_rect = true;
  // The monitor image is 3840 wide for a monitor of 1920, a ratio of 2. The local rectangle {80,
  // 300, 100, 50} therefore becomes {160, 600, 200, 100} in the image.
  d->monitors[1].image_scale = 2;
  auto rc = RegionCapture::create(d, {2000, 300, 100, 50});
  ASSERT_TRUE(rc);
  auto img = rc->capture();
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width(), 200u);
  ASSERT_EQ(img->height(), 100u);
  // Image pixel (2k, 2k) of the doubled monitor shows screen pixel k.
  for (std::uint32_t k = 0; k < 50; k += 3)
    EXPECT_EQ(img->pixel(2 * k, 2 * k), pixel_at(2000 + k, 300 + k));
}

TEST(ScreenRegionCapture, FallbackErrors) {
  auto d = two_monitors();
  // Both paths fail here, and the error reports the cause from the whole-monitor grab, not the
  // refused rectangle.
  d->monitors[0].fail_rect = true;
  d->monitors[0].fail_capture = true;
  auto rc = RegionCapture::create(d, {10, 10, 10, 10});
  ASSERT_TRUE(rc);
  EXPECT_EQ(rc->capture().error().display(), "screen capture failed: device lost");
  // The monitor reported larger than its image: the crop lands outside the image.
  auto shrunk = two_monitors();
  shrunk->monitors[1].fail_rect = true;
  auto outside = RegionCapture::create(shrunk, {3000, 1000, 10, 10});
  ASSERT_TRUE(outside);
  // This has to come after create: at a height of 500 the region at y 1000 would be on no monitor.
  // The stored rectangle still starts at row 1000, below the end of the smaller image.
  shrunk->monitors[1].rect.height = 500;
  EXPECT_EQ(outside->capture().error().display(), "region outside captured monitor image");
}

// Windows stand front to back, each with its handle, bounds, process id, title and, for some, an
// app name. The tests below rely on this order and on the exact positions.
std::shared_ptr<Desktop> desktop_with_windows() {
  auto d = two_monitors();
  d->windows = {
      fake::window(10, {100, 100, 400, 300}, 1, "own"),
      fake::window(11, {1, 1, 1, 500}, 100, "thin"),
      fake::window(12, {50, 50, 600, 400}, 100, "mini"),
      fake::window(13, {5000, 0, 100, 100}, 100, "off"),
      fake::window((WindowHandle{1} << 32) | 14, {1820, 0, 200, 100}, 77, "straddle", "edit"),
      fake::window(15, {0, 0, 1000, 800}, 78, "below", "term"),
      fake::window(16, {0, 0, 10, 10}, 100, "gone"),
      fake::window(17, {0, 0, 10, 10}, 79, "mute"),
  };
  // The indexes follow the list above: 2 is "mini", 6 is "gone" and 7 is "mute". A window inserted
  // earlier would move these flags to its neighbours.
  d->windows[2].minimized = true;
  d->windows[6].fail_bounds = true;
  d->windows[7].fail_texts = true;
  return d;
}

TEST(ScreenWindows, ListKeepsOrderRanksAndLeavesOutWhatIsNotShown) {
  auto d = desktop_with_windows();
  auto list = list_windows(*d);
  ASSERT_TRUE(list);
  std::vector<std::uint32_t> ids, ranks;
  for (const WindowInfo& w : *list) {
    ids.push_back(w.id);
    ranks.push_back(w.z);
  }
  // Left out are 11 (one pixel wide), 12 (minimized), 13 (beyond x 3840) and 16 (unreadable
  // bounds). Unreadable texts are no reason to drop a window: 17 stays with empty strings.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{10, 14, 15, 17}));
  // Ranks are given before filtering, from 8 for the front window down to 1. Window 14 is fifth of
  // eight and so keeps rank 4 although three before it are left out.
  EXPECT_EQ(ranks, (std::vector<std::uint32_t>{8, 4, 3, 1}));
  EXPECT_EQ(list->at(1).monitor, 2u);  // equal halves: the later monitor
  EXPECT_EQ(list->at(1).title, "straddle");
  EXPECT_EQ(list->at(1).app_name, "edit");
  EXPECT_EQ(list->at(1).pid, 77u);
  EXPECT_EQ(list->at(3).title, "");
  EXPECT_EQ(list->at(3).app_name, "");
  for (const WindowInfo& w : *list) EXPECT_FALSE(w.is_minimized);
}

TEST(ScreenWindows, WithoutMonitorsOffScreenWindowsStayWithoutMonitor) {
  auto d = desktop_with_windows();
  d->fail_monitors = true;
  auto list = list_windows(*d);
  ASSERT_TRUE(list);
  // With no monitors to compare against, window 13 cannot be judged off screen and stays: 10, 13,
  // 14, 15 and 17.
  ASSERT_EQ(list->size(), 5u);
  EXPECT_EQ(list->at(1).id, 13u);
  for (const WindowInfo& w : *list) EXPECT_FALSE(w.monitor);
  d->fail_windows = true;
  EXPECT_EQ(list_windows(*d).error().display(), "cannot enumerate windows: windows unavailable");
  EXPECT_FALSE(window_at(*d, 150, 150, std::nullopt));
  EXPECT_FALSE(foreground_window(*d));
}

TEST(ScreenWindows, WindowAtSkipsTheGivenProcess) {
  auto d = desktop_with_windows();
  // Each case is a point, the process id to skip and the expected window id. (499, 399) is the
  // last pixel of window 10. The minimized window 12 also spans (150, 150) but must not answer.
  const std::tuple<Point, std::optional<std::uint32_t>, std::optional<std::uint32_t>> cases[] = {
      {{150, 150}, std::nullopt, 10},
      {{150, 150}, 1, 15},
      {{499, 399}, 1, 15},
      {{1900, 50}, std::nullopt, 14},
      {{1900, 50}, 77, std::nullopt},  // beneath it lies nothing else at that point
      {{3000, 900}, std::nullopt, std::nullopt},
  };
  for (const auto& [p, skip, id] : cases) {
    auto w = window_at(*d, p.x, p.y, skip);
    EXPECT_EQ(w ? std::optional(w->id) : std::nullopt, id) << p.x << "," << p.y;
  }
}

TEST(ScreenWindows, ForegroundWindowIsNeverTheOwnProcess) {
  auto d = desktop_with_windows();
  // The answer moves on to the next window that would be listed; 11, 12 and 13 are not, so it is
  // 14.
  d->front = 10;  // our own window is in front
  EXPECT_EQ(foreground_window(*d)->id, 14u);
  d->front = 15;
  EXPECT_EQ(foreground_window(*d)->id, 15u);
  d->front = (WindowHandle{1} << 32) | 14;
  EXPECT_EQ(foreground_window(*d)->id, 14u);
  // A foreground handle that only shares the low 32 bits is not the foreground window.
  d->front = 15 | (WindowHandle{3} << 32);
  EXPECT_EQ(foreground_window(*d)->id, 14u);
  // Only our own window is left, so there is nothing to return.
  d->windows.resize(1);
  EXPECT_FALSE(foreground_window(*d));
}

TEST(ScreenPointer, SwappedButtonsExchangePrimaryAndSecondary) {
  struct Case {
    PhysicalButtons physical;
    std::pair<bool, bool> expected;
  };
  // The third flag says whether the buttons are swapped: {false, true, true} has the second
  // physical button down, which then counts as the primary.
  const Case cases[] = {
      {{true, false, false}, {true, false}}, {{false, true, false}, {false, true}},
      {{false, true, true}, {true, false}},  {{true, false, true}, {false, true}},
      {{true, true, true}, {true, true}},    {{false, false, true}, {false, false}},
  };
  Desktop d;
  d.monitors = {fake::monitor(1, {0, 0, 10, 10})};
  for (const Case& c : cases) {
    d.physical = c.physical;
    EXPECT_EQ(mouse_buttons_down(d), c.expected);
  }
  d.cursor = std::nullopt;
  EXPECT_FALSE(cursor_position(d));
  // Negative coordinates are real positions, as desktops can reach left of the origin; only a
  // missing cursor gives no value.
  d.cursor = Point{-5, 7};
  EXPECT_EQ(cursor_position(d), (Point{-5, 7}));
}

}  // namespace
}  // namespace vx_capture::screen
