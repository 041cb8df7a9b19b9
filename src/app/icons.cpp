/*
 * Draws the tool icons as vectors in two stages: an icon is first described as strokes, fills and
 * text placed in a unit box, then that list is turned into ImGui draw calls. Builder maps unit
 * coordinates to the screen box and appends to one shared point array, in which a stroke or fill
 * owns a run given by first index and count. Shapes are painted in list order, so later ones cover
 * earlier ones. Sharp corners and concave fills get paths of their own, and icon_button wraps the
 * painting in hit testing, a background and a tooltip.
 */
#include "app/icons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "app/ui/theme.hpp"

namespace vantelorix::icons {

namespace {

using ui::Premul;

constexpr float kPi = 3.14159265358979323846f;
constexpr Premul kMarkerYellow = ui::rgb(0xFFD82B);

// A position as fractions of the box: (0, 0) is the top left corner, (1, 1) the bottom right, and
// v grows downwards.
struct UV {
  float u, v;
};

// Adds shapes in the unit coordinates of the icon box.
class Builder {
 public:
  // `out` is kept by reference and not cleared, so it must outlive the builder and may already
  // hold other shapes. s_ is computed from w_, so w_ has to stay declared before it.
  Builder(Shapes& out, const ImRect& box, Premul color)
      : out_(out),
        box_(box),
        w_(box.GetWidth()),
        h_(box.GetHeight()),
        s_(stroke_width(w_)),
        color_(color) {}

  float stroke() const { return s_; }
  float height() const { return h_; }
  Premul color() const { return color_; }

  void line(UV a, UV b, float width = 0) { polyline({a, b}, width); }
  // A width of 0 means the icon's normal stroke, and no colour means the icon's own. As in the
  // other shapes, the start index is noted, the points are pushed and the run is recorded; nothing
  // else may push points in between.
  void polyline(std::initializer_list<UV> pts, float width = 0, std::optional<Premul> c = {}) {
    const std::uint32_t first = begin();
    for (UV p : pts) out_.points.push_back(at(p));
    stroke(first, false, width, c);
  }
  void polygon(std::initializer_list<UV> pts) {
    const std::uint32_t first = begin();
    for (UV p : pts) out_.points.push_back(at(p));
    stroke(first, true, 0, {});
  }
  void fill_polygon(std::initializer_list<UV> pts, std::optional<Premul> c = {}) {
    const std::uint32_t first = begin();
    for (UV p : pts) out_.points.push_back(at(p));
    fill(first, c);
  }
  // A rectangle from (u0, v0) to (u1, v1) with a corner radius in points.
  void rect(UV a, UV b, float radius) {
    const std::uint32_t first = begin();
    rounded(a, b, radius);
    stroke(first, true, 0, {});
  }
  void fill_rect(UV a, UV b, float radius) {
    const std::uint32_t first = begin();
    rounded(a, b, radius);
    fill(first, {});
  }
  // A circle around (cu, cv) with radius `r` × width: round whatever the box's shape.
  void circle(UV c, float r) {
    const std::uint32_t first = begin();
    ring(at(c), r * w_);
    stroke(first, true, 0, {});
  }
  void disc(UV c, float r, std::optional<Premul> col = {}) {
    const std::uint32_t first = begin();
    ring(at(c), r * w_);
    fill(first, col);
  }
  // 17 points from a0 to a1 degrees (clockwise on screen), radius in unit coordinates.
  void arc(UV c, float r, float a0, float a1) {
    const std::uint32_t first = begin();
    for (int i = 0; i <= 16; ++i) {
      // Angle 0 points right and 90 points down, because v grows downwards: -90 to 90 is the right
      // half, run from top to bottom. Since the radius goes through at(), a box that is not square
      // gives an ellipse, unlike circle().
      const float a = (a0 + (a1 - a0) * static_cast<float>(i) / 16.0f) * kPi / 180.0f;
      out_.points.push_back(at({c.u + r * std::cos(a), c.v + r * std::sin(a)}));
    }
    stroke(first, false, 0, {});
  }
  void text(std::string_view t, float size, UV c) {
    // The font size is a fraction of the box height: 0.5 in a box 24 points high asks for 12
    // points.
    out_.shapes.emplace_back(Text{t, size * h_, at(c), color_});
  }
  // A closed rectangle outline cut into dashes that run on around the corners.
  void dashed_rect(UV a, UV b, float dash, float gap) {
    // The first corner is repeated at the end so that the loop also walks the closing side.
    const std::array<ImVec2, 5> corners{at(a), at({b.u, a.v}), at(b), at({a.u, b.v}), at(a)};
    // Both lengths come from the width, on vertical sides too, so dashes look alike all round.
    const float d = dash * w_, g = gap * w_;
    bool on = true;
    float left = d;
    std::uint32_t first = begin();
    out_.points.push_back(corners[0]);
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
      const ImVec2 p = corners[i], q = corners[i + 1];
      const float len = std::hypot(q.x - p.x, q.y - p.y);
      float t = 0;
      // `left` is what remains of the current dash or gap, and it carries over to the next side.
      // In a 100 by 100 box, Icon::Selection has dashes of 10, gaps of 7 and a top side of 70: the
      // last switch falls at 68, two points of a new dash fit, and the right side starts with the
      // other 8.
      while (len - t > left) {
        t += left;
        const ImVec2 m{p.x + (q.x - p.x) * t / len, p.y + (q.y - p.y) * t / len};
        if (on) {
          out_.points.push_back(m);
          stroke(first, false, 0, {});
        } else {
          // A gap has ended, so a new run starts here and the points of the next dash lie together
          // in the array.
          first = begin();
          out_.points.push_back(m);
        }
        on = !on;
        left = on ? d : g;
      }
      left -= len - t;
      // A dash that crosses a corner takes the corner as a point, so it bends there instead of
      // cutting across.
      if (on) out_.points.push_back(q);
    }
    // The walk may end inside a dash, which no switch has recorded yet. In the same example the
    // outline is 260 long, 15 periods of 17 cover 255, and a last dash of 5 points closes up to
    // the first.
    if (on && out_.points.size() - first >= 2) stroke(first, false, 0, {});
  }

