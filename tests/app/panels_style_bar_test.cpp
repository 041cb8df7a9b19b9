// The style bar: the zoom read-out, value texts and titles, the quantised slider, the kind
// pickers per object kind, and, in the running application, a 30-frame slider drag recorded
// as one "Change Properties" step and the rows shown for the library and for no tab.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/editor/tab.hpp"
#include "app/imgui_harness.hpp"
#include "app/panels/style_bar.hpp"
#include "app/panels_support.hpp"
#include "support/app_fakes.hpp"

namespace {

using vx_core::Object;
using vx_core::Tool;
namespace style_bar = vantelorix::style_bar;

Object of_tool(Tool tool) {
  return *vx_core::object_kind::default_for_tool(tool);
}

TEST(StyleBarTexts, ZoomValueAndTitle) {
  // Each row gives the pixel scale, then the zoom. The scale is printed rounded to a whole number,
  // so 1.5 reads @2x. The suffix is dropped when the scale is 1 or as near to it as 1.01, but 1.02
  // already shows @1x. The zoom becomes a whole percentage: 0.3333 reads 33%.
  const struct {
    float scale, zoom;
    const char* text;
  } zooms[] = {
      {2.0f, 0.5f, "2880 × 1800 @2x · 50%"},  {1.0f, 1.0f, "2880 × 1800 · 100%"},
      {1.01f, 1.0f, "2880 × 1800 · 100%"},    {1.02f, 1.0f, "2880 × 1800 @1x · 100%"},
      {1.5f, 2.0f, "2880 × 1800 @2x · 200%"}, {1.0f, 0.3333f, "2880 × 1800 · 33%"},
  };
  for (const auto& z : zooms) EXPECT_EQ(style_bar::zoom_text(2880, 1800, z.scale, z.zoom), z.text);
  EXPECT_EQ(style_bar::value_text(40, "%"), "40%");
  // The × unit keeps one decimal, while points are rounded to a whole number and set off by a
  // space: 12.4 becomes "12 pt".
  EXPECT_EQ(style_bar::value_text(2.5f, "×"), "2.5×");
  EXPECT_EQ(style_bar::value_text(1.1f, "×"), "1.1×");
  EXPECT_EQ(style_bar::value_text(12.4f, "pt"), "12 pt");
  // A count of 3 is added in brackets; the pointer with a count of 1 shows its bare title.
  EXPECT_EQ(style_bar::title_text(Tool::text, 3), "Text (3)");
  EXPECT_EQ(style_bar::title_text(Tool::pointer, 1), "Select");
}

TEST(StyleBarSlider, QuantisedAndClamped) {
  // The first argument is the position along the track as a fraction: 1.1 + 0.75 × 6.9 = 6.275,
  // which the step of 0.1 rounds to 6.3.
  EXPECT_FLOAT_EQ(style_bar::slider_value(0.75f, 1.1f, 8.0f, 0.1f), 6.3f);
  EXPECT_FLOAT_EQ(style_bar::slider_value(0.0f, 1.1f, 8.0f, 0.1f), 1.1f);
  // A position beyond the end of the track is held at the maximum, as happens when a drag leaves
  // the slider.
  EXPECT_FLOAT_EQ(style_bar::slider_value(1.4f, 0, 128, 1), 128);
  EXPECT_FLOAT_EQ(style_bar::slider_value(0.5f, 2, 200, 1), 101);
  const vantelorix::ui::Premul track = vantelorix::ui::rgb(0x101010);
  // The two ends of the switch's movement must give the exact colours, with no rounding left over
  // from mixing.
  EXPECT_EQ(style_bar::switch_track(track, 0), track);
  EXPECT_EQ(style_bar::switch_track(track, 1), style_bar::kSwitchOn);
}

TEST(StyleBarRows, ValueRowsByKind) {
  Object shape = of_tool(Tool::shape);
  std::get<vx_core::ShapeObj>(shape.kind).stroke.reset();
  EXPECT_FALSE(style_bar::value_row_of(shape)) << "a shape without outline has no width";
  Object stamp = of_tool(Tool::stamp);
  EXPECT_FALSE(style_bar::value_row_of(stamp));
  Object lens = of_tool(Tool::magnify);
  const auto row = style_bar::value_row_of(lens);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->label, "Zoom");
  // The row points at the object's own field, so writing through it edits the object, and the row
  // must not outlive that object.
  EXPECT_EQ(row->field, &std::get<vx_core::MagnifyObj>(lens.kind).zoom);
  Object blur = of_tool(Tool::blur);
  EXPECT_EQ(style_bar::value_row_of(blur)->unit, "%");
}

