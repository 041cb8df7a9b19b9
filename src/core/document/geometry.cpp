// Object geometry: rectangles, bounds, halos, visual bounds, hit tests, resizing and moving.
// Every function visits the kinds in declaration order.

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "core/document/objects.hpp"
#include "core/geom.hpp"

namespace vx_core {

namespace {

// Used both as the height added to polygon edges and as the length below which a callout tail has
// no usable direction.
constexpr float kTiny = 1.0f / 8388608.0f;  // 2^-23

// An absent stroke counts as zero width, so halo() can add it without a test.
float stroke_width(const std::optional<Stroke>& s) {
  return s ? s->width : 0.0f;
}

Point center_of(Rect r) {
  return {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
}

// Edges count as inside.
bool in_rect(Rect r, Point p) {
  return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
}

// A zero or negative extent means no area; in_ellipse() needs this ruled out before it divides by
// the half extents.
bool has_area(Rect r) {
  return r.w > 0.0f && r.h > 0.0f;
}

// Divides the offset from the centre by the half extents, which turns the ellipse into a unit
// circle. For r = (0, 0, 20, 10) the point (16, 5) gives u = 0.6 and v = 0, so it is inside.
bool in_ellipse(Rect r, Point p) {
  if (!has_area(r)) return false;
  const float a = r.w / 2.0f;
  const float b = r.h / 2.0f;
  const float u = (p.x - (r.x + a)) / a;
  const float v = (p.y - (r.y + b)) / b;
  return u * u + v * v <= 1.0f;
}

// Even-odd crossing rule, with a tiny height added to every edge so horizontal edges divide.
bool in_polygon(std::span<const Point> poly, Point p) {
  bool inside = false;
  // j trails i by one and starts at the last point, so the closing edge is tested too. With no
  // points the subtraction wraps, but the loop body never runs.
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point a = poly[i];
    const Point b = poly[j];
    // An end exactly at the point's height is grouped with the smaller y values, so a vertex
    // shared by two edges is not counted twice. The second test asks whether the crossing lies to
    // the right of the point.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y + kTiny) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

// A rounded rectangle is tested as a plain one, so its cut-off corners count as hits.
bool hit_area(AreaShape shape, Rect r, Point p, float t) {
  const Rect g = geom::grow(r, t);
  return shape == AreaShape::ellipse ? in_ellipse(g, p) : in_rect(g, p);
}

// A filled shape is hit anywhere inside, an unfilled one only near its outline. Every kind but the
// ellipse is judged by its rectangle, so the empty corners of a filled triangle or star are hits
// as well.
bool hit_shape(const ShapeObj& s, Point p, float t) {
  const Rect grown = geom::grow(s.rect, t);
  // All later tests choose among points inside this rectangle, which is why the outline case for
  // non-ellipses looks at the inner edge alone.
  if (!in_rect(grown, p)) return false;
  const bool ellipse = s.shape == ShapeKind::ellipse;
  if (s.fill) return !ellipse || in_ellipse(grown, p);
  // Half the thickness of the outline band: with t = 4 and a stroke 6 wide it is 4 + 3 + 2 = 9.
  // Without a stroke, 0.5 takes the place of the half width.
  const float k = t + (s.stroke ? s.stroke->width / 2.0f : 0.5f) + 2.0f;
  const Rect outer = geom::grow(s.rect, k);
  const Rect inner = geom::grow(s.rect, -k);
  if (ellipse) {
    if (!has_area(outer)) return false;
    // The shape is too small for the band to leave a hole, so the whole outer ellipse is a hit.
    if (!has_area(inner)) return in_ellipse(outer, p);
    return in_ellipse(outer, p) && !in_ellipse(inner, p);
  }
  if (!has_area(inner)) return true;
  return !in_rect(inner, p);
}

// Tries the body first, as a rectangle for every callout shape, then each tail as a triangle whose
// base is centred on the body.
bool hit_callout(const CalloutObj& c, Point p, float t) {
  if (in_rect(geom::grow(c.rect, t), p)) return true;
  const Point ctr = center_of(c.rect);
  // Half the base of a tail, taken from the shorter side: a 200 by 100 body with tail_width 0.3
  // gives 15.
  const float hw = std::min(c.rect.w, c.rect.h) * c.tail_width / 2.0f;
  for (const Point& tip : c.tails) {
    const float dx = tip.x - ctr.x;
    const float dy = tip.y - ctr.y;
    const float len = std::hypot(dx, dy);
    // Unit vector at right angles to the tail, which places the base corners on both sides of the
    // centre. A tip on the centre has no direction and would divide by zero, so a fixed vector is
    // used.
    const Point n = len < kTiny ? Point{0.0f, 1.0f} : Point{-dy / len, dx / len};
    const std::array<Point, 3> tri = {tip, Point{ctr.x + n.x * hw, ctr.y + n.y * hw},
                                      Point{ctr.x - n.x * hw, ctr.y - n.y * hw}};
    if (in_polygon(tri, p)) return true;
    // Keeps the tail easy to hit near its tip, where the triangle narrows to nothing.
    if (geom::distance_to_segment(p, ctr, tip) <= t + 2.0f) return true;
  }
  return false;
}

// The points run along the middle of the line, so half its width is added to the tolerance. A path
// without points is never hit.
bool hit_path(std::span<const Point> points, float width, Point p, float t) {
  if (points.empty()) return false;
  return geom::distance_to_polyline(p, points) <= t + width / 2.0f;
}

// Calls f on every point of an arrow (ends and control point), pen or highlighter.
template <typename F>
void for_each_point(ObjectKind& k, F&& f) {
  // Kinds placed by a rectangle or a centre match neither branch and stay unchanged; callers
  // handle those themselves.
  std::visit(
      [&](auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ArrowObj>) {
          f(o.start);
          f(o.end);
          if (o.control) f(*o.control);
        } else if constexpr (std::is_same_v<T, PenObj> || std::is_same_v<T, HighlighterObj>) {
          for (Point& pt : o.points) f(pt);
        }
      },
      k);
}

// Maps the points from the current bounds into `r`; extents of half a pixel or less keep their
// scale.
void scale_into(ObjectKind& k, Rect r) {
  // Taken once before any point moves, since the mapping needs the old bounds throughout. An
  // arrow's control point may lie outside them and is scaled along with the rest.
  const Rect b = object_kind::bounds(k);
  // Bounds 100 wide and r 50 wide give 0.5, so a point 40 from the old left edge ends 20 from the
  // new one. The limit also avoids dividing by zero for a straight vertical or horizontal line.
  const float sx = b.w > 0.5f ? r.w / b.w : 1.0f;
  const float sy = b.h > 0.5f ? r.h / b.h : 1.0f;
  for_each_point(k, [&](Point& p) { p = {r.x + (p.x - b.x) * sx, r.y + (p.y - b.y) * sy}; });
}

}  // namespace

// bounds() and hit_test() both use this polyline, so they agree on where a curve runs.
std::vector<Point> ArrowObj::curve_points() const {
  if (!control) return {start, end};
  return geom::sample_quad_bezier(start, *control, end);
}

namespace object_kind {

std::optional<Rect> rect(const ObjectKind& k) {
  return std::visit(
      [](const auto& o) -> std::optional<Rect> {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ArrowObj> || std::is_same_v<T, PenObj>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          if (o.mode != HighlighterMode::rectangle) return std::nullopt;
          return geom::bounding_rect(o.points);
        } else if constexpr (std::is_same_v<T, StepObj>) {
          // The square around the centre: centre (50, 50) and size 20 give (40, 40, 20, 20).
          return Rect{o.center.x - o.size / 2.0f, o.center.y - o.size / 2.0f, o.size, o.size};
        } else {
          return o.rect;
        }
      },
      k);
}

Rect bounds(const ObjectKind& k) {
  return std::visit(
      [&](const auto& o) -> Rect {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ArrowObj>) {
          std::vector<Point> pts = o.curve_points();
          // Adding the ends makes the bounds contain them exactly, however the curve is sampled.
          pts.push_back(o.start);
          pts.push_back(o.end);
          return geom::bounding_rect(pts);
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          Rect r = o.rect;
          // Tips widen the bounds, and rotation turns about the centre of the bounds, so moving a
          // tip also shifts the pivot of a rotated callout.
          for (const Point& tip : o.tails) r = geom::join(r, tip);
          return r;
        } else if constexpr (std::is_same_v<T, PenObj> || std::is_same_v<T, HighlighterObj>) {
          return geom::bounding_rect(o.points);
        } else {
          return rect(k).value_or(Rect{});
        }
      },
      k);
}

float halo(const ObjectKind& k) {
  return std::visit(
      [](const auto& o) -> float {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ArrowObj>) {
          // Heads scale with the line width: head_scale 3 and width 4 reach (3 + 2) * 4 + 4 = 24.
          // A scale below 1 counts as 1.
          return (std::max(o.head_scale, 1.0f) + 2.0f) * o.stroke.width + 4.0f;
        } else if constexpr (std::is_same_v<T, ShapeObj> || std::is_same_v<T, CalloutObj> ||
                             std::is_same_v<T, MagnifyObj>) {
          return 4.0f + stroke_width(o.stroke);
        } else if constexpr (std::is_same_v<T, TextObj>) {
          return o.style.font.size + stroke_width(o.border) + stroke_width(o.style.outline) + 4.0f;
        } else if constexpr (std::is_same_v<T, ImageObj>) {
          return 2.0f + stroke_width(o.border);
        } else if constexpr (std::is_same_v<T, PenObj>) {
          return o.stroke.width + 4.0f;
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          return o.width + 4.0f;
        } else if constexpr (std::is_same_v<T, StepObj>) {
          return 0.3f * o.size + stroke_width(o.stroke) + 4.0f;
        } else {
          return 2.0f;
        }
      },
      k);
}

