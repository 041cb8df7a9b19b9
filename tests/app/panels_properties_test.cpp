// The properties panel and its pickers: paint-kind conversions, "Curved", tails, the original
// size, the percent rule, the blur mode switch and the step fill; the effect editor's
// Randomize; the document section's canvas colour and flag.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/editor/tab.hpp"
#include "app/imgui_harness.hpp"
#include "app/panels/doc_info.hpp"
#include "app/panels/effect_editor.hpp"
#include "app/panels/properties.hpp"
#include "app/panels/property_pickers.hpp"
#include "app/panels_support.hpp"
#include "app/ui/eyedropper.hpp"
#include "settings/settings.hpp"

namespace {

using vx_core::Color;
using vx_core::Object;
using vx_core::Paint;
using vx_core::Tool;
namespace panels = vantelorix::panels;
namespace paint = vx_core::paint;

// The object a tool draws with its default settings. The result is dereferenced unchecked, so the
// tool must be one that has an object.
Object of_tool(Tool tool) {
  return *vx_core::object_kind::default_for_tool(tool);
}

TEST(PaintKind, Conversions) {
  const Color red = Color::hex(0xFF0000);
  const Color pink = Color::hex(0xFF8080);
  const std::optional<Paint> solid_red = paint::Solid{red};
  const std::optional<Paint> none;
  const std::optional<Paint> empty_linear = paint::Linear{{}, 30};
  const std::optional<Paint> half = paint::Solid{Color::rgba(0, 100, 255, 128)};
  // The kinds are numbered 0 none, 1 solid, 2 linear, 3 radial. A solid turned into a gradient
  // gets a second stop halfway to white with the same alpha: green 100 becomes 178, as 100 plus
  // half of 155 is 177.5. The linear one starts with the colour itself, the radial one with the
  // lighter stop. Back to solid, the first stop is taken, or black if there are none.
  const struct {
    std::optional<Paint> from;
    int kind;
    std::optional<Paint> to;
  } cases[] = {
      {solid_red, 2, paint::Linear{{{0, red}, {1, pink}}, 90}},
      {solid_red, 3, paint::Radial{{{0, pink}, {1, red}}}},
      {solid_red, 0, std::nullopt},
      {none, 1, paint::Solid{Color::hex(0xEF3B2D)}},
      {empty_linear, 1, paint::Solid{vx_core::kBlack}},
      {paint::Radial{{{0, pink}, {1, red}}}, 1, paint::Solid{pink}},
      {half, 2,
       paint::Linear{{{0, Color::rgba(0, 100, 255, 128)}, {1, Color::rgba(128, 178, 255, 128)}},
                     90}},
  };
  for (const auto& c : cases) EXPECT_EQ(panels::convert_paint(c.from, c.kind), c.to) << c.kind;
  EXPECT_EQ(panels::paint_kind_index(none), 0);
  EXPECT_EQ(panels::paint_kind_index(solid_red), 1);
  EXPECT_EQ(panels::paint_kind_index(empty_linear), 2);
}

TEST(PropertyPickers, CurvedTailsSizesAndPercent) {
  vx_core::ArrowObj arrow;
  arrow.start = {0, 0};
  arrow.end = {100, 0};
  panels::set_curved(arrow, true);
  ASSERT_TRUE(arrow.control);
  // The control point sits at the middle of the line, 40 to the side of it for a length of 100.
  EXPECT_EQ(*arrow.control, (vx_core::Point{50, 40}));
  panels::set_curved(arrow, false);
  EXPECT_FALSE(arrow.control);
  arrow.end = {5, 0};
  panels::set_curved(arrow, true);
  EXPECT_FALSE(arrow.control) << "too short to bend";
  // Start and end coincide, so there is no direction to bend away from.
  arrow.end = {0, 0};
  panels::set_curved(arrow, true);
  EXPECT_FALSE(arrow.control);

  // The new tail points 40 to the right of and 48 below the bottom right corner of the box, which
  // is at 300, 180.
  EXPECT_EQ(panels::new_tail({100, 100, 200, 80}), (vx_core::Point{340, 228}));
  // The size changes around a fixed centre: the box is centred at 110, 60, and half of 1000 by 500
  // taken off that gives -390, -190.
  EXPECT_EQ(panels::original_size_rect({10, 10, 200, 100}, 1000, 500),
            (vx_core::Rect{-390, -190, 1000, 500}));
  const struct {
    float percent;
    std::uint8_t alpha;
  } percents[] = {{50, 127}, {100, 255}, {0, 0}, {50.2f, 128}, {-5, 0}, {150, 255}};
  // The percentage is clamped to 0 to 100, and the alpha is cut down, not rounded: 50 percent is
  // 127.5 and gives 127, while 50.2 is just over 128 and gives 128.
  for (const auto& p : percents)
    EXPECT_EQ(panels::alpha_of_percent_slider(p.percent), p.alpha) << p.percent;
  EXPECT_EQ(panels::blur_mode_of(3), vx_core::BlurMode(vx_core::blur_mode::Solid{vx_core::kBlack}));
  EXPECT_EQ(panels::blur_mode_index(vx_core::blur_mode::Frosted{}), 2);
}

// The id of a widget the panel draws under the scopes given, in the harness window.
ImGuiID panel_id(const char* label, std::initializer_list<std::string_view> scopes,
                 std::optional<int> index = std::nullopt) {
  // The harness window exists only once a frame has been drawn, so each test draws one before
  // asking for an id.
  ImGuiID seed = ImGui::FindWindowByName("harness")->ID;
  for (std::string_view s : scopes) seed = ImHashStr(s.data(), s.size(), seed);
  // The index is hashed as the raw bytes of an int, as ImGui does for an integer scope, and comes
  // between the named scopes and the label.
  if (index) seed = ImHashData(&*index, sizeof(int), seed);
  return ImHashStr(label, 0, seed);
}

// Holds everything the properties panel reads and writes between frames, so that a test can set up
// an object, click widgets by id and look at the object afterwards.
struct PanelRig {
  vx_test::ImGuiHarness h{true, {360, 700}};
  panels::PanelState state;
  std::vector<vantelorix::Action> actions;
  std::vector<Color> palette = vantelorix::settings::default_colors();
  Object object;
  bool changed = false;
  void body() {
    // The panel's call must stay on the left: with the flag first, the short circuit would stop
    // drawing the panel after the first change. The flag stays set until a test clears it.
    changed = panels::properties_panel(state, object, palette, actions, {}) || changed;
  }
  void click(ImGuiID id) {
    const auto draw = [this] { body(); };
    const std::optional<ImVec2> at = vx_test::find_widget(h, id, draw, 10, 5);
    // A fatal assertion leaves only this function; the calling test goes on and then fails at its
    // own checks too.
    ASSERT_TRUE(at);
    h.click(*at, draw);
  }
};

TEST(PropertiesPanel, BlurModeSwitchStartsSolidBlack) {
  PanelRig rig;
  rig.object = of_tool(Tool::blur);
  // Starts red, so that coming back to "Solid" as black shows that the earlier colour is not
  // remembered.
  std::get<vx_core::BlurObj>(rig.object.kind).mode =
      vx_core::blur_mode::Solid{Color::hex(0xFF0000)};
  rig.h.frame([&] { rig.body(); });
  rig.click(panel_id("Pixelate", {"properties"}, 1));
  EXPECT_TRUE(rig.changed);
  EXPECT_TRUE(std::holds_alternative<vx_core::blur_mode::Pixelate>(
      std::get<vx_core::BlurObj>(rig.object.kind).mode));
  rig.click(panel_id("Solid", {"properties"}, 3));
  EXPECT_EQ(std::get<vx_core::BlurObj>(rig.object.kind).mode,
            vx_core::BlurMode(vx_core::blur_mode::Solid{vx_core::kBlack}));
}

TEST(PropertiesPanel, ShadowAndTailButtons) {
  PanelRig rig;
  rig.object = of_tool(Tool::callout);
  // Refers into the object's variant, so it is valid only as long as the object remains a callout.
  // The panel's edits are then visible through it.
  auto& callout = std::get<vx_core::CalloutObj>(rig.object.kind);
  callout.tails.clear();
  callout.rect = {100, 100, 200, 80};
  // Differs from the default shadow in every value, so that switching off and on again can be told
  // from restoring the old one.
  rig.object.shadow = vx_core::Shadow{Color::hex(0xFF0000), 9, 9, 1};
  rig.h.frame([&] { rig.body(); });
  rig.click(panel_id("Add tail", {"properties"}));
  ASSERT_EQ(callout.tails.size(), 1u);
  EXPECT_EQ(callout.tails[0], (vx_core::Point{340, 228}));
  rig.click(panel_id("Shadow", {"properties"}));
  EXPECT_FALSE(rig.object.shadow);
  rig.click(panel_id("Shadow", {"properties"}));
  EXPECT_EQ(rig.object.shadow, (vx_core::Shadow{Color::rgba(0, 0, 0, 110), 3, 3, 6}))
      << "switched on again, the default shadow";
}

TEST(PropertiesPanel, StepFillNoneIsTransparentSolid) {
  PanelRig rig;
  rig.object = of_tool(Tool::step);
  rig.h.frame([&] { rig.body(); });
  rig.click(panel_id("##paint-Fill", {"properties", "Fill"}));
  // The combo's popup lists "None" first.
  std::optional<ImGuiID> none;
  // The popup's window has a generated name, so it is found by its flag and by being active in
  // this frame. The entry's id is then built from that window's id, the entry's index 0 and its
  // label.
  for (ImGuiWindow* w : rig.h.ctx()->Windows) {
    const int first = 0;
    if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active)
      none = ImHashStr("None", 0, ImHashData(&first, sizeof(int), w->ID));
  }
  ASSERT_TRUE(none) << "the paint combo opened";
  rig.click(*none);
  // A step's fill is a plain Paint that cannot be absent, so "None" is stored as a fully
  // transparent solid.
  EXPECT_EQ(std::get<vx_core::StepObj>(rig.object.kind).fill,
            Paint(paint::Solid{vx_core::kTransparent}));
}