// The shadow switch: off removes any shadow; on gives the default one, never the custom one
// that was there before.
TEST(StyleBarRows, ShadowSwitchGivesTheDefaultShadow) {
  vx_test::ImGuiHarness h(true, {300, 60});
  // Differs from the default shadow in its colour and in its numbers, so a switch that brought the
  // old one back would be noticed.
  std::optional<vx_core::Shadow> shadow = vx_core::Shadow{vx_core::Color::rgb(255, 0, 0), 9, 9, 1};
  style_bar::Bar bar{style_bar::bar_palette(true)};
  // The bar object lives across frames, so its flag and its top edge are set again before each
  // drawing. This keeps the row in one place, which the search and both clicks depend on.
  const auto body = [&] {
    bar.started = false;
    bar.top = 10;
    style_bar::shadow_row(bar, shadow);
  };
  h.frames(2, body);
  const ImGuiWindow* window = ImGui::FindWindowByName("harness");
  ASSERT_NE(window, nullptr);
  // Rebuilds the id the toolkit computes for nested scopes: the window's id seeds "Shadow", and
  // that seeds "##switch". Renaming either one in the row breaks the lookup.
  const ImGuiID id = ImHashStr("##switch", 0, ImHashStr("Shadow", 0, window->ID));
  // Searches in steps of 4 across instead of the default 8, since a switch is narrow.
  const std::optional<ImVec2> at = vx_test::find_widget(h, id, body, 4, 4);
  ASSERT_TRUE(at);
  h.click(*at, body);
  EXPECT_FALSE(shadow);
  // The row has not moved, so the same point works for switching on again.
  h.click(*at, body);
  ASSERT_TRUE(shadow);
  EXPECT_EQ(*shadow, (vx_core::Shadow{vx_core::Color::rgba(0, 0, 0, 0x6E), 3, 3, 6}));
}

TEST(StyleBarRows, KindPickers) {
  using vx_core::ArrowHead;
  Object arrow = of_tool(Tool::arrow);
  // This reference into the arrow is read after each choice, so `choose_kind` has to edit the
  // arrow in place.
  auto& a = std::get<vx_core::ArrowObj>(arrow.kind);
  a.start_head = ArrowHead::circle;
  a.end_head = ArrowHead::none;
  // One head counts as segment 1 whichever end it sits on. Segment 0 means no heads and segment 2
  // means both.
  EXPECT_EQ(style_bar::kind_picker_of(arrow, true)->shown, 1u);
  // The new second head copies the style of the existing one, so both become circles. Going back
  // to one head then keeps the end's head and removes the start's.
  ASSERT_TRUE(style_bar::choose_kind(arrow, 2));
  EXPECT_EQ(a.start_head, ArrowHead::circle);
  EXPECT_EQ(a.end_head, ArrowHead::circle);
  ASSERT_TRUE(style_bar::choose_kind(arrow, 1));
  EXPECT_EQ(a.start_head, ArrowHead::none);
  EXPECT_EQ(a.end_head, ArrowHead::circle);
  EXPECT_FALSE(style_bar::choose_kind(arrow, 1)) << "the shown segment changes nothing";
  ASSERT_TRUE(style_bar::choose_kind(arrow, 0));
  EXPECT_EQ(a.end_head, ArrowHead::none);
  ASSERT_TRUE(style_bar::choose_kind(arrow, 1));
  EXPECT_EQ(a.end_head, ArrowHead::arrow) << "without heads the plain arrow head";

  Object star = of_tool(Tool::shape);
  std::get<vx_core::ShapeObj>(star.kind).shape = vx_core::ShapeKind::star;
  // The picker exists but marks no segment, because a star is not among the shapes it offers. That
  // differs from having no picker at all, as with the pen below.
  EXPECT_FALSE(style_bar::kind_picker_of(star, true)->shown);
  ASSERT_TRUE(style_bar::choose_kind(star, 1));
  EXPECT_EQ(std::get<vx_core::ShapeObj>(star.kind).shape, vx_core::ShapeKind::rounded_rectangle);

  Object blur = of_tool(Tool::blur);
  std::get<vx_core::BlurObj>(blur.kind).mode =
      vx_core::blur_mode::Solid{vx_core::Color::hex(0xFF0000)};
  // Passing through segment 1 replaces the red fill, so returning to the solid segment starts from
  // black; the earlier colour is not remembered.
  ASSERT_TRUE(style_bar::choose_kind(blur, 1));
  ASSERT_TRUE(style_bar::choose_kind(blur, 2));
  EXPECT_EQ(std::get<vx_core::BlurObj>(blur.kind).mode,
            vx_core::BlurMode(vx_core::blur_mode::Solid{vx_core::kBlack}));

  Object step = of_tool(Tool::step);
  std::get<vx_core::StepObj>(step.kind).sequence = vx_core::StepSequence::upper_roman;
  // Upper-case Roman numbering is likewise a valid value without a segment of its own.
  EXPECT_FALSE(style_bar::kind_picker_of(step, true)->shown);

  Object marker = of_tool(Tool::highlighter);
  EXPECT_FALSE(style_bar::kind_picker_of(marker, true)) << "not for a selected highlighter";
  EXPECT_TRUE(style_bar::kind_picker_of(marker, false));
  EXPECT_FALSE(style_bar::kind_picker_of(of_tool(Tool::pen), false));
}