// visual_bounds() and hit_test() ask this before using the rotation, so an angle stored on any
// other kind has no effect in either.
bool rotates(const ObjectKind& k) {
  return std::holds_alternative<ShapeObj>(k) || std::holds_alternative<TextObj>(k) ||
         std::holds_alternative<CalloutObj>(k) || std::holds_alternative<StampObj>(k) ||
         std::holds_alternative<ImageObj>(k) || std::holds_alternative<SimplifyObj>(k);
}

void set_rect(ObjectKind& k, Rect r) {
  std::visit(
      [&](auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ArrowObj> || std::is_same_v<T, PenObj>) {
          // The nested visit edits the record that o refers to but never switches the alternative,
          // so o stays valid.
          scale_into(k, r);
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          if (o.mode == HighlighterMode::rectangle) {
            // Two opposite corners are enough, because rect() and hit_test() use the bounding
            // rectangle of the points in this mode.
            o.points = {Point{r.x, r.y}, Point{r.x + r.w, r.y + r.h}};
          } else {
            scale_into(k, r);
          }
        } else if constexpr (std::is_same_v<T, StepObj>) {
          o.center = {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
          // The longer side wins and 8 is the minimum: a 30 by 12 rectangle gives size 30, so the
          // step can reach beyond r.
          o.size = std::max({r.w, r.h, 8.0f});
        } else {
          // For a callout this places the body only; the tails stay where they are, so bounds()
          // need not equal r afterwards.
          o.rect = r;
        }
      },
      k);
}

