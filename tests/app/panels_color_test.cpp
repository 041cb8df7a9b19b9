// Choosing a colour: the integer premultiply round trip for every colour byte and alpha, the
// hex and opacity edits, the popup's swatches, the eyedropper hand-over to the button that
// asked for it, and the style bar's colour dots.

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "app/panels/color_popup.hpp"
#include "app/panels/value_lists.hpp"
#include "app/panels_support.hpp"
#include "app/ui/eyedropper.hpp"
#include "settings/settings.hpp"

namespace {

using vx_core::Color;
namespace panels = vantelorix::panels;
namespace style_bar = vantelorix::style_bar;
namespace eyedropper = vantelorix::ui::eyedropper;

// The three colour channels carry the same byte, so 256 values with 256 alphas try every pair a
// channel can meet.
TEST(ColorPremultiply, RoundTripOfEveryChannelAndAlpha) {
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      const auto ch = static_cast<std::uint8_t>(c);
      const auto al = static_cast<std::uint8_t>(a);
      const Color straight{ch, ch, ch, al};
      const Color p = panels::premultiply(straight);
      ASSERT_EQ(p.a, al);
      // At alpha 0 every colour premultiplies to the one transparent value. The original cannot be
      // recovered, so the way back is not tried.
      if (a == 0) {
        ASSERT_EQ(p, vx_core::kTransparent);
        continue;
      }
      // Rounds to the nearest integer: 200 at alpha 128 is 25600 / 255 = 100.39, so 100. Ties
      // cannot occur, because 255 is odd.
      const int nearest = static_cast<int>(std::floor(c * a / 255.0 + 0.5));
      ASSERT_EQ(p.r, nearest) << "c " << c << " a " << a;
      const Color back = panels::unpremultiply(p);
      if (a == 255) {
        ASSERT_EQ(back, straight);
        continue;
      }
      // The picker's value comes back to itself: reading and showing again never drifts.
      ASSERT_EQ(panels::premultiply(back), p) << "c " << c << " a " << a;
      // Premultiplying is off by at most a half, which going back scales by 255 / a; the last 0.5
      // is for rounding the result. At alpha 10 the limit is 13.25: 100 becomes 4, and 4 * 255 /
      // 10 gives 102.
      ASSERT_LE(std::abs(back.r - c), 255.0 / (2 * a) + 0.5) << "c " << c << " a " << a;
    }
  }
  // There is no alpha to divide by, so the bytes come back untouched.
  EXPECT_EQ(panels::unpremultiply({7, 8, 9, 0}), (Color{7, 8, 9, 0})) << "alpha 0 is kept as is";
  EXPECT_EQ(panels::premultiply({10, 200, 255, 128}), (Color{5, 100, 128, 128}));
}

TEST(ColorFields, HexAndOpacityEdits) {
  const Color start = Color::hex(0xEF3B2D);
  // The fields of a case are the text typed, whether the edit reports a change, and the colour
  // afterwards. "#ef3b2d" is valid but equals the start, so it reports none; texts of a wrong
  // length or with other characters than hex digits must leave the colour alone.
  const struct {
    const char* text;
    bool changes;
    Color result;
  } hex_cases[] = {
      {"#1F7AEB", true, Color::hex(0x1F7AEB)},
      {"#0f0", true, Color::rgb(0, 255, 0)},
      {"#11223344", true, Color::hex_alpha(0x11223344)},
      {"#ef3b2d", false, start},
      {"12", false, start},
      {"", false, start},
      {"#12345", false, start},
      {"#GG0000", false, start},
  };
  for (const auto& c : hex_cases) {
    Color color = start;
    EXPECT_EQ(panels::apply_hex_text(color, c.text), c.changes) << c.text;
    EXPECT_EQ(color, c.result) << c.text;
  }
  // Percent to alpha, rounded to nearest: 33.3 gives 84.9, so 85, and 50 gives 127.5, so 128.
  // Values outside 0 to 100 are clamped. NaN has its own case because it fails every comparison
  // and converting it to an integer is undefined.
  const struct {
    float percent;
    std::uint8_t alpha;
  } opacity_cases[] = {{50, 128}, {0, 0}, {100, 255}, {33.3f, 85}, {-3, 0}, {120, 255}, {NAN, 0}};
  for (const auto& c : opacity_cases)
    EXPECT_EQ(panels::alpha_of_percent(c.percent), c.alpha) << c.percent;
  // The way back is not rounded: 50 % is stored as 128 and then reads 50.196.
  EXPECT_NEAR(panels::opacity_percent(128), 50.196f, 0.001f);
}