TEST(EffectEditor, RandomizeStepsTheSeedWithWrap) {
  // The seed advances by 7919 in 32 bits: 4294967290 plus 7919 passes 4294967296 by 7913, which is
  // what remains.
  EXPECT_EQ(panels::next_seed(4294967290u), 7913u);
  vx_test::ImGuiHarness h(true, {360, 400});
  vx_core::Effect effect = vx_core::effect::Edges{vx_core::EdgeStyle::torn, {}, 10, 100};
  const std::vector<Color> palette = vantelorix::settings::default_colors();
  int changes = 0;
  const auto body = [&] { changes += panels::effect_editor(effect, palette); };
  h.frame(body);
  const ImGuiID id =
      ImHashStr("Randomize", 0, ImHashStr("effect", 0, ImGui::FindWindowByName("harness")->ID));
  const std::optional<ImVec2> at = vx_test::find_widget(h, id, body, 10, 5);
  ASSERT_TRUE(at);
  // Looking the button up draws frames too, so the count restarts here to cover the clicks alone.
  changes = 0;
  for (int i = 0; i < 5; ++i) h.click(*at, body);
  // Five steps of 7919 make 39595.
  EXPECT_EQ(std::get<vx_core::effect::Edges>(effect).seed, 100u + 39595u);
  EXPECT_EQ(changes, 5) << "each click counts as a change";
}

