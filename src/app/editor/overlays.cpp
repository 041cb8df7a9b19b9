/*
 * Draws what lies over the image on the editor canvas into an ImGui draw list: selection frames
 * and handles, gesture previews, the pixel selection, the crop shade and the size label. Geometry
 * is kept in image pixels and goes through the view's transform first; handle sizes and dash
 * lengths are added afterwards in screen units, so zooming does not change them. paint_overlays
 * runs the layers in a fixed order, later ones covering earlier ones, and paint_pointer_previews
 * is a separate entry for the tool's mark at the pointer. The tab is read, not changed; what
 * persists between frames is the outline cache the caller may pass in.
 */
#include "app/editor/overlays.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/editor/interact.hpp"
#include "app/editor/tools.hpp"
#include "core/geom.hpp"

namespace vantelorix::canvas {
namespace {

using vx_core::Object;
using vx_core::Point;
using vx_core::Rect;

constexpr ImU32 kHandleOutline = IM_COL32(40, 40, 40, 255);
constexpr float kHandleRadius = 5.5f;

ImVec2 iv(Point p) {
  return {p.x, p.y};
}

ImVec2 screen(const ViewTransform& t, Point p) {
  return iv(t.to_screen(p));
}

// Clockwise from the top-left corner, since frame_of joins them in this order as a closed line;
// another order would cross the box.
std::array<Point, 4> corners(Rect r) {
  return {Point{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
}

// A larger phase slides the dashes towards a, and the ends are clipped to the segment. With dash
// 4, gap 4 and phase 6 the first dash would span -6 to -2 and is skipped, and the next runs from 2
// to 6.
void dashed_line(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float dash, float gap, float phase,
                 float thickness) {
  const float len = std::hypot(b.x - a.x, b.y - a.y);
  // A zero length would divide by zero in the direction below.
  if (len <= 0.0f) return;
  const float dx = (b.x - a.x) / len, dy = (b.y - a.y) / len;
  const float period = dash + gap;
  for (float s = -std::fmod(phase, period); s < len; s += period) {
    const float s0 = std::fmax(s, 0.0f), s1 = std::fmin(s + dash, len);
    if (s1 <= s0) continue;
    dl->AddLine({a.x + dx * s0, a.y + dy * s0}, {a.x + dx * s1, a.y + dy * s1}, col, thickness);
  }
}

// The sides run head to tail around the box, so a changing phase moves the dashes in one sense all
// the way round. The pattern starts afresh at each corner.
void dashed_rect(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float dash, float gap,
                 float phase = 0.0f) {
  dashed_line(dl, a, {b.x, a.y}, col, dash, gap, phase, 1.0f);
  dashed_line(dl, {b.x, a.y}, b, col, dash, gap, phase, 1.0f);
  dashed_line(dl, b, {a.x, b.y}, col, dash, gap, phase, 1.0f);
  dashed_line(dl, {a.x, b.y}, a, col, dash, gap, phase, 1.0f);
}

void circle_handle(ImDrawList* dl, ImVec2 c, ImU32 fill) {
  dl->AddCircleFilled(c, kHandleRadius, fill, 16);
  dl->AddCircle(c, kHandleRadius, kHandleOutline, 16, 1.5f);
}

// An arrow gets a line along its curve, and only when it has a control point and its text is not
// being edited; a straight arrow shows just its handles. Other kinds get a closed box.
void frame_of(ImDrawList* dl, const Object& o, const ViewTransform& t, bool editing) {
  if (const auto* a = std::get_if<vx_core::ArrowObj>(&o.kind)) {
    if (editing || !a->control) return;
    std::vector<ImVec2> pts;
    for (const Point p : a->curve_points()) pts.push_back(screen(t, p));
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), IM_COL32(6, 79, 153, 153), 0, 1.0f);
    return;
  }
  // Kinds without a rectangle of their own fall back to their bounds.
  const Rect r = vx_core::object_kind::rect(o.kind).value_or(vx_core::object_kind::bounds(o.kind));
  // The view goes in here and the result is used as screen points, so it must not pass through
  // screen() again.
  const std::array<Point, 4> q = rotated_rect(corners(r), t, o);
  const std::array<ImVec2, 4> s = {iv(q[0]), iv(q[1]), iv(q[2]), iv(q[3])};
  dl->AddPolyline(s.data(), 4, kSelectionBlue, ImDrawFlags_Closed, 1.0f);
}

// Positions come from object_handles, given the view's screen point so that the rotation handle
// keeps its on-screen distance. The id picks the look: squares for the box handles 0 to 7, circles
// for the rest, with callout tails in the final branch.
void handles_of(ImDrawList* dl, const Object& o, const ViewTransform& t) {
  const std::vector<interact::Handle> handles = interact::object_handles(o, t.screen_point());
  for (const interact::Handle& h : handles) {
    const ImVec2 c = screen(t, h.pos);
    if (h.id <= 7) {
      dl->AddRectFilled({c.x - 4.5f, c.y - 4.5f}, {c.x + 4.5f, c.y + 4.5f}, IM_COL32_WHITE, 2.0f);
      dl->AddRect({c.x - 4.5f, c.y - 4.5f}, {c.x + 4.5f, c.y + 4.5f}, kSelectionBlue, 2.0f, 0,
                  1.5f);
    } else if (h.id == interact::kHandleRotate) {
      // The stem starts at the middle of the top edge. On a turned object that point has to be
      // rotated about the centre of the bounds too, or the stem would leave the unrotated edge.
      const Rect r = vx_core::object_kind::rect(o.kind).value_or(Rect{});
      Point top{r.x + r.w / 2.0f, r.y};
      if (o.rotation != 0.0f && vx_core::object_kind::rotates(o.kind)) {
        const Rect b = vx_core::object_kind::bounds(o.kind);
        top = vx_core::geom::rotate_about(top, {b.x + b.w / 2.0f, b.y + b.h / 2.0f}, o.rotation);
      }
      dl->AddLine(screen(t, top), c, kSelectionBlue, 1.0f);
      circle_handle(dl, c, IM_COL32(61, 194, 91, 255));
    } else if (h.id == interact::kHandleArrowStart || h.id == interact::kHandleArrowEnd) {
      circle_handle(dl, c, IM_COL32_WHITE);
    } else if (h.id == interact::kHandleArrowMiddle) {
      circle_handle(dl, c, IM_COL32(255, 210, 43, 255));
    } else {
      circle_handle(dl, c, kSelectionBlue);
    }
  }
}

// Draws the gestures that need a picture of their own. Other states fall through without drawing:
// object drags change the document live, and a crop drag shows through crop_overlay.
void drag_preview(ImDrawList* dl, const OverlayInput& in) {
  const ViewTransform& t = in.view;
  if (!in.tab.drag) return;
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, interact::drag::Marquee>) {
          // The pointer may be dragged in either direction on each axis, so the corners are sorted
          // before drawing.
          const ImVec2 a = screen(t, s.press), b = screen(t, s.current);
          dl->AddRectFilled(ImMin(a, b), ImMax(a, b), IM_COL32(1, 16, 31, 31));
          dl->AddRect(ImMin(a, b), ImMax(a, b), kSelectionBlue, 0.0f, 0, 1.0f);
        } else if constexpr (std::is_same_v<T, interact::drag::CutOut>) {
          const float w = static_cast<float>(in.tab.document.base.width());
          const float h = static_cast<float>(in.tab.document.base.height());
          // The longer axis of the drag decides the band, and a tie gives a vertical one. From
          // (100, 50) to (160, 70) the 60 across beats the 20 down, so the band covers x 100 to
          // 160 over the image's full height.
          const bool vertical =
              std::fabs(s.current.x - s.press.x) >= std::fabs(s.current.y - s.press.y);
          const Rect band = vertical ? Rect{std::fmin(s.press.x, s.current.x), 0.0f,
                                            std::fabs(s.current.x - s.press.x), h}
                                     : Rect{0.0f, std::fmin(s.press.y, s.current.y), w,
                                            std::fabs(s.current.y - s.press.y)};
          const ImVec2 a = screen(t, {band.x, band.y});
          const ImVec2 b = screen(t, {band.x + band.w, band.y + band.h});
          dl->AddRectFilled(a, b, IM_COL32(63, 16, 14, 70));
          dl->AddRect(a, b, IM_COL32(255, 59, 48, 255), 0.0f, 0, 1.0f);
        } else if constexpr (std::is_same_v<T, interact::drag::SelectionShape>) {
          // front() and back() below need at least one point.
          if (s.points.empty()) return;
          const settings::SelectionShape shape = in.settings.tool_settings.selection_shape;
          const ImVec2 a = screen(t, s.points.front()), b = screen(t, s.points.back());
          // These two shapes depend on the press point and the latest point alone; the points
          // between matter only to the path drawn in the else branch.
          if (shape == settings::SelectionShape::rectangle ||
              shape == settings::SelectionShape::ellipse) {
            if (shape == settings::SelectionShape::ellipse) {
              const ImVec2 c{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f};
              const float rx = std::fabs(b.x - a.x) / 2.0f, ry = std::fabs(b.y - a.y) / 2.0f;
              ImVec2 pts[64];
              for (int i = 0; i < 64; ++i) {
                const float ang = static_cast<float>(i) * 6.2831853f / 64.0f;
                pts[i] = {c.x + rx * std::cos(ang), c.y + ry * std::sin(ang)};
              }
              dl->AddPolyline(pts, 64, IM_COL32_WHITE, ImDrawFlags_Closed, 1.0f);
            }
            // Reached for both shapes, so an ellipse also shows its bounding box.
            dashed_rect(dl, ImMin(a, b), ImMax(a, b), IM_COL32(0, 0, 0, 255), 4.0f, 4.0f);
          } else {
            std::vector<ImVec2> pts;
            for (const Point p : s.points) pts.push_back(screen(t, p));
            dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), kSelectionBlue, 0, 1.5f);
          }
        } else if constexpr (std::is_same_v<T, interact::drag::GrabText>) {
          const ImVec2 a = screen(t, s.press), b = screen(t, s.current);
          dl->AddRectFilled(ImMin(a, b), ImMax(a, b), IM_COL32(1, 13, 26, 26));
          dl->AddRect(ImMin(a, b), ImMax(a, b), kSelectionBlue, 0.0f, 0, 1.5f);
        }
      },
      *in.tab.drag);
}