TEST(ValueLists, LabelsInDisplayOrder) {
  using namespace vx_core;
  EXPECT_EQ(panels::label_of(panels::shape_kind_choices(), ShapeKind::arrow_right), "Block Arrow");
  EXPECT_EQ(panels::label_of(panels::callout_shape_choices(), CalloutShape::ellipse), "Oval");
  EXPECT_EQ(panels::label_of(panels::step_sequence_choices(), StepSequence::upper_roman),
            "I, II, III");
  EXPECT_EQ(panels::label_of(panels::dash_choices(), DashStyle::long_dash), "Long Dash");
  EXPECT_EQ(panels::label_of(panels::arrow_head_choices(), ArrowHead::bar), "Bar");
  // The size and the two indexed entries pin the lists' length and order, which looking a label up
  // by its value would not notice.
  EXPECT_EQ(panels::shape_kind_choices().size(), 13u);
  EXPECT_EQ(panels::arrow_head_choices()[2].first, "Swept");
  EXPECT_EQ(panels::paint_kind_choices()[3].first, "Radial");
}

TEST(ValueLists, ClickStoresAndFlagsOnlyAChange) {
  vx_test::ImGuiHarness h(true, {300, 300});
  vx_core::StepShape shape = vx_core::StepShape::circle;
  bool changed = false;
  const auto body = [&] { panels::step_shape_list(shape, changed); };
  h.frame(body);
  // "Pin" is the fifth line of the list.
  const float line = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
  // Four whole lines down and 40 % into the fifth, so the point is on the text and not in the gap
  // below it.
  const ImVec2 pin{10, 4 * line + line * 0.4f};
  h.click(pin, body);
  EXPECT_EQ(shape, vx_core::StepShape::pin);
  EXPECT_TRUE(changed);
  // Cleared by hand so that the second click alone decides the flag.
  changed = false;
  h.click(pin, body);
  EXPECT_EQ(shape, vx_core::StepShape::pin);
  EXPECT_FALSE(changed) << "choosing the stored value again changes nothing";
}

// Two buttons with a colour and a change flag each, kept between frames, so a pick that reaches
// the wrong one shows. The second colour has alpha 128 to reveal whether a pick overwrites it.
struct TwoButtons {
  Color first = Color::hex(0x112233);
  Color second = Color::rgba(10, 20, 30, 128);
  bool first_changed = false;
  bool second_changed = false;
  std::vector<Color> palette = vantelorix::settings::default_colors();
  void operator()() {
    panels::color_button(first_changed, first, "First", palette);
    panels::color_button(second_changed, second, "Second", palette);
  }
};

TEST(ColorButton, APickReturnsToTheButtonThatAskedOnly) {
  vx_test::ImGuiHarness h(true, {400, 500});
  TwoButtons b;
  const auto body = [&] { b(); };
  h.frame(body);
  // The centre of the second button: 20 for the first one's height, the spacing, and half of the
  // second.
  const float second_y = 20 + ImGui::GetStyle().ItemSpacing.y + 10;
  h.click({18, second_y}, body);
  // Opening the popup must not start a pick by itself.
  ASSERT_FALSE(eyedropper::is_pending(h.ctx()));
  // The popup opened under the second swatch; find and press its pick button.
  std::optional<ImVec2> at;
  for (float y = second_y + 10; y < 500 && !at; y += 4) {
    h.move({40, y});
    h.frame(body);
    // The button's position is not known, so the pointer moves down in steps of 4 until the
    // hovered item has its id. That id is the label hashed with the window's own id as seed, which
    // finds it only while the button is not inside a further id scope.
    ImGuiWindow* hovered = h.ctx()->HoveredWindow;
    if (hovered != nullptr && h.ctx()->HoveredId != 0 &&
        h.ctx()->HoveredId == ImHashStr("Pick from Image…", 0, hovered->IDStack.back()))
      at = ImVec2(40, y);
  }
  ASSERT_TRUE(at) << "the popup offers Pick from Image…";
  h.click(*at, body);
  ASSERT_TRUE(eyedropper::is_pending(h.ctx())) << "the pick is pending";
  h.frame(body);
  eyedropper::deliver_pick(h.ctx(), Color::rgb(200, 100, 50));
  // The pick is only stored on delivery; the button that asked takes it when it is next drawn.
  h.frame(body);
  EXPECT_EQ(b.second, Color::rgba(200, 100, 50, 128)) << "red, green and blue; alpha kept";
  EXPECT_TRUE(b.second_changed);
  EXPECT_EQ(b.first, Color::hex(0x112233));
  EXPECT_FALSE(b.first_changed);

  // Escape in pick mode: nothing is stored, nothing changes.
  eyedropper::request(h.ctx(), 1);
  eyedropper::deliver_pick(h.ctx(), std::nullopt);
  // Still set from the pick above, so it is cleared before the cancelled one is tested.
  b.second_changed = false;
  h.frame(body);
  EXPECT_FALSE(b.second_changed);
  EXPECT_EQ(eyedropper::take_result(h.ctx(), 1), std::nullopt);
}