 private:
  // The next free index, which serves as the start of a run and, once the points are in, as its
  // end. An index is stored rather than a pointer because the array can reallocate while it grows.
  std::uint32_t begin() const { return static_cast<std::uint32_t>(out_.points.size()); }
  ImVec2 at(UV p) const { return {box_.Min.x + p.u * w_, box_.Min.y + p.v * h_}; }
  void stroke(std::uint32_t first, bool closed, float width, std::optional<Premul> c) {
    out_.shapes.emplace_back(
        Stroke{first, begin() - first, closed, width > 0 ? width : s_, c.value_or(color_)});
  }
  void fill(std::uint32_t first, std::optional<Premul> c) {
    out_.shapes.emplace_back(Fill{first, begin() - first, c.value_or(color_)});
  }
  // Corner arcs of radius `radius` points, clockwise from the top-left corner.
  void rounded(UV a, UV b, float radius) {
    const ImVec2 p = at(a), q = at(b);
    // Limited to half of the shorter side, so that neighbouring arcs cannot overlap.
    const float r = std::min({radius, (q.x - p.x) * 0.5f, (q.y - p.y) * 0.5f});
    // Without a usable radius the outline is just the four corners; the inner rectangle of
    // Icon::Save asks for this with radius 0.
    if (!(r > 0)) {
      out_.points.insert(out_.points.end(), {p, {q.x, p.y}, q, {p.x, q.y}});
      return;
    }
    const std::array<ImVec2, 4> centres{ImVec2{p.x + r, p.y + r}, ImVec2{q.x - r, p.y + r},
                                        ImVec2{q.x - r, q.y - r}, ImVec2{p.x + r, q.y - r}};
    constexpr int kSteps = 4;
    for (int c = 0; c < 4; ++c) {
      // The first arc starts at the angle pi, its leftmost point, and each further corner starts a
      // quarter turn later. Five points per corner make 20, and the straight sides arise from
      // joining one arc's end to the next one's start.
      const float a0 = kPi + static_cast<float>(c) * kPi * 0.5f;
      for (int i = 0; i <= kSteps; ++i) {
        const float ang = a0 + kPi * 0.5f * static_cast<float>(i) / kSteps;
        out_.points.push_back({centres[c].x + r * std::cos(ang), centres[c].y + r * std::sin(ang)});
      }
    }
  }
  void ring(ImVec2 c, float r) {
    // Segments enough that the chord error stays under a quarter point.
    const float err = 0.25f;
    int n = 12;
    // A chord spanning the angle 2a lies r * (1 - cos a) inside the circle at its middle; solving
    // that for `err` gives the count. A radius of 20 yields acos(0.9875) = 0.158, pi / 0.158 =
    // 19.85 and so 20 segments. The test on r keeps the argument of acos within its domain.
    if (r > err) n = static_cast<int>(std::ceil(kPi / std::acos(1.0f - err / r)));
    // Small circles get at least 12 segments to look round. The cap of 64 takes effect from a
    // radius of about 207 points, beyond which the chord error grows past `err`.
    n = std::clamp(n, 12, 64);
    for (int i = 0; i < n; ++i) {
      const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
      out_.points.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
  }

  Shapes& out_;
  ImRect box_;
  float w_, h_, s_;
  Premul color_;
};

// A radius given as a fraction of the width, truncated to whole points (at most 255).
float width_radius(float frac, float w) {
  // A box 24 points wide turns 0.12 into 2.88 and so a radius of 2. Under a width of about 8.3 the
  // same fraction gives 0, and rounded() then draws square corners.
  const float r = std::trunc(frac * w);
  return std::clamp(r, 0.0f, 255.0f);
}

// Two corners, where the tail meets the head, point inwards, so paint_shapes sends this shape to
// fill_concave, which cuts its 7 points into 5 triangles.
void mouse_arrow(Builder& b) {
  b.fill_polygon({{0.30f, 0.12f},
                  {0.30f, 0.82f},
                  {0.47f, 0.66f},
                  {0.60f, 0.92f},
                  {0.70f, 0.87f},
                  {0.58f, 0.62f},
                  {0.80f, 0.60f}});
}
// Tips and inner corners alternate, clockwise from the top. In a square box all five tips are
// sharper than 60°, so stroke_path draws the outline as five runs with a disc on each tip.
void star(Builder& b) {
  b.polygon({{0.50f, 0.10f},
             {0.61f, 0.38f},
             {0.90f, 0.40f},
             {0.67f, 0.58f},
             {0.75f, 0.88f},
             {0.50f, 0.72f},
             {0.25f, 0.88f},
             {0.33f, 0.58f},
             {0.10f, 0.40f},
             {0.39f, 0.38f}});
}
// The rays span 0.30 to 0.42 from the centre, so `r` has to stay below 0.30 to leave a gap;
// callers pass 0.20 and 0.18.
void burst(Builder& b, float r) {
  b.circle({0.50f, 0.50f}, r);
  for (int i = 0; i < 8; ++i) {
    const float a = static_cast<float>(i) * 45.0f * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    b.line({0.50f + 0.30f * c, 0.50f + 0.30f * s}, {0.50f + 0.42f * c, 0.50f + 0.42f * s});
  }
}
void scissors(Builder& b) {
  b.circle({0.28f, 0.75f}, 0.13f);
  b.circle({0.72f, 0.75f}, 0.13f);
  b.line({0.36f, 0.65f}, {0.70f, 0.12f});
  b.line({0.64f, 0.65f}, {0.30f, 0.12f});
}
void lens(Builder& b, float handle_width) {
  b.circle({0.42f, 0.42f}, 0.28f);
  b.line({0.62f, 0.62f}, {0.88f, 0.88f}, handle_width);
}

// Positions are fractions of the box, but explicit line widths and corner radii are in points, so
// they are constants or are derived from S, the height or `w`. There is no default branch: an Icon
// value without a case adds no shapes.
void build(Builder& b, Icon icon, float w) {
  const float S = b.stroke();
  switch (icon) {
    case Icon::Pointer:
    case Icon::Cursor:
      mouse_arrow(b);
      return;
    case Icon::Arrow:
      b.line({0.18f, 0.82f}, {0.72f, 0.28f});
      // The shaft ends at (0.72, 0.28), beyond the middle of the head's back edge at (0.65, 0.35)
      // but short of the tip, so the head hides its blunt end.
      b.fill_polygon({{0.85f, 0.15f}, {0.78f, 0.48f}, {0.52f, 0.22f}});
      return;
    case Icon::Line:
      b.line({0.15f, 0.85f}, {0.85f, 0.15f});
      return;
    case Icon::Text:
      b.line({0.20f, 0.20f}, {0.80f, 0.20f});
      b.line({0.50f, 0.20f}, {0.50f, 0.85f});
      b.line({0.38f, 0.85f}, {0.62f, 0.85f});
      return;
    case Icon::Callout:
      b.rect({0.12f, 0.15f}, {0.88f, 0.65f}, width_radius(0.12f, w));
      b.polyline({{0.30f, 0.65f}, {0.22f, 0.88f}, {0.48f, 0.65f}});
      return;
    case Icon::Shape:
      b.rect({0.12f, 0.30f}, {0.60f, 0.78f}, 1);
      b.circle({0.62f, 0.38f}, 0.24f);
      return;
    case Icon::Stamp:
    case Icon::Star:
      star(b);
      return;
    case Icon::Fill:
      b.polygon({{0.20f, 0.45f}, {0.50f, 0.15f}, {0.80f, 0.45f}, {0.50f, 0.75f}});
      b.line({0.20f, 0.45f}, {0.80f, 0.45f});
      b.disc({0.85f, 0.75f}, 0.08f);
      return;
    case Icon::Move:
      b.line({0.50f, 0.10f}, {0.50f, 0.90f});
      b.line({0.10f, 0.50f}, {0.90f, 0.50f});
      b.polyline({{0.38f, 0.22f}, {0.50f, 0.10f}, {0.62f, 0.22f}});
      b.polyline({{0.38f, 0.78f}, {0.50f, 0.90f}, {0.62f, 0.78f}});
      b.polyline({{0.22f, 0.38f}, {0.10f, 0.50f}, {0.22f, 0.62f}});
      b.polyline({{0.78f, 0.38f}, {0.90f, 0.50f}, {0.78f, 0.62f}});
      return;
    case Icon::Selection:
      b.dashed_rect({0.15f, 0.20f}, {0.85f, 0.80f}, 0.10f, 0.07f);
      return;
    case Icon::MagicWand:
      b.line({0.15f, 0.85f}, {0.60f, 0.40f});
      b.line({0.70f, 0.10f}, {0.70f, 0.25f});
      b.line({0.85f, 0.30f}, {0.95f, 0.30f});
      b.line({0.82f, 0.15f}, {0.90f, 0.08f});
      return;
    case Icon::Blur: {
      constexpr std::array<float, 3> at{0.22f, 0.47f, 0.72f};
      const Premul half = ui::scale(b.color(), 0.5f);
      for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
          // True for exactly one of the two indices being 1, which picks the four edge middles.
          // The corners and the centre keep the full colour, giving a chequered pattern.
          const bool edge_middle = (i == 1) != (j == 1);
          b.disc({at[i], at[j]}, 0.07f, edge_middle ? half : b.color());
        }
      }
      return;
    }
    case Icon::Simplify: {
      // Line widths are in points, so the bar thickness is scaled by hand: 2.88 in a box 24 points
      // high.
      const float bar = 0.12f * b.height();
      b.line({0.15f, 0.25f}, {0.85f, 0.25f}, bar);
      b.line({0.15f, 0.50f}, {0.65f, 0.50f}, bar);
      b.line({0.15f, 0.75f}, {0.78f, 0.75f}, bar);
      return;
    }
    case Icon::Step:
      b.circle({0.50f, 0.50f}, 0.38f);
      b.text("1", 0.5f, {0.50f, 0.52f});
      return;
    case Icon::Magnify:
      lens(b, 1.8f * S);
      return;
    case Icon::Spotlight:
      burst(b, 0.20f);
      return;
    case Icon::Pen:
      b.polygon({{0.20f, 0.80f}, {0.25f, 0.62f}, {0.68f, 0.18f}, {0.82f, 0.32f}, {0.38f, 0.75f}});
      b.line({0.60f, 0.26f}, {0.74f, 0.40f});
      return;
    case Icon::Highlighter:
      b.polygon({{0.25f, 0.62f}, {0.60f, 0.18f}, {0.82f, 0.38f}, {0.45f, 0.80f}});
      // polyline is called directly because line() takes no colour; the marker stroke stays yellow
      // whatever colour the icon has.
      b.polyline({{0.10f, 0.90f}, {0.60f, 0.90f}}, 2.5f * S, kMarkerYellow);
      return;
    case Icon::Crop:
      b.polyline({{0.28f, 0.10f}, {0.28f, 0.72f}, {0.90f, 0.72f}});
      b.polyline({{0.10f, 0.28f}, {0.72f, 0.28f}, {0.72f, 0.90f}});
      return;
    case Icon::CutOut:
    case Icon::Scissors:
      scissors(b);
      return;
    case Icon::Eraser:
      b.polygon({{0.15f, 0.60f}, {0.50f, 0.25f}, {0.85f, 0.60f}, {0.60f, 0.85f}, {0.40f, 0.85f}});
      b.line({0.33f, 0.43f}, {0.68f, 0.78f});
      return;
    case Icon::GrabText:
      b.rect({0.12f, 0.12f}, {0.88f, 0.88f}, 2);
      b.text("T", 0.55f, {0.50f, 0.52f});
      return;
    case Icon::EditText:
      b.text("A", 0.6f, {0.38f, 0.52f});
      b.line({0.75f, 0.20f}, {0.75f, 0.85f});
      return;
    case Icon::CaptureImage:
      // The order matters: the red disc has to come first, or it would cover the ring and the
      // white centre. Both discs ignore the icon's colour.
      b.disc({0.50f, 0.50f}, 0.42f, ui::kAccentRed);
      b.circle({0.50f, 0.50f}, 0.20f);
      b.disc({0.50f, 0.50f}, 0.12f, ui::kWhite);
      return;
    case Icon::RecordVideo:
      b.rect({0.10f, 0.28f}, {0.66f, 0.72f}, 2);
      b.polygon({{0.68f, 0.45f}, {0.90f, 0.30f}, {0.90f, 0.70f}, {0.68f, 0.55f}});
      return;
    case Icon::Library:
      b.rect({0.12f, 0.12f}, {0.45f, 0.45f}, 2);
      b.rect({0.55f, 0.12f}, {0.88f, 0.45f}, 2);
      b.rect({0.12f, 0.55f}, {0.45f, 0.88f}, 2);
      b.rect({0.55f, 0.55f}, {0.88f, 0.88f}, 2);
      return;
    case Icon::Window:
      b.rect({0.10f, 0.18f}, {0.90f, 0.82f}, 2);
      b.line({0.10f, 0.34f}, {0.90f, 0.34f});
      return;
    case Icon::Share:
      b.rect({0.18f, 0.40f}, {0.82f, 0.90f}, 2);
      b.line({0.50f, 0.62f}, {0.50f, 0.08f});
      b.polyline({{0.32f, 0.25f}, {0.50f, 0.08f}, {0.68f, 0.25f}});
      return;
    case Icon::Copy:
      b.rect({0.12f, 0.12f}, {0.62f, 0.62f}, 2);
      b.rect({0.38f, 0.38f}, {0.88f, 0.88f}, 2);
      return;
    case Icon::Save:
      b.rect({0.15f, 0.15f}, {0.85f, 0.85f}, 2);
      b.rect({0.30f, 0.15f}, {0.70f, 0.40f}, 0);
      return;
    case Icon::Undo:
      b.line({0.25f, 0.45f}, {0.65f, 0.45f});
      // The right half turn ends at v = 0.62 + 0.20 = 0.82, where the lower line takes over.
      b.arc({0.62f, 0.62f}, 0.20f, -90.0f, 90.0f);
      b.line({0.62f, 0.82f}, {0.35f, 0.82f});
      b.polyline({{0.38f, 0.30f}, {0.22f, 0.45f}, {0.38f, 0.60f}});
      return;
    case Icon::Redo:
      b.line({0.75f, 0.45f}, {0.35f, 0.45f});
      // Going from 90 to 270 passes through 180, which is left, so this is the mirror image of the
      // arc in Undo.
      b.arc({0.38f, 0.62f}, 0.20f, 90.0f, 270.0f);
      b.line({0.38f, 0.82f}, {0.65f, 0.82f});
      b.polyline({{0.62f, 0.30f}, {0.78f, 0.45f}, {0.62f, 0.60f}});
      return;
    case Icon::Sparkles:
      b.polygon({{0.40f, 0.15f},
                 {0.48f, 0.42f},
                 {0.75f, 0.50f},
                 {0.48f, 0.58f},
                 {0.40f, 0.85f},
                 {0.32f, 0.58f},
                 {0.05f, 0.50f},
                 {0.32f, 0.42f}});
      b.polygon({{0.78f, 0.10f},
                 {0.82f, 0.22f},
                 {0.94f, 0.26f},
                 {0.82f, 0.30f},
                 {0.78f, 0.42f},
                 {0.74f, 0.30f},
                 {0.62f, 0.26f},
                 {0.74f, 0.22f}});
      return;
    case Icon::Sliders: {
      // Each knob also gives the height of its track, so the two cannot drift apart.
      constexpr std::array<UV, 3> knobs{{{0.65f, 0.25f}, {0.35f, 0.50f}, {0.55f, 0.75f}}};
      for (UV k : knobs) {
        b.line({0.10f, k.v}, {0.90f, k.v});
        b.disc(k, 0.08f);
      }
      return;
    }
    case Icon::ZoomIn:
    case Icon::ZoomOut:
      lens(b, S);
      b.line({0.30f, 0.42f}, {0.54f, 0.42f});
      // Both bars are centred on the lens at (0.42, 0.42); only this upright one tells the two
      // icons apart.
      if (icon == Icon::ZoomIn) b.line({0.42f, 0.30f}, {0.42f, 0.54f});
      return;
    case Icon::Fullscreen:
      b.polyline({{0.12f, 0.35f}, {0.12f, 0.12f}, {0.35f, 0.12f}});
      b.polyline({{0.65f, 0.12f}, {0.88f, 0.12f}, {0.88f, 0.35f}});
      b.polyline({{0.88f, 0.65f}, {0.88f, 0.88f}, {0.65f, 0.88f}});
      b.polyline({{0.35f, 0.88f}, {0.12f, 0.88f}, {0.12f, 0.65f}});
      return;
    case Icon::Trash:
      b.line({0.15f, 0.25f}, {0.85f, 0.25f});
      b.polygon({{0.25f, 0.25f}, {0.30f, 0.90f}, {0.70f, 0.90f}, {0.75f, 0.25f}});
      b.polyline({{0.40f, 0.25f}, {0.42f, 0.12f}, {0.58f, 0.12f}, {0.60f, 0.25f}});
      return;
    case Icon::Flag:
      b.line({0.25f, 0.90f}, {0.25f, 0.10f});
      // The notch at (0.70, 0.32) makes the flag concave, so it is filled by ear clipping.
      b.fill_polygon(
          {{0.25f, 0.12f}, {0.85f, 0.12f}, {0.70f, 0.32f}, {0.85f, 0.52f}, {0.25f, 0.52f}});
      return;
    case Icon::Pin:
      b.circle({0.50f, 0.32f}, 0.20f);
      b.line({0.50f, 0.52f}, {0.50f, 0.92f});
      return;
    case Icon::Play:
      b.fill_polygon({{0.25f, 0.12f}, {0.85f, 0.50f}, {0.25f, 0.88f}});
      return;
    case Icon::Pause:
      b.fill_rect({0.22f, 0.15f}, {0.42f, 0.85f}, 1);
      b.fill_rect({0.58f, 0.15f}, {0.78f, 0.85f}, 1);
      return;
    case Icon::Stop:
      b.fill_rect({0.20f, 0.20f}, {0.80f, 0.80f}, 2);
      return;
    case Icon::Record:
      b.disc({0.50f, 0.50f}, 0.36f, ui::kAccentRed);
      return;
    case Icon::Microphone:
      b.rect({0.36f, 0.08f}, {0.64f, 0.60f}, width_radius(0.14f, w));
      // The lower half of a circle, whose lowest point is at 0.48 + 0.24 = 0.72, where the stem
      // begins. Changing the centre or radius means moving the stem as well.
      b.arc({0.50f, 0.48f}, 0.24f, 0.0f, 180.0f);
      b.line({0.50f, 0.72f}, {0.50f, 0.90f});
      return;
    case Icon::Speaker:
      b.polygon({{0.10f, 0.38f},
                 {0.30f, 0.38f},
                 {0.55f, 0.15f},
                 {0.55f, 0.85f},
                 {0.30f, 0.62f},
                 {0.10f, 0.62f}});
      b.arc({0.55f, 0.50f}, 0.20f, -50.0f, 50.0f);
      b.arc({0.55f, 0.50f}, 0.34f, -50.0f, 50.0f);
      return;
    case Icon::Webcam:
      b.circle({0.50f, 0.42f}, 0.30f);
      // In a square box the outer circle reaches down to 0.42 + 0.30 = 0.72, the start of the
      // stem.
      b.circle({0.50f, 0.42f}, 0.10f);
      b.line({0.30f, 0.90f}, {0.70f, 0.90f});
      b.line({0.50f, 0.72f}, {0.50f, 0.90f});
      return;
    case Icon::Timer:
      b.circle({0.50f, 0.55f}, 0.35f);
      b.line({0.50f, 0.55f}, {0.50f, 0.35f});
      b.line({0.40f, 0.08f}, {0.60f, 0.08f});
      return;
    case Icon::Sun:
      burst(b, 0.18f);
      return;
    case Icon::Plus:
      b.line({0.50f, 0.15f}, {0.50f, 0.85f});
      b.line({0.15f, 0.50f}, {0.85f, 0.50f});
      return;
    case Icon::Cancel:
      b.line({0.20f, 0.20f}, {0.80f, 0.80f});
      b.line({0.80f, 0.20f}, {0.20f, 0.80f});
      return;
    case Icon::Check:
      b.polyline({{0.15f, 0.52f}, {0.40f, 0.78f}, {0.85f, 0.22f}});
      return;
    case Icon::Folder:
      b.polygon({{0.08f, 0.20f},
                 {0.40f, 0.20f},
                 {0.48f, 0.30f},
                 {0.92f, 0.30f},
                 {0.92f, 0.82f},
                 {0.08f, 0.82f}});
      return;
    case Icon::Panorama:
      b.polygon({{0.08f, 0.25f},
                 {0.50f, 0.32f},
                 {0.92f, 0.25f},
                 {0.92f, 0.75f},
                 {0.50f, 0.68f},
                 {0.08f, 0.75f}});
      return;
    case Icon::TextLines:
      for (float v : {0.25f, 0.45f, 0.65f}) b.line({0.15f, v}, {0.85f, v});
      b.line({0.15f, 0.85f}, {0.55f, 0.85f});
      return;
    case Icon::More:
      for (float u : {0.25f, 0.50f, 0.75f}) b.disc({u, 0.50f}, 0.07f);
      return;
    case Icon::Restart:
      // A sweep of 300 degrees that leaves a gap at the top. It starts near (0.66, 0.22), inside
      // the arrow head that follows.
      b.arc({0.50f, 0.50f}, 0.32f, -60.0f, 240.0f);
      b.fill_polygon({{0.66f, 0.08f}, {0.80f, 0.28f}, {0.56f, 0.30f}});
      return;
    case Icon::Gif:
      b.rect({0.06f, 0.22f}, {0.94f, 0.78f}, 2);
      b.text("GIF", 0.32f, {0.50f, 0.51f});
      return;
    case Icon::Tag:
      b.polygon({{0.10f, 0.10f}, {0.50f, 0.10f}, {0.90f, 0.50f}, {0.50f, 0.90f}, {0.10f, 0.50f}});
      b.disc({0.30f, 0.30f}, 0.06f);
      return;
  }
}

