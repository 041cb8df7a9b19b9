/*
 * Turns annotation geometry into outlines and paints into colour or gradient sources. Rectangles
 * are normalised where a shape may be dragged out backwards, then small add_ helpers write figures
 * into a Builder, whose finish step yields a path or nothing. Callouts and arrows come out as
 * several separate paths, such as body, tails, shaft and heads. Arrows are cut and resampled as
 * point lists before they become paths. Paints go through to_shader first and set_source
 * afterwards, both falling back to a solid colour when no gradient can be formed.
 */
#include "core/render/paths.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/num.hpp"

namespace vx_core::render::paths {

namespace {

// Vectors no longer than this have no usable direction, so a fixed one is used in place of
// dividing by their length.
constexpr float kEps = std::numeric_limits<float>::epsilon();
// Smallest side of a box or oval, in pixels, so that a zero width or height still leaves an
// outline with some area.
constexpr float kFloorSize = 0.01f;
// Control distance of a cubic quarter arc of a unit circle.
constexpr float kKappa = 0.5522848f;
constexpr float kPi = std::numbers::pi_v<float>;

// A path under construction that remembers whether any coordinate was not finite: such a path
// is refused as a whole, so a half-built outline never gets drawn.
class Builder {
 public:
  void move_to(float x, float y) {
    note(x, y);
    path_.move_to(x, y);
  }
  void line_to(float x, float y) {
    note(x, y);
    path_.line_to(x, y);
  }
  void move_to(Point p) { move_to(p.x, p.y); }
  void line_to(Point p) { line_to(p.x, p.y); }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    note(c1x, c1y);
    note(c2x, c2y);
    note(x, y);
    path_.cubic_to(c1x, c1y, c2x, c2y, x, y);
  }
  void close() { path_.close(); }

  bool ok() const { return ok_; }

  // The finished path: none when a coordinate was not finite or nothing but moves was added.
  std::optional<Path> finish() && {
    // Path drops non-finite segments silently, so without this flag an outline with a missing
    // corner would look complete.
    if (!ok_) return std::nullopt;
    const auto verbs = path_.verbs();
    if (std::none_of(verbs.begin(), verbs.end(), [](PathVerb v) { return v != PathVerb::move; }))
      return std::nullopt;
    return std::move(path_);
  }

 private:
  // Once false the flag stays false, whatever valid points follow.
  void note(float x, float y) { ok_ = ok_ && std::isfinite(x) && std::isfinite(y); }

  Path path_;
  bool ok_ = true;
};

// A box as edges, size and centre, worked out once so the figure helpers can place points without
// caring how the rectangle was dragged.
struct Normalised {
  float l, t, w, h, r, b, cx, cy;
  float m() const { return std::fmin(w, h); }
};

// Negative sizes flip to the other side; a NaN far edge keeps the near edge.
Normalised normalise(Rect rc) {
  Normalised n{};
  // With x = 10 and w = -4 the left edge is 6, the width 4 and the right edge 10. The fmin call
  // picks the number when its other argument is NaN, which is how the near edge survives.
  n.l = std::fmin(rc.x, rc.x + rc.w);
  n.t = std::fmin(rc.y, rc.y + rc.h);
  n.w = std::fabs(rc.w);
  n.h = std::fabs(rc.h);
  n.r = n.l + n.w;
  n.b = n.t + n.h;
  n.cx = n.l + n.w / 2.0f;
  n.cy = n.t + n.h / 2.0f;
  return n;
}

// Finite edges are not enough: from -3e38 to 3e38 the width overflows to infinity, so the
// differences are checked as well. Callers add nothing for a refused box, which leaves the builder
// usable for its other figures.
bool valid_rect(float l, float t, float r, float b) {
  constexpr float kMax = std::numeric_limits<float>::max();
  return std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b) && r >= l &&
         b >= t && r - l < kMax && b - t < kMax;
}

void add_rect(Builder& out, float l, float t, float r, float b) {
  if (!valid_rect(l, t, r, b)) return;
  out.move_to(l, t);
  out.line_to(r, t);
  out.line_to(r, b);
  out.line_to(l, b);
  out.close();
}

// Four cubic quarter arcs from the middle of the right edge, clockwise on screen.
void add_oval(Builder& out, float l, float t, float r, float b) {
  if (!valid_rect(l, t, r, b)) return;
  const float rx = (r - l) / 2.0f;
  const float ry = (b - t) / 2.0f;
  const float cx = l + rx;
  const float cy = t + ry;
  // Length of the control handles along each axis. A circle and a stretched ellipse use the same
  // arcs, since the two radii scale independently.
  const float kx = kKappa * rx;
  const float ky = kKappa * ry;
  out.move_to(r, cy);
  out.cubic_to(r, cy + ky, cx + kx, b, cx, b);
  out.cubic_to(cx - kx, b, l, cy + ky, l, cy);
  out.cubic_to(l, cy - ky, cx - kx, t, cx, t);
  out.cubic_to(cx + kx, t, r, cy - ky, r, cy);
  out.close();
}

// The fmax call also replaces a NaN size by the floor, so such a box becomes a thin sliver and is
// not refused.
void add_floored_rect(Builder& out, float l, float t, float w, float h) {
  add_rect(out, l, t, l + std::fmax(w, kFloorSize), t + std::fmax(h, kFloorSize));
}

void add_floored_oval(Builder& out, float l, float t, float w, float h) {
  add_oval(out, l, t, l + std::fmax(w, kFloorSize), t + std::fmax(h, kFloorSize));
}

