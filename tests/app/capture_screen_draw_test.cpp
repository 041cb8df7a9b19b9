// Screen drawing: the keys, the pointer rules, the fade on a clock of the test's own, and the
// list handed to the recorder.

#include <gtest/gtest.h>

#include <chrono>

#include "app/capture/screen_draw.hpp"

namespace {

namespace sd = vantelorix::capture::screen_draw;
using std::chrono::milliseconds;

// Each time handed to the drawing state is this fixed moment plus an offset, so the fade results
// never depend on the real clock and no test has to sleep.
const sd::Time t0 = sd::Time{} + std::chrono::hours(5);

// Builds a state with n finished marks by running the full drag sequence for each one. Mark i runs
// from (i, 0) to (i + 50, 40) with the default tool and is finished at t0, which the fade tests
// count from.
sd::ScreenDrawState with_marks(int n) {
  sd::ScreenDrawState s;
  for (int i = 0; i < n; ++i) {
    sd::drag_started(s, {static_cast<float>(i), 0});
    sd::dragged(s, {static_cast<float>(i) + 50, 40});
    sd::drag_stopped(s, t0);
  }
  return s;
}

// The drag is never stopped here, so the single entry comes from the stroke in progress: the list
// holds it as well as the finished marks.
TEST(ScreenDraw, ANewStateDrawsRedArrowsSixPointsWide) {
  sd::ScreenDrawState s;
  sd::drag_started(s, {10, 10});
  sd::dragged(s, {40, 50});
  const auto list = sd::stroke_list(s, t0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].kind, vx_capture::video::MarkKind::arrow);
  EXPECT_EQ(list[0].color, vx_core::Color::rgb(0xEB, 0x3B, 0x2D));
  EXPECT_EQ(list[0].width, 6.0f);
  ASSERT_EQ(list[0].points.size(), 2u);  // a shape keeps its start and end only
  EXPECT_EQ(list[0].points[1].x, 40.0f);
}