void translate(ObjectKind& k, float dx, float dy) {
  auto move = [&](Point& p) {
    p.x += dx;
    p.y += dy;
  };
  std::visit(
      [&](auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ArrowObj> || std::is_same_v<T, PenObj> ||
                      std::is_same_v<T, HighlighterObj>) {
          for_each_point(k, move);
        } else if constexpr (std::is_same_v<T, StepObj>) {
          move(o.center);
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          // Body and tips are moved here because set_rect() would leave the tips behind.
          o.rect.x += dx;
          o.rect.y += dy;
          for (Point& tip : o.tails) move(tip);
        } else {
          Rect r = o.rect;
          r.x += dx;
          r.y += dy;
          set_rect(k, r);
        }
      },
      k);
}

void map_points(ObjectKind& k, const std::function<Point(Point)>& f) {
  std::visit(
      [&](auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ArrowObj> || std::is_same_v<T, PenObj> ||
                      std::is_same_v<T, HighlighterObj>) {
          for_each_point(k, [&](Point& p) { p = f(p); });
        } else if constexpr (std::is_same_v<T, StepObj>) {
          o.center = f(o.center);
        } else if constexpr (std::is_same_v<T, BlurObj> || std::is_same_v<T, MagnifyObj> ||
                             std::is_same_v<T, SpotlightObj>) {
          const Rect r = o.rect;
          // All four corners are needed because a turn can make any of them the outermost: a 10 by
          // 10 area turned by 45 degrees becomes about 14.1 by 14.1.
          const std::array<Point, 4> corners = {f({r.x, r.y}), f({r.x + r.w, r.y}),
                                                f({r.x + r.w, r.y + r.h}), f({r.x, r.y + r.h})};
          set_rect(k, geom::bounding_rect(corners));
        } else {
          // Only the position follows the mapping, so a 40 by 20 box stays 40 wide even after a
          // quarter turn.
          const Point c = f(center_of(o.rect));
          const Rect moved{c.x - o.rect.w / 2.0f, c.y - o.rect.h / 2.0f, o.rect.w, o.rect.h};
          if constexpr (std::is_same_v<T, CalloutObj>) {
            o.rect = moved;
            // Each tip is mapped by itself, so it keeps pointing at the same spot of the picture
            // while the body stays upright.
            for (Point& tip : o.tails) tip = f(tip);
          } else {
            set_rect(k, moved);
          }
        }
      },
      k);
}

}  // namespace object_kind