// The circle of radius r around (x, y), as the oval of its square.
void add_circle(Builder& out, float x, float y, float r) {
  add_floored_oval(out, x - r, y - r, 2.0f * r, 2.0f * r);
}

// One bad point leaves out the whole polygon, but the builder is not marked as failed. A second
// figure in the same builder, such as the head at an arrow's other end, is therefore still drawn.
void add_polygon(Builder& out, std::span<const Point> pts) {
  const auto bad = [](Point p) { return !std::isfinite(p.x) || !std::isfinite(p.y); };
  if (pts.empty() || std::any_of(pts.begin(), pts.end(), bad)) return;
  out.move_to(pts[0]);
  for (std::size_t i = 1; i < pts.size(); ++i) out.line_to(pts[i]);
  out.close();
}

void add_rounded_rect(Builder& out, Rect rc, float radius) {
  const float x = rc.x, y = rc.y, w = rc.w, h = rc.h;
  // The radius is limited to half the shorter side so that neighbouring corners can meet but not
  // overlap: 100 by 20 with radius 30 gives 10, a pill. A NaN radius is ignored by fmin and also
  // ends at that limit, while a negative one becomes 0 and takes the plain rectangle branch.
  float r = std::fmin(std::fmin(radius, w / 2.0f), h / 2.0f);
  r = std::fmax(r, 0.0f);
  if (r <= 0.01f) {
    add_floored_rect(out, x, y, w, h);
    return;
  }
  // Here w and h exceed 2 r > 0, so a valid box keeps every point below finite.
  if (!valid_rect(x, y, x + w, y + h)) return;
  // Each corner is a quarter arc whose handles run this far from the arc's ends towards the box
  // corner.
  const float k = kKappa * r;
  out.move_to(x + r, y);
  out.line_to(x + w - r, y);
  out.cubic_to(x + w - r + k, y, x + w, y + r - k, x + w, y + r);
  out.line_to(x + w, y + h - r);
  out.cubic_to(x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
  out.line_to(x + r, y + h);
  out.cubic_to(x + r - k, y + h, x, y + h - r + k, x, y + h - r);
  out.line_to(x, y + r);
  out.cubic_to(x, y + r - k, x + r - k, y, x + r, y);
  out.close();
}

float deg_to_rad(float deg) {
  return deg * (kPi / 180.0f);
}

// Regular polygon inscribed in the ellipse of the rectangle, clockwise from `first_deg`.
void add_regular(Builder& out, const Normalised& n, int count, float first_deg) {
  std::vector<Point> pts;
  pts.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    const float th = deg_to_rad(first_deg + static_cast<float>(k) * 360.0f / count);
    pts.push_back({n.cx + n.w / 2.0f * std::cos(th), n.cy + n.h / 2.0f * std::sin(th)});
  }
  add_polygon(out, pts);
}

void add_star(Builder& out, const Normalised& n) {
  std::array<Point, 10> pts;
  for (int k = 0; k < 10; ++k) {
    const float th = deg_to_rad(-90.0f + static_cast<float>(k) * 36.0f);
    // Even corners are the tips, on the box's ellipse, and odd corners are the notches at 0.45 of
    // that distance. In a box 100 wide the radii are 50 and 22.5, with the first tip straight up.
    const float f = k % 2 == 0 ? 1.0f : 0.45f;
    pts[static_cast<std::size_t>(k)] = {n.cx + f * n.w / 2.0f * std::cos(th),
                                        n.cy + f * n.h / 2.0f * std::sin(th)};
  }
  add_polygon(out, pts);
}

// Coordinates are fractions of the box. The outline starts at the bottom tip, rises along the left
// side to the notch at (0.5, 0.25) and returns as the mirror image. Some control points lie
// outside the box, at -0.05 and 1.05, so Path::bounds reports more width than the curve covers.
void add_heart(Builder& out, const Normalised& n) {
  const auto X = [&](float a) { return n.l + a * n.w; };
  const auto Y = [&](float b) { return n.t + b * n.h; };
  out.move_to(X(0.5f), Y(0.95f));
  out.cubic_to(X(0.1f), Y(0.65f), X(-0.05f), Y(0.3f), X(0.2f), Y(0.12f));
  out.cubic_to(X(0.35f), Y(0.0f), X(0.5f), Y(0.12f), X(0.5f), Y(0.25f));
  out.cubic_to(X(0.5f), Y(0.12f), X(0.65f), Y(0.0f), X(0.8f), Y(0.12f));
  out.cubic_to(X(1.05f), Y(0.3f), X(0.9f), Y(0.65f), X(0.5f), Y(0.95f));
  out.close();
}

void add_arrow_right(Builder& out, const Normalised& n) {
  // The head takes 0.4 of the width but is no longer than the box is high, which keeps it from
  // stretching in long boxes. At 200 by 50 it is 50 long, and the shaft fills the middle half of
  // the height, from 12.5 to 37.5.
  const float a = std::fmin(0.4f * n.w, n.h);
  const float y1 = n.t + 0.25f * n.h;
  const float y3 = n.t + 0.75f * n.h;
  const std::array<Point, 7> pts{{{n.l, y1},
                                  {n.r - a, y1},
                                  {n.r - a, n.t},
                                  {n.r, n.t + 0.5f * n.h},
                                  {n.r - a, n.b},
                                  {n.r - a, y3},
                                  {n.l, y3}}};
  add_polygon(out, pts);
}