TEST(DocumentSection, CanvasColourStepsAndFlagWithoutUndo) {
  vx_test::ImGuiHarness h(true, {360, 700});
  auto tab = vantelorix::editor::EditorTab::create(
      vx_core::Document::create(vx_core::RgbaImage(1920, 1080, {0, 0, 0, 255})));
  const std::vector<Color> palette = vantelorix::settings::default_colors();
  const auto body = [&] { panels::document_info(tab, palette); };
  h.frame(body);
  const std::uint64_t revision = tab.document.revision;
  // Each frame in which the colour changes records one step.
  for (int i = 0; i < 3; ++i) {
    // Stands in for a pick from the screen: the request names the swatch as the one waiting, the
    // delivery leaves a colour for it, and the next frame's swatch takes it. The blue value
    // differs in each round, so each frame brings a real change.
    vantelorix::ui::eyedropper::request(h.ctx(), panel_id("##swatch", {"Canvas color"}));
    vantelorix::ui::eyedropper::deliver_pick(h.ctx(),
                                             Color::rgb(10, 20, static_cast<std::uint8_t>(i)));
    h.frame(body);
  }
  std::size_t steps = 0;
  for (const auto& e : tab.document.undo_steps) steps += e.label == "Canvas Color";
  EXPECT_EQ(steps, 3u);
  EXPECT_EQ(tab.document.canvas_color.b, 2);
  EXPECT_EQ(tab.document.revision, revision + 3);
  const auto draw = [&] { body(); };
  const std::optional<ImVec2> flag = vx_test::find_widget(h, panel_id("Flagged", {}), draw, 10, 5);
  ASSERT_TRUE(flag);
  h.click(*flag, draw);
  EXPECT_TRUE(tab.document.meta.flagged);
  // The total is still the three colour steps, so the click on the flag changed the metadata
  // alone.
  EXPECT_EQ(tab.document.undo_steps.size(), 3u) << "the flag records no undo step";
}

}  // namespace
