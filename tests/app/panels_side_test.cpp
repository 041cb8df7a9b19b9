// The side panels beside the canvas: their width rules, their default widths and nesting at the
// right edge with the central view taking the rest, and a drag of a panel's inner edge that
// resizes it within its range and is kept from frame to frame and while the panel is hidden.

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/panels/side_panels.hpp"
#include "support/app_fakes.hpp"

namespace {

namespace panels = vantelorix::panels;
using vantelorix::editor::EditorTab;

TEST(SidePanelWidths, ClampAndDragRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float width, min, available, expected;
  } clamps[] = {
      {290, 96, 1000, 290}, {50, 96, 1000, 96},  {96, 96, 1000, 96}, {500, 96, 300, 300},
      {500, 96, 50, 50},    {nan, 96, 1000, 96}, {200, 96, -5, 0},
  };
  for (const auto& c : clamps) {
    EXPECT_EQ(panels::clamp_panel_width(c.width, c.min, c.available), c.expected)
        << c.width << " in " << c.min << ".." << c.available;
  }
  // The width follows the pointer's distance inside the outer edge.
  EXPECT_EQ(panels::dragged_panel_width(700, 1000, 96, 1000), 300);
  EXPECT_EQ(panels::dragged_panel_width(990, 1000, 96, 1000), 96);
  EXPECT_EQ(panels::dragged_panel_width(1100, 1000, 96, 1000), 96) << "past the outer edge";
  EXPECT_EQ(panels::dragged_panel_width(-500, 1000, 96, 800), 800);
}

class SidePanels : public ::testing::Test {
 protected:
  SidePanels()
      : h({}, [](vantelorix::settings::Settings& s) {
          s.show_properties = true;
          s.show_effects_panel = true;
          s.show_tray = false;
        }) {
    h.app().add_tab(std::make_unique<EditorTab>(
        EditorTab::create(vx_core::Document::create(vx_core::RgbaImage(64, 48, {1, 2, 3, 255})))));
    h.frames(3);
  }
  static ImRect rect(const char* window) {
    const ImGuiWindow* w = ImGui::FindWindowByName(window);
    return w != nullptr && w->Active ? w->Rect() : ImRect();
  }
  // Presses at x, moves to `to` in a few frames, releases there.
  void drag(float x, float to) {
    h.io().MousePos = {x, kY};
    h.frame();
    h.io().MouseDown[0] = true;
    h.frame();
    for (int i = 1; i <= 4; ++i) {
      h.io().MousePos = {x + (to - x) * static_cast<float>(i) / 4, kY};
      h.frame();
    }
    h.io().MouseDown[0] = false;
    h.frames(2);
  }
  static constexpr float kY = 400;
  vx_test::AppHarness h;
};

// Effects takes the outer edge, properties lies left of it, the central view has the rest.
TEST_F(SidePanels, DefaultWidthsNestingAndTheCentralRest) {
  const float right = h.io().DisplaySize.x;
  EXPECT_EQ(rect("effects").Min.x, right - 280);
  EXPECT_EQ(rect("effects").GetWidth(), 280);
  EXPECT_EQ(rect("properties").Min.x, right - 570);
  EXPECT_EQ(rect("properties").GetWidth(), 290);
  EXPECT_EQ(rect("central-area").Min.x, 0);
  EXPECT_EQ(rect("central-area").Max.x, right - 570);
}

TEST_F(SidePanels, DraggingTheInnerEdgeResizesWithinItsRange) {
  const float right = h.io().DisplaySize.x;
  const float edge = right - 570;
  // A press on the canvas beside the edge, or deeper in the panel, leaves the widths alone.
  drag(edge - 4, edge - 100);
  drag(edge + 20, edge - 100);
  EXPECT_EQ(rect("properties").GetWidth(), 290);

  drag(edge + 2, edge - 98);
  EXPECT_EQ(rect("properties").GetWidth(), 390);
  EXPECT_EQ(rect("properties").Min.x, edge - 100);
  EXPECT_EQ(rect("central-area").Max.x, edge - 100) << "the central view takes the rest";
  h.frames(3);
  EXPECT_EQ(rect("properties").GetWidth(), 390) << "kept from frame to frame";

  // Never below the minimum, never past the area left to the panel.
  drag(edge - 100 + 2, right - 100);
  EXPECT_EQ(rect("properties").GetWidth(), 96);
  drag(right - 280 - 96 + 2, -2000);
  EXPECT_EQ(rect("properties").GetWidth(), right - 280);

  // Kept while hidden.
  drag(2, right - 280 - 200 + 2);
  EXPECT_EQ(rect("properties").GetWidth(), 200);
  h.app().settings.show_properties = false;
  h.frames(2);
  EXPECT_EQ(rect("properties").GetWidth(), 0) << "hidden";
  EXPECT_EQ(rect("central-area").Max.x, right - 280);
  h.app().settings.show_properties = true;
  h.frames(2);
  EXPECT_EQ(rect("properties").GetWidth(), 200);

  // The outer panel's edge moves the inner panel along; an edge keeps its distance from the
  // pointer that it had at the press.
  drag(right - 280 + 1, right - 330 + 1);
  EXPECT_EQ(rect("effects").GetWidth(), 330);
  EXPECT_EQ(rect("properties").Max.x, right - 330);
  EXPECT_EQ(rect("properties").GetWidth(), 200);
}

// The widths go into the toolkit's saved settings, which the host writes to the window's state
// file: a window of the next run that loads them shows the panels as wide as they were left.
TEST_F(SidePanels, DraggedWidthsComeBackFromTheSavedSettings) {
  const float right = h.io().DisplaySize.x;
  drag(right - 570 + 2, right - 570 - 60 + 2);
  drag(right - 280 + 1, right - 330 + 1);
  ASSERT_EQ(rect("properties").GetWidth(), 350);
  ASSERT_EQ(rect("effects").GetWidth(), 330);
  const std::string saved = ImGui::SaveIniSettingsToMemory();

  vx_test::AppHarness next({}, [](vantelorix::settings::Settings& s) {
    s.show_properties = true;
    s.show_effects_panel = true;
    s.show_tray = false;
  });
  // The new harness's context is the current one.
  ImGui::LoadIniSettingsFromMemory(saved.c_str(), saved.size());
  next.app().add_tab(std::make_unique<EditorTab>(
      EditorTab::create(vx_core::Document::create(vx_core::RgbaImage(64, 48, {1, 2, 3, 255})))));
  next.frames(3);
  EXPECT_EQ(rect("properties").GetWidth(), 350);
  EXPECT_EQ(rect("effects").GetWidth(), 330);
  EXPECT_EQ(rect("central-area").Max.x, right - 680);
}

}  // namespace