// The id of the value slider the style bar shows for an object.
ImGuiID bar_slider_id(std::string_view label) {
  ImGuiWindow* bar = ImGui::FindWindowByName("style-bar");
  if (bar == nullptr) return 0;
  // The sliders sit in a child window of the bar, and their ids are seeded from that child, not
  // from the bar. The chain is then "object", the row's label and "##slider".
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->ParentWindow == bar) {
      const ImGuiID object = ImHashStr("object", 0, w->ID);
      return ImHashStr("##slider", 0, ImHashStr(label.data(), label.size(), object));
    }
  }
  return 0;
}

TEST(StyleBarApp, ASliderDragIsOneChangePropertiesStep) {
  vx_test::AppHarness h;
  vantelorix::App& app = h.app();
  Object arrow = of_tool(Tool::arrow);
  std::get<vx_core::ArrowObj>(arrow.kind).stroke.width = 3;
  auto tab = std::make_unique<vantelorix::editor::EditorTab>(vantelorix::editor::EditorTab::create(
      vx_core::Document::create(vx_core::RgbaImage(64, 48, {9, 9, 9, 255}))));
  const std::uint64_t id = *tab->document.add_object(arrow);
  tab->selected = {id};
  // The application takes ownership here and the local pointer becomes empty, which is why the
  // document is looked up again through the application's tabs later.
  app.add_tab(std::move(tab));
  h.frames(2);
  // Half the panel's height above the bottom of the display, which is the vertical middle of the
  // bar.
  const float y = h.io().DisplaySize.y - style_bar::kPanelHeight / 2;
  std::optional<float> left;
  // Moves right in steps of 3 until the slider reports itself hovered, so `left` lies within 3
  // points of its left edge.
  for (float x = 0; x < h.io().DisplaySize.x && !left; x += 3) {
    h.io().MousePos = {x, y};
    h.frame();
    if (ImGui::GetCurrentContext()->HoveredId == bar_slider_id("Width")) left = x;
  }
  ASSERT_TRUE(left) << "the bar shows the arrow's width slider";
  auto& doc = vantelorix::as_editor(app.tabs.at(0))->document;
  h.io().MouseDown[0] = true;
  // The button stays down while the pointer moves one point per frame, from 2 to 31 points right
  // of the found edge. The value may change on many of these frames, yet one step is expected.
  for (int i = 0; i < 30; ++i) {
    h.io().MousePos = {*left + 2 + i * 1.0f, y};
    h.frame();
  }
  h.io().MouseDown[0] = false;
  // The frames after the release let the bar see that the gesture has ended; the next press can
  // then open a new step.
  h.frames(2);
  ASSERT_EQ(doc.undo_steps.size(), 1u);
  EXPECT_EQ(doc.undo_steps[0].label, "Change Properties");
  const float width = std::get<vx_core::ArrowObj>(doc.objects[0].kind).stroke.width;
  // The width began at 3, so a value above 8 shows that the drag really moved it and did not just
  // register a press.
  EXPECT_GT(width, 8.0f);
  EXPECT_EQ(width, std::round(width)) << "whole steps";
  EXPECT_EQ(std::get<vx_core::ArrowObj>(app.settings.current_style(Tool::arrow)->kind).stroke.width,
            width);
  // A second press is a second gesture.
  h.io().MouseDown[0] = true;
  // Back near the left end, far from where the drag stopped. A single frame with the button down
  // is enough for a step.
  h.io().MousePos = {*left + 1, y};
  h.frame();
  h.io().MouseDown[0] = false;
  h.frames(2);
  EXPECT_EQ(doc.undo_steps.size(), 2u);
}