// Returns whether a non-empty pixel selection is present, even when its outline is left out. The
// dashes depend on in.time, so they move only if the canvas is painted again.
bool pixel_selection(ImDrawList* dl, const OverlayInput& in) {
  if (!in.tab.pixel_selection || in.tab.pixel_selection->empty()) return false;
  const vx_core::Selection& sel = *in.tab.pixel_selection;
  const vx_core::SelectionBounds b = sel.bounds();
  const ViewTransform& t = in.view;
  const ImVec2 a = screen(t, {static_cast<float>(b.x), static_cast<float>(b.y)});
  const ImVec2 c = screen(t, {static_cast<float>(b.x + b.w), static_cast<float>(b.y + b.h)});
  dl->AddRectFilled(a, c, IM_COL32(1, 11, 20, 20));
  // The pattern repeats every 8 pixels (dash 4 plus gap 4), so the phase wraps there: time 1.0
  // gives 12, which becomes 4. The remainder is taken in double, before narrowing, so a large time
  // does not make the motion coarse.
  const float phase = static_cast<float>(std::fmod(in.time * 12.0, 8.0));
  dashed_rect(dl, a, c, IM_COL32(0, 0, 0, 255), 4.0f, 4.0f, phase);
  // Half a period further on, so white fills the gaps between the black dashes.
  dashed_rect(dl, a, c, IM_COL32_WHITE, 4.0f, 4.0f, phase + 4.0f);
  // Stands in when the caller passes no cache. The outline reference may point into it, so it has
  // to live until the drawing loop ends.
  OutlineCache once;
  const OutlineCache& outline = cached_outline(in.outline != nullptr ? *in.outline : once, sel);
  const std::vector<vx_core::OutlinePoint>& edge = outline.edge;
  const OutlinePlan plan = outline.plan;
  if (!plan.draw) return true;
  // outline_plan keeps step at 1 or more; a zero would never end this loop.
  for (std::size_t i = 0; i < edge.size(); i += plan.step) {
    const ImVec2 p =
        screen(t, {static_cast<float>(edge[i].x) + 0.5f, static_cast<float>(edge[i].y) + 0.5f});
    dl->AddRectFilled({p.x - 0.75f, p.y - 0.75f}, {p.x + 0.75f, p.y + 0.75f},
                      IM_COL32(20, 20, 20, 255));
  }
  return true;
}

