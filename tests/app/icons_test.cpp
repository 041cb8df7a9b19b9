/*
 * Checks the vector icons at two levels: as lists of shapes and as the vertices ImGui receives.
 * build_shapes fills a Shapes value whose strokes refer to runs in one shared point array by first
 * index and count, so geometry can be tested without drawing. Tests that need vertices, hover or
 * tooltips go through ImGuiHarness, which must exist before anything is drawn or measured. Several
 * tests address shapes by position, so the order in which an icon adds its shapes is part of what
 * they fix.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/icons.hpp"
#include "app/imgui_harness.hpp"

namespace {

using namespace vantelorix;
using icons::Icon;
using ui::Premul;

// Points come back in the coordinates of the box, not as fractions of it, so tests with a box at
// the origin can compare them directly.
icons::Shapes shapes(Icon icon, ImRect box, Premul c = ui::kWhite) {
  icons::Shapes out;
  icons::build_shapes(out, box, icon, c);
  return out;
}

TEST(Icons, StrokeWidthHasAMinimum) {
  EXPECT_FLOAT_EQ(icons::stroke_width(100), 100.0f / 14.0f);
  // 16 / 14 is 1.14, below the minimum of 1.2, which applies up to a size of 16.8.
  EXPECT_FLOAT_EQ(icons::stroke_width(16), 1.2f);
  EXPECT_FLOAT_EQ(icons::stroke_width(14), 1.2f);
}

// Every icon, at several sizes, has shapes, and every point of them lies inside its box; the
// drawn vertices stay within the box widened by the joins of the widest stroke (mitres of at
// most twice its half width) and the anti-aliasing fringe.
TEST(Icons, EveryIconIsNonEmptyAndInsideItsBox) {
  vx_test::ImGuiHarness h(true);
  // The boxes are 16, 34 and 100 points wide and lie away from the origin, so a shape that ignores
  // the box's position falls outside.
  for (const ImRect box :
       {ImRect{{10, 10}, {26, 26}}, ImRect{{40, 40}, {74, 74}}, ImRect{{100, 100}, {200, 200}}}) {
    for (Icon icon : icons::all()) {
      const icons::Shapes s = shapes(icon, box);
      ASSERT_FALSE(s.shapes.empty()) << int(icon);
      // Stays 0 for an icon made of fills and text alone; its margin is then just the fringe
      // allowance.
      float widest = 0;
      for (const auto& shape : s.shapes) {
        if (const auto* st = std::get_if<icons::Stroke>(&shape))
          widest = std::max(widest, st->width);
      }
      // These are the points before stroke thickness is added, so no margin is allowed and the
      // edges themselves count as inside.
      for (ImVec2 p : s.points) {
        EXPECT_TRUE(p.x >= box.Min.x && p.x <= box.Max.x && p.y >= box.Min.y && p.y <= box.Max.y)
            << "icon " << int(icon) << " point " << p.x << "," << p.y;
      }
      const auto vertices =
          h.painted([&](ImDrawList* dl) { icons::paint_tool_icon(dl, box, icon, ui::kWhite); });
      // Empty until the first vertex; starting from a zero rectangle would stretch the bounds to
      // the origin.
      std::optional<ImRect> drawn;
      for (const ImDrawVert& v : vertices) {
        if (!drawn) drawn = ImRect(v.pos, v.pos);
        drawn->Add(v.pos);
      }
      ASSERT_TRUE(drawn.has_value()) << int(icon);
      // Catches an icon that has collapsed to a speck or a thin upright line, which the
      // containment check would accept.
      EXPECT_GT(drawn->GetWidth(), box.GetWidth() * 0.1f) << int(icon);
      ImRect outer = box;
      // A mitre of twice the half width reaches one full stroke width. With the minimum stroke of
      // 1.2 the margin is 2.7 points.
      outer.Expand(widest + 1.5f);
      // Text is measured by glyph boxes, which may reach past the box at small sizes.
      if (icon == Icon::Gif || icon == Icon::GrabText || icon == Icon::Step ||
          icon == Icon::EditText) {
        // Adds 3.2 points for the 16-point box and 20 for the 100-point one.
        outer.Expand(box.GetHeight() * 0.2f);
      }
      EXPECT_TRUE(outer.Contains(*drawn)) << "icon " << int(icon) << " at " << box.GetWidth();
    }
  }
}

// What each icon adds to a draw list, as a comparable signature.
std::vector<std::pair<std::pair<int, int>, ImU32>> signature(vx_test::ImGuiHarness& h, Icon icon) {
  const auto vertices = h.painted([&](ImDrawList* dl) {
    icons::paint_tool_icon(dl, {{0, 0}, {64, 64}}, icon, ui::kWhite);
  });
  std::vector<std::pair<std::pair<int, int>, ImU32>> out;
  for (const ImDrawVert& v : vertices) {
    // Positions are rounded to quarter points, so 1.13 becomes 5, and tiny float differences do
    // not make two icons differ.
    out.push_back(
        {{static_cast<int>(std::lround(v.pos.x * 4)), static_cast<int>(std::lround(v.pos.y * 4))},
         v.col});
  }
  // Sorting makes the signature independent of drawing order. Repeated vertices are kept, so their
  // number still counts.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Icons, EveryIconDiffersFromEveryOtherButItsNamedTwins) {
  vx_test::ImGuiHarness h(true);
  // Each pair must name the icon with the smaller enum value first, because the loops look up
  // pairs only in that order. A pair the other way round would be treated as two icons that have
  // to differ.
  const std::set<std::pair<Icon, Icon>> twins{
      {Icon::Stamp, Icon::Star}, {Icon::Pointer, Icon::Cursor}, {Icon::CutOut, Icon::Scissors}};
  // The call inside decltype is not evaluated; it only supplies the type, and nothing is drawn
  // here.
  std::map<Icon, decltype(signature(h, Icon::Pointer))> sigs;
  for (Icon icon : icons::all()) sigs[icon] = signature(h, icon);
  for (Icon a : icons::all()) {
    for (Icon b : icons::all()) {
      // Skips an icon against itself and visits each remaining pair once.
      if (a >= b) continue;
      if (twins.contains({a, b})) {
        EXPECT_EQ(sigs[a], sigs[b]) << int(a) << " " << int(b);
      } else {
        EXPECT_NE(sigs[a], sigs[b]) << int(a) << " " << int(b);
      }
    }
  }
}

float radius_of(const icons::Shapes& s, const icons::Stroke& st) {
  // The points of a closed circle around their mean.
  ImVec2 c{0, 0};
  // The mean is the centre only if the points are evenly spaced and the first is not repeated at
  // the end.
  for (std::uint32_t i = 0; i < st.count; ++i) {
    c.x += s.points[st.first + i].x / st.count;
    c.y += s.points[st.first + i].y / st.count;
  }
  // One point is enough for the radius as long as the shape really is a circle; an ellipse would
  // give a value that depends on where it starts.
  const ImVec2 p = s.points[st.first];
  return std::hypot(p.x - c.x, p.y - c.y);
}

TEST(Icons, NonSquareBoxesKeepRadiiOnTheWidth) {
  const ImRect box{{0, 0}, {100, 50}};
  const icons::Shapes step = shapes(Icon::Step, box);
  ASSERT_EQ(step.shapes.size(), 2u);
  const auto& ring = std::get<icons::Stroke>(step.shapes[0]);
  // 0.38 of the width; taken from the height it would be 19.
  EXPECT_NEAR(radius_of(step, ring), 38.0f, 0.01f);
  const auto& one = std::get<icons::Text>(step.shapes[1]);
  EXPECT_FLOAT_EQ(one.size, 25.0f);
  EXPECT_FLOAT_EQ(one.center.x, 50.0f);
  EXPECT_FLOAT_EQ(one.center.y, 26.0f);

  const icons::Shapes bars = shapes(Icon::Simplify, box);
  ASSERT_EQ(bars.shapes.size(), 3u);
  // The bars have a thickness of their own: stroke_width would give 7.14 for the width or 3.57 for
  // the height.
  for (const auto& b : bars.shapes) EXPECT_FLOAT_EQ(std::get<icons::Stroke>(b).width, 6.0f);

  // The undo arc is an ellipse: 20 points across, 10 down.
  const icons::Shapes undo = shapes(Icon::Undo, box);
  const auto& arc = std::get<icons::Stroke>(undo.shapes[1]);
  // Seventeen points make sixteen steps. The checks below put point 0 at -90° and point 8 at 0°,
  // so the first eight steps cover a quarter turn.
  ASSERT_EQ(arc.count, 17u);
  EXPECT_NEAR(undo.points[arc.first].y, (0.62f - 0.20f) * 50, 1e-3f);       // -90°: up by r × h
  EXPECT_NEAR(undo.points[arc.first + 8].x, (0.62f + 0.20f) * 100, 1e-3f);  // 0°: right by r × w
}

// The speech bubble's corner radius is 0.12 × width truncated to whole points.
TEST(Icons, CalloutCornerRadiusIsTruncated) {
  // The body's top edge lies at 0.15 of the size, so taking that off the first point's height
  // leaves the radius.
  const auto corner = [](float size) {
    const icons::Shapes s = shapes(Icon::Callout, {{0, 0}, {size, size}});
    const auto& rect = std::get<icons::Stroke>(s.shapes[0]);
    // The first point lies on the left edge, `radius` below the top edge.
    return s.points[rect.first].y - 0.15f * size;
  };
  EXPECT_NEAR(corner(100), 12.0f, 1e-3f);
  // 0.12 × 17 = 2.04 becomes 2; the tolerance is small enough to tell the two apart.
  EXPECT_NEAR(corner(17), 2.0f, 1e-3f);
}

TEST(Icons, ZoomInAndOutDifferOnlyInTheVerticalPlusStroke) {
  const ImRect box{{0, 0}, {50, 50}};
  const icons::Shapes in = shapes(Icon::ZoomIn, box), out = shapes(Icon::ZoomOut, box);
  ASSERT_EQ(in.shapes.size(), out.shapes.size() + 1);
  // Only as many points are compared as the zoom-out icon has, so the points of the extra stroke
  // must come last in the zoom-in icon.
  EXPECT_TRUE(std::equal(out.points.begin(), out.points.end(), in.points.begin(),
                         [](ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }));
  const auto& extra = std::get<icons::Stroke>(in.shapes.back());
  EXPECT_EQ(in.points[extra.first].x, in.points[extra.first + 1].x);  // vertical
  // The zoom handles are plain strokes, the magnifier's is 1.8 times as wide.
  const icons::Shapes magnify = shapes(Icon::Magnify, box);
  // Shape 1 is the handle in both icons, which is why the order of shapes matters here.
  EXPECT_FLOAT_EQ(std::get<icons::Stroke>(magnify.shapes[1]).width, 1.8f * icons::stroke_width(50));
  EXPECT_FLOAT_EQ(std::get<icons::Stroke>(in.shapes[1]).width, icons::stroke_width(50));
}

TEST(Icons, FixedColoursAndHalfStrengthDots) {
  const ImRect box{{0, 0}, {40, 40}};
  const Premul c = ui::rgb(0x1D1D1F);
  const icons::Shapes capture = shapes(Icon::CaptureImage, box, c);
  // The red disc and the white centre keep their colours whatever the caller passes; only the ring
  // follows the caller's colour.
  EXPECT_EQ(std::get<icons::Fill>(capture.shapes[0]).color, ui::kAccentRed);
  EXPECT_EQ(std::get<icons::Stroke>(capture.shapes[1]).color, c);
  EXPECT_EQ(std::get<icons::Fill>(capture.shapes[2]).color, ui::kWhite);
  const icons::Shapes marker = shapes(Icon::Highlighter, box, c);
  EXPECT_EQ(std::get<icons::Stroke>(marker.shapes[1]).color, ui::rgb(0xFFD82B));
  EXPECT_FLOAT_EQ(std::get<icons::Stroke>(marker.shapes[1]).width, 2.5f * icons::stroke_width(40));
  const icons::Shapes blur = shapes(Icon::Blur, box, c);
  ASSERT_EQ(blur.shapes.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    // The nine dots are counted row by row in a 3 × 3 grid, so the odd positions are the middles
    // of the edges. They are drawn at half strength: with premultiplied colour, all channels scale
    // by 128 / 255, so 29 becomes 15 and 31 becomes 16.
    const bool edge_middle = i == 1 || i == 3 || i == 5 || i == 7;
    EXPECT_EQ(std::get<icons::Fill>(blur.shapes[i]).color,
              edge_middle ? (Premul{15, 15, 16, 128}) : c)
        << i;
  }
}

// The dashed selection rectangle starts with a dash at the top-left corner and repeats
// dash and gap lengths of 0.10 and 0.07 of the width.
TEST(Icons, SelectionDashes) {
  const icons::Shapes s = shapes(Icon::Selection, {{0, 0}, {100, 100}});
  const auto& first = std::get<icons::Stroke>(s.shapes[0]);
  EXPECT_FLOAT_EQ(s.points[first.first].x, 15);
  EXPECT_FLOAT_EQ(s.points[first.first].y, 20);
  // The dash is 10 long, from 15 to 25; its last point is read through count, whatever number of
  // points it has.
  EXPECT_NEAR(s.points[first.first + first.count - 1].x, 25, 1e-3f);
  const auto& second = std::get<icons::Stroke>(s.shapes[1]);
  // The gap of 7 after 25 puts the next dash at 32.
  EXPECT_NEAR(s.points[second.first].x, 32, 1e-3f);
  // 260 points of outline: 15 whole dash-and-gap periods of 17 and a last dash of 5.
  EXPECT_EQ(s.shapes.size(), 16u);
}

// A few landmarks of the drawings, in unit coordinates: each is a point of a shape.
TEST(Icons, Landmarks) {
  // An icon may appear in several rows, each checked separately.
  const struct {
    Icon icon;
    float u, v;
  } cases[] = {
      {Icon::Pointer, 0.60f, 0.92f},      {Icon::Arrow, 0.85f, 0.15f},
      {Icon::Fill, 0.50f, 0.75f},         {Icon::Eraser, 0.60f, 0.85f},
      {Icon::Restart, 0.56f, 0.30f},      {Icon::Flag, 0.70f, 0.32f},
      {Icon::Sparkles, 0.94f, 0.26f},     {Icon::Folder, 0.48f, 0.30f},
      {Icon::Tag, 0.90f, 0.50f},          {Icon::Trash, 0.42f, 0.12f},
      {Icon::Timer, 0.40f, 0.08f},        {Icon::Panorama, 0.50f, 0.68f},
      {Icon::Highlighter, 0.10f, 0.90f},  {Icon::Share, 0.50f, 0.08f},
      {Icon::Webcam, 0.30f, 0.90f},       {Icon::Line, 0.15f, 0.85f},
      {Icon::Text, 0.62f, 0.85f},         {Icon::Callout, 0.22f, 0.88f},
      {Icon::Shape, 0.86f, 0.38f},        {Icon::Stamp, 0.67f, 0.58f},
      {Icon::Move, 0.78f, 0.62f},         {Icon::Selection, 0.15f, 0.20f},
      {Icon::MagicWand, 0.90f, 0.08f},    {Icon::Blur, 0.54f, 0.22f},
      {Icon::Simplify, 0.78f, 0.75f},     {Icon::Step, 0.88f, 0.50f},
      {Icon::Magnify, 0.88f, 0.88f},      {Icon::Spotlight, 0.92f, 0.50f},
      {Icon::Pen, 0.74f, 0.40f},          {Icon::Crop, 0.72f, 0.90f},
      {Icon::CutOut, 0.30f, 0.12f},       {Icon::GrabText, 0.12f, 0.14f},
      {Icon::EditText, 0.75f, 0.20f},     {Icon::Star, 0.39f, 0.38f},
      {Icon::CaptureImage, 0.92f, 0.50f}, {Icon::RecordVideo, 0.68f, 0.55f},
      {Icon::Library, 0.55f, 0.57f},      {Icon::Window, 0.90f, 0.34f},
      {Icon::Copy, 0.38f, 0.40f},         {Icon::Save, 0.70f, 0.40f},
      {Icon::Undo, 0.35f, 0.82f},         {Icon::Undo, 0.62f, 0.42f},
      {Icon::Redo, 0.65f, 0.82f},         {Icon::Redo, 0.38f, 0.82f},
      {Icon::Sliders, 0.63f, 0.75f},      {Icon::ZoomIn, 0.42f, 0.54f},
      {Icon::ZoomOut, 0.54f, 0.42f},      {Icon::Fullscreen, 0.12f, 0.65f},
      {Icon::Pin, 0.50f, 0.92f},          {Icon::Play, 0.85f, 0.50f},
      {Icon::Pause, 0.58f, 0.16f},        {Icon::Stop, 0.20f, 0.22f},
      {Icon::Record, 0.86f, 0.50f},       {Icon::Microphone, 0.74f, 0.48f},
      {Icon::Microphone, 0.50f, 0.72f},   {Icon::Speaker, 0.30f, 0.62f},
      {Icon::Speaker, 0.75f, 0.50f},      {Icon::Cursor, 0.80f, 0.60f},
      {Icon::Timer, 0.50f, 0.35f},        {Icon::Sun, 0.68f, 0.50f},
      {Icon::Plus, 0.50f, 0.15f},         {Icon::Cancel, 0.20f, 0.80f},
      {Icon::Check, 0.40f, 0.78f},        {Icon::TextLines, 0.55f, 0.85f},
      {Icon::More, 0.82f, 0.50f},         {Icon::Scissors, 0.36f, 0.65f},
      {Icon::Gif, 0.06f, 0.24f},          {Icon::Tag, 0.36f, 0.30f},
  };
  for (const auto& c : cases) {
    const icons::Shapes s = shapes(c.icon, {{0, 0}, {100, 100}});
    // Looks through the points of the whole icon, not of one shape. A landmark on a curve, such as
    // (0.88, 0.50) on the Step ring, must be one of the points the curve is built from, so a
    // different number of segments can fail this test even if the picture looks the same.
    const bool found = std::any_of(s.points.begin(), s.points.end(), [&](ImVec2 p) {
      return std::fabs(p.x - c.u * 100) < 1e-3f && std::fabs(p.y - c.v * 100) < 1e-3f;
    });
    EXPECT_TRUE(found) << int(c.icon) << " " << c.u << "," << c.v;
  }
}

TEST(IconButton, LooksOfEachState) {
  struct Case {
    bool dark, selected, hovered;
    std::optional<Premul> background;
    Premul icon;
  };
  const Case cases[] = {
      {true, true, false, ui::rgb(0x48484A), ui::rgb(0xF2F2F2)},
      {false, true, false, ui::rgb(0xD1D1D6), ui::rgb(0x0A84FF)},
      {false, true, true, ui::rgb(0xD1D1D6), ui::rgb(0x0A84FF)},  // selected wins over hover
      {false, false, true, ui::rgb(0xDEDEE2), ui::rgb(0x1D1D1F)},
      {true, false, true, ui::rgb(0x333336), ui::rgb(0xF2F2F2)},
      {false, false, false, std::nullopt, ui::rgb(0x1D1D1F)},
  };
  for (const Case& c : cases) {
    vx_test::ImGuiHarness h(c.dark);
    // (17, 17) is the middle of the 34-point button, and (500, 500) is well clear of it.
    h.move(c.hovered ? ImVec2{17, 17} : ImVec2{500, 500});
    // Two frames are needed because ImGui finds the window under the mouse from the windows of the
    // frame before.
    h.frames(2, [&] { icons::icon_button(Icon::Check, c.selected, 34, ""); });
    // Looks for all four backgrounds in each case, so a colour from the other theme or another
    // state is caught as well as a missing one.
    for (Premul bg : {ui::rgb(0x48484A), ui::rgb(0xD1D1D6), ui::rgb(0xDEDEE2), ui::rgb(0x333336)}) {
      const auto r = h.bounds_of(bg);
      if (c.background && bg == *c.background) {
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR(r->Min.x, 0, 0.51f);  // inside the anti-aliasing fringe
        EXPECT_NEAR(r->Max.x, 34, 0.51f);
      } else {
        EXPECT_FALSE(r.has_value()) << "dark " << c.dark << " selected " << c.selected;
      }
    }
    // The icon lies in the square shrunk by 6.8 points on every side.
    const auto icon = h.bounds_of(c.icon);
    ASSERT_TRUE(icon.has_value());
    // 6.8 is a fifth of 34, which leaves a square 20.4 points wide from 6.8 to 27.2.
    ImRect box{{6.8f, 6.8f}, {27.2f, 27.2f}};
    // Half a stroke of 20.4 / 14 = 1.46 plus 1.5 for joins and fringe widens the square by about
    // 2.23 points.
    box.Expand(icons::stroke_width(20.4f) * 0.5f + 1.5f);
    EXPECT_TRUE(box.Contains(*icon));
    // Comes to about 11.36.
    EXPECT_LT(icon->Min.x, 6.8f + 0.15f * 20.4f + 1.5f);  // the check starts near the left
    EXPECT_FALSE(h.tooltip_width().has_value());          // empty tooltip: none
  }
}

TEST(IconButton, TooltipAndClick) {
  vx_test::ImGuiHarness h(true);
  int clicks = 0;
  // Adds up the clicked flag over the frames the harness draws, so a total of 1 means that one
  // press and release is reported exactly once.
  h.click({10, 10},
          [&] { clicks += icons::icon_button(Icon::Trash, false, 26, "Move to Trash").clicked; });
  EXPECT_EQ(clicks, 1);
  const auto w = h.tooltip_width();
  ASSERT_TRUE(w.has_value());
  // Measured while the harness is alive, since the text size depends on its ImGui context and
  // font.
  const float text = ImGui::CalcTextSize("Move to Trash").x;
  // The tooltip is the text with the window padding on its left and right.
  EXPECT_NEAR(*w, text + 2 * ImGui::GetStyle().WindowPadding.x, 1.0f);
}

}  // namespace