// Built at compile time by casting 0 to kIconCount - 1, so the enumerators have to be numbered
// from 0 without gaps.
constexpr auto kAll = [] {
  std::array<Icon, kIconCount> a{};
  for (std::size_t i = 0; i < kIconCount; ++i) a[i] = static_cast<Icon>(i);
  return a;
}();

// Twice the signed area of the triangle o, a, b. With y growing downwards, a positive value means
// a clockwise turn on screen: (0, 0), (1, 0), (0, 1) gives 1.
float cross(ImVec2 o, ImVec2 a, ImVec2 b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Looks at the turn at each corner, wrapping round the end: two turns of opposite sign mean a
// concave outline. Corners on a straight line give 0 and do not count, so they cannot spoil the
// result.
bool is_convex(std::span<const ImVec2> p) {
  int sign = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const float c = cross(p[i], p[(i + 1) % p.size()], p[(i + 2) % p.size()]);
    if (c == 0) continue;
    const int s = c > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return true;
}

bool inside_triangle(ImVec2 p, ImVec2 a, ImVec2 b, ImVec2 c) {
  // The point is outside only if it lies on different sides of two edges, which works for either
  // winding. A point on an edge gives 0 there and counts as inside.
  const float d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
  const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

// Fills a simple concave polygon by ear clipping, without anti-aliasing fringe.
void fill_concave(ImDrawList* dl, std::span<const ImVec2> p, ImU32 col) {
  const std::size_t n = p.size();
  std::vector<std::uint32_t> idx(n);
  for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<std::uint32_t>(i);
  float area = 0;
  // The sum is twice the signed area of the polygon; only its sign is used, to let the corner test
  // below work for both windings.
  for (std::size_t i = 0; i < n; ++i) area += cross({0, 0}, p[i], p[(i + 1) % n]);
  const float orient = area > 0 ? 1.0f : -1.0f;
  std::vector<std::array<std::uint32_t, 3>> tris;
  std::size_t guard = 0;
  // Each pass removes one ear or ends the loop, so n - 3 passes leave the last triangle; `guard`
  // is a second bound.
  while (idx.size() > 3 && guard++ < n * n) {
    bool clipped = false;
    for (std::size_t i = 0; i < idx.size(); ++i) {
      const std::uint32_t a = idx[(i + idx.size() - 1) % idx.size()], b = idx[i],
                          c = idx[(i + 1) % idx.size()];
      // Skips corners that turn inwards or lie on a straight line, since neither can be an ear.
      if (cross(p[a], p[b], p[c]) * orient <= 0) continue;
      bool ear = true;
      for (std::uint32_t k : idx) {
        // Another remaining vertex within the triangle means that cutting here would cross the
        // outline. The ear's own corners are excluded, as they would count as inside.
        if (k != a && k != b && k != c && inside_triangle(p[k], p[a], p[b], p[c])) {
          ear = false;
          break;
        }
      }
      if (!ear) continue;
      tris.push_back({a, b, c});
      // Dropping the tip leaves a smaller polygon. The scan then restarts from the first vertex,
      // because its indices have shifted.
      idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i));
      clipped = true;
      break;
    }
    if (!clipped) break;
  }
  if (idx.size() == 3) tris.push_back({idx[0], idx[1], idx[2]});
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // The Prim calls write straight into the reserved space, so the counts must match what follows:
  // three indices per triangle and every polygon point once. A polygon of 7 points cut into 5
  // triangles needs 15 indices and 7 vertices.
  dl->PrimReserve(static_cast<int>(tris.size() * 3), static_cast<int>(n));
  // Read after PrimReserve, which may start a new vertex offset and reset this counter, and before
  // PrimWriteVtx, which advances it.
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (ImVec2 v : p) dl->PrimWriteVtx(v, uv, col);
  for (const auto& t : tris) {
    for (std::uint32_t k : t) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
  }
}