void add_cross(Builder& out, const Normalised& n) {
  // Half the arm thickness, taken from the shorter side so both arms are equally thick: a 100 by
  // 60 box gives 9, so arms of 18. The arms themselves still reach all four edges.
  const float h = 0.3f * n.m() / 2.0f;
  const float cx = n.cx, cy = n.cy;
  const std::array<Point, 12> pts{{{cx - h, n.t},
                                   {cx + h, n.t},
                                   {cx + h, cy - h},
                                   {n.r, cy - h},
                                   {n.r, cy + h},
                                   {cx + h, cy + h},
                                   {cx + h, n.b},
                                   {cx - h, n.b},
                                   {cx - h, cy + h},
                                   {n.l, cy + h},
                                   {n.l, cy - h},
                                   {cx - h, cy - h}}};
  add_polygon(out, pts);
}

// The fixed jitter of puff i: a 32-bit integer hash mapped to 0 <= v < 2.
float puff_jitter(std::uint32_t i) {
  std::uint32_t h = i * 0x85EBCA6Bu;
  h ^= 0x5384540Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFFu) / 32767.5f;
}

// Places ten circles, 36 degrees apart, along the inside of the box's ellipse. Their radii lie
// between 0.22 and 0.27 of the shorter side.
void add_puffs(std::vector<Path>& pieces, const Normalised& n) {
  const float m = n.m();
  for (std::uint32_t i = 0; i < 10; ++i) {
    const float v = puff_jitter(i);
    const float th = 0.3f + static_cast<float>(i) * 6.2831855f / 10.0f;
    const float r = (0.22f + 0.05f * std::fabs(v - 1.0f)) * m;
    // Pulling the centre in by 0.8 r lets a puff stick out of the box by at most 0.2 r: about 5
    // pixels for the largest puff when the shorter side is 100.
    const float x = n.cx + std::cos(th) * (n.w / 2.0f - 0.8f * r);
    const float y = n.cy + std::sin(th) * (n.h / 2.0f - 0.8f * r);
    Builder b;
    add_circle(b, x, y, r);
    if (auto p = std::move(b).finish()) pieces.push_back(std::move(*p));
  }
}

// Takes over the builder because finish moves the path out of it. An empty or refused builder adds
// no piece, so callers need not test for one.
void push_piece(std::vector<Path>& pieces, Builder&& b) {
  if (auto p = std::move(b).finish()) pieces.push_back(std::move(*p));
}

// A tail triangle from the centre to the tail point, with half base `half`.
void push_tail(std::vector<Path>& pieces, const Normalised& n, Point tail, float half) {
  const float dx = tail.x - n.cx;
  const float dy = tail.y - n.cy;
  const float len = std::sqrt(dx * dx + dy * dy);
  // This is the unit vector across the tail's direction, and the default serves a tail that sits
  // on the centre. With the centre at (0, 0), the tail at (0, 100) and half = 10, the base runs
  // from (-10, 0) to (10, 0), hidden under the body.
  Point p{0.0f, 1.0f};
  if (len > kEps) p = {-dy / len, dx / len};
  const std::array<Point, 3> tri{
      {{n.cx + half * p.x, n.cy + half * p.y}, tail, {n.cx - half * p.x, n.cy - half * p.y}}};
  Builder b;
  add_polygon(b, tri);
  push_piece(pieces, std::move(b));
}

// Points on the edge count as inside. A NaN coordinate fails the comparisons and counts as
// outside, after which add_polygon leaves the tail out.
bool inside(const Normalised& n, Point p) {
  return n.l <= p.x && p.x <= n.r && n.t <= p.y && p.y <= n.b;
}