TEST(ColorPopup, TransparentSwatchAndPaletteSwatches) {
  vx_test::ImGuiHarness h(true, {400, 400});
  std::vector<Color> palette{Color::hex(0xFF0000), Color::hex(0x00FF00)};
  Color color = Color::hex(0x0000FF);
  bool changed = false;
  // The popup's contents are drawn straight into the harness window, so the swatches start at its
  // origin and the clicks can use fixed positions.
  const auto body = [&] { style_bar::color_popup(palette, color, changed, 5); };
  // Swatches are 22 wide with 4 between them: the third is the transparent one.
  h.click({2 * 26 + 11, 11}, body);
  EXPECT_EQ(color, vx_core::kTransparent);
  EXPECT_TRUE(changed);
  changed = false;
  h.click({11, 11}, body);
  EXPECT_EQ(color, Color::hex(0xFF0000));
  EXPECT_TRUE(changed);
}

TEST(ColorSwatch, CheckerDiagonalAndFrame) {
  vx_test::ImGuiHarness h;
  const ImRect r({10, 10}, {46, 30});
  // Paints the swatch anew and looks for one vertex of exactly the given colour; where it lies
  // does not matter.
  const auto has = [&](Color c, Color paint) {
    for (const ImDrawVert& v : h.painted([&](ImDrawList* dl) { panels::paint_swatch(dl, r, c); }))
      if (v.col == IM_COL32(paint.r, paint.g, paint.b, paint.a)) return true;
    return false;
  };
  EXPECT_TRUE(has(vx_core::kTransparent, Color::rgb(255, 0, 0))) << "red diagonal";
  EXPECT_TRUE(has(vx_core::kTransparent, Color::rgb(200, 200, 200))) << "checker";
  // The diagonal marks full transparency only; a half transparent colour does not get it.
  EXPECT_FALSE(has(Color::rgba(0, 0, 255, 128), Color::rgb(255, 0, 0)));
  EXPECT_TRUE(has(Color::rgb(0, 0, 255), Color::rgb(120, 120, 120))) << "frame";
}

TEST(ColorDots, RingMarksTheCurrentColour) {
  vx_test::ImGuiHarness h(true, {400, 200});
  const std::vector<Color> palette = vantelorix::settings::default_colors();
  // Each role has a colour of its own, so what was drawn in that role can be found by its
  // vertices.
  const style_bar::DotColors colors{vantelorix::ui::rgb(0x101010), vantelorix::ui::rgb(0x123456),
                                    vantelorix::ui::rgb(0x202020), vantelorix::ui::rgb(0x303030)};
  Color color = Color::hex(0xEF3B2D);
  bool changed = false;
  const auto body = [&] { style_bar::color_picker(palette, color, changed, colors); };
  h.frame(body);
  std::optional<ImRect> ring = h.bounds_of(colors.accent);
  ASSERT_TRUE(ring);
  // The dots are 24 apart, so a ring that ends before 24 belongs to the first.
  EXPECT_LT(ring->Max.x, 24.0f) << "the first dot carries the ring";
  EXPECT_TRUE(h.bounds_of(colors.icon)) << "More colors… shows the plus sign";

  color = Color::rgba(1, 2, 3, 200);
  h.frame(body);
  ring = h.bounds_of(colors.accent);
  ASSERT_TRUE(ring);
  // Past six dots of 24, less a margin of 6 for the ring: it must start beyond 138.
  EXPECT_GT(ring->Min.x, 6 * 24.0f - 6) << "a colour of no dot rings More colors…";
  // With the current colour shown there, the plus sign is no longer drawn.
  EXPECT_FALSE(h.bounds_of(colors.icon));

  // A click on the second dot takes all four channels of its colour.
  h.click({24 + 9, 9}, body);
  EXPECT_EQ(color, palette[1]);
  EXPECT_TRUE(changed);
}

}  // namespace
