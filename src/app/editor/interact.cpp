// Drag handles and the drag step. Each function visits the object kinds in declaration order.

#include "app/editor/interact.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "base/log.hpp"
#include "core/geom.hpp"
#include "core/imageops/edits.hpp"

namespace vantelorix::interact {

namespace {

using vx_core::Object;
using vx_core::ObjectKind;
using vx_core::Point;
using vx_core::Rect;
namespace geom = vx_core::geom;
namespace object_kind = vx_core::object_kind;

constexpr std::string_view kLogTarget = "vantelorix::editor::interact";
constexpr float kPi = std::numbers::pi_v<float>;

float distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

Point midpoint(Point a, Point b) {
  return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f};
}

Point center_of(Rect r) {
  return {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
}

// `to` with its direction from `from` snapped to a multiple of 45 degrees, the length kept.
Point snap_45(Point from, Point to) {
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float len = std::hypot(dx, dy);
  const float step = kPi / 4.0f;
  // Rounds the angle to whole steps. An offset of (10, 4) is about 21.8 degrees, or 0.48 steps, so
  // it becomes horizontal with length 10.77. With both points equal the length is 0 and the result
  // is `from`.
  const float angle = std::round(std::atan2(dy, dx) / step) * step;
  return {from.x + len * std::cos(angle), from.y + len * std::sin(angle)};
}

// The box a drawing drag spans from the press point to p: square with `square` (side the larger
// of |dx| and |dy|, signs kept), centred on the press point with `centered`; normalised.
Rect drawn_box(Point press, Point p, bool square, bool centered) {
  // For a press at (10, 10) and p at (40, -10) the offset is (30, -20). With `square` it becomes
  // (30, -30) and the box is (10, -20) with side 30; with `centered` as well it is (-20, -20) with
  // side 60.
  float dx = p.x - press.x;
  float dy = p.y - press.y;
  if (square) {
    const float side = std::fmax(std::fabs(dx), std::fabs(dy));
    dx = std::copysign(side, dx);
    dy = std::copysign(side, dy);
  }
  const Point a = centered ? Point{press.x - dx, press.y - dy} : press;
  const Point b{press.x + dx, press.y + dy};
  return geom::normalized({a.x, a.y, b.x - a.x, b.y - a.y});
}

// The curve's point at t = 0.5.
Point arrow_middle(const vx_core::ArrowObj& a) {
  if (!a.control) return midpoint(a.start, a.end);
  // A quadratic Bézier curve weights its three points by 1/4, 1/2 and 1/4 at t = 0.5.
  return {0.25f * a.start.x + 0.5f * a.control->x + 0.25f * a.end.x,
          0.25f * a.start.y + 0.5f * a.control->y + 0.25f * a.end.y};
}

// The control point that makes the curve pass through `through` at t = 0.5, or none when that
// point lies within 2 px of the chord's midpoint (the arrow becomes straight).
std::optional<Point> control_through(const vx_core::ArrowObj& a, Point through) {
  const Point mid = midpoint(a.start, a.end);
  if (distance(through, mid) < 2.0f) return std::nullopt;
  // This solves the formula in arrow_middle for the control point. With ends (0, 0) and (100, 0)
  // and `through` at (50, 20), the control is (50, 40), whose weight of one half gives back the
  // 20.
  return Point{2.0f * through.x - mid.x, 2.0f * through.y - mid.y};
}

// Which box edges a handle (0 to 7, clockwise from the top-left corner) moves.
struct Edges {
  bool left, right, top, bottom;
};
// Handle 0 moves left and top, handle 1 only the top. Ids above 7 move no edge. The numbering must
// agree with is_corner and box_handles.
Edges moved_edges(std::uint8_t handle) {
  return {handle == 0 || handle == 6 || handle == 7, handle == 2 || handle == 3 || handle == 4,
          handle == 0 || handle == 1 || handle == 2, handle == 4 || handle == 5 || handle == 6};
}

bool is_corner(std::uint8_t handle) {
  return handle == 0 || handle == 2 || handle == 4 || handle == 6;
}

std::vector<Handle> box_handles(Rect r) {
  const float l = r.x, t = r.y, rt = r.x + r.w, b = r.y + r.h;
  const float cx = r.x + r.w / 2.0f, cy = r.y + r.h / 2.0f;
  return {{0, {l, t}},  {1, {cx, t}}, {2, {rt, t}}, {3, {rt, cy}},
          {4, {rt, b}}, {5, {cx, b}}, {6, {l, b}},  {7, {l, cy}}};
}

// The box a resize works on: the bounds for point-list kinds, the rectangle for the others.
Rect resize_box(const ObjectKind& k) {
  if (std::holds_alternative<vx_core::ArrowObj>(k) || std::holds_alternative<vx_core::PenObj>(k) ||
      std::holds_alternative<vx_core::HighlighterObj>(k)) {
    return object_kind::bounds(k);
  }
  return object_kind::rect(k).value_or(object_kind::bounds(k));
}

// A rotation stored on a kind that does not rotate is ignored.
bool turned(const Object& o) {
  return o.rotation != 0.0f && object_kind::rotates(o.kind);
}

// The box of a resize step, in the object's unrotated frame.
Rect resized_box(const drag::Resize& s, Rect box, Point p, const DragInput& in) {
  // The centre is that of the box before this step, so mirroring with Alt has a fixed axis.
  const Point c = center_of(box);
  float left = box.x, top = box.y, right = box.x + box.w, bottom = box.y + box.h;
  const Edges e = moved_edges(s.handle);
  if (e.left) left = p.x;
  if (e.right) right = p.x;
  if (e.top) top = p.y;
  if (e.bottom) bottom = p.y;
  // With Alt the opposite edge mirrors the moving one, so the box grows from its centre.
  if (in.alt) {
    if (e.left) right = 2.0f * c.x - left;
    if (e.right) left = 2.0f * c.x - right;
    if (e.top) bottom = 2.0f * c.y - top;
    if (e.bottom) top = 2.0f * c.y - bottom;
  }
  const bool step = std::holds_alternative<vx_core::StepObj>(s.original.kind);
  // Shift keeps the starting proportions on corner handles, and steps keep them without it. A box
  // with no height has no ratio and is resized freely.
  if (is_corner(s.handle) && (in.shift || step) && box.h > 0.0f) {
    const float ratio = box.w / box.h;
    const float nw = std::fabs(right - left);
    const float nh = std::fabs(bottom - top);
    float w = 0.0f, h = 0.0f;
    // The side that asks for the larger box wins. A 200 × 100 box has ratio 2; dragged to 300 ×
    // 100, its width calls for a height of 150, more than 100, so the result is 300 × 150.
    if (nh < nw / ratio) {
      w = nw;
      h = nw / ratio;
    } else {
      w = ratio * nh;
      h = nh;
    }
    if (in.alt) {
      // Still growing from the centre.
      left = c.x - w / 2.0f;
      right = c.x + w / 2.0f;
      top = c.y - h / 2.0f;
      bottom = c.y + h / 2.0f;
    } else {
      // Rebuilds each moved edge from the one that stayed, so the opposite corner does not shift.
      if (e.left) left = right - w;
      if (e.right) right = left + w;
      if (e.top) top = bottom - h;
      if (e.bottom) bottom = top + h;
    }
  }
  // Not normalised: without the ratio step, width or height is negative once the handle has been
  // dragged past the opposite edge.
  return {left, top, right - left, bottom - top};
}

void step_resize(vx_core::Document& doc, const drag::Resize& s, Point p, const DragInput& in) {
  // Each step starts from the object as it was at the press, not from the last step's result, so
  // errors do not add up and dragging back restores the old size.
  Object copy = s.original;
  const Rect box = resize_box(copy.kind);
  const Point c = center_of(box);
  const bool rotated = turned(copy);
  // Turning the pointer back into the object's unrotated frame lets resized_box work with plain
  // horizontal and vertical edges.
  if (rotated) p = geom::rotate_about(p, c, -copy.rotation);
  Rect r = resized_box(s, box, p, in);
  if (rotated) {
    // Keep the unmoved side where it is on screen.
    const Point n = geom::rotate_about(center_of(r), c, copy.rotation);
    // The object turns about its own centre, which the resize has moved. Take a 100 × 50 box at
    // (0, 0) under a quarter turn from +x to +y, widened to 120 on the right: the new centre (60,
    // 25) maps to (50, 35), so the box goes to (-10, 10) and its left side stays put on screen.
    r.x = n.x - r.w / 2.0f;
    r.y = n.y - r.h / 2.0f;
  }
  if (auto* callout = std::get_if<vx_core::CalloutObj>(&copy.kind)) {
    callout->rect = r;  // the tails stay where they are
  } else if (auto* step = std::get_if<vx_core::StepObj>(&copy.kind)) {
    step->center = center_of(geom::normalized(r));
    // A step has one size, taken from the longer side and never below 10.
    step->size = std::fmax(std::fmax(std::fabs(r.w), std::fabs(r.h)), 10.0f);
  } else {
    object_kind::set_rect(copy.kind, r);
  }
  doc.update_object(s.id, [&](Object& o) { o = copy; });
}

void step_create(vx_core::Document& doc, const drag::Create& s, Point p, const DragInput& in) {
  const Object* found = doc.find_object(s.id);
  if (found == nullptr) return;
  const ObjectKind& kind = found->kind;
  const bool square = in.shift || s.tool == vx_core::Tool::step;
  if (std::holds_alternative<vx_core::ArrowObj>(kind)) {
    doc.update_object(s.id, [&](Object& o) {
      auto& a = std::get<vx_core::ArrowObj>(o.kind);
      a.end = in.shift ? snap_45(a.start, p) : p;
    });
  } else if (const auto* stamp = std::get_if<vx_core::StampObj>(&kind)) {
    const float d = distance(p, s.press);
    // Within 4 px of the press the stamp keeps the rectangle it already has, so a slightly shaky
    // click does not resize it.
    if (d <= 4.0f) return;
    const float h = std::fmax(d, 8.0f);
    const float aspect = stamp->rect.w / std::fmax(stamp->rect.h, 1.0f);
    // The distance sets the height and the current proportions the width: a 64 × 32 stamp dragged
    // 50 px becomes 100 × 50, centred on the press. The floors keep tiny or very narrow stamps
    // from vanishing.
    const float w = h * std::fmax(aspect, 0.2f);
    doc.update_object(s.id, [&](Object& o) {
      std::get<vx_core::StampObj>(o.kind).rect = {s.press.x - w / 2.0f, s.press.y - h / 2.0f, w, h};
    });
  } else if (std::holds_alternative<vx_core::HighlighterObj>(kind)) {
    doc.update_object(s.id, [&](Object& o) {
      auto& hl = std::get<vx_core::HighlighterObj>(o.kind);
      const bool snap = in.shift && hl.mode == vx_core::HighlighterMode::line;
      // The whole list is replaced by press and pointer, so the mark stays a straight two-point
      // line however the pointer travelled.
      hl.points = {s.press, snap ? snap_45(s.press, p) : p};
    });
  } else if (std::holds_alternative<vx_core::CalloutObj>(kind)) {
    const Rect b = drawn_box(s.press, p, square, in.alt);
    doc.update_object(s.id, [&](Object& o) {
      auto& c = std::get<vx_core::CalloutObj>(o.kind);
      c.rect = b;
      // One tail below the box and left of it.
      c.tails = {Point{b.x - 0.15f * b.w, b.y + b.h + 0.9f * std::fmax(b.h, 30.0f)}};
    });
  } else {
    const Rect b = drawn_box(s.press, p, square, in.alt);
    doc.update_object(s.id, [&](Object& o) { object_kind::set_rect(o.kind, b); });
  }
}

void step_freehand(vx_core::Document& doc, const drag::Freehand& s, Point p) {
  const Object* found = doc.find_object(s.id);
  if (found == nullptr) return;
  const std::vector<Point>* points = nullptr;
  if (const auto* pen = std::get_if<vx_core::PenObj>(&found->kind)) points = &pen->points;
  if (const auto* hl = std::get_if<vx_core::HighlighterObj>(&found->kind)) points = &hl->points;
  if (points == nullptr) return;
  // Samples within 1 px of the last point are dropped, which keeps jitter out of the stroke and
  // its list short.
  if (!points->empty() && distance(p, points->back()) <= 1.0f) return;
  doc.update_object(s.id, [&](Object& o) {
    if (auto* pen = std::get_if<vx_core::PenObj>(&o.kind)) pen->points.push_back(p);
    if (auto* hl = std::get_if<vx_core::HighlighterObj>(&o.kind)) hl->points.push_back(p);
  });
}

void step_move(vx_core::Document& doc, drag::MoveObjects& s, Point p, const DragInput& in) {
  if (in.shift) {
    // The axis is judged from the press point, not the last step, and may change during the drag.
    // With the press at (0, 0), last at (10, 0) and p at (12, 15), p becomes (0, 15) and the
    // objects move by (-10, 15), back onto the vertical line.
    if (std::fabs(p.x - s.press.x) > std::fabs(p.y - s.press.y)) {
      p.y = s.press.y;
    } else {
      p.x = s.press.x;
    }
  }
  const float dx = p.x - s.last.x;
  const float dy = p.y - s.last.y;
  if (dx != 0.0f || dy != 0.0f) {
    for (const std::uint64_t id : s.ids) {
      const Object* o = doc.find_object(id);
      // Ids that are gone and locked objects are skipped, and the rest of the group still moves.
      if (o == nullptr || o->locked) continue;
      doc.update_object(id, [&](Object& m) { object_kind::translate(m.kind, dx, dy); });
    }
  }
  // Once set, the flag stays set, even if the pointer returns to the press point.
  s.moved = s.moved || distance(p, s.press) > 0.5f;
  // This is the point after the Shift constraint, the one the objects were moved to. Storing the
  // raw pointer would make the next difference wrong.
  s.last = p;
}

void step_rotate(vx_core::Document& doc, const drag::Rotate& s, Point p, const DragInput& in) {
  if (doc.find_object(s.id) == nullptr) return;
  // Only the change of the pointer's angle since the press is added, so the object does not jump
  // when grabbed.
  float angle = s.start_rotation + std::atan2(p.y - s.center.y, p.x - s.center.x) - s.start_angle;
  if (in.shift) {
    const float step = kPi / 12.0f;
    // Shift snaps the final angle, not the change, to multiples of 15 degrees: 37 degrees becomes
    // 30 and 40 becomes 45.
    angle = std::round(angle / step) * step;
  }
  doc.update_object(s.id, [&](Object& o) { o.rotation = angle; });
}

void step_arrow_end(vx_core::Document& doc, const drag::ArrowEnd& s, Point p, const DragInput& in) {
  const Object* found = doc.find_object(s.id);
  if (found == nullptr || !std::holds_alternative<vx_core::ArrowObj>(found->kind)) return;
  doc.update_object(s.id, [&](Object& o) {
    auto& a = std::get<vx_core::ArrowObj>(o.kind);
    // Both values are read before `moving` is assigned; that reference points into the arrow, so
    // the middle taken afterwards would belong to the changed curve.
    const bool curved = a.control.has_value();
    const Point through = arrow_middle(a);
    Point& moving = s.end == 0 ? a.start : a.end;
    const Point other = s.end == 0 ? a.end : a.start;
    moving = in.shift ? snap_45(other, p) : p;
    // A curved arrow keeps passing through its old middle.
    if (curved) a.control = control_through(a, through);
  });
}

void step_arrow_control(vx_core::Document& doc, const drag::ArrowControl& s, Point p) {
  const Object* found = doc.find_object(s.id);
  if (found == nullptr || !std::holds_alternative<vx_core::ArrowObj>(found->kind)) return;
  doc.update_object(s.id, [&](Object& o) {
    auto& a = std::get<vx_core::ArrowObj>(o.kind);
    // The dragged point is the curve's middle, not the control point itself, so the handle stays
    // under the pointer; close to the chord's midpoint the arrow straightens.
    a.control = control_through(a, p);
  });
}

void step_callout_tail(vx_core::Document& doc, const drag::CalloutTail& s, Point p) {
  const Object* found = doc.find_object(s.id);
  if (found == nullptr) return;
  const auto* c = std::get_if<vx_core::CalloutObj>(&found->kind);
  // The index was taken earlier in the gesture, so it is checked against the current number of
  // tails.
  if (c == nullptr || s.index >= c->tails.size()) return;
  doc.update_object(s.id,
                    [&](Object& o) { std::get<vx_core::CalloutObj>(o.kind).tails[s.index] = p; });
}

void step_erase(vx_core::Document& doc, drag::Erase& s, Point p, const DragInput& in) {
  if (!s.points.empty() && distance(p, s.points.back()) <= 1.0f) return;
  // Only the stretch since the last point is erased, as the earlier ones already were. The first
  // step has no previous point and uses p twice, a segment of no length.
  const std::array<Point, 2> segment = {s.points.empty() ? p : s.points.back(), p};
  const auto erased = vx_core::imageops::erase_stroke(doc, segment, in.tool_settings.eraser_width,
                                                      in.tool_settings.eraser_square);
  if (!erased) vx::log::warn(kLogTarget, "erasing failed: {}", erased.error());
  // The point is recorded even after a failure, so the next segment starts here.
  s.points.push_back(p);
}

Rect crop_step(const drag::Crop& s, Point p, const DragInput& in, float img_w, float img_h) {
  Rect r;
  if (s.handle == kCropMove && s.editing) {
    const Rect a = s.rect_at_press;
    r = a;
    // Moving keeps the size and stops at the image edges: a rectangle 200 wide in an image 800
    // wide has x between 0 and 600. The inner fmax keeps the upper bound from falling below 0,
    // which std::clamp requires.
    r.x = std::clamp(a.x + p.x - s.press.x, 0.0f, std::fmax(img_w - a.w, 0.0f));
    r.y = std::clamp(a.y + p.y - s.press.y, 0.0f, std::fmax(img_h - a.h, 0.0f));
  } else {
    if (!s.editing) {
      const float w = std::fabs(p.x - s.press.x);
      float h = std::fabs(p.y - s.press.y);
      if (const auto& aspect = in.tool_settings.crop_aspect) {
        // A zero side of the ratio counts as 1, so the height stays finite.
        const float a = static_cast<float>(std::max<std::uint32_t>(aspect->first, 1));
        const float b = static_cast<float>(std::max<std::uint32_t>(aspect->second, 1));
        // With a fixed ratio only the horizontal distance counts: at 16:9 a drag 160 px across
        // gives a height of 90, whatever the vertical movement.
        h = w / (a / b);
      }
      // The box starts at the press point and extends towards the pointer.
      r = {p.x < s.press.x ? s.press.x - w : s.press.x, p.y < s.press.y ? s.press.y - h : s.press.y,
           w, h};
    } else {
      const Rect a = s.rect_at_press;
      float left = a.x, top = a.y, right = a.x + a.w, bottom = a.y + a.h;
      const Edges e = moved_edges(s.handle);
      if (e.left) left = p.x;
      if (e.right) right = p.x;
      if (e.top) top = p.y;
      if (e.bottom) bottom = p.y;
      // Dragging an edge past the opposite one flips the rectangle instead of leaving a negative
      // size.
      r = geom::normalized({left, top, right - left, bottom - top});
    }
    const float l = std::fmax(r.x, 0.0f);
    const float t = std::fmax(r.y, 0.0f);
    const float rt = std::fmin(r.x + r.w, img_w);
    const float b = std::fmin(r.y + r.h, img_h);
    // The part outside the image is cut off, but a rectangle with no area inside it is kept as it
    // is.
    if (rt - l > 0.0f && b - t > 0.0f) r = {l, t, rt - l, b - t};
  }
  // Position and size are rounded separately to whole pixels, and neither side goes below 1, so
  // even a drag without movement yields a rectangle.
  return {std::round(r.x), std::round(r.y), std::fmax(std::round(r.w), 1.0f),
          std::fmax(std::round(r.h), 1.0f)};
}

}  // namespace

std::vector<Handle> object_handles(const Object& object, float screen_point) {
  return std::visit(
      [&](const auto& o) -> std::vector<Handle> {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, vx_core::ArrowObj>) {
          // An arrow has no box handles. Its middle handle lies on the curve, where
          // step_arrow_control expects the pointer.
          return {{kHandleArrowStart, o.start},
                  {kHandleArrowEnd, o.end},
                  {kHandleArrowMiddle, arrow_middle(o)}};
        } else if constexpr (std::is_same_v<T, vx_core::PenObj>) {
          return box_handles(geom::bounding_rect(o.points));
        } else if constexpr (std::is_same_v<T, vx_core::HighlighterObj>) {
          return box_handles(geom::bounding_rect(o.points));
        } else {
          const Rect r = object_kind::rect(object.kind).value_or(Rect{});
          std::vector<Handle> out = box_handles(r);
          if (object_kind::rotates(object.kind)) {
            // Added before the turn below, so the rotate handle swings round with the box. Its gap
            // above the top edge is scaled by screen_point.
            out.push_back(
                {kHandleRotate, {r.x + r.w / 2.0f, r.y - kRotateHandleGap * screen_point}});
            if (object.rotation != 0.0f) {
              const Point c = center_of(object_kind::bounds(object.kind));
              for (Handle& h : out) h.pos = geom::rotate_about(h.pos, c, object.rotation);
            }
          }
          if constexpr (std::is_same_v<T, vx_core::CalloutObj>) {
            // Tail ids follow kHandleFirstTail in a single byte. The cap makes 254 the highest, so
            // the cast cannot wrap; tails beyond it get no handle.
            const std::size_t n = std::min<std::size_t>(o.tails.size(), 255 - kHandleFirstTail);
            for (std::size_t i = 0; i < n; ++i) {
              // Tails are added after the turn and keep their stored positions, just as
              // step_callout_tail writes the pointer into them unturned.
              out.push_back({static_cast<std::uint8_t>(kHandleFirstTail + i), o.tails[i]});
            }
          }
          return out;
        }
      },
      object.kind);
}