// With the crop tool active but no rectangle yet, the whole image serves as the rectangle: the
// shade then has no area and the handles sit on the image's border.
void crop_overlay(ImDrawList* dl, const OverlayInput& in) {
  const editor::EditorTab& tab = in.tab;
  if (!tab.crop_rect && in.tool != vx_core::Tool::crop) return;
  const ViewTransform& t = in.view;
  const float w = static_cast<float>(tab.document.base.width());
  const float h = static_cast<float>(tab.document.base.height());
  const Rect r = tab.crop_rect.value_or(Rect{0.0f, 0.0f, w, h});
  const ImVec2 i0 = screen(t, {0, 0}), i1 = screen(t, {w, h});
  const ImVec2 a = screen(t, {r.x, r.y}), b = screen(t, {r.x + r.w, r.y + r.h});
  const ImU32 shade = IM_COL32(0, 0, 0, 120);
  // The top and bottom bands take the full width and the side bands only the height between them.
  // Overlapping bands would darken the corners twice.
  dl->AddRectFilled(i0, {i1.x, a.y}, shade);
  dl->AddRectFilled({i0.x, b.y}, i1, shade);
  dl->AddRectFilled({i0.x, a.y}, {a.x, b.y}, shade);
  dl->AddRectFilled({b.x, a.y}, {i1.x, b.y}, shade);
  dl->AddRect(a, b, IM_COL32_WHITE, 0.0f, 0, 1.5f);
  const ImU32 thirds = IM_COL32(120, 120, 120, 120);
  for (int k = 1; k <= 2; ++k) {
    const float fx = a.x + (b.x - a.x) * static_cast<float>(k) / 3.0f;
    const float fy = a.y + (b.y - a.y) * static_cast<float>(k) / 3.0f;
    dl->AddLine({fx, a.y}, {fx, b.y}, thirds, 0.5f);
    dl->AddLine({a.x, fy}, {b.x, fy}, thirds, 0.5f);
  }
  const ImVec2 m{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f};
  // Clockwise from the top-left corner, the same order as handle ids 0 to 7.
  const std::array<ImVec2, 8> spots = {a, ImVec2{m.x, a.y}, ImVec2{b.x, a.y}, ImVec2{b.x, m.y},
                                       b, ImVec2{m.x, b.y}, ImVec2{a.x, b.y}, ImVec2{a.x, m.y}};
  for (const ImVec2 s : spots) {
    dl->AddRectFilled({s.x - 5.0f, s.y - 5.0f}, {s.x + 5.0f, s.y + 5.0f}, kSelectionBlue, 2.0f);
    dl->AddRect({s.x - 5.0f, s.y - 5.0f}, {s.x + 5.0f, s.y + 5.0f}, IM_COL32_WHITE, 2.0f, 0, 1.0f);
  }
  if (tab.crop_rect) {
    const std::string label = fmt::format("{} × {}", std::lround(r.w), std::lround(r.h));
    ImFont* font = ImGui::GetFont();
    const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, label.c_str());
    dl->AddText(font, 12.0f, {m.x - size.x / 2.0f, a.y - 12.0f - size.y / 2.0f}, IM_COL32_WHITE,
                label.c_str());
  }
}