TEST(ScreenDraw, KeysUndoClearSelectToolsAndStop) {
  struct Case {
    const char* what;
    sd::DrawKeys keys;
    bool drawing;  // a stroke in progress before the keys
    std::size_t marks_after;
    bool current_after;
    sd::DrawTool tool_after;
    bool stop;
  };
  // The fields are, in order, control, z, c, escape, and then the five tool keys 1 to 5.
  sd::DrawKeys ctrl_z{true, true, false, false, {}};
  sd::DrawKeys z{false, true, false, false, {}};
  sd::DrawKeys c{false, false, true, false, {}};
  sd::DrawKeys ctrl_c{true, false, true, false, {}};
  sd::DrawKeys esc{false, false, false, true, {}};
  sd::DrawKeys five{false, false, false, false, {false, false, false, false, true}};
  sd::DrawKeys one_and_four{false, false, false, false, {true, false, false, true, false}};
  // Undo takes a stroke in progress before it touches finished marks, so the second row still has
  // 3, while c removes both kinds. Escape asks to stop but leaves the marks as they are.
  const std::vector<Case> cases = {
      {"ctrl+z drops the last mark", ctrl_z, false, 2, false, sd::DrawTool::arrow, false},
      {"ctrl+z drops only the drag", ctrl_z, true, 3, false, sd::DrawTool::arrow, false},
      {"z alone", z, false, 3, false, sd::DrawTool::arrow, false},
      {"c clears all", c, true, 0, false, sd::DrawTool::arrow, false},
      {"ctrl+c does nothing", ctrl_c, true, 3, true, sd::DrawTool::arrow, false},
      {"esc stops", esc, false, 3, false, sd::DrawTool::arrow, true},
      {"5 picks the ellipse", five, false, 3, false, sd::DrawTool::ellipse, false},
      {"the highest tool wins", one_and_four, false, 3, false, sd::DrawTool::rectangle, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    sd::ScreenDrawState s = with_marks(3);
    // A stroke in progress sits in `current`, not in `strokes`, so the mark count stays 3 until
    // the keys act.
    if (k.drawing) sd::drag_started(s, {1, 1});
    EXPECT_EQ(sd::handle_keys(s, k.keys), k.stop);
    EXPECT_EQ(s.strokes.size(), k.marks_after);
    EXPECT_EQ(s.current.has_value(), k.current_after);
    EXPECT_EQ(s.tool, k.tool_after);
    // The marks already drawn keep their tools.
    for (const sd::DrawStroke& m : s.strokes) EXPECT_EQ(m.tool, sd::DrawTool::arrow);
  }
  // Undo with nothing drawn must leave the state empty rather than take from an empty list.
  sd::ScreenDrawState empty;
  sd::undo(empty);
  EXPECT_TRUE(empty.strokes.empty());
}

TEST(ScreenDraw, FreehandKeepsPointsOneAndAHalfApartAndDropsTheDoubledStart) {
  sd::ScreenDrawState s;
  s.tool = sd::DrawTool::pen;
  sd::drag_started(s, {0, 0});
  // The distance is measured from the last kept point, not the last one seen: 2.0 is only 0.6 from
  // 1.4 but 2.0 from the start, so it stays. 1.0, 1.4 and 3.7 are too close and are dropped.
  for (float x : {1.0f, 1.4f, 2.0f, 3.6f, 3.7f, 5.2f}) sd::dragged(s, {x, 0});
  ASSERT_TRUE(s.current);
  // start doubled, then 2.0 (2.0 from 0), 3.6 (1.6 from 2), 5.2 (1.6 from 3.6).
  EXPECT_EQ(s.current->points,
            (std::vector<sd::Vec>{{0, 0}, {0, 0}, {2, 0}, {3.6f, 0}, {5.2f, 0}}));
  // Changing the tool, colour or width during the stroke leaves it as it began.
  s.tool = sd::DrawTool::ellipse;
  s.color = 0xFFFFFFFF;
  s.width = 20;
  sd::drag_stopped(s, t0 + milliseconds(10));
  ASSERT_EQ(s.strokes.size(), 1u);
  const sd::DrawStroke& m = s.strokes[0];
  // Five points became four: stopping the drag removes the doubled start once the pen has moved.
  EXPECT_EQ(m.points.size(), 4u);
  EXPECT_EQ(m.tool, sd::DrawTool::pen);
  EXPECT_EQ(m.color, 0xEB3B2DFFu);
  EXPECT_EQ(m.width, 6.0f);
  // A mark is stamped with the time the drag stopped.
  EXPECT_EQ(m.created, t0 + milliseconds(10));
  // A click without movement keeps its two equal points: a dot.
  s.tool = sd::DrawTool::highlighter;
  sd::drag_started(s, {7, 7});
  sd::drag_stopped(s, t0);
  EXPECT_EQ(s.strokes.back().points, (std::vector<sd::Vec>{{7, 7}, {7, 7}}));
}

TEST(ScreenDraw, FadingMarksStayThreeSecondsAndVanishBy3Point6) {
  struct Case {
    int age_ms;
    float opacity;  // negative: removed
  };
  // After 3000 ms the opacity falls evenly to zero over 600 ms: at 3450 it is 1 - 450/600 = 0.25.
  // At 3599 it is almost zero, yet the mark is still listed; at 3600 it is removed.
  const std::vector<Case> cases = {{0, 1.0f},     {2999, 1.0f}, {3000, 1.0f},  {3300, 0.5f},
                                   {3450, 0.25f}, {3599, 0.0f}, {3600, -1.0f}, {9000, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age_ms);
    sd::ScreenDrawState s = with_marks(1);
    sd::set_fade(s, true, t0);
    sd::drag_started(s, {0, 0});  // in progress: never fades
    const auto list = sd::stroke_list(s, t0 + milliseconds(c.age_ms));
    if (c.opacity < 0) {
      ASSERT_EQ(list.size(), 1u);
      // Building the list also deletes expired marks from the state itself, so the one entry left
      // is the stroke in progress.
      EXPECT_TRUE(s.strokes.empty());
    } else {
      ASSERT_EQ(list.size(), 2u);
      EXPECT_NEAR(list[0].opacity, c.opacity, 0.01f);
    }
    // The stroke in progress comes last in the list, after the finished marks.
    EXPECT_EQ(list.back().opacity, 1.0f);
  }
}

TEST(ScreenDraw, FadeRestartsFromTheSwitchAndOffShowsMarksWholeAgain) {
  sd::ScreenDrawState s = with_marks(3);  // finished at t0
  const sd::Time later = t0 + std::chrono::seconds(60);
  // The marks are already a minute old here; counted from when they were finished, they would
  // vanish at once.
  sd::set_fade(s, true, later);
  EXPECT_EQ(sd::stroke_list(s, later + milliseconds(3300))[2].opacity, 0.5f);
  // Switched off in mid-fade, when the opacity is down to about 0.33, so the next list shows that
  // it returns to 1.
  sd::set_fade(s, false, later + milliseconds(3400));
  const auto whole = sd::stroke_list(s, later + milliseconds(3500));
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ(whole[0].opacity, 1.0f);
  // Without fade nothing is removed, however old.
  EXPECT_EQ(sd::stroke_list(s, later + std::chrono::hours(1)).size(), 3u);
  // Switching on again starts a new count: the hour-old marks go 3600 ms after this call.
  sd::set_fade(s, true, later + std::chrono::hours(1));
  EXPECT_EQ(sd::stroke_list(s, later + std::chrono::hours(1) + milliseconds(3600)).size(), 0u);
}

}  // namespace
