// The tool options panel: the subject and its tool, quick styles applied on every object kind
// with one undo step, a property drag recorded as one step, the crop size label, and the
// commands and options of the tools without a style.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/actions/action.hpp"
#include "app/editor/tab.hpp"
#include "app/imgui_harness.hpp"
#include "app/panels/tool_options.hpp"
#include "app/panels_support.hpp"
#include "settings/settings.hpp"

namespace {

using vantelorix::Action;
using vantelorix::editor::EditorTab;
using vx_core::Object;
using vx_core::Tool;
namespace action = vantelorix::action;
namespace panels = vantelorix::panels;

Object of_tool(Tool tool) {
  return *vx_core::object_kind::default_for_tool(tool);
}

// The role is the one thing that varies between calls; the tests use it to tell a pasted image
// from a cursor.
Object image_object(vx_core::ImageRole role) {
  Object o;
  vx_core::ImageObj image;
  image.rect = {1, 1, 4, 4};
  image.image = vx_core::ImageRef::create(vx_core::RgbaImage(2, 2, {1, 1, 1, 255}));
  image.role = role;
  o.kind = std::move(image);
  return o;
}

// Selects nothing, so each test sets the selection it needs, and in the order it needs.
EditorTab tab_with(std::vector<Object> objects) {
  EditorTab tab =
      EditorTab::create(vx_core::Document::create(vx_core::RgbaImage(64, 48, {9, 9, 9, 255})));
  for (Object& o : objects) {
    const vx::Result<std::uint64_t> id = tab.document.add_object(std::move(o));
    EXPECT_TRUE(id);
  }
  return tab;
}

// Keeps the order of the undo list, so one comparison checks the number of steps, their names and
// their sequence.
std::vector<std::string> undo_labels(const vx_core::Document& doc) {
  std::vector<std::string> out;
  for (const vx_core::HistoryEntry& e : doc.undo_steps) out.push_back(e.label);
  return out;
}

TEST(ToolOptions, ObjectsNameTheirTool) {
  // An arrow with no head at either end counts as a line. `tailed` starts from that and gets a
  // head at the start only, which is enough to make it an arrow again.
  Object headless = of_tool(Tool::arrow);
  std::get<vx_core::ArrowObj>(headless.kind).start_head = vx_core::ArrowHead::none;
  std::get<vx_core::ArrowObj>(headless.kind).end_head = vx_core::ArrowHead::none;
  Object tailed = headless;
  std::get<vx_core::ArrowObj>(tailed.kind).start_head = vx_core::ArrowHead::circle;
  const struct {
    Object object;
    Tool tool;
    const char* label;
  } cases[] = {
      {headless, Tool::line, "Line"},
      {tailed, Tool::arrow, "Arrow"},
      {of_tool(Tool::shape), Tool::shape, "Shape"},
      {of_tool(Tool::text), Tool::text, "Text"},
      {of_tool(Tool::callout), Tool::callout, "Callout"},
      {of_tool(Tool::stamp), Tool::stamp, "Stamp"},
      {image_object(vx_core::ImageRole::pasted), Tool::pointer, "Image"},
      {image_object(vx_core::ImageRole::cursor), Tool::pointer, "Cursor"},
      {of_tool(Tool::pen), Tool::pen, "Pen"},
      {of_tool(Tool::highlighter), Tool::highlighter, "Highlighter"},
      {of_tool(Tool::step), Tool::step, "Step"},
      {of_tool(Tool::blur), Tool::blur, "Blur"},
      {of_tool(Tool::magnify), Tool::magnify, "Magnify"},
      {of_tool(Tool::spotlight), Tool::spotlight, "Spotlight"},
      {of_tool(Tool::simplify), Tool::simplify, "Simplify"},
  };
  for (const auto& c : cases) {
    const panels::ObjectTool t = panels::tool_of(c.object);
    EXPECT_EQ(t.tool, c.tool) << c.label;
    EXPECT_EQ(t.label, c.label);
  }
}

// For every object kind: a quick style of that kind restyles the selected objects of that kind
// only, under one "Apply Style" step that undoes it, and becomes the tool's current style.
TEST(ToolOptions, QuickStyleAppliesToTheSelectedObjectsOfItsKind) {
  const Tool tools[] = {Tool::arrow, Tool::shape,   Tool::text,        Tool::callout,
                        Tool::stamp, Tool::pen,     Tool::highlighter, Tool::step,
                        Tool::blur,  Tool::magnify, Tool::spotlight,   Tool::simplify};
  for (Tool tool : tools) {
    // The bystander must be of another kind than the tool under test: a text, or a shape when the
    // text tool itself has its turn.
    const Tool other = tool == Tool::text ? Tool::shape : Tool::text;
    EditorTab tab = tab_with({of_tool(tool), of_tool(other), of_tool(tool)});
    // Selected in reverse document order with the other kind in the middle, so the result cannot
    // depend on the matching objects being first or next to each other.
    tab.selected = {tab.document.objects[2].id, tab.document.objects[1].id,
                    tab.document.objects[0].id};
    const std::vector<Object> before = tab.document.objects;
    // The prototype is a fresh default object and does not carry the selected objects' ids.
    // Keeping `objects[0].id` is therefore a real check that the style is copied and the object is
    // not replaced.
    Object proto = of_tool(tool);
    proto.opacity = 0.5f;
    proto.shadow = vx_core::standard_shadow();
    vantelorix::settings::Settings s = vantelorix::settings::Settings::defaults();
    panels::apply_quick_style(s, tool, proto, &tab, true);
    const auto& objects = tab.document.objects;
    EXPECT_EQ(objects[0].opacity, 0.5f) << vx_core::tool::label(tool);
    EXPECT_EQ(objects[2].opacity, 0.5f);
    EXPECT_TRUE(objects[2].shadow);
    EXPECT_EQ(objects[1], before[1]) << "another kind stays";
    EXPECT_EQ(objects[0].id, before[0].id);
    EXPECT_EQ(undo_labels(tab.document), std::vector<std::string>{"Apply Style"});
    // The tool's style equals the prototype as a whole, not just in the two changed properties.
    EXPECT_EQ(s.current_style(tool), proto);
    // One undo has to bring back both restyled objects together, since the comparison covers the
    // full list from before.
    ASSERT_TRUE(tab.document.undo());
    EXPECT_EQ(tab.document.objects, before);
  }
}

TEST(ToolOptions, QuickStyleWithoutAnObjectOfItsKindOnlySetsTheStyle) {
  EditorTab tab = tab_with({of_tool(Tool::text)});
  tab.selected = {tab.document.objects[0].id};
  Object proto = of_tool(Tool::arrow);
  // The selection holds a text only, so the arrow style finds no target. An undo step that changed
  // nothing would be left for the user to step through, hence the empty list.
  proto.opacity = 0.25f;
  vantelorix::settings::Settings s = vantelorix::settings::Settings::defaults();
  panels::apply_quick_style(s, Tool::arrow, proto, &tab, true);
  EXPECT_TRUE(tab.document.undo_steps.empty());
  EXPECT_EQ(s.current_style(Tool::arrow), proto);
}

// The properties of a selected object dragged over 30 frames are one "Change Properties" step;
// a second drag after the release is a second one. The tool's current style follows.
TEST(ToolOptions, ASliderDragIsOneUndoStep) {
  vx_test::ImGuiHarness h(true, {320, 600});
  EditorTab tab = tab_with({of_tool(Tool::shape), of_tool(Tool::shape)});
  tab.selected = {tab.document.objects[0].id, tab.document.objects[1].id};
  vantelorix::settings::Settings s = vantelorix::settings::Settings::defaults();
  // Declared outside the frame function because it has to persist: the context is rebuilt on each
  // frame, and what the panel remembers about a running gesture lives here.
  panels::PanelState state;
  std::vector<Action> actions;
  ImRect slider;
  const auto body = [&] {
    // The pointer tool is active, so the shape style that changes later is chosen by the selected
    // objects and not by the tool.
    panels::StylePanelContext ctx{s, Tool::pointer, state, actions, &tab, {}, {}};
    // Stands in for the property form with a single opacity slider. Its return value tells the
    // panel whether the object was changed in this frame.
    ctx.properties = [&](Object& o, std::span<const vx_core::Color>, std::vector<Action>&) {
      const bool changed = ImGui::SliderFloat("Opacity", &o.opacity, 0.0f, 1.0f);
      // The toolkit reports the rectangle of the item submitted last, so this has to follow the
      // slider directly.
      slider = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
      return changed;
    };
    panels::style_panel(ctx);
  };
  // The slider's rectangle is empty until the panel has been drawn, and the drag needs it.
  h.frames(2, body);
  float after_first = 0;
  for (int drag = 0; drag < 2; ++drag) {
    const float y = slider.GetCenter().y;
    // The pointer rests on the slider for a frame before the press, so the press lands on an item
    // that is already hovered.
    h.move({slider.Min.x + 4, y});
    h.frame(body);
    h.press();
    for (int i = 0; i < 30; ++i) {
      // The first drag goes from 4 points inside the left edge to 4 points inside the right one,
      // so the opacity ends close to 1. The second covers half that distance and ends near 0.5.
      // This is where the limits 0.9 and 0.3 to 0.7 below come from.
      h.move(
          {slider.Min.x + 4 + (slider.GetWidth() - 8) * (i + 1) / 30.0f * (drag ? 0.5f : 1.0f), y});
      h.frame(body);
    }
    h.release();
    h.frames(2, body);
    // Kept so that the undo at the end can be shown to return to the result of the first drag, not
    // to the starting value.
    if (drag == 0) after_first = tab.document.objects[0].opacity;
  }
  EXPECT_EQ(undo_labels(tab.document),
            (std::vector<std::string>{"Change Properties", "Change Properties"}));
  const float opacity = tab.document.objects[0].opacity;
  EXPECT_GT(opacity, 0.3f);
  EXPECT_LT(opacity, 0.7f);
  // Both shapes are selected; the form edits one object and the panel carries the style to the
  // other.
  EXPECT_EQ(tab.document.objects[1].opacity, opacity) << "the other selected shape follows";
  EXPECT_EQ(s.current_style(Tool::shape)->opacity, opacity);
  EXPECT_GT(after_first, 0.9f);
  ASSERT_TRUE(tab.document.undo());
  EXPECT_EQ(tab.document.objects[0].opacity, after_first);
}

TEST(ToolOptions, CropSizeLabel) {
  EditorTab tab =
      EditorTab::create(vx_core::Document::create(vx_core::RgbaImage(1920, 1080, {0, 0, 0, 255})));
  // Without a crop rectangle the label gives the size of the whole image.
  EXPECT_EQ(panels::crop_size_label(tab), "1920 × 1080 px");
  // The position does not enter the label, and the sides are rounded to whole pixels: 10.4 gives
  // 10 and 20.5 gives 21.
  tab.crop_rect = vx_core::Rect{3, 4, 10.4f, 20.5f};
  EXPECT_EQ(panels::crop_size_label(tab), "10 × 21 px");
}

// Buttons of the style form push their commands; "Restart sequence" sets the flag the step tool
// reads; "Select all Line objects" carries the kind label.
TEST(ToolOptions, TheFillToolEditsItsPaint) {
  vx_test::ImGuiHarness h(true, {360, 700});
  vantelorix::settings::Settings s = vantelorix::settings::Settings::defaults();
  // One colour of the user's own, so the callback can tell by the count of 1 that this list was
  // handed to it.
  s.my_colors = {vx_core::Color::hex(0x123456)};
  panels::PanelState state;
  std::vector<Action> actions;
  struct Case {
    const char* name;
    // What the paint editor leaves behind; empty stands for the choice of no paint.
    std::optional<vx_core::Paint> chosen;
    vx_core::Paint stored;
  };
  const vx_core::Paint linear = vx_core::paint::Linear{};
  const Case cases[] = {
      {"a gradient", linear, linear},
      {"none", std::nullopt, vx_core::paint::Solid{vx_core::kTransparent}},
  };
  for (const Case& c : cases) {
    // Reset for each case, because the callback checks that it receives the stored black and the
    // case before has overwritten it.
    s.tool_settings.fill_paint = vx_core::paint::Solid{vx_core::kBlack};
    std::vector<std::string> captions;
    h.frame([&] {
      // No tab is passed: the fill tool's paint is a setting and can be edited without a document.
      panels::StylePanelContext ctx{s, Tool::fill, state, actions, nullptr, {}, {}};
      ctx.paint = [&](std::string_view label, std::optional<vx_core::Paint>& paint,
                      std::span<const vx_core::Color> colors) {
        captions.emplace_back(label);
        EXPECT_EQ(colors.size(), 1u) << c.name;
        EXPECT_EQ(paint, std::optional<vx_core::Paint>(vx_core::paint::Solid{vx_core::kBlack}));
        paint = c.chosen;
        // Reports a change, which is what makes the panel write the paint back to the settings.
        return true;
      };
      panels::style_panel(ctx);
    });
    EXPECT_EQ(captions, std::vector<std::string>{"Fill"}) << c.name;
    EXPECT_EQ(s.tool_settings.fill_paint, c.stored) << c.name;
  }
}

TEST(ToolOptions, ButtonsPushTheirCommands) {
  vx_test::ImGuiHarness h(true, {360, 700});
  Object line = of_tool(Tool::line);
  EditorTab tab = tab_with({line});
  vantelorix::settings::Settings s = vantelorix::settings::Settings::defaults();
  panels::PanelState state;
  std::vector<Action> actions;
  Tool current = Tool::blur;
  EditorTab* shown = nullptr;
  // Reads `current` and `shown` by reference, so assigning to them between presses switches the
  // panel on the next frame.
  const auto body = [&] {
    panels::StylePanelContext ctx{s, current, state, actions, shown, {}, {}};
    panels::style_panel(ctx);
  };
  // Draws two frames first, so that the window exists for the id lookup and the panel has settled
  // after a change of tool. A failed search leaves this function only, not the whole test.
  const auto press = [&](const char* label) {
    h.frames(2, body);
    const std::optional<ImVec2> at = vx_test::find_widget(h, vx_test::harness_id(label), body);
    ASSERT_TRUE(at) << label;
    h.click(*at, body);
  };
  press("Smart Redact…");
  current = Tool::simplify;
  press("Auto Simplify");
  current = Tool::step;
  press("Restart sequence");
  // Pressed twice to show that the button sets the flag and does not toggle it. It pushes no
  // command either, so six presses leave four actions.
  press("Restart sequence");
  EXPECT_TRUE(s.tool_settings.step_sequence_restart);
  shown = &tab;
  // The step tool is still active, yet the selected line now decides what the panel offers.
  tab.selected = {tab.document.objects[0].id};
  press("Select all Line objects");
  current = Tool::grab_text;
  // With the selection emptied, the panel's subject is the active tool again.
  tab.selected.clear();
  press("Grab all text");
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<action::SmartRedact>(actions[0]));
  EXPECT_TRUE(std::holds_alternative<action::AutoSimplify>(actions[1]));
  EXPECT_EQ(std::get<action::SelectObjects>(actions[2]).kind_name, "Line");
  EXPECT_TRUE(std::holds_alternative<action::GrabText>(actions[3]));
}

}  // namespace
