/*
 * Runs the sidebar and the style bar in an ImGui harness and checks where their parts land and
 * which palette they get. Each layout callback calls seen_here while its own window is current,
 * and the expectations read the stored Seen once the frame is over. Palettes are compared by
 * address, so panel_palette must return the same object for a mode on each call.
 */
#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "app/ui/panels.hpp"

namespace {

using namespace vantelorix::ui;
using vx_test::ImGuiHarness;

struct Seen {
  ImRect rect;
  ImVec2 cursor;
  const PanelPalette* palette = nullptr;
};

Seen seen_here(const PanelPalette& p) {
  return {{ImGui::GetWindowPos(),
           {ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
            ImGui::GetWindowPos().y + ImGui::GetWindowHeight()}},
          ImGui::GetCursorScreenPos(),
          &p};
}

TEST(SidebarLayout, HeaderFooterAndListWithTheModesPalette) {
  ImGuiHarness h(false, {260, 500});
  Seen header, list, footer;
  const auto frame = [&] {
    sidebar_panel_layout([&](const PanelPalette& p) { header = seen_here(p); },
                         [&](const PanelPalette& p) { list = seen_here(p); },
                         [&](const PanelPalette& p) { footer = seen_here(p); });
  };
  h.frame(frame);
  EXPECT_FLOAT_EQ(header.rect.Min.y, 0);
  EXPECT_FLOAT_EQ(header.rect.GetHeight(), 56);
  EXPECT_FLOAT_EQ(header.cursor.x, 12);  // inner margin
  EXPECT_FLOAT_EQ(list.rect.Min.y, 56);
  // The list fills what the two bars leave: 500 - 40 = 460, where the footer begins.
  EXPECT_FLOAT_EQ(list.rect.Max.y, 460);
  EXPECT_FLOAT_EQ(footer.rect.Min.y, 460);
  EXPECT_FLOAT_EQ(footer.rect.GetHeight(), 40);
  EXPECT_FLOAT_EQ(footer.cursor.x, 6);
  // The footer's inner margin is 6 on both axes: 460 + 6 = 466.
  EXPECT_FLOAT_EQ(footer.cursor.y, 466);
  EXPECT_EQ(header.palette, &panel_palette(false));
  EXPECT_TRUE(h.bounds_of(panel_palette(false).slots[2]).has_value());
  // A change of mode reaches the panels on the next frame.
  apply_theme_mode(h.ctx(), true);
  h.frame(frame);
  EXPECT_EQ(header.palette, &panel_palette(true));
  EXPECT_EQ(footer.palette, &panel_palette(true));
  EXPECT_TRUE(h.bounds_of(panel_palette(true).slots[2]).has_value());
}

TEST(StyleBar, RowCentredVertically) {
  ImGuiHarness h(true, {600, 44});
  Seen row;
  h.frame([&] { style_bar_panel_body([&](const PanelPalette& p) { row = seen_here(p); }); });
  EXPECT_FLOAT_EQ(row.cursor.y, 10);  // (44 - 24) / 2
  EXPECT_EQ(row.palette, &panel_palette(true));
}

}  // namespace