// Whether the join at `b` between segments a-b and b-c is sharper than 60°, where a mitre
// would reach more than twice the half width beyond the point.
bool sharp_join(ImVec2 a, ImVec2 b, ImVec2 c) {
  const ImVec2 u{a.x - b.x, a.y - b.y}, v{c.x - b.x, c.y - b.y};
  const float lu = std::hypot(u.x, u.y), lv = std::hypot(v.x, v.y);
  // Repeated points give a segment without direction; treating the join as blunt avoids a division
  // by zero.
  if (lu <= 0 || lv <= 0) return false;
  return (u.x * v.x + u.y * v.y) / (lu * lv) > 0.5f;  // cos of the interior angle
}

// ImGui mitres every join without a limit; sharp joins are drawn round instead (the path is
// cut there and a disc covers the cut), so no spike leaves the icon's box.
void stroke_path(ImDrawList* dl, std::span<const ImVec2> p, bool closed, float width, ImU32 col) {
  const std::size_t n = p.size();
  if (n < 2) return;
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < n; ++i) {
    // The two ends of an open path have no join to test.
    if (!closed && (i == 0 || i + 1 == n)) continue;
    if (sharp_join(p[(i + n - 1) % n], p[i], p[(i + 1) % n])) cuts.push_back(i);
  }
  if (cuts.empty()) {
    dl->AddPolyline(p.data(), static_cast<int>(n), col, closed ? ImDrawFlags_Closed : 0, width);
    return;
  }
  std::vector<ImVec2> run;
  const auto flush = [&] {
    // A run of one point has no segment. This happens at the end of a closed path, where the last
    // cut has just begun a run that nothing continues.
    if (run.size() >= 2) dl->AddPolyline(run.data(), static_cast<int>(run.size()), col, 0, width);
    run.clear();
  };
  // A closed path is walked from its first sharp join round to the same join again.
  const std::size_t start = closed ? cuts.front() : 0;
  // A closed path visits its starting point twice, hence one step more. A star with 10 points and
  // cuts at 0, 2, 4, 6 and 8 gives the runs 0-1-2, 2-3-4 and so on up to 8-9-0.
  const std::size_t steps = closed ? n : n - 1;
  for (std::size_t k = 0; k <= steps; ++k) {
    const std::size_t i = (start + k) % n;
    run.push_back(p[i]);
    const bool is_cut = std::find(cuts.begin(), cuts.end(), i) != cuts.end();
    // The cut point ends one run and begins the next, so both reach it. At k = 0 there is no run
    // to end yet.
    if (is_cut && k > 0) {
      flush();
      run.push_back(p[i]);
    }
  }
  flush();
  // A disc as wide as the stroke fills the wedge left between the two blunt ends at each cut.
  for (std::size_t i : cuts) dl->AddCircleFilled(p[i], width * 0.5f, col);
}

}  // namespace

