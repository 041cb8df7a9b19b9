/*
 * Runs step capture sessions against a fake desktop and checks which button presses become steps
 * and what those steps hold. The desktop is shared: the session's polling reads it while the test
 * moves the pointer and buttons. Because a session notices just what it polls, the helpers wait
 * for polls after starting and after a press or release; a change made too soon could be missed.
 * Stopping a session consumes it and hands back its steps, which the tests then compare with the
 * clicks they made.
 */
#include "capture/step_capture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "screen_fake.hpp"
#include "support/tools.hpp"

namespace vx_capture::step_capture {
namespace {

using screen::Point;
using screen::fake::Desktop;

// A monitor at the origin and one to its right at x 1920, small so grabs are quick; a window
// of our own (pid 1) over a window of another program.
std::shared_ptr<Desktop> desktop() {
  auto d = std::make_shared<Desktop>();
  d->monitors = {screen::fake::monitor(1, {0, 0, 64, 48}, true),
                 screen::fake::monitor(2, {1920, 0, 80, 60})};
  // The own window comes before the editor it covers, both starting at the origin; the terminal
  // fills the second monitor.
  d->windows = {screen::fake::window(10, {0, 0, 30, 30}, 1, "own", "us"),
                screen::fake::window(11, {0, 0, 64, 48}, 50, "Editor", "edit"),
                screen::fake::window(12, {1920, 0, 80, 60}, 51, "Terminal", "term")};
  d->own_pid = 1;
  // The terminal is in front although the editor fills the first monitor, so a step titled
  // "Editor" must come from the window under the pointer and not from the foreground one.
  d->front = 12;
  return d;
}

// A session that has taken its first look at the buttons.
StepCapture started(std::shared_ptr<Desktop> d, std::vector<screen::Rect> ignore = {}) {
  // Taken before the move, which leaves d empty. Callers keep their own pointer to the desktop for
  // the clicks that follow.
  Desktop& desktop = *d;
  auto session = StepCapture::start(std::move(d), std::move(ignore));
  // A press made before the session's first look would count as held from the start and give no
  // step.
  desktop.wait_polls(2);
  return session;
}

// Holds the button at `at` until the session has polled it, then releases it likewise.
void click(Desktop& d, Point at, bool right = false, bool swapped = false) {
  // Exactly one button goes down: the right one if asked for, else the left.
  d.set_pointer(at, !right, right, swapped);
  d.wait_polls(2);
  d.set_pointer(at, false, false, swapped);
  // Without this wait two clicks at one spot could look like a single long press.
  d.wait_polls(2);
}

TEST(StepCapture, EachPressIsOneStepWithItsMonitorClickAndWindow) {
  auto d = desktop();
  auto session = started(d, {});
  click(*d, {40, 20});
  click(*d, {1930, 15});
  click(*d, {1930, 15});
  auto steps = std::move(session).stop();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].click, (Point{40, 20}));
  EXPECT_EQ(steps[0].image.width(), 64u);
  EXPECT_EQ(steps[0].image.pixel(40, 20), screen::fake::pixel_at(40, 20));
  EXPECT_EQ(steps[0].title, "Editor");
  EXPECT_EQ(steps[0].app_name, "edit");
  // Click positions are relative to the monitor's image: 1930 - 1920 = 10, while y stays 15.
  EXPECT_EQ(steps[1].click, (Point{10, 15}));
  EXPECT_EQ(steps[1].image.width(), 80u);
  EXPECT_EQ(steps[1].image.pixel(10, 15), screen::fake::pixel_at(1930, 15));
  EXPECT_EQ(steps[1].title, "Terminal");
  EXPECT_EQ(steps[2].click, (Point{10, 15}));
}

TEST(StepCapture, OwnWindowsAreNeverTheStepsWindow) {
  auto d = desktop();
  d->windows[1].frame = {40, 40, 10, 10};  // nothing of another program under (5, 5)
  auto session = started(d, {});
  click(*d, {5, 5});  // own window over the other program's: the one beneath
  auto steps = std::move(session).stop();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].title, "Terminal");  // the foreground window of another program
  // Now the own window is the only one left and also the foreground one, so neither lookup finds
  // another program and both names stay empty.
  d->front = 10;
  d->windows.resize(1);
  auto alone = started(d, {});
  click(*d, {5, 5});
  steps = std::move(alone).stop();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].title, "");
  EXPECT_EQ(steps[0].app_name, "");
}

TEST(StepCapture, AButtonHeldAtTheStartIsNotAStep) {
  auto d = desktop();
  d->set_pointer({40, 20}, true, false);
  // Not started through the helper, to keep the order plain: the button is already down when the
  // session takes its first look. Its release must be polled before the next click can count as a
  // new press.
  auto session = StepCapture::start(d, {});
  d->wait_polls(2);
  d->set_pointer({40, 20}, false, false);
  d->wait_polls(2);
  click(*d, {41, 21});
  auto steps = std::move(session).stop();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].click, (Point{41, 21}));
}

