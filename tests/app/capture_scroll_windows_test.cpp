// The panoramic and scrolling windows' rules: where each goes beside its region, the preview's
// scale, and the worker's reply as the helper passes it on.

#include <gtest/gtest.h>

#include "app/capture/scroll_windows.hpp"

namespace {

namespace sessions = vantelorix::capture::sessions;
namespace response = vantelorix::capture::response;
namespace scrolling = vx_capture::scrolling;
using vantelorix::capture::GRect;
using vantelorix::capture::HelperResponse;

// The expected positions follow from the region's edges, the monitor's edges and a fixed gap, so a
// change to a window's width or gap must be carried through these numbers too.
TEST(ScrollWindows, PlacementBesideTheRegion) {
  const sessions::MonitorEdges full_hd{0, 0, 1920};
  const sessions::MonitorEdges second{1920, 100, 3200};
  struct Case {
    const char* what;
    GRect region;
    sessions::MonitorEdges monitor;
    std::pair<int, int> panoramic, scrolling;
  };
  // To the right both windows start 12 past the region: 100 + 600 + 12 = 712. To the left the
  // panoramic one starts 312 before it (1000 − 312 = 688), the scrolling one 272 before it (1200 −
  // 272 = 928).
  const std::vector<Case> cases = {
      {"room on the right", {100, 200, 600, 400}, full_hd, {712, 200}, {712, 200}},
      // 1920 − 1600 = 320 is over both thresholds; 316 is over the scrolling one only.
      {"just fits", {1000, 50, 600, 400}, full_hd, {1612, 50}, {1612, 50}},
      {"panoramic only on the left", {1000, 50, 604, 400}, full_hd, {688, 50}, {1616, 50}},
      {"both on the left", {1200, 50, 500, 400}, full_hd, {888, 50}, {928, 50}},
      {"pushed back onto the monitor", {150, 50, 1700, 400}, full_hd, {4, 50}, {0, 50}},
      {"second monitor", {2000, 50, 1100, 300}, second, {1924, 50}, {1920, 100}},
      {"default monitor",
       {1700, -30, 100, 50},
       sessions::monitor_edges(std::nullopt),
       {1388, -30},
       {1428, 0}},
  };
  // A left position off the monitor is clamped: 150 − 312 = −162 becomes 4, and 150 − 272 = −122
  // becomes 0. Only the scrolling window is also held below the monitor's top, so on the second
  // monitor its y goes from 50 to 100 while the panoramic one stays at 50.
  for (const Case& c : cases) {
    EXPECT_EQ(sessions::panoramic_position(c.region, c.monitor), c.panoramic) << c.what;
    EXPECT_EQ(sessions::scrolling_position(c.region, c.monitor), c.scrolling) << c.what;
  }
  // The right edge is a coordinate and not a width: −1280 + 1280 = 0.
  const auto edges = sessions::monitor_edges(
      vx_capture::screen::MonitorInfo{3, "b", -1280, 40, 1280, 1024, 1.0f, false});
  EXPECT_EQ(edges.left, -1280);
  EXPECT_EQ(edges.top, 40);
  EXPECT_EQ(edges.right, 0);
}

TEST(ScrollWindows, PreviewIsNeverEnlarged) {
  struct Case {
    float aw, ah, iw, ih, scale;
  };
  // The smaller of the two ratios wins, capped at 1: 280 / 560 = 0.5 and 200 / 800 = 0.25. An
  // empty image gives 1 instead of a division by zero, and no available width gives 0.
  const std::vector<Case> cases = {
      {280, 200, 140, 100, 1.0f}, {280, 200, 560, 100, 0.5f}, {280, 200, 100, 800, 0.25f},
      {280, 200, 0, 0, 1.0f},     {0, 200, 100, 100, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(sessions::preview_scale(c.aw, c.ah, c.iw, c.ih), c.scale)
        << c.aw << " " << c.ah << " " << c.iw << " " << c.ih;
  }
}

TEST(ScrollWindows, WorkerRepliesPassUnchanged) {
  scrolling::ImageResult image;
  image.path = "/run/out.png";
  image.region = {-5, 6, 70, 80};
  image.app_name = "term";
  image.window_title = "log";
  // The test sets neither a scale nor a capture type on the result, yet the reply must carry 1.0
  // and scrolling. The negative x must survive as it is.
  const HelperResponse got = sessions::helper_reply(scrolling::ImageReply{image});
  ASSERT_TRUE(std::holds_alternative<response::Image>(got.value));
  const auto& r = std::get<response::Image>(got.value).image;
  EXPECT_EQ(r.path, "/run/out.png");
  EXPECT_EQ(r.region, (GRect{-5, 6, 70, 80}));
  EXPECT_EQ(r.scale, 1.0f);
  EXPECT_EQ(r.capture_type, vx_core::CaptureType::scrolling);
  EXPECT_EQ(r.app_name, "term");
  EXPECT_EQ(r.window_title, "log");
  EXPECT_EQ(sessions::helper_reply(scrolling::Cancelled{}),
            (HelperResponse{response::Cancelled{}}));
  EXPECT_EQ(sessions::helper_reply(scrolling::ErrorReply{"the captured region changed size"}),
            (HelperResponse{response::Error{"the captured region changed size"}}));
}

}  // namespace