std::span<const Icon, kIconCount> all() {
  return kAll;
}

// A box 28 points wide gets a stroke of 2; below 16.8 the minimum of 1.2 holds, so that small
// icons stay visible.
float stroke_width(float width) {
  return std::fmax(width / 14.0f, 1.2f);
}

// Appends the icon to `out` without drawing, so several icons can be collected in one list.
void build_shapes(Shapes& out, const ImRect& box, Icon icon, Premul color) {
  Builder b(out, box, color);
  build(b, icon, box.GetWidth());
}

void paint_shapes(ImDrawList* painter, const Shapes& shapes) {
  for (const Shape& shape : shapes.shapes) {
    if (const auto* s = std::get_if<Stroke>(&shape)) {
      stroke_path(painter, {shapes.points.data() + s->first, s->count}, s->closed, s->width,
                  ui::to_imgui(s->color));
    } else if (const auto* f = std::get_if<Fill>(&shape)) {
      const std::span<const ImVec2> pts(shapes.points.data() + f->first, f->count);
      // AddConvexPolyFilled needs a convex outline, so others take the ear clipping path.
      if (is_convex(pts)) {
        painter->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()),
                                     ui::to_imgui(f->color));
      } else {
        fill_concave(painter, pts, ui::to_imgui(f->color));
      }
    } else if (const auto* t = std::get_if<Text>(&shape)) {
      ImFont* font = ui::bold_font(t->size);
      // Without a font only this label is left out; the remaining shapes are still painted.
      if (font == nullptr) continue;
      const char* begin = t->text.data();
      const char* end = begin + t->text.size();
      // FLT_MAX sets no width limit, and the measured size then places the text with its middle on
      // `center`.
      const ImVec2 size = font->CalcTextSizeA(t->size, FLT_MAX, 0, begin, end);
      painter->AddText(font, t->size, {t->center.x - size.x * 0.5f, t->center.y - size.y * 0.5f},
                       ui::to_imgui(t->color), begin, end);
    }
  }
}