float length(Point a, Point b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

float total_length(std::span<const Point> pts) {
  float sum = 0.0f;
  for (std::size_t i = 1; i < pts.size(); ++i) sum += length(pts[i - 1], pts[i]);
  return sum;
}

Point unit_or_x(float dx, float dy) {
  const float len = std::sqrt(dx * dx + dy * dy);
  // Written as a negation so that a NaN length also takes the fallback direction.
  if (!(len > kEps)) return {1.0f, 0.0f};
  return {dx / len, dy / len};
}

// How far the shaft is pulled back from the tip, so that its blunt end is covered by the head.
// Each inset is shorter than the solid part of its head, so the two overlap: the arrow head is l
// deep and the shaft stops at 0.8 l, the swept head is notched at 0.62 l and the shaft stops at
// 0.55 l. Open heads and bars cover nothing, so there the shaft runs to the tip.
float head_inset(ArrowHead head, float l) {
  switch (head) {
    case ArrowHead::arrow:
      return 0.8f * l;
    case ArrowHead::swept:
      return 0.55f * l;
    case ArrowHead::circle:
    case ArrowHead::square:
    case ArrowHead::diamond:
      return 0.3f * l;
    case ArrowHead::none:
    case ArrowHead::open:
    case ArrowHead::bar:
      return 0.0f;
  }
  return 0.0f;
}

// Adds the head at tip q pointing along d to the filled or the stroked group.
void add_head(Builder& fill, Builder& strokes, ArrowHead head, Point q, Point d, float l, float w) {
  // The across axis is the direction turned by a quarter. In the helper below, negative distances
  // along d lie behind the tip.
  const Point n{-d.y, d.x};
  const auto at = [&](float along, float across) {
    return Point{q.x + along * d.x + across * n.x, q.y + along * d.y + across * n.y};
  };
  switch (head) {
    case ArrowHead::none:
      return;
    case ArrowHead::arrow: {
      const std::array<Point, 3> pts{{q, at(-l, 0.5f * l), at(-l, -0.5f * l)}};
      add_polygon(fill, pts);
      return;
    }
    case ArrowHead::swept: {
      const std::array<Point, 4> pts{
          {q, at(-l, 0.525f * l), at(-0.62f * l, 0.0f), at(-l, -0.525f * l)}};
      add_polygon(fill, pts);
      return;
    }
    case ArrowHead::open:
      strokes.move_to(at(-l, 0.5f * l));
      strokes.line_to(q);
      strokes.line_to(at(-l, -0.5f * l));
      return;
    case ArrowHead::bar: {
      // The bar reaches at least 1.5 w to each side, so it stands out from a line that itself
      // reaches 0.5 w.
      const float b = std::fmax(0.5f * l, 1.5f * w);
      strokes.move_to(at(0.0f, b));
      strokes.line_to(at(0.0f, -b));
      return;
    }
    case ArrowHead::circle:
      // Centred on the end point, so it extends past the tip. The floor of w keeps it wider than a
      // thick line: with w = 20 and l = 24, 0.4 l is just 9.6 and the radius becomes 20.
      add_circle(fill, q.x, q.y, std::fmax(0.4f * l, w));
      return;
    case ArrowHead::square: {
      const float s = std::fmax(0.38f * l, w);
      const std::array<Point, 4> pts{{at(s, s), at(s, -s), at(-s, -s), at(-s, s)}};
      add_polygon(fill, pts);
      return;
    }
    case ArrowHead::diamond: {
      const float h = std::fmax(0.5f * l, w);
      const std::array<Point, 4> pts{
          {at(h, 0.0f), at(0.0f, 0.7f * h), at(-h, 0.0f), at(0.0f, -0.7f * h)}};
      add_polygon(fill, pts);
      return;
    }
  }
}

// The filled shaft that widens from 0.3 w at the start to w at the end.
std::optional<Path> taper_outline(std::span<const Point> s, float w) {
  const std::size_t k = s.size();
  if (k < 2) return std::nullopt;
  // The floor avoids a division by zero when all points coincide.
  const float total = std::fmax(total_length(s), 0.001f);
  std::vector<Point> left(k), right(k);
  float along = 0.0f;
  for (std::size_t i = 0; i < k; ++i) {
    if (i > 0) along += length(s[i - 1], s[i]);
    // The width grows with distance along the line, not with the point index, so uneven spacing
    // does not show. For w = 10 the half width is 1.5 at the start, 3.25 halfway and 5 at the end.
    const float half = 0.5f * (0.7f * along / total + 0.3f) * w;
    // The last point has no segment after it and reuses the direction of the one before.
    const Point a = i + 1 < k ? s[i] : s[k - 2];
    const Point b = i + 1 < k ? s[i + 1] : s[k - 1];
    const float ex = b.x - a.x;
    const float ey = b.y - a.y;
    const float len = std::sqrt(ex * ex + ey * ey);
    Point m{0.0f, 1.0f};
    if (len > kEps) m = {-ey / len, ex / len};
    left[i] = {s[i].x + half * m.x, s[i].y + half * m.y};
    right[i] = {s[i].x - half * m.x, s[i].y - half * m.y};
  }
  Builder b;
  b.move_to(left[0]);
  for (std::size_t i = 1; i < k; ++i) b.line_to(left[i]);
  for (std::size_t i = k; i-- > 0;) b.line_to(right[i]);
  b.close();
  return std::move(b).finish();
}

ShaderColor shader_color(Color c, float o) {
  // Opacity scales alpha alone and is rounded to a whole 8-bit step: 0.5 on an alpha of 200 gives
  // 100, passed on as 100 / 255. The colour channels are not premultiplied.
  const float a = std::clamp(std::round(o * static_cast<float>(c.a)), 0.0f, 255.0f);
  return {c.r / 255.0, c.g / 255.0, c.b / 255.0, a / 255.0};
}

// A shader that cannot be a gradient: the first stop's colour, or opaque black.
Shader fallback(const std::vector<GradientStop>& stops, float o) {
  const Color c = stops.empty() ? Color{0, 0, 0, 255} : stops.front().color;
  return SolidShader{shader_color(c, o)};
}

std::vector<ShaderStop> shader_stops(const std::vector<GradientStop>& stops, float o) {
  std::vector<ShaderStop> out;
  out.reserve(stops.size());
  for (const GradientStop& s : stops) {
    // A position that is not finite, infinity included, becomes 0, because clamp would let NaN
    // through to the gradient.
    const float pos = std::isfinite(s.pos) ? std::clamp(s.pos, 0.0f, 1.0f) : 0.0f;
    out.push_back({pos, shader_color(s.color, o)});
  }
  return out;
}

bool finite_point(PathPoint p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

// Gradient end points closer than this are treated as coinciding.
constexpr float kMinGradientLength = 1.0f / 4096.0f;

ShaderColor first_stop_or_black(const std::vector<ShaderStop>& stops) {
  return stops.empty() ? ShaderColor{0.0, 0.0, 0.0, 1.0} : stops.front().color;
}

// Sets a gradient source, or the solid fallback when Cairo could not be given the gradient.
void set_gradient(cairo::Context& cr, std::optional<cairo::Pattern> pattern,
                  const std::vector<ShaderStop>& stops) {
  if (!pattern || stops.size() < 2) {
    const ShaderColor c = first_stop_or_black(stops);
    cr.set_source_rgba(c.r, c.g, c.b, c.a);
    return;
  }
  for (const ShaderStop& s : stops) {
    pattern->add_color_stop(s.offset, s.color.r, s.color.g, s.color.b, s.color.a);
  }
  // Beyond its ends the gradient keeps the end colours. Radial fills rely on this: a 100 by 100
  // box has radius 50, but its corners are about 71 from the centre.
  pattern->set_extend(cairo::Extend::pad);
  cr.set_source(*pattern);
}

}  // namespace

// Only the rounded rectangle reads the corner radius. Boxes and ellipses get the minimum size,
// while the polygon kinds may collapse to a line in a flat box.
std::optional<Path> shape(ShapeKind kind, Rect rect, float corner_radius) {
  const Normalised n = normalise(rect);
  Builder b;
  switch (kind) {
    case ShapeKind::rectangle:
      add_floored_rect(b, n.l, n.t, n.w, n.h);
      break;
    case ShapeKind::rounded_rectangle:
      add_rounded_rect(b, Rect{n.l, n.t, n.w, n.h}, corner_radius);
      break;
    case ShapeKind::ellipse:
      add_floored_oval(b, n.l, n.t, n.w, n.h);
      break;
    case ShapeKind::triangle: {
      const std::array<Point, 3> pts{{{n.cx, n.t}, {n.r, n.b}, {n.l, n.b}}};
      add_polygon(b, pts);
      break;
    }
    case ShapeKind::right_triangle: {
      const std::array<Point, 3> pts{{{n.l, n.t}, {n.r, n.b}, {n.l, n.b}}};
      add_polygon(b, pts);
      break;
    }
    case ShapeKind::diamond: {
      const std::array<Point, 4> pts{{{n.cx, n.t}, {n.r, n.cy}, {n.cx, n.b}, {n.l, n.cy}}};
      add_polygon(b, pts);
      break;
    }
    case ShapeKind::pentagon:
      // Starting at -90 degrees puts a corner at the top. The hexagon starts at 0 for corners at
      // left and right, and the octagon at 22.5 for flat sides at top and bottom.
      add_regular(b, n, 5, -90.0f);
      break;
    case ShapeKind::hexagon:
      add_regular(b, n, 6, 0.0f);
      break;
    case ShapeKind::octagon:
      add_regular(b, n, 8, 22.5f);
      break;
    case ShapeKind::star:
      add_star(b, n);
      break;
    case ShapeKind::heart:
      add_heart(b, n);
      break;
    case ShapeKind::arrow_right:
      add_arrow_right(b, n);
      break;
    case ShapeKind::cross:
      add_cross(b, n);
      break;
  }
  return std::move(b).finish();
}

// Adds the body first, then puffs, then tails, each as its own piece. The underline style has no
// body and fills the leader instead.
CalloutPaths callout(CalloutShape shape, Rect rect, std::span<const Point> tails, float tail_width,
                     float corner_radius) {
  const Normalised n = normalise(rect);
  const float m = n.m();
  CalloutPaths out;
  const Rect body{n.l, n.t, n.w, n.h};
  {
    Builder b;
    switch (shape) {
      case CalloutShape::rounded_rectangle:
        add_rounded_rect(b, body, corner_radius);
        break;
      case CalloutShape::rectangle:
        add_floored_rect(b, n.l, n.t, n.w, n.h);
        break;
      case CalloutShape::ellipse:
        add_floored_oval(b, n.l, n.t, n.w, n.h);
        break;
      case CalloutShape::cloud:
      case CalloutShape::thought: {
        // The body is inset so that the puffs, not this oval, form the visible edge: 12 pixels
        // when the shorter side is 100.
        const float in = 0.12f * m;
        add_floored_oval(b, n.l + in, n.t + in, n.w - 2.0f * in, n.h - 2.0f * in);
        break;
      }
      case CalloutShape::arrow_box:
        add_rounded_rect(b, body, std::fmin(corner_radius, 6.0f));
        break;
      case CalloutShape::pill:
        // In a box taller than wide, add_rounded_rect reduces this further to half the width.
        add_rounded_rect(b, body, n.h / 2.0f);
        break;
      case CalloutShape::underline:
        break;
    }
    push_piece(out.pieces, std::move(b));
  }
  if (shape == CalloutShape::cloud || shape == CalloutShape::thought) add_puffs(out.pieces, n);

  switch (shape) {
    case CalloutShape::rounded_rectangle:
    case CalloutShape::rectangle:
    case CalloutShape::ellipse:
    case CalloutShape::cloud:
    case CalloutShape::pill:
      for (const Point& t : tails) {
        // A tail that ends inside the box would not show and is skipped. The tail width is a
        // fraction of the shorter side: 0.2 with a side of 100 gives a base 20 wide.
        if (!inside(n, t)) push_tail(out.pieces, n, t, 0.5f * tail_width * m);
      }
      break;
    case CalloutShape::arrow_box:
      for (const Point& t : tails) {
        // The base is 2.6 times as wide as for other callouts, up to 0.95 of the shorter side:
        // with a side of 100, a tail width of 0.2 gives 52, and 0.5 is held at 95.
        push_tail(out.pieces, n, t, 0.5f * std::fmin(2.6f * tail_width, 0.95f) * m);
      }
      break;
    case CalloutShape::thought: {
      // Three bubbles shrink on the way from the centre to the tail point. With the tail 100 away
      // and a shorter side of 50 they sit at 62.5, 80 and 96 with radii 8, 5.5 and 3.5.
      constexpr std::array<float, 3> kAlong{0.625f, 0.8f, 0.96f};
      constexpr std::array<float, 3> kRadius{0.16f, 0.11f, 0.07f};
      for (const Point& t : tails) {
        for (std::size_t i = 0; i < 3; ++i) {
          Builder b;
          add_circle(b, n.cx + kAlong[i] * (t.x - n.cx), n.cy + kAlong[i] * (t.y - n.cy),
                     kRadius[i] * m);
          push_piece(out.pieces, std::move(b));
        }
      }
      break;
    }
    case CalloutShape::underline: {
      Builder lead;
      for (const Point& t : tails) {
        // The tails share one builder, and a single bad coordinate would make it refuse the
        // leaders of the other tails too.
        if (!std::isfinite(t.x) || !std::isfinite(t.y)) continue;
        // The line goes to the bottom corner on the tail's side and then along the whole bottom
        // edge. A tail exactly at the middle uses the right corner.
        const bool left = t.x < n.cx;
        lead.move_to(t);
        lead.line_to(left ? n.l : n.r, n.b);
        lead.line_to(left ? n.r : n.l, n.b);
      }
      out.leader = std::move(lead).finish();
      break;
    }
  }
  return out;
}

// The size is the diameter or side length around the centre. The diamond reaches 0.6 of it each
// way, and the pin's tip lies outside that square, to the lower left.
std::optional<Path> step_badge(StepShape shape, Point center, float size) {
  const float s = size;
  const float cx = center.x, cy = center.y;
  const float l = cx - s / 2.0f, t = cy - s / 2.0f;
  Builder b;
  switch (shape) {
    case StepShape::circle:
      add_floored_oval(b, l, t, s, s);
      break;
    case StepShape::square:
      add_floored_rect(b, l, t, s, s);
      break;
    case StepShape::rounded_square:
      add_rounded_rect(b, Rect{l, t, s, s}, 0.22f * s);
      break;
    case StepShape::diamond: {
      const std::array<Point, 4> pts{
          {{cx, cy - 0.6f * s}, {cx + 0.6f * s, cy}, {cx, cy + 0.6f * s}, {cx - 0.6f * s, cy}}};
      add_polygon(b, pts);
      break;
    }
    case StepShape::pin: {
      // Circle and triangle both run clockwise on screen, so under the non-zero rule their overlap
      // stays filled.
      add_floored_oval(b, l, t, s, s);
      // Base through the centre, perpendicular to the tip direction, half-width 0.35 s.
      const float a = 0.2474874f * s;
      const std::array<Point, 3> pts{
          {{cx + a, cy + a}, {cx - 0.65f * s, cy + 0.65f * s}, {cx - a, cy - a}}};
      add_polygon(b, pts);
      break;
    }
  }
  return std::move(b).finish();
}

std::optional<Path> mask_shape(AreaShape shape, Rect rect) {
  const Normalised n = normalise(rect);
  Builder b;
  switch (shape) {
    case AreaShape::rectangle:
      add_floored_rect(b, n.l, n.t, n.w, n.h);
      break;
    case AreaShape::rounded_rectangle:
      // The radius follows the shorter side within limits: 100 gives 15, 20 gives the minimum 4,
      // and 400 gives the maximum 40.
      add_rounded_rect(b, Rect{n.l, n.t, n.w, n.h}, std::clamp(0.15f * n.m(), 4.0f, 40.0f));
      break;
    case AreaShape::ellipse:
      add_floored_oval(b, n.l, n.t, n.w, n.h);
      break;
  }
  return std::move(b).finish();
}

// Adds a sub-path to a path already under way, and leaves it untouched when the rectangle is
// refused.
void push_rounded_rect(Path& builder, Rect rect, float radius) {
  Builder b;
  add_rounded_rect(b, rect, radius);
  if (auto p = std::move(b).finish()) builder.append(*p);
}

// The rectangle is not normalised here: a negative width or height shrinks to the minimum size at
// x, y and does not flip to the other side.
std::optional<Path> rounded_rect(Rect rect, float radius) {
  Builder b;
  add_rounded_rect(b, rect, radius);
  return std::move(b).finish();
}

std::optional<Path> oval(Rect rect) {
  Builder b;
  add_floored_oval(b, rect.x, rect.y, rect.w, rect.h);
  return std::move(b).finish();
}

std::optional<Path> polygon(std::span<const Point> points) {
  Builder b;
  add_polygon(b, points);
  return std::move(b).finish();
}

// Shortens the curve at both ends to make room for the heads, places the heads on the original end
// points, then builds the shaft in the chosen style. Filled and stroked parts are returned
// separately because they are painted differently.
ArrowPaths arrow(const ArrowObj& a, std::uint32_t seed) {
  // Without finite ends the shaft would shrink to a stray dot at whichever end is finite.
  const auto finite = [](Point q) { return std::isfinite(q.x) && std::isfinite(q.y); };
  if (!finite(a.start) || !finite(a.end) || (a.control && !finite(*a.control))) return {};
  const std::vector<Point> p = a.curve_points();
  const float total = total_length(p);
  const float w = a.stroke.width;
  // Head length grows with the line width, plus 4 pixels so that thin lines still get a visible
  // head: a width of 4 at scale 3 gives 16.
  const float l = std::fmax(a.head_scale, 1.0f) * w + 4.0f;
  // Limiting each inset to 0.45 of the length leaves at least a tenth for the shaft. A 20-pixel
  // arrow whose heads ask for 24 each gets 9 at both ends and a shaft of 2.
  const float cap = 0.45f * total;
  const float start_inset = std::fmin(head_inset(a.start_head, l), cap);
  const float end_inset = std::fmin(head_inset(a.end_head, l), cap);

  std::vector<Point> shaft = trim_start(p, start_inset);
  // Trimming works from the front, so the list is turned round for the far end and turned back
  // afterwards. The taper and the sketch both depend on the restored order.
  std::reverse(shaft.begin(), shaft.end());
  shaft = trim_start(shaft, end_inset);
  std::reverse(shaft.begin(), shaft.end());

  Point start_dir, end_dir;
  // Both directions point outwards. On a curved arrow the head follows the line from the control
  // point to the end, which is the curve's tangent there, and not the chord between the ends.
  if (a.control) {
    start_dir = unit_or_x(a.start.x - a.control->x, a.start.y - a.control->y);
    end_dir = unit_or_x(a.end.x - a.control->x, a.end.y - a.control->y);
  } else {
    start_dir = unit_or_x(a.start.x - a.end.x, a.start.y - a.end.y);
    end_dir = unit_or_x(a.end.x - a.start.x, a.end.y - a.start.y);
  }

  ArrowPaths out;
  // Both ends add to the same two builders, so one path holds the filled heads and the other the
  // open heads and bars.
  Builder fill, strokes;
  add_head(fill, strokes, a.start_head, a.start, start_dir, l, w);
  add_head(fill, strokes, a.end_head, a.end, end_dir, l, w);
  out.heads_fill = std::move(fill).finish();
  out.heads_stroke = std::move(strokes).finish();

  switch (a.style) {
    case ArrowStyle::uniform:
      out.body_stroke = polyline(shaft);
      break;
    case ArrowStyle::tapered:
      out.body_fill = taper_outline(shaft, w);
      break;
    case ArrowStyle::sketch:
      // The wobble is half the line width, and at least 1 pixel so that it shows on thin lines.
      out.body_stroke = polyline(sketch_points(shaft, std::fmax(w, 2.0f) * 0.5f, seed));
      break;
  }
  return out;
}

// Draws a smooth curve through all the points, one cubic per gap, with the slope at each point
// taken from its two neighbours. Two points give a straight line.
std::optional<Path> stroke(std::span<const Point> p) {
  const std::size_t k = p.size();
  if (k == 0) return std::nullopt;
  Builder b;
  b.move_to(p[0]);
  if (k == 1) {
    // A move alone draws nothing, so a single tap gets a tiny segment for the line caps to form a
    // dot on.
    b.line_to(p[0].x + 0.01f, p[0].y + 0.01f);
    return std::move(b).finish();
  }
  if (k == 2) {
    b.line_to(p[1]);
    return std::move(b).finish();
  }
  for (std::size_t i = 0; i + 1 < k; ++i) {
    // The end points stand in for their missing neighbours. For x values 0, 6, 12 the last cubic
    // runs from 6 to 12 with controls at 8 and 11.
    const Point prev = p[i == 0 ? 0 : i - 1];
    const Point a = p[i];
    const Point c = p[i + 1];
    const Point next = p[i + 2 < k ? i + 2 : k - 1];
    b.cubic_to(a.x + (c.x - prev.x) / 6.0f, a.y + (c.y - prev.y) / 6.0f,
               c.x - (next.x - a.x) / 6.0f, c.y - (next.y - a.y) / 6.0f, c.x, c.y);
  }
  return std::move(b).finish();
}

std::optional<Path> polyline(std::span<const Point> points) {
  if (points.empty()) return std::nullopt;
  Builder b;
  b.move_to(points[0]);
  if (points.size() == 1) {
    // An arrow shaft trimmed down to one point arrives here and still needs a segment to be drawn.
    b.line_to(points[0].x + 0.01f, points[0].y);
  } else {
    for (std::size_t i = 1; i < points.size(); ++i) b.line_to(points[i]);
  }
  return std::move(b).finish();
}

// Cuts the distance d off the front and puts a new first point where the cut falls. For x values
// 0, 10, 30 and d = 15, the first gap uses up 10, the remaining 5 is a quarter of the next gap,
// and the result is 15, 30. When d exceeds the whole length, the last point alone is left.
std::vector<Point> trim_start(std::span<const Point> p, float d) {
  if (d <= 0.0f || p.size() < 2) return {p.begin(), p.end()};
  float r = d;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const float e = length(p[i], p[i + 1]);
    if (e >= r) {
      const float f = r / std::fmax(e, 1e-6f);
      std::vector<Point> out;
      out.reserve(p.size() - i);
      out.push_back({p[i].x + (p[i + 1].x - p[i].x) * f, p[i].y + (p[i + 1].y - p[i].y) * f});
      out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(i) + 1, p.end());
      return out;
    }
    r -= e;
  }
  return {p.back()};
}