// The zoom read-out and the panel toggles are drawn before the bar's contents, 14 points right
// of them, and the toggles' hover texts write shortcuts as the menus show them.
TEST(StyleBarApp, ZoomControlsComeFirstAndNameShortcutsAsTheMenus) {
  vx_test::AppHarness h;
  vantelorix::App& app = h.app();
  app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(vantelorix::editor::EditorTab::create(
      vx_core::Document::create(vx_core::RgbaImage(64, 48, {9, 9, 9, 255})))));
  h.frames(2);
  const ImGuiWindow* bar = ImGui::FindWindowByName("style-bar");
  ASSERT_NE(bar, nullptr);
  const ImGuiWindow* contents = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    // The toolkit builds a child window's name from its parent's name and an id, so the wanted
    // part is searched for inside the full name.
    if (w->ParentWindow == bar &&
        std::string_view(w->Name).find("style-bar-contents") != std::string_view::npos)
      contents = w;
  }
  ASSERT_NE(contents, nullptr);
  const float y = bar->Pos.y + style_bar::kPanelHeight / 2;
  const float right = bar->Pos.x + bar->Size.x - 14;  // the bar's padding
  // The buttons are 26 wide with a gap of 4, and each x is a button's centre. The right one is
  // half a width, 13, from the padding; the left one is a whole button, the gap and another half
  // further in, 43 in all.
  const struct {
    float x;
    const char* tooltip;
  } toggles[] = {{right - 26 - 4 - 13, "Show/Hide Properties (Ctrl+3)"},
                 {right - 13, "Show/Hide Effects (Ctrl+2)"}};
  for (const auto& t : toggles) {
    h.io().MousePos = {t.x, y};
    h.frames(2);
    const ImGuiWindow* tip = h.tooltip();
    ASSERT_NE(tip, nullptr) << t.tooltip;
    std::string expected = t.tooltip;
    // The text is read back from the drawn glyphs, which contain no spaces, so the expected text
    // loses its own before the comparison.
    std::erase(expected, ' ');
    EXPECT_EQ(vx_test::drawn_text(*tip->DrawList), expected);
    // A tooltip window begins when its toggle is handled. Beginning before the contents therefore
    // proves that the toggles are submitted first, although they appear to the right.
    EXPECT_LT(tip->BeginOrderWithinContext, contents->BeginOrderWithinContext) << t.tooltip;
  }
  // Seeded by the bar itself: the chip is not part of the scrolling contents' child window.
  const ImGuiID chip = ImHashStr("##zoom-chip", 0, bar->ID);
  const float edge = contents->Pos.x + contents->Size.x;
  std::optional<float> chip_left;
  // Steps of one point match the tolerance of 1 in the distance check below; coarser steps would
  // make that check unreliable.
  for (float x = edge; x < edge + 30 && !chip_left; x += 1) {
    h.io().MousePos = {x, y};
    h.frame();
    if (ImGui::GetCurrentContext()->HoveredId == chip) chip_left = x;
  }
  ASSERT_TRUE(chip_left) << "the zoom chip follows the contents";
  EXPECT_NEAR(*chip_left, edge + 14, 1.0f);
}

}  // namespace