TEST(StepCapture, OnlyThePrimaryButtonMakesSteps) {
  struct Case {
    bool right, swapped;
    std::size_t steps;
  };
  // A press counts when right equals swapped: swapping the buttons makes the right one primary.
  const Case cases[] = {{false, false, 1}, {true, false, 0}, {true, true, 1}, {false, true, 0}};
  for (const Case& c : cases) {
    auto d = desktop();
    // Sets the swap before the session starts, so it holds from the first look on.
    d->set_pointer({1, 1}, false, false, c.swapped);
    auto session = started(d, {});
    click(*d, {10, 10}, c.right, c.swapped);
    EXPECT_EQ(std::move(session).stop().size(), c.steps) << c.right << c.swapped;
  }
}

TEST(StepCapture, ClicksInIgnoredRectanglesAreDroppedSilently) {
  vx_test::ScratchDir dir;
  // Logs down to debug level, so an empty file at the end shows that the dropped clicks left no
  // message even there.
  vx::log::install(vx::log::Filter::parse("debug"), vx::log::ColorChoice::never,
                   vx::UniqueFd(::open((dir / "log").c_str(), O_WRONLY | O_CREAT, 0600)));
  auto d = desktop();
  // The rectangle covers x 10 to 29 and y 10 to 14; its right and bottom edges, 30 and 15, are
  // already outside.
  auto session = started(d, {{10, 10, 20, 5}});
  click(*d, {10, 10});
  click(*d, {29, 14});
  click(*d, {30, 14});  // one pixel right of the rectangle
  click(*d, {29, 15});  // one pixel below it
  auto steps = std::move(session).stop();
  // Puts the default logger back before the assertions, as a failing ASSERT leaves the test at
  // once.
  vx::log::install(vx::log::Filter::default_filter(), vx::log::ColorChoice::never, std::nullopt);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].click, (Point{30, 14}));
  EXPECT_EQ(steps[1].click, (Point{29, 15}));
  EXPECT_EQ(vx_test::read_text(dir / "log"), "");
}

TEST(StepCapture, ClicksAreScaledToTheMonitorImage) {
  auto d = desktop();
  d->monitors[1].image_scale = 2;
  auto session = started(d, {});
  click(*d, {1925, 7});
  auto steps = std::move(session).stop();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].image.width(), 160u);
  // Monitor-relative first, then scaled: (1925 - 1920, 7) is (5, 7), and twice that is (10, 14).
  // The image grows likewise from 80 to 160 pixels.
  EXPECT_EQ(steps[0].click, (Point{10, 14}));
}

TEST(StepCapture, FailedPressesAreLoggedAndTheSessionGoesOn) {
  vx_test::ScratchDir dir;
  vx::log::install(vx::log::Filter::parse("info"), vx::log::ColorChoice::never,
                   vx::UniqueFd(::open((dir / "log").c_str(), O_WRONLY | O_CREAT, 0600)));
  auto d = desktop();
  auto session = started(d, {});
  click(*d, {40, 20});
  // From here on both clicks fail, yet the step taken before them is kept.
  d->set_fail_monitors(true);
  click(*d, {40, 20});
  click(*d, {41, 20});
  auto steps = std::move(session).stop();
  vx::log::install(vx::log::Filter::default_filter(), vx::log::ColorChoice::never, std::nullopt);
  EXPECT_EQ(steps.size(), 1u);
  std::string log = vx_test::read_text(dir / "log");
  std::string line =
      " WARN  vx_capture::step_capture] step capture failed: no monitor under the "
      "pointer\n";
  std::size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  // Searching again from just past the first match proves that the second failure was logged too,
  // so the session outlived the first.
  EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
}

TEST(StepCapture, PressesWithoutAPointerPositionAreDropped) {
  auto d = desktop();
  auto session = started(d, {});
  d->set_pointer_lost(true);
  d->wait_polls(2);
  d->set_pointer_lost(false);
  d->wait_polls(2);
  // The single step must be this click: the spell without a position added none and did not end
  // the session.
  click(*d, {3, 4});
  auto steps = std::move(session).stop();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].click, (Point{3, 4}));
}

TEST(StepCapture, StopRightAfterStartGivesNoSteps) {
  auto d = desktop();
  d->set_pointer({40, 20}, false, false);
  auto session = StepCapture::start(d, {});
  // No polls are awaited here, so stopping has to work even if the session has not yet looked at
  // the buttons.
  EXPECT_TRUE(std::move(session).stop().empty());
  // Dropping a running session joins its thread.
  { auto dropped = StepCapture::start(d, {}); }
}

}  // namespace
}  // namespace vx_capture::step_capture