// Resamples the line at even distances and shifts each sample sideways by a sum of sines. The same
// seed and points give the same line, so redraws do not flicker.
std::vector<Point> sketch_points(std::span<const Point> q, float amplitude, std::uint32_t seed) {
  if (q.size() < 2) return {q.begin(), q.end()};
  const float total = total_length(q);
  // Aims at one step per 6 pixels, with at least 4 and at most 400 steps: 60 pixels give 10 steps,
  // and 6000 give 400 steps of 15.
  std::uint32_t n = vx::sat_floor<std::uint32_t>(total / 6.0f);
  if (n < 5) n = 4;
  n = std::min<std::uint32_t>(n, 400);
  const float phi = static_cast<float>(seed) * 0.37f;
  std::vector<Point> out;
  out.reserve(n + 1);
  // The segment index and the length before it carry over between samples. As h grows steadily,
  // the line is walked just once.
  std::size_t j = 0;
  float before = 0.0f;
  for (std::uint32_t i = 0; i <= n; ++i) {
    const float h = static_cast<float>(i) * total / static_cast<float>(n);
    // Walk forward to the segment holding distance h; the last segment takes any remainder.
    while (j + 2 < q.size() && before + length(q[j], q[j + 1]) < h) {
      before += length(q[j], q[j + 1]);
      ++j;
    }
    const Point a = q[j];
    const Point b = q[j + 1];
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float seg = std::sqrt(dx * dx + dy * dy);
    // The clamp absorbs rounding in the summed lengths, which could otherwise put the last sample
    // beyond the end of its segment.
    const float t = std::clamp((h - before) / std::fmax(seg, 1e-6f), 0.0f, 1.0f);
    // The phase follows distance in pixels, so the waves are equally long on short and long
    // arrows.
    const float mu = h / 40.0f;
    // The wobble rises from 0 at either end through 0.25, 0.5 and 0.75 to full strength at the
    // fourth sample, so the shaft's ends stay in place and meet the heads.
    const float fade = std::fmin(0.25f * static_cast<float>(std::min(i, n - i)), 1.0f);
    // The three weights sum to 1, so the shift stays within the amplitude.
    const float wobble =
        (0.5f * std::sin(2.1f * mu + phi) + 0.3f * std::sin(4.7f * mu + 1.3f * phi) +
         0.2f * std::sin(9.3f * mu + 2.1f * phi)) *
        amplitude * fade;
    Point normal{0.0f, 1.0f};
    if (seg > kEps) normal = {-dy / seg, dx / seg};
    out.push_back({a.x + t * dx + wobble * normal.x, a.y + t * dy + wobble * normal.y});
  }
  return out;
}