// Called for each pointer move of a gesture, it picks the step by the kind of drag held in the
// state. Steps that need the previous point, such as moving and erasing, update the state as they
// go, so it must persist between calls. Only a crop drag writes crop_rect.
void drag_edit(vx_core::Document& doc, DragState& state, std::optional<Rect>& crop_rect,
               const DragInput& input, Point p) {
  std::visit(
      [&](auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, drag::Create>) {
          step_create(doc, s, p, input);
        } else if constexpr (std::is_same_v<T, drag::Freehand>) {
          step_freehand(doc, s, p);
        } else if constexpr (std::is_same_v<T, drag::MoveObjects>) {
          step_move(doc, s, p, input);
        } else if constexpr (std::is_same_v<T, drag::Resize>) {
          step_resize(doc, s, p, input);
        } else if constexpr (std::is_same_v<T, drag::Rotate>) {
          step_rotate(doc, s, p, input);
        } else if constexpr (std::is_same_v<T, drag::ArrowEnd>) {
          step_arrow_end(doc, s, p, input);
        } else if constexpr (std::is_same_v<T, drag::ArrowControl>) {
          step_arrow_control(doc, s, p);
        } else if constexpr (std::is_same_v<T, drag::CalloutTail>) {
          step_callout_tail(doc, s, p);
        } else if constexpr (std::is_same_v<T, drag::Erase>) {
          step_erase(doc, s, p, input);
        } else if constexpr (std::is_same_v<T, drag::SelectionShape>) {
          s.points.push_back(p);
        } else if constexpr (std::is_same_v<T, drag::Crop>) {
          crop_rect = crop_step(s, p, input, static_cast<float>(doc.base.width()),
                                static_cast<float>(doc.base.height()));
        } else {
          // A drag kind added to the variant without its own branch fails to compile here. These
          // three only remember the current point and leave the document alone.
          static_assert(std::is_same_v<T, drag::Marquee> || std::is_same_v<T, drag::CutOut> ||
                        std::is_same_v<T, drag::GrabText>);
          s.current = p;
        }
      },
      state);
}

}  // namespace vantelorix::interact
