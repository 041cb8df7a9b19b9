// The countdown before a delayed capture: where its window stands, the seconds it shows, and
// the replies its frame gives.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <vector>

#include "app/capture/countdown.hpp"
#include "app/imgui_harness.hpp"
#include "app/panels_support.hpp"

namespace {

namespace sessions = vantelorix::capture::sessions;
namespace response = vantelorix::capture::response;
using vx_capture::screen::MonitorInfo;

MonitorInfo monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                    bool primary) {
  MonitorInfo m;
  m.x = x;
  m.y = y;
  m.width = w;
  m.height = h;
  m.is_primary = primary;
  return m;
}

// 204 left of and 136 above the primary monitor's bottom-right corner; without a primary
// monitor, the place that rule gives a 1920 x 1080 screen at the origin.
TEST(Countdown, StandsInThePrimaryMonitorsBottomRightCorner) {
  struct Case {
    std::vector<MonitorInfo> monitors;
    std::pair<int, int> at;
  };
  const Case cases[] = {
      {{monitor(0, 0, 1920, 1080, true)}, {1716, 944}},
      {{monitor(0, 0, 1920, 1080, false), monitor(1920, 0, 2560, 1440, true)}, {4276, 1304}},
      {{monitor(-1280, -24, 1280, 1024, true)}, {-204, 864}},
      {{monitor(0, 0, 2560, 1440, false)}, {1716, 944}},
      {{}, {1716, 944}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sessions::countdown_position(c.monitors), c.at) << c.monitors.size();
}

TEST(Countdown, ShowsTheWholeSecondsLeftRoundedUp) {
  const struct {
    std::uint32_t secs;
    double elapsed;
    std::uint32_t shown;
  } cases[] = {{3, 0.0, 3}, {3, 0.2, 3}, {3, 1.0, 2}, {3, 2.9, 1},
               {3, 3.0, 0}, {3, 7.5, 0}, {0, 0.0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(sessions::seconds_left(c.secs, c.elapsed), c.shown) << c.secs << " " << c.elapsed;
}

// Done as soon as the time has run out, 0 seconds included; Cancel replies Cancelled, and the
// Done that follows is ignored.
TEST(Countdown, DoneAtTheEndAndCancelFirstWins) {
  vx_test::ImGuiHarness h(true, {180, 64});
  vantelorix::capture::ResponseSlot done;
  h.frame([&] { sessions::countdown_frame(0, 0.0, done); });
  std::optional<vantelorix::capture::HelperResponse> reply = done.take();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(std::holds_alternative<response::Done>(reply->value));

  vantelorix::capture::ResponseSlot slot;
  double elapsed = 0.5;
  const auto body = [&] { sessions::countdown_frame(3, elapsed, slot); };
  h.frames(2, body);
  EXPECT_FALSE(slot.has_reply());
  const ImGuiWindow* window = ImGui::FindWindowByName("countdown");
  ASSERT_NE(window, nullptr);
  const std::optional<ImVec2> cancel =
      vx_test::find_widget(h, ImHashStr("Cancel", 0, window->ID), body, 4, 4);
  ASSERT_TRUE(cancel);
  h.click(*cancel, body);
  elapsed = 3.0;
  h.frame(body);
  reply = slot.take();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(std::holds_alternative<response::Cancelled>(reply->value));
}

}  // namespace
