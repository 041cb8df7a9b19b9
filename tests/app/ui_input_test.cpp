/*
 * Checks the input helpers that sit on top of ImGui: the eyedropper's request and pick, temporary
 * values, key and pointer queries, and values that last one frame. Input is set on a harness
 * first, and the next frame turns it into presses, releases, clicks or wheel motion. Queries take
 * the context and may run inside the frame callback or after it, until another frame begins. The
 * eyedropper and temporary value tests run no frames, as those values are kept per context.
 */
#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "app/ui/eyedropper.hpp"
#include "app/ui/input.hpp"
#include "app/ui/temp.hpp"

namespace {

using namespace vantelorix::ui;
using vx_core::Color;
using vx_test::ImGuiHarness;
using vx_test::key_index;

// There is one pending key, and a pick is stored for that key. Here 11 replaces 7, so asking with
// 7 returns nothing and leaves the pick in place, and 11 then gets it exactly once.
TEST(Eyedropper, OnlyTheRequesterGetsThePickOnce) {
  ImGuiHarness h;
  ImGuiContext* ctx = h.ctx();
  EXPECT_FALSE(eyedropper::is_pending(ctx));
  eyedropper::request(ctx, 7);
  eyedropper::request(ctx, 11);  // a later request replaces the earlier key
  EXPECT_EQ(eyedropper::is_pending(ctx), 11u);
  eyedropper::deliver_pick(ctx, Color{1, 2, 3, 255});
  EXPECT_FALSE(eyedropper::is_pending(ctx));  // the pick ends eyedropper mode
  EXPECT_FALSE(eyedropper::take_result(ctx, 7));
  EXPECT_EQ(eyedropper::take_result(ctx, 11), (Color{1, 2, 3, 255}));
  EXPECT_FALSE(eyedropper::take_result(ctx, 11));
}

// The stored result and the pending key are separate: the pick for key 1 survives a request by 2,
// its cancellation and a failed take by 2.
TEST(Eyedropper, CancelAndPicksWithNothingPending) {
  ImGuiHarness h;
  ImGuiContext* ctx = h.ctx();
  eyedropper::request(ctx, 1);
  eyedropper::deliver_pick(ctx, Color{9, 9, 9, 255});
  // A second request cancelled by Escape leaves the earlier result in place.
  eyedropper::request(ctx, 2);
  eyedropper::deliver_pick(ctx, std::nullopt);
  EXPECT_FALSE(eyedropper::is_pending(ctx));
  EXPECT_FALSE(eyedropper::take_result(ctx, 2));
  // A pick with nothing pending stores nothing and keeps the old result.
  eyedropper::deliver_pick(ctx, Color{5, 5, 5, 255});
  EXPECT_EQ(eyedropper::take_result(ctx, 1), (Color{9, 9, 9, 255}));
  // A value of another type under the pending id counts as nothing pending.
  temp_insert(ctx, "vx-eyedropper-pending", "text");
  EXPECT_FALSE(eyedropper::is_pending(ctx));
}

// An unset name and a value of another type both read as an empty string, and a second insert
// replaces the first.
TEST(TempValues, StringsAndOtherTypes) {
  ImGuiHarness h;
  ImGuiContext* ctx = h.ctx();
  EXPECT_EQ(temp_get(ctx, "vx-tags"), "");
  temp_insert(ctx, "vx-tags", "work");
  temp_insert(ctx, "vx-tags", "home");
  EXPECT_EQ(temp_get(ctx, "vx-tags"), "home");
  eyedropper::request(ctx, 3);
  // The pending request is kept under this name, but not as a string.
  EXPECT_EQ(temp_get(ctx, "vx-eyedropper-pending"), "");
  // Each context has its own memory.
  ImGuiHarness other;
  EXPECT_EQ(temp_get(other.ctx(), "vx-tags"), "");
}

TEST(Keys, PressedOnlyInTheFrameOfThePress) {
  ImGuiHarness h;
  bool seen = false;
  h.key(ImGuiKey_Escape, true);
  h.frame([&] { seen = escape_pressed(h.ctx()); });
  EXPECT_TRUE(seen);
  // The frame is over, yet its press is still reported, because key state changes only when the
  // next frame starts.
  EXPECT_TRUE(edit_keys(h.ctx()).escape);
  EXPECT_FALSE(enter_pressed(h.ctx()));
  h.frame([&] { seen = escape_pressed(h.ctx()); });  // still held
  EXPECT_FALSE(seen);
  h.key(ImGuiKey_Escape, false);
  h.key(ImGuiKey_Backspace, true);
  h.key(ImGuiKey_LeftArrow, true);
  h.io().KeyShift = true;
  h.frame();
  const EditKeys k = edit_keys(h.ctx());
  EXPECT_TRUE(k.delete_or_backspace && k.left && k.shift);
  EXPECT_FALSE(k.escape || k.right || k.up || k.down || k.enter);
}

TEST(Keys, ConsumedShortcutIsGoneForLaterQueries) {
  ImGuiHarness h;
  constexpr int kS = 'S';
  h.io().KeyCtrl = true;
  h.io().KeysDown[kS] = true;
  // Each flag starts opposite to its expected value, so a callback that never ran would fail the
  // checks.
  bool wrong_mods = true, first = false, again = true;
  h.frame([&] {
    // A chord whose Shift is missing must not match, and must not use up the press either, or the
    // next call would fail.
    wrong_mods = consume_shortcut(h.ctx(), {.ctrl = true, .shift = true}, kS);
    first = consume_shortcut(h.ctx(), {.ctrl = true}, kS);
    again = consume_shortcut(h.ctx(), {.ctrl = true}, kS);
  });
  EXPECT_FALSE(wrong_mods);
  EXPECT_TRUE(first);
  EXPECT_FALSE(again);
  // Escape consumed is no longer pressed for the canvas.
  h.io().KeyCtrl = false;
  h.key(ImGuiKey_Escape, true);
  bool escape = true;
  h.frame([&] {
    // A failed ASSERT leaves only this lambda; escape then stays true and the check below fails
    // too.
    ASSERT_TRUE(consume_shortcut(h.ctx(), {}, key_index(ImGuiKey_Escape)));
    escape = escape_pressed(h.ctx());
  });
  EXPECT_FALSE(escape);
}

// Press, move and release each get their own frame, because ImGui finds presses and releases by
// comparing button state from one frame to the next.
TEST(Pointer, ClickIsAReleaseWithoutDrag) {
  ImGuiHarness h;
  h.move({100, 100});
  h.frame();
  h.press();
  h.frame();
  EXPECT_TRUE(input_snapshot(h.ctx()).pressed[0]);
  EXPECT_FALSE(pointer_clicked(h.ctx(), ImGuiMouseButton_Left));
  h.release();
  h.frame();
  EXPECT_TRUE(pointer_clicked(h.ctx(), ImGuiMouseButton_Left));
  EXPECT_FALSE(pointer_clicked(h.ctx(), ImGuiMouseButton_Right));
  // Pressed, dragged 40 points and released: no click.
  h.press();
  h.frame();
  // 40 points is well past ImGui's default drag threshold of 6, so the release below counts as the
  // end of a drag.
  h.move({140, 100});
  h.frame();
  h.release();
  h.frame();
  const PointerState s = input_snapshot(h.ctx());
  EXPECT_TRUE(s.released[0]);
  EXPECT_FALSE(pointer_clicked(h.ctx(), ImGuiMouseButton_Left));
}

TEST(Pointer, WheelScrollsAndCtrlWheelZooms) {
  ImGuiHarness h;
  InputQuery q;
  h.io().MouseWheel = 1;
  h.frame([&] { q = input_query(h.ctx()); });
  // One wheel notch scrolls 50 points and leaves the zoom factor at 1.
  EXPECT_FLOAT_EQ(q.scroll.y, 50);
  EXPECT_FLOAT_EQ(q.zoom, 1);
  // ImGui clears the wheel at the end of a frame, so it is set anew.
  h.io().MouseWheel = -2;
  h.io().KeyCtrl = true;
  h.frame([&] { q = input_query(h.ctx()); });
  EXPECT_FLOAT_EQ(q.scroll.y, 0);
  // Two notches back with Ctrl give exp(-0.5), about 0.61. Scroll is 0 at the same time, so one
  // wheel turn never both scrolls and zooms.
  EXPECT_FLOAT_EQ(q.zoom, std::exp(-0.5f));
  EXPECT_TRUE(q.modifiers.ctrl && q.modifiers.command && !q.modifiers.shift);
  EXPECT_TRUE(modifiers(h.ctx()).any);
}

// Values added between frames wait for the next one, stay readable after it ends and vanish when
// another starts.
TEST(FrameValues, DroppedFilesAndCloseRequestsLastOneFrame) {
  ImGuiHarness h;
  h.frame();
  add_dropped_file(h.ctx(), "/a.png");
  add_dropped_file(h.ctx(), "/b.png");
  note_close_requested(h.ctx());
  EXPECT_TRUE(dropped_files(h.ctx()).empty());  // not before their frame starts
  h.frame();
  EXPECT_EQ(dropped_files(h.ctx()), (std::vector<std::string>{"/a.png", "/b.png"}));
  EXPECT_TRUE(viewport_flag(h.ctx()));
  h.frame();
  EXPECT_TRUE(dropped_files(h.ctx()).empty());
  EXPECT_FALSE(viewport_flag(h.ctx()));
  // Three frames of 1/60 second each have run, so input time is 0.05.
  EXPECT_NEAR(input_time(h.ctx()), 3.0 / 60.0, 1e-6);
}

}  // namespace