// The box sits 14 pixels right of and below the pointer. Its extra 10 by 6 is the text's padding
// of 5 and 3 on both sides.
void label_box(ImDrawList* dl, ImVec2 pointer, const std::string& text) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(11.5f, FLT_MAX, 0.0f, text.c_str());
  const ImVec2 a{pointer.x + 14.0f, pointer.y + 14.0f};
  dl->AddRectFilled(a, {a.x + size.x + 10.0f, a.y + size.y + 6.0f}, IM_COL32(0, 0, 0, 190), 4.0f);
  dl->AddText(font, 11.5f, {a.x + 5.0f, a.y + 3.0f}, IM_COL32_WHITE, text.c_str());
}

// Whether two selections hold the same mask: equal sizes and bounds, then the bytes within the
// bounds, which are all that can differ.
bool same_selection(const vx_core::Selection& a, const vx_core::Selection& b) {
  // This has to come first: equal widths and bounds let one offset and row length serve both masks
  // below.
  if (a.width() != b.width() || a.height() != b.height() || a.bounds() != b.bounds()) return false;
  const vx_core::SelectionBounds& r = a.bounds();
  const std::span<const std::uint8_t> ma = a.mask().bytes(), mb = b.mask().bytes();
  for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
    // The mask is row by row, one byte a pixel: width 100, y 3 and x 10 give 310. Widening y first
    // keeps the product from overflowing 32 bits.
    const std::size_t at = std::size_t{y} * a.width() + r.x;
    if (std::memcmp(ma.data() + at, mb.data() + at, r.w) != 0) return false;
  }
  return true;
}

}  // namespace

