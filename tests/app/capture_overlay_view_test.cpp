// What the selection overlay draws over the frozen screen: the magnifier's place and label,
// the help hint per selection kind, where the all-in-one toolbar stands and what its buttons do.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/capture/overlay_view.hpp"
#include "app/imgui_harness.hpp"

namespace {

namespace overlay = vantelorix::capture::overlay;
namespace kind = vantelorix::settings::selection_kind;
using vantelorix::settings::CaptureMode;

// Compares the coordinates one by one, within gtest's float tolerance of 4 ULPs, so a failure
// shows which one is off; `what` names the table row.
void expect_at(ImVec2 got, ImVec2 want, const char* what) {
  EXPECT_FLOAT_EQ(got.x, want.x) << what;
  EXPECT_FLOAT_EQ(got.y, want.y) << what;
}

TEST(OverlayMagnifier, LabelAndPlaceBesideThePointer) {
  // The label is the position, three spaces, then the colour as two upper-case hex digits per
  // channel: red 10 becomes 0A, and the alpha of 7 leaves no trace. Outside the 4 by 3 image,
  // including x = 4 and y = 3 just past its ends, the spaces stay and the colour is dropped.
  vx_core::RgbaImage image(4, 3, {0, 0, 0, 255});
  image.set_pixel(2, 1, {30, 144, 255, 255});
  image.set_pixel(0, 0, {10, 171, 205, 7});
  const struct {
    std::int64_t x, y;
    const char* label;
  } labels[] = {{2, 1, "2, 1   #1E90FF"},
                {0, 0, "0, 0   #0AABCD"},
                {4, 1, "4, 1   "},
                {-1, 2, "-1, 2   "},
                {3, 3, "3, 3   "}};
  for (const auto& l : labels) EXPECT_EQ(overlay::magnifier_label(image, l.x, l.y), l.label);

  // The origin lies 24 right of and below the pointer, and each axis flips on its own when the box
  // would cross the edge. The rows imply a box of 135 by 175: 1761 + 24 + 135 is exactly 1920 and
  // still fits, while 1762 flips to 1762 - 24 - 135 = 1603. Likewise 882 flips to 882 - 24 - 175 =
  // 683.
  const ImVec2 r_max(1920, 1080);
  const struct {
    ImVec2 p, o;
    const char* what;
  } places[] = {
      {{100, 100}, {124, 124}, "below right"},
      {{1761, 881}, {1785, 905}, "just inside both edges"},
      {{1762, 100}, {1603, 124}, "near the right edge"},
      {{100, 882}, {124, 683}, "near the bottom"},
      {{1900, 1070}, {1741, 871}, "in the corner"},
  };
  for (const auto& c : places) expect_at(overlay::magnifier_origin(c.p, r_max), c.o, c.what);
}

// A kind with its own hint wins over the mode, so Window keeps its text in video mode; Region,
// Fullscreen and Menu take theirs from the mode.
TEST(OverlayHelp, HintBySelectionKindElseByMode) {
  const struct {
    vantelorix::settings::SelectionKind kind;
    CaptureMode mode;
    std::string_view hint;
  } cases[] = {
      {kind::Window{}, CaptureMode::video, "Click a window to capture it"},
      {kind::ScrollingWindow{}, CaptureMode::image,
       "Click a scrollable window (or drag an area) to capture its full contents"},
      {kind::Panoramic{}, CaptureMode::image, "Drag to select the area you will scroll or pan"},
      {kind::FixedRegion{640, 480}, CaptureMode::image, "Click to capture the fixed-size area"},
      {kind::GrabText{}, CaptureMode::image, "Drag over the text you want to grab"},
      {kind::Region{}, CaptureMode::video, "Drag to select the area to record, or click a window"},
      {kind::Fullscreen{}, CaptureMode::video,
       "Drag to select the area to record, or click a window"},
      {kind::Region{}, CaptureMode::all_in_one,
       "Drag to select a region  \u2022  Click to capture a window"},
      {kind::Menu{}, CaptureMode::image,
       "Drag to select a region  \u2022  Click to capture a window"},
  };
  for (const auto& c : cases) {
    overlay::OverlayState s;
    s.selection_kind = c.kind;
    s.mode = c.mode;
    EXPECT_EQ(overlay::help_hint(s), c.hint) << c.kind.index();
  }
}

// Under the selection, centred and kept 4 inside the monitor; above it near the bottom; inside
// it along its bottom when it fills the monitor.
TEST(OverlayToolbar, StandsUnderAboveOrInsideTheSelection) {
  // The rows imply a toolbar of 330 by 46 with a gap of 10: the centre 950 - 165 gives x = 785,
  // and 500 + 10 gives y = 510. A bottom of 1024 leaves exactly the 56 needed below; 1025 does
  // not, so the bar goes to 900 - 10 - 46 = 844.
  const ImVec2 r_min(0, 0), r_max(1920, 1080);
  const struct {
    ImVec2 a, b, at;
    const char* what;
  } cases[] = {
      {{800, 300}, {1100, 500}, {785, 510}, "under, centred"},
      {{0, 300}, {100, 500}, {4, 510}, "kept inside on the left"},
      {{1800, 300}, {1920, 500}, {1586, 510}, "kept inside on the right"},
      {{800, 900}, {1100, 1025}, {785, 844}, "above near the bottom"},
      {{800, 900}, {1100, 1024}, {785, 1034}, "still under with 56 left"},
      {{0, 0}, {1920, 1080}, {795, 1024}, "inside when it fills the monitor"},
  };
  for (const auto& c : cases)
    expect_at(overlay::toolbar_position(c.a, c.b, r_min, r_max), c.at, c.what);
  // A monitor narrower than the toolbar keeps it at its left edge.
  expect_at(overlay::toolbar_position({1000, 100}, {1100, 200}, {900, 0}, {1200, 800}), {904, 210},
            "narrow monitor");
}

// The seven buttons left to right: five choose the selection's fate, then "Redo selection"
// drops the selection and "Cancel (Esc)" only cancels.
TEST(OverlayToolbar, ModeBarButtonsInOrder) {
  vx_test::ImGuiHarness h(true, {400, 60});
  std::vector<std::string> seen;
  // Sweeps a click across the bar in steps of 3, so a button or gap must be at least that wide to
  // be sure of showing up in `seen`.
  for (float x = 1; x < 400; x += 3) {
    std::optional<overlay::Action> chosen;
    // Fresh flags for each click keep one button's effect out of the next; both selection flags
    // start true so that a redo has something to clear.
    bool has_selection = true, picked_window = true, cancel = false;
    const auto body = [&] {
      ImGui::SetCursorScreenPos({0, 10});
      // Resetting here means `chosen` reflects the last frame run, while the flags keep a change
      // made in an earlier frame of the same click.
      chosen.reset();
      std::optional<overlay::Action> now;
      overlay::mode_bar(now, has_selection, picked_window, cancel);
      if (now) chosen = now;
    };
    // A frame with the pointer off the bar comes first, so hover from the previous position does
    // not carry over into this click.
    h.move({-50, -50});
    h.frame(body);
    h.click({x, 27}, body);
    std::string outcome = "-";
    if (chosen) outcome = std::to_string(static_cast<int>(*chosen));
    if (!has_selection) outcome = picked_window ? "redo, window kept" : "redo";
    // Cancel must come alone: together with an action or a dropped selection it gets a text that
    // the expected list does not contain.
    if (cancel) outcome = chosen || !has_selection ? "cancel and more" : "cancel";
    // Runs of equal outcomes collapse into one entry, which makes the result independent of button
    // widths.
    if (seen.empty() || seen.back() != outcome) seen.push_back(outcome);
  }
  while (!seen.empty() && seen.back() == "-") seen.pop_back();
  // The list starts with "0" and not "-", so the first button must already answer at x = 1.
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "-", "1", "-", "2", "-", "3", "-", "4", "-",
                                            "redo", "-", "cancel"}));
}

}  // namespace