// The shapes are rebuilt on each call and nothing is cached, so size and colour may change from
// frame to frame.
void paint_tool_icon(ImDrawList* painter, const ImRect& box, Icon icon, Premul color) {
  Shapes shapes;
  build_shapes(shapes, box, icon, color);
  paint_shapes(painter, shapes);
}

Response icon_button(Icon icon, bool selected, float size, std::string_view tooltip) {
  Response r;
  // The button label is the same for all icons, so the icon's number keeps their ids apart. Two
  // buttons with the same icon in one window need an outer PushID.
  ImGui::PushID(static_cast<int>(icon));
  r.clicked = ImGui::InvisibleButton("##icon", {size, size});
  ImGui::PopID();
  // These queries refer to the last item submitted, so they must come before any other widget.
  r.hovered = ImGui::IsItemHovered();
  r.pressed = ImGui::IsItemActive();
  r.rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  const bool dark = ui::dark_mode();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The background goes into the draw list before the icon, so that it lies beneath. A selected
  // button keeps its selected shade while hovered.
  if (selected) {
    dl->AddRectFilled(r.rect.Min, r.rect.Max, ui::to_imgui(ui::rgb(dark ? 0x48484A : 0xD1D1D6)),
                      6.0f);
  } else if (r.hovered) {
    dl->AddRectFilled(r.rect.Min, r.rect.Max, ui::to_imgui(ui::rgb(dark ? 0x333336 : 0xDEDEE2)),
                      6.0f);
  }
  // Only the light theme turns a selected icon blue; in the dark theme the background alone marks
  // it.
  const Premul color = selected && !dark ? ui::kAccentBlue : ui::text_color(dark);
  ImRect box = r.rect;
  // Shrinks the box by a fifth on each side: a 30-point button leaves 18 points for the icon,
  // whose stroke is then about 1.29.
  box.Expand(-0.2f * size);
  paint_tool_icon(dl, box, icon, color);
  if (r.hovered && !tooltip.empty()) {
    // A string_view need not end in a null byte, so its length is passed along; the fixed format
    // also prints percent signs in the text as they are.
    ImGui::SetTooltip("%.*s", static_cast<int>(tooltip.size()), tooltip.data());
  }
  return r;
}

}  // namespace vantelorix::icons