// Compares mask contents, so an equal selection held in another object still reuses the outline.
// The result refers to the caller's cache and changes with the next call that recomputes it;
// computed counts those recomputations.
const OutlineCache& cached_outline(OutlineCache& cache, const vx_core::Selection& selection) {
  if (cache.of && same_selection(*cache.of, selection)) return cache;
  cache.of = selection;
  cache.edge = selection.outline();
  cache.plan = outline_plan(cache.edge.size(), selection);
  ++cache.computed;
  return cache;
}

// Thins or drops the outline to bound the drawing cost. Up to 39999 points each is drawn, 45000
// gives step 2 and so 22500 squares, and from 60000 none are drawn. The selection must not be
// empty, because the unsigned w - 1 and h - 1 would wrap.
OutlinePlan outline_plan(std::size_t n, const vx_core::Selection& selection) {
  OutlinePlan plan{std::max<std::size_t>(1, n / 20000), true};
  if (n > 59999) plan.draw = false;
  const vx_core::SelectionBounds b = selection.bounds();
  // Tests the centre of a pixel rather than its edge.
  const auto fx = [](std::uint32_t v) { return static_cast<float>(v) + 0.5f; };
  const bool corners = selection.contains({fx(b.x), fx(b.y)}) &&
                       selection.contains({fx(b.x + b.w - 1), fx(b.y)}) &&
                       selection.contains({fx(b.x), fx(b.y + b.h - 1)}) &&
                       selection.contains({fx(b.x + b.w - 1), fx(b.y + b.h - 1)});
  // An outline no longer than about the perimeter of the bounds, with all four corner pixels
  // selected, is taken as a plain rectangle, which the dashed box already shows. For bounds of 10
  // by 6 the limit is 2 × 16 + 8 = 40 points.
  if (n <= 2 * (std::size_t{b.w} + b.h) + 8 && corners) plan.draw = false;
  return plan;
}

// Gives text only while an object is being created or resized. Id 0 stands for no object, and an
// id the document no longer finds gives nothing either.
std::optional<std::string> measurement(const editor::EditorTab& tab) {
  if (!tab.drag) return std::nullopt;
  std::uint64_t id = 0;
  if (const auto* c = std::get_if<interact::drag::Create>(&*tab.drag)) id = c->id;
  if (const auto* r = std::get_if<interact::drag::Resize>(&*tab.drag)) id = r->id;
  const Object* o = id != 0 ? tab.document.find_object(id) : nullptr;
  if (o == nullptr) return std::nullopt;
  if (const auto* a = std::get_if<vx_core::ArrowObj>(&o->kind)) {
    // Straight distance between the ends, even for a bent arrow. Image y grows downwards, so a
    // positive angle turns clockwise: from (0, 0) to (30, 40) reads 50 px and 53°.
    const float len = std::hypot(a->end.x - a->start.x, a->end.y - a->start.y);
    const float angle = std::atan2(a->end.y - a->start.y, a->end.x - a->start.x) * 57.29578f;
    return fmt::format("{:.0f} px  {:.0f}°", len, angle);
  }
  const Rect b = vx_core::object_kind::bounds(o->kind);
  return fmt::format("{:.0f} × {:.0f}", b.w, b.h);
}

// Returns what pixel_selection reports, so the caller learns whether moving dashes are on the
// canvas.
bool paint_overlays(ImDrawList* dl, const OverlayInput& in) {
  const editor::EditorTab& tab = in.tab;
  const ViewTransform& t = in.view;
  const std::optional<std::uint64_t> edited =
      tab.text_edit ? std::optional(tab.text_edit->object_id) : std::nullopt;
  std::optional<Rect> group;
  // Counts the objects actually found, so ids without an object cannot bring up the group box for
  // a single one.
  std::size_t selected = 0;
  for (const std::uint64_t id : tab.selected) {
    const Object* o = tab.document.find_object(id);
    if (o == nullptr) continue;
    ++selected;
    const Rect vb = o->visual_bounds();
    group = group ? vx_core::geom::join(*group, vb) : vb;
    frame_of(dl, *o, t, edited == id);
    // The object whose text is being edited keeps its frame, unless it is an arrow, but shows no
    // handles.
    if (edited != id) handles_of(dl, *o, t);
  }
  if (selected > 1 && group) {
    dashed_rect(dl, screen(t, {group->x, group->y}),
                screen(t, {group->x + group->w, group->y + group->h}), kSelectionBlue, 5.0f, 4.0f);
  }
  drag_preview(dl, in);
  if (!tab.polygon_points.empty()) {
    std::vector<ImVec2> pts;
    for (const Point p : tab.polygon_points) pts.push_back(screen(t, p));
    // The pointer is already in screen coordinates, so it joins after the transform and stretches
    // the last side to the cursor.
    if (in.pointer_inside) pts.push_back(in.pointer);
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), kSelectionBlue, 0, 1.5f);
  }
  const bool ants = pixel_selection(dl, in);
  crop_overlay(dl, in);
  // Painted last so the other layers cannot cover the label.
  if (in.pointer_inside) {
    if (const std::optional<std::string> label = measurement(tab))
      label_box(dl, in.pointer, *label);
  }
  return ants;
}

