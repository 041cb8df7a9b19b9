// Step capture on a real X server, clicked through XTest.

#include <gtest/gtest.h>

#include "capture/step_capture.hpp"

#include <thread>

#include "platform/x11_server.hpp"

namespace vx_capture::step_capture {
namespace {

using namespace std::chrono_literals;
using vx_test::x11::pattern;

TEST(StepCaptureX11, ClicksBecomeStepsShowingTheClickedWindow) {
  vx_test::x11::PrivateServer server(800, 600);
  vx_test::x11::ForeignWindow notes(server.name(), 100, 100, 200, 150, 4, "Notes", "vx-notes");
  auto facility = screen::open_x11(server.name());
  ASSERT_TRUE(facility) << facility.error().display();
  // The session shares this facility, so the test clicks through the same object that the session
  // watches.
  screen::Facility& f = **facility;
  ASSERT_TRUE(f.move_pointer({700, 500}));
  auto session = StepCapture::start(*facility, {{0, 0, 50, 50}});
  // Gives the session time for its first look at the buttons; a press already down by then would
  // not be a step.
  std::this_thread::sleep_for(50ms);
  // The window spans x 100 to 299 and y 100 to 249, so (299, 249) is its last pixel and (600, 400)
  // lies outside it.
  const screen::Point clicks[] = {{150, 130}, {20, 20}, {299, 249}, {600, 400}};
  for (screen::Point p : clicks) {
    ASSERT_TRUE(f.move_pointer(p));
    ASSERT_TRUE(f.press_button(screen::Button::left, true));
    // There is no poll counter to wait on here, so press and release are each held long enough to
    // be noticed.
    std::this_thread::sleep_for(60ms);
    ASSERT_TRUE(f.press_button(screen::Button::left, false));
    std::this_thread::sleep_for(60ms);
  }
  // The secondary button is never a step.
  ASSERT_TRUE(f.press_button(screen::Button::right, true));
  std::this_thread::sleep_for(60ms);
  ASSERT_TRUE(f.press_button(screen::Button::right, false));
  std::this_thread::sleep_for(60ms);
  auto steps = std::move(session).stop();
  ASSERT_EQ(steps.size(), 3u);  // (20, 20) lies in the ignored corner
  EXPECT_EQ(steps[0].click, (screen::Point{150, 130}));
  EXPECT_EQ(steps[1].click, (screen::Point{299, 249}));
  EXPECT_EQ(steps[2].click, (screen::Point{600, 400}));
  // Just the first two steps were clicked inside the window, where the pattern is known.
  for (int i = 0; i < 2; ++i) {
    const CapturedStep& s = steps[i];
    ASSERT_EQ(s.image.width(), 800u);
    ASSERT_EQ(s.image.height(), 600u);
    // The pattern is counted from the window's corner, so the click at (150, 130) is compared with
    // pattern pixel (50, 30). The 4 must match the one the window was made with.
    auto c =
        pattern(4, static_cast<unsigned>(s.click.x - 100), static_cast<unsigned>(s.click.y - 100));
    EXPECT_EQ(s.image.pixel(s.click.x, s.click.y), (vx_core::Rgba8{c.r, c.g, c.b, 255}));
    EXPECT_EQ(s.title, "Notes");
    EXPECT_EQ(s.app_name, "vx-notes");
  }
  // Off the window: the foreground window of another program, here the only one.
  EXPECT_EQ(steps[2].title, "Notes");
}

}  // namespace
}  // namespace vx_capture::step_capture
