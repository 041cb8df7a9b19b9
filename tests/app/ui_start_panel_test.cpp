/*
 * Checks the start panel, the preset shortcut grid, the help list and the menu body by drawing
 * them in an ImGui harness, then reading back the bounds of what was painted in a given colour or
 * sending clicks and keys. Expected positions are worked out apart from the panel, from measured
 * button widths and the same centring sum. Since ImGui widgets exist just for the frame that draws
 * them, the input tests first draw once to learn a rectangle, then aim at it while the same body
 * is drawn again.
 */
#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "app/ui/start_panel.hpp"
#include "app/ui/widgets.hpp"

namespace {

using namespace vantelorix::ui;
using vx_test::ImGuiHarness;

TEST(StartPanel, TopSpace) {
  // The values fit (height - 160) / 2 with a floor of 12: 300 gives 70, and 150 would give -5. For
  // 200.1 the half is 20.05, and 20.05 * 32 = 641.6 rounds to 642, so the result is 642 / 32 =
  // 20.0625.
  EXPECT_FLOAT_EQ(start_top_space(300), 70);
  EXPECT_FLOAT_EQ(start_top_space(150), 12);
  EXPECT_FLOAT_EQ(start_top_space(0), 12);
  EXPECT_FLOAT_EQ(start_top_space(200.1f), 20.0625f);  // rounded to 1/32
}

// The estimate equals the drawn row, which is centred; a narrow area starts it at the edge.
TEST(StartPanel, RowIsCentredAndAsWideAsEstimated) {
  for (const float display : {800.0f, 200.0f}) {
    ImGuiHarness h(true, {display, 600});
    const StartColors colors = start_colors(panel_palette(true));
    float estimate = 0;
    h.frame([&] { estimate = start_row_width(start_buttons(colors), 8); });
    h.frame([&] { start_panel(colors); });
    // Red fills the leftmost button and the secondary grey the rightmost one, so the two bounds
    // together span the row.
    const auto red = h.bounds_of(kAccentRed);
    const auto grey = h.bounds_of(colors.secondary_fill);
    ASSERT_TRUE(red && grey);
    const float left = red->Min.x - 0.5f, right = grey->Max.x + 0.5f;  // AA fringe
    EXPECT_NEAR(right - left, estimate, 0.02f);
    // With an estimate of 400, a display of 800 gives a lead of 200, while 200 gives -100, which
    // the max turns into 0.
    const float lead = std::max(std::round((display - estimate) * 0.5f * 32) / 32, 0.0f);
    EXPECT_NEAR(left, lead, 0.02f) << display;
    // The title sits below the top space of a 600-point area.
    const auto title = h.bounds_of(colors.title);
    ASSERT_TRUE(title);
    EXPECT_GE(title->Min.y, start_top_space(600));
  }
}

// The hint and the footnote are drawn as the exact texts, at their sizes: each covers the
// same width as that text painted alone.
TEST(StartPanel, HintAndFootnoteTexts) {
  ImGuiHarness h(true);
  const StartColors colors = start_colors(panel_palette(true));
  h.frame([&] { start_panel(colors); });
  const auto hint = h.bounds_of(colors.hint);
  const auto footnote = h.bounds_of(colors.footnote);
  ASSERT_TRUE(hint && footnote);
  const auto width_alone = [&](std::string_view text, float size, Premul color) {
    const auto verts = h.painted([&](ImDrawList* dl) {
      paint_text(dl, {0, 0}, layout_text(h.ctx(), text, {Family::proportional, size}, color));
    });
    // Starting from the first vertex, and not from a default ImRect, which is all zeros, keeps the
    // origin out of the bounds.
    ImRect r(verts.front().pos, verts.front().pos);
    for (const ImDrawVert& v : verts) r.Add(v.pos);
    return r.GetWidth();
  };
  EXPECT_FLOAT_EQ(
      hint->GetWidth(),
      width_alone("Take a capture, open an image, or drop files here.", 13, colors.hint));
  EXPECT_FLOAT_EQ(footnote->GetWidth(),
                  width_alone("Recent captures are in the sidebar · double-click to reopen", 12,
                              colors.footnote));
  EXPECT_LT(hint->Max.y, footnote->Min.y);
}

TEST(StartPanel, EachButtonQueuesItsChoiceOnce) {
  const StartColors colors = start_colors(panel_palette(false));
  const StartChoice order[] = {StartChoice::capture, StartChoice::open, StartChoice::new_image,
                               StartChoice::paste};
  for (std::size_t i = 0; i < 4; ++i) {
    ImGuiHarness h(false);
    // Find the button's place from a first frame's pill positions.
    std::vector<ImRect> pills;
    // Drawn alone from the origin with the height and gap of the panel's row, the pills give x
    // offsets that can be added to the row's lead.
    h.frame([&] {
      const auto buttons = start_buttons(colors);
      ImGui::SetCursorPos({0, 0});
      for (const auto& b : buttons) {
        pills.push_back(pill_button(b.label, b.fill, 28, true).rect);
        ImGui::SameLine(0, 8);
      }
    });
    const float est = pills.back().Max.x - pills.front().Min.x;
    const float lead = std::round((800 - est) * 0.5f * 32) / 32;
    const float top = start_top_space(600);
    std::vector<StartChoice> queued;
    // Title 20, spacing, 2, hint, spacing, 14: the buttons are below; aim at their middle row.
    float row_y = 0;
    h.frame([&] {
      start_panel(colors);
      row_y = ImGui::GetItemRectMin().y;  // the footnote
    });
    const float y = row_y - 6 - 10 - 14;  // inside the 28-point row above the footnote
    ASSERT_GT(y, top);
    h.click({lead + pills[i].GetCenter().x, y}, [&] {
      // A click takes several frames and this body runs in each, so a choice reported in more than
      // one of them would show up as a second entry.
      if (const auto c = start_panel(colors)) queued.push_back(*c);
    });
    ASSERT_EQ(queued.size(), 1u) << i;
    EXPECT_EQ(queued[0], order[i]);
  }
}

TEST(PresetShortcuts, TrimmedOrRemoved) {
  auto presets = vantelorix::settings::default_presets();
  presets.resize(2);
  presets[0].hotkey = "Ctrl+1";
  presets[1].hotkey.reset();
  ImGuiHarness h(true);
  // Focus the second row's field (two equal columns, two equal rows) and type into it.
  ImRect table;
  h.frame([&] {
    preset_shortcuts_grid(presets);
    table = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  });
  // Three quarters of the height is the middle of the second of two rows: with a height of 60, y
  // is 45, inside 30 to 60.
  const ImVec2 field{table.GetCenter().x + 70, table.Min.y + table.GetHeight() * 0.75f};
  const auto type = [&](std::string_view text) {
    for (char c : text) {
      h.io().AddInputCharacter(static_cast<unsigned>(c));
      h.frame([&] { preset_shortcuts_grid(presets); });
    }
  };
  h.click(field, [&] { preset_shortcuts_grid(presets); });
  type("  Alt+S ");
  EXPECT_EQ(presets[1].hotkey, "Alt+S");
  EXPECT_EQ(presets[0].hotkey, "Ctrl+1");
  // Deleting everything but blanks removes the hotkey.
  h.io().KeyCtrl = true;
  // Selects the whole text, so that the blanks typed next replace it.
  h.key(ImGuiKey_A, true);
  h.frame([&] { preset_shortcuts_grid(presets); });
  h.key(ImGuiKey_A, false);
  // Ctrl must be up before typing, because ImGui text fields drop characters while it is held.
  h.io().KeyCtrl = false;
  h.frame([&] { preset_shortcuts_grid(presets); });
  type("   ");
  EXPECT_FALSE(presets[1].hotkey.has_value());
}

TEST(HelpList, MarkerInItsCellThenTheRichText) {
  EXPECT_EQ(list_marker(std::nullopt), "•");
  EXPECT_EQ(list_marker(3), "3.");
  EXPECT_EQ(list_marker(12), "12.");
  ImGuiHarness h(false);
  const PanelPalette& p = panel_palette(false);
  h.frame([&] { list_item_row(list_marker(3), "Press `Enter`", p); });
  const auto marker = h.bounds_of(p.slots[6]);
  ASSERT_TRUE(marker);
  EXPECT_GE(marker->Min.x, 0);
  EXPECT_LE(marker->Max.x, 20);
  EXPECT_LE(marker->Max.y, 18);
  const auto text = h.bounds_of(p.slots[5]);
  const auto code = h.bounds_of(p.slots[12]);
  ASSERT_TRUE(text && code);
  EXPECT_GE(text->Min.x, 20);
  EXPECT_GT(code->Min.x, text->Min.x);
}

TEST(MenuBody, ChosenItemAndDisabledItems) {
  const MenuItem items[] = {{.label = "Open…", .shortcut = "Ctrl+O"},
                            {.label = "Save", .shortcut = "Ctrl+S", .enabled = false},
                            {.label = "Quit", .separator_before = true}};
  for (std::size_t target : {0u, 1u, 2u}) {
    ImGuiHarness h(true);
    std::vector<ImRect> rects;
    std::optional<std::size_t> chosen;
    const auto body = [&] {
      rects.clear();
      ImGui::BeginChild("menu");
      for (std::size_t i = 0; i < std::size(items); ++i) {
        // Each call gets a span of one item, so the index it returns counts from 0 and i is added
        // to get the place in items. It also leaves that item as the last one, whose rectangle is
        // read next.
        if (const auto c = menu_body(std::span(items).subspan(i, 1))) chosen = i + *c;
        rects.push_back({ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
      }
      ImGui::EndChild();
    };
    h.frame(body);
    h.click(rects[target].GetCenter(), body);
    if (target == 1) {
      EXPECT_FALSE(chosen.has_value());
    } else {
      EXPECT_EQ(chosen, target);
    }
  }
}

}  // namespace