void paint_pointer_previews(ImDrawList* dl, const OverlayInput& in) {
  const ViewTransform& t = in.view;
  const ImVec2 p = in.pointer;
  using vx_core::Tool;
  if (in.tool == Tool::pen || in.tool == Tool::highlighter) {
    // Used when the tool has no current style, or one of another kind.
    float width = 4.0f;
    vx_core::Color color = vx_core::Color::rgb(239, 59, 45);
    if (const auto style = in.settings.current_style(in.tool)) {
      if (const auto* pen = std::get_if<vx_core::PenObj>(&style->kind)) {
        width = pen->stroke.width;
        color = pen->stroke.color;
      } else if (const auto* hl = std::get_if<vx_core::HighlighterObj>(&style->kind)) {
        width = hl->width;
        color = hl->color;
      }
    }
    // Half the stroke width scaled by the zoom shows the real size of the mark; the floor of 2
    // pixels keeps a thin pen visible when zoomed out.
    dl->AddCircle(p, std::fmax(width / 2.0f * t.scale, 2.0f),
                  IM_COL32(color.r, color.g, color.b, color.a), 32, 1.5f);
    dl->AddCircleFilled(p, 1.5f, IM_COL32(0, 0, 0, 255), 8);
  } else if (in.tool == Tool::eraser) {
    const float r = in.settings.tool_settings.eraser_width / 2.0f * t.scale;
    dl->AddCircle(p, r, IM_COL32(0, 0, 0, 255), 32, 1.5f);
    // A white ring just inside the black one keeps the eraser visible on both dark and light
    // pixels.
    dl->AddCircle(p, std::fmax(r - 1.5f, 0.5f), IM_COL32_WHITE, 32, 1.0f);
  } else if (in.tool == Tool::step && !in.tab.drag) {
    const Point image = t.to_image({p.x, p.y});
    // Over an existing object no preview is shown. The test takes image pixels, hence the
    // conversion of the pointer above.
    if (in.tab.document.hit_test(image, 4.0f)) return;
    const auto style = in.settings.current_style(Tool::step);
    const auto* step = style ? std::get_if<vx_core::StepObj>(&style->kind) : nullptr;
    if (step == nullptr) return;
    const vx_core::Color c = vx_core::paint::main_color(step->fill);
    // Scales a channel by the fill's alpha, then halves it with rounding. With an opaque fill 200
    // becomes 100 and the alpha 255 becomes 128, so the preview looks fainter than a placed step.
    const auto half = [&](std::uint8_t v) {
      const float premul = static_cast<float>(v) * static_cast<float>(c.a) / 255.0f;
      return static_cast<int>(std::clamp(premul * 0.5f + 0.5f, 0.0f, 255.0f));
    };
    const float radius = step->size / 2.0f * t.scale;
    dl->AddCircleFilled(p, radius, IM_COL32(half(c.r), half(c.g), half(c.b), half(255)), 32);
    // The number shown is 1 when the sequence is set to restart, otherwise the one next_step gives
    // for this document and sequence.
    const std::uint32_t value = in.settings.tool_settings.step_sequence_restart
                                    ? 1
                                    : next_step(in.tab.document, step->sequence);
    const std::string label = vx_core::step_sequence::format(step->sequence, value);
    ImFont* font = ImGui::GetFont();
    // The text is 0.6 of the circle's diameter: size 40 at scale 1 gives 24.
    const float size = step->size * t.scale * 0.6f;
    const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label.c_str());
    dl->AddText(font, size, {p.x - ext.x / 2.0f, p.y - ext.y / 2.0f}, IM_COL32_WHITE,
                label.c_str());
  }
}

}  // namespace vantelorix::canvas