// Lengths alternate between on and off and scale with the line width: a dashed line of width 4 has
// dashes of 12 and gaps of 8. None means a solid line.
std::optional<std::vector<float>> dash_array(DashStyle dash, float width) {
  // Floored at a 1-pixel line; capped so that a wild width still gives a finite pattern.
  const float w = std::fmin(std::fmax(width, 1.0f), 1.0e6f);
  switch (dash) {
    case DashStyle::solid:
      return std::nullopt;
    case DashStyle::dash:
      return std::vector<float>{3.0f * w, 2.0f * w};
    case DashStyle::dot:
      // The on length is nearly zero because round caps turn it into a dot as wide as the line.
      // Gaps of twice the width then leave one width of space between dots.
      return std::vector<float>{0.01f, 2.0f * w};
    case DashStyle::dash_dot:
      return std::vector<float>{3.0f * w, 1.5f * w, 0.01f, 1.5f * w};
    case DashStyle::long_dash:
      return std::vector<float>{6.0f * w, 2.5f * w};
  }
  return std::nullopt;
}

Shader to_shader(const Paint& paint, Rect rect, float opacity) {
  // A NaN opacity is treated as fully transparent, since clamp would pass it through into the
  // colours.
  const float o = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  const PathPoint c{rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f};
  return std::visit(
      [&](const auto& p) -> Shader {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, paint::Solid>) {
          return SolidShader{shader_color(p.color, o)};
        } else {
          if (p.stops.size() < 2) return fallback(p.stops, o);
          if constexpr (std::is_same_v<P, paint::Linear>) {
            const float phi = deg_to_rad(p.angle);
            const float ca = std::cos(phi);
            const float sa = std::sin(phi);
            // Half the extent of the rectangle measured along the gradient's direction, so the
            // first and last stops fall on its outermost corners or edges. At 200 by 100, an angle
            // of 90 gives 50, top to bottom, and an angle of 45 gives about 106.
            const float a = (std::fabs(ca) * rect.w + std::fabs(sa) * rect.h) / 2.0f;
            const PathPoint s{c.x - a * ca, c.y - a * sa};
            const PathPoint e{c.x + a * ca, c.y + a * sa};
            // An empty rectangle puts both ends on one point, which has no direction, and becomes
            // a solid fill. The negated comparison also catches NaN.
            if (!finite_point(s) || !finite_point(e) ||
                !(std::hypot(e.x - s.x, e.y - s.y) >= kMinGradientLength))
              return fallback(p.stops, o);
            return LinearShader{s, e, shader_stops(p.stops, o)};
          } else {
            // Reaches the middle of the longer sides' ends, with a floor of 1 so that an empty
            // rectangle still has a valid radius.
            const float radius = std::fmax(std::fmax(rect.w, rect.h) / 2.0f, 1.0f);
            if (!finite_point(c) || !std::isfinite(radius)) return fallback(p.stops, o);
            return RadialShader{c, radius, shader_stops(p.stops, o)};
          }
        }
      },
      paint);
}

// Repeats the geometry checks of to_shader because a shader can also be built directly. An
// unusable gradient is passed on as no pattern, which makes set_gradient paint the first stop's
// colour.
void set_source(cairo::Context& cr, const Shader& shader) {
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, SolidShader>) {
          cr.set_source_rgba(s.color.r, s.color.g, s.color.b, s.color.a);
        } else if constexpr (std::is_same_v<S, LinearShader>) {
          const bool usable =
              finite_point(s.start) && finite_point(s.end) &&
              std::hypot(s.end.x - s.start.x, s.end.y - s.start.y) >= kMinGradientLength;
          set_gradient(cr,
                       usable ? cairo::Pattern::linear(s.start.x, s.start.y, s.end.x, s.end.y)
                              : std::nullopt,
                       s.stops);
        } else {
          const bool usable = finite_point(s.center) && std::isfinite(s.radius) && s.radius > 0;
          set_gradient(cr,
                       usable ? cairo::Pattern::radial(s.center.x, s.center.y, 0.0, s.center.x,
                                                       s.center.y, s.radius)
                              : std::nullopt,
                       s.stops);
        }
      },
      shader);
}

}  // namespace vx_core::render::paths