Rect Object::visual_bounds() const {
  Rect r = object_kind::bounds(kind);
  if (rotation != 0.0f && object_kind::rotates(kind)) {
    const Point c = center_of(r);
    const std::array<Point, 4> corners = {geom::rotate_about({r.x, r.y}, c, rotation),
                                          geom::rotate_about({r.x + r.w, r.y}, c, rotation),
                                          geom::rotate_about({r.x + r.w, r.y + r.h}, c, rotation),
                                          geom::rotate_about({r.x, r.y + r.h}, c, rotation)};
    r = geom::bounding_rect(corners);
  }
  // Added after the turn, so the margin is equally wide on every side whatever the angle.
  r = geom::grow(r, object_kind::halo(kind));
  if (shadow) {
    Rect s = r;
    s.x += shadow->offset_x;
    s.y += shadow->offset_y;
    // An offset of 5 and a blur of 10 push the right edge out by 5 + 22 = 27. Joining keeps the
    // object's own area on the side the shadow moves away from.
    r = geom::join(r, geom::grow(s, 2.0f * shadow->blur + 2.0f));
  }
  return r;
}

bool Object::hit_test(Point p, float t) const {
  // Only hidden excludes an object; locked plays no part here.
  if (hidden) return false;
  if (rotation != 0.0f && object_kind::rotates(kind)) {
    // Turns the point back instead of turning the object, so every test below works on unrotated
    // geometry. The pivot must match the one in visual_bounds().
    p = geom::rotate_about(p, center_of(object_kind::bounds(kind)), -rotation);
  }
  return std::visit(
      [&](const auto& o) -> bool {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ArrowObj>) {
          // Reaches one and a half widths to each side, with no separate test for the heads: t = 3
          // and width 4 give 9.
          return geom::distance_to_polyline(p, o.curve_points()) <= t + 1.5f * o.stroke.width;
        } else if constexpr (std::is_same_v<T, ShapeObj>) {
          return hit_shape(o, p, t);
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          return hit_callout(o, p, t);
        } else if constexpr (std::is_same_v<T, PenObj>) {
          return hit_path(o.points, o.stroke.width, p, t);
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          if (o.mode == HighlighterMode::rectangle) {
            // The check for points comes first, as the empty bounds at the origin would become
            // hittable once grown by t.
            return !o.points.empty() && in_rect(geom::grow(geom::bounding_rect(o.points), t), p);
          }
          return hit_path(o.points, o.width, p, t);
        } else if constexpr (std::is_same_v<T, StepObj>) {
          // Every step shape is tested as a circle, so the corners of a square step are outside at
          // zero tolerance.
          return std::hypot(p.x - o.center.x, p.y - o.center.y) <= t + o.size / 2.0f;
        } else if constexpr (std::is_same_v<T, BlurObj> || std::is_same_v<T, MagnifyObj> ||
                             std::is_same_v<T, SpotlightObj>) {
          return hit_area(o.shape, o.rect, p, t);
        } else {
          return in_rect(geom::grow(o.rect, t), p);
        }
      },
      kind);
}

}  // namespace vx_core
