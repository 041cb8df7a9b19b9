/*
 * Turns pointer presses and releases on the canvas into document edits, selections and drags. A
 * press first settles any open text edit, then goes either to the pixel tools or to the objects,
 * and often leaves a drag state in the tab. The release takes that state out and finishes the
 * gesture according to its type. Undo steps are pushed before the change they cover and popped
 * again when nothing came of it, so a press and its release must see the same undo stack between
 * them. Work that needs the surrounding interface is queued as requests on the tab.
 */
#include "app/editor/tools.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/editor/crop.hpp"
#include "base/log.hpp"
#include "core/geom.hpp"
#include "core/imageops.hpp"
#include "core/imageops/edits.hpp"
#include "core/render/stamps.hpp"

namespace vantelorix::canvas {
namespace {

using vx_core::Object;
using vx_core::Point;
using vx_core::Rect;
using vx_core::Tool;

constexpr std::string_view kLogTarget = "vantelorix::editor::tools";
// A Create drag shorter than this (image pixels) was a click.
constexpr float kClickDistance = 3.0f;
// The font size of a Text box when the tool has no style.
constexpr float kDefaultFontSize = 24.0f;

float distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The points may come in any order: (50, 40) and (10, 60) give {50, 40, −40, 20}, which normalizes
// to {10, 40, 40, 20}.
Rect between(Point a, Point b) {
  return vx_core::geom::normalized({a.x, a.y, b.x - a.x, b.y - a.y});
}

// Adds the object under an undo step pushed just before; a failure drops the step again.
std::optional<std::uint64_t> add_new(vx_core::Document& doc, Object object) {
  // A prototype's own id must not reach the document; callers use only the id that `add_object`
  // returns.
  object.id = 0;
  vx::Result<std::uint64_t> id = doc.add_object(std::move(object));
  if (!id) {
    doc.pop_undo();
    vx::log::warn(kLogTarget, "adding an object: {}", id.error());
    return std::nullopt;
  }
  return *id;
}

// Gives a styled prototype its first geometry at the press point. Most kinds start tiny, for the
// drag to stretch, while stamps and steps get their place at once because a click is enough for
// them. It also writes to `ts`: a requested step restart is used up here.
void place_new(Object& object, Point p, settings::ToolSettings& ts, const vx_core::Document& doc) {
  std::visit(
      [&](auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, vx_core::ArrowObj>) {
          k.start = p;
          // Half a pixel keeps the two ends apart, so the arrow has a direction before the pointer
          // moves.
          k.end = {p.x + 0.5f, p.y};
          k.control.reset();
        } else if constexpr (std::is_same_v<T, vx_core::CalloutObj>) {
          k.rect = {p.x, p.y, 1.0f, 1.0f};
          k.tails.clear();
        } else if constexpr (std::is_same_v<T, vx_core::StampObj>) {
          if (const auto* builtin = std::get_if<vx_core::stamp_source::Builtin>(&k.source)) {
            const float w = vx_core::stamps::keycap_width(builtin->id);
            // Built-in stamps are 64 pixels high and centred on the press: a width factor of 1.5
            // gives a box 96 wide that begins 48 to the left of p.
            k.rect = {p.x - 32.0f * w, p.y - 32.0f, 64.0f * w, 64.0f};
          } else {
            // Other stamps keep the prototype's size but are at least 16 a side, so a 100 × 10 one
            // becomes 100 × 16, centred on the press.
            const float w = std::fmax(k.rect.w, 16.0f), h = std::fmax(k.rect.h, 16.0f);
            k.rect = {p.x - w / 2.0f, p.y - h / 2.0f, w, h};
          }
        } else if constexpr (std::is_same_v<T, vx_core::StepObj>) {
          k.center = p;
          // The restart flag works once: this step gets 1 and the flag is cleared, so the one
          // after it counts on through `next_step`.
          if (ts.step_sequence_restart) {
            k.value = 1;
            ts.step_sequence_restart = false;
          } else {
            k.value = next_step(doc, k.sequence);
          }
        } else if constexpr (std::is_same_v<T, vx_core::PenObj>) {
          k.points = {p};
        } else if constexpr (std::is_same_v<T, vx_core::HighlighterObj>) {
          k.points = {p, p};
        } else {
          vx_core::object_kind::set_rect(object.kind, {p.x, p.y, 1.0f, 1.0f});
        }
      },
      object.kind);
}

std::string add_label(Tool tool) {
  switch (tool) {
    case Tool::pen:
    case Tool::highlighter:
      return std::string(vx_core::tool::label(tool));
    default:
      return "Add " + std::string(vx_core::tool::label(tool));
  }
}

// The tool's own action on empty canvas.
void draw_press(editor::EditorTab& tab, settings::Settings& settings, Tool tool,
                const PressInput& in) {
  vx_core::Document& doc = tab.document;
  if (tool == Tool::pointer) {
    // With Shift the old selection stays, so that the release can add what the marquee hits to it.
    if (!in.shift) tab.selected.clear();
    tab.drag = interact::drag::Marquee{in.p, in.p};
    return;
  }
  if (tool == Tool::move) {
    tab.selected.clear();
    // `smart_move` is handed the selection and the drag to fill in itself; a notice it returns is
    // shown as a toast.
    if (const auto notice = interact::smart_move(doc, tab.selected, tab.drag, in.p))
      tab.requests.emplace_back(editor::canvas_request::Toast{std::string(*notice)});
    return;
  }
  std::optional<Object> proto = settings.current_style(tool);
  // A tool without a style draws nothing. This comes before the undo push, so there is no step to
  // take back.
  if (!proto) return;
  if (!in.shift) tab.selected.clear();
  place_new(*proto, in.p, settings.tool_settings, doc);
  // Freehand strokes collect points and are simplified on release. A highlighter in any other mode
  // is drawn by the same Create drag as a shape.
  const bool freehand =
      tool == Tool::pen ||
      (tool == Tool::highlighter && std::holds_alternative<vx_core::HighlighterObj>(proto->kind) &&
       std::get<vx_core::HighlighterObj>(proto->kind).mode == vx_core::HighlighterMode::freehand);
  // Read before the undo push and the new object, so that a press that turns out to be a mere
  // click can put this revision back.
  const std::uint64_t revision = doc.revision;
  doc.push_undo(add_label(tool));
  const std::optional<std::uint64_t> id = add_new(doc, std::move(*proto));
  if (!id) return;
  if (tool == Tool::stamp || tool == Tool::step) tab.selected = {*id};
  // A step is complete at the press, so no drag starts and the release has nothing to do. A stamp
  // is selected too but goes on to a Create drag.
  if (tool == Tool::step) return;
  if (freehand) {
    tab.drag = interact::drag::Freehand{*id, in.p, tool};
  } else {
    tab.drag = interact::drag::Create{*id, in.p, tool, revision};
  }
}

// Tries the handles of the selected objects first, then any object under the pointer, then the
// tool's own action. Handles come first so that one lying over another object can still be
// grabbed.
void object_press(editor::EditorTab& tab, settings::Settings& settings, Tool tool,
                  const PressInput& in) {
  vx_core::Document& doc = tab.document;
  if (const auto hit =
          interact::hit_handle(doc, tab.selected, in.p, in.tolerance, in.screen_point)) {
    const Object* object = doc.find_object(hit->first);
    doc.push_undo("Edit");
    tab.drag = interact::handle_drag(*object, hit->second.id, in.p);
    return;
  }
  // The move tool skips this branch: its presses off a handle go to `smart_move` in `draw_press`.
  if (tool != Tool::move) {
    if (const std::optional<std::uint64_t> id = doc.hit_test(in.p, in.tolerance)) {
      const Object* object = doc.find_object(*id);
      // Double clicks are handled before the selection changes and before "Move" is pushed, so
      // opening an editor leaves no empty move step.
      if (in.double_click && (std::holds_alternative<vx_core::TextObj>(object->kind) ||
                              std::holds_alternative<vx_core::CalloutObj>(object->kind))) {
        edit_text_of(tab, *id);
        return;
      }
      if (in.double_click && std::holds_alternative<vx_core::StepObj>(object->kind)) {
        tab.requests.emplace_back(editor::canvas_request::EditStepValue{*id});
        return;
      }
      // Ctrl or Shift toggles. With 4 and 7 selected, pressing 7 leaves 4 and starts no drag;
      // pressing 9 selects 4, 7 and 9 and drags all three.
      if (in.ctrl || in.shift) {
        if (contains(tab.selected, *id)) {
          std::erase(tab.selected, *id);
          return;
        }
        tab.selected.push_back(*id);
      } else if (!contains(tab.selected, *id)) {
        // Only an object outside the selection replaces it; pressing one already selected keeps
        // the group, so that it can be dragged as a whole.
        tab.selected = {*id};
      }
      // Pushed before anything has moved; `release` pops it if the drag never did.
      doc.push_undo("Move");
      tab.drag = interact::drag::MoveObjects{tab.selected, in.p, in.p, false};
      return;
    }
  }
  draw_press(tab, settings, tool, in);
}

// The corner or side of the crop rectangle `r` within `reach` of p: 0 top-left clockwise to 7
// left middle; 255 for none.
std::uint8_t crop_handle(Rect r, Point p, float reach) {
  // Clockwise from the top left, so even indices are corners and odd ones side middles; the side
  // tests below return the same numbers.
  const std::array<Point, 8> points = {Point{r.x, r.y},        {r.x + r.w / 2, r.y},
                                       {r.x + r.w, r.y},       {r.x + r.w, r.y + r.h / 2},
                                       {r.x + r.w, r.y + r.h}, {r.x + r.w / 2, r.y + r.h},
                                       {r.x, r.y + r.h},       {r.x, r.y + r.h / 2}};
  // Points are tried before sides, so a corner wins over the two sides that meet there. For {0, 0,
  // 100, 50} and reach 6, (3, 3) lies 4.2 from the corner and gives 0, while (30, 2) is near no
  // point and falls through to the top side, 1.
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (distance(points[i], p) < reach) return static_cast<std::uint8_t>(i);
  }
  // A side counts only strictly between its corners; past its ends only the distance to a corner
  // matters.
  const bool along_y = p.y > r.y && p.y < r.y + r.h;
  const bool along_x = p.x > r.x && p.x < r.x + r.w;
  if (along_y && std::fabs(p.x - r.x) < reach) return 7;
  if (along_y && std::fabs(p.x - (r.x + r.w)) < reach) return 3;
  if (along_x && std::fabs(p.y - r.y) < reach) return 1;
  if (along_x && std::fabs(p.y - (r.y + r.h)) < reach) return 5;
  return interact::kCropMove;
}

void crop_press(editor::EditorTab& tab, const PressInput& in) {
  const Rect whole{0.0f, 0.0f, static_cast<float>(tab.document.base.width()),
                   static_cast<float>(tab.document.base.height())};
  // Without a crop rectangle yet, the whole image becomes one, so its edges can be dragged inwards
  // straight away.
  const Rect r = tab.crop_rect.value_or(whole);
  tab.crop_rect = r;
  const std::uint8_t handle = crop_handle(r, in.p, 1.5f * in.tolerance);
  // Inside a rectangle that still covers the whole image does not count as inside, so a press
  // there away from the handles passes false to the drag, as one outside the rectangle does.
  const bool inside =
      in.p.x >= r.x && in.p.x <= r.x + r.w && in.p.y >= r.y && in.p.y <= r.y + r.h && !(r == whole);
  tab.drag = interact::drag::Crop{in.p, r, handle != interact::kCropMove || inside, handle};
}

void selection_press(editor::EditorTab& tab, const settings::Settings& settings,
                     const PressInput& in) {
  vx_core::Document& doc = tab.document;
  const settings::ToolSettings& ts = settings.tool_settings;
  // A plain press inside the selection lifts its pixels into an object and drags that. Shift and
  // Alt are left out because they add to or take from the selection with a new shape.
  if (tab.pixel_selection && tab.pixel_selection->contains(in.p) && !in.shift && !in.alt) {
    doc.push_undo("Move Selection");
    auto lifted = vx_core::imageops::lift_selection(doc, *tab.pixel_selection, ts.hole_fill);
    if (!lifted || !*lifted) {
      // Nothing was lifted, so the step holds no change.
      doc.pop_undo();
      // Two outcomes end here: an error, which is logged, and an empty result, which passes
      // quietly.
      if (!lifted) vx::log::warn(kLogTarget, "lifting the selection: {}", lifted.error());
      return;
    }
    tab.pixel_selection.reset();
    tab.selected = {**lifted};
    // The moved flag starts as true, because lifting is itself a change: otherwise a release
    // without movement would pop the step that holds it.
    tab.drag = interact::drag::MoveObjects{{**lifted}, in.p, in.p, true};
    return;
  }
  if (ts.selection_shape == settings::SelectionShape::polygon) {
    // A polygon grows by one point per press. The closing double click adds no point, since its
    // first press already did; with fewer than three points it counts as an ordinary press.
    if (in.double_click && tab.polygon_points.size() >= 3) {
      const std::vector<Point> points = std::exchange(tab.polygon_points, {});
      interact::finish_selection(doc, tab.pixel_selection, tab.selection_revision, in.shift, in.alt,
                                 points, ts.selection_shape);
    } else {
      tab.polygon_points.push_back(in.p);
    }
    return;
  }
  tab.drag = interact::drag::SelectionShape{{in.p}};
}

void wand_press(editor::EditorTab& tab, const settings::Settings& settings, const PressInput& in) {
  const vx_core::Document& doc = tab.document;
  const float w = static_cast<float>(doc.base.width()), h = static_cast<float>(doc.base.height());
  // The bounds are half-open and checked before the casts to unsigned: in an image 100 wide, x =
  // 99.9 floors to column 99 and x = 100 is refused. The negated form refuses NaN as well.
  if (!doc.base.image || !(in.p.x >= 0 && in.p.x < w && in.p.y >= 0 && in.p.y < h)) return;
  const settings::ToolSettings& ts = settings.tool_settings;
  vx_core::Selection mask = vx_core::Selection::magic_wand(
      *doc.base.image, static_cast<std::uint32_t>(std::floor(in.p.x)),
      static_cast<std::uint32_t>(std::floor(in.p.y)), ts.wand_tolerance, ts.wand_contiguous);
  if (!tab.pixel_selection) {
    tab.pixel_selection = std::move(mask);
  } else {
    // Modifiers matter only when there is a selection to combine with; Shift wins when both are
    // held.
    const vx_core::SelectionOp op = in.shift ? vx_core::SelectionOp::add
                                    : in.alt ? vx_core::SelectionOp::subtract
                                             : vx_core::SelectionOp::replace;
    tab.pixel_selection->combine(mask, op);
  }
  // Counted here because the wand does not go through `finish_selection`, which is handed this
  // counter for drawn shapes.
  ++tab.selection_revision;
}

void pixel_press(editor::EditorTab& tab, settings::Settings& settings, Tool tool,
                 const PressInput& in) {
  vx_core::Document& doc = tab.document;
  const settings::ToolSettings& ts = settings.tool_settings;
  switch (tool) {
    case Tool::fill: {
      doc.push_undo("Fill");
      const vx::Result<bool> filled =
          vx_core::imageops::fill_at(doc, in.p, ts.fill_paint, ts.fill_tolerance);
      if (!filled) vx::log::warn(kLogTarget, "filling: {}", filled.error());
      // Both an error and a fill that reports false drop the step; only the error is logged.
      if (!filled || !*filled) doc.pop_undo();
      return;
    }
    case Tool::selection:
      selection_press(tab, settings, in);
      return;
    case Tool::magic_wand:
      wand_press(tab, settings, in);
      return;
    case Tool::eraser:
      // The step is pushed at the press and covers the whole stroke; `release` pushes none for it.
      doc.push_undo("Erase");
      tab.drag = interact::drag::Erase{{in.p}};
      return;
    case Tool::cut_out:
      // No undo step yet: the drag only marks a span, and `release` pushes one when it cuts.
      tab.drag = interact::drag::CutOut{in.p, in.p};
      return;
    case Tool::crop:
      crop_press(tab, in);
      return;
    case Tool::grab_text:
      tab.drag = interact::drag::GrabText{in.p, in.p};
      return;
    case Tool::edit_text: {
      // Text under the pointer is opened for editing as an object; anywhere else the request asks
      // for an edit at that point of the picture.
      const std::optional<std::uint64_t> id = doc.hit_test(in.p, in.tolerance);
      const Object* object = id ? doc.find_object(*id) : nullptr;
      if (object != nullptr && std::holds_alternative<vx_core::TextObj>(object->kind)) {
        edit_text_of(tab, *id);
      } else {
        tab.requests.emplace_back(editor::canvas_request::EditTextAt{in.p});
      }
      return;
    }
    default:
      return;
  }
}

// Must list the same tools as the cases of `pixel_press`: one missing here would go to the objects
// instead, and one listed only here would do nothing.
bool is_pixel_tool(Tool tool) {
  switch (tool) {
    case Tool::fill:
    case Tool::selection:
    case Tool::magic_wand:
    case Tool::crop:
    case Tool::cut_out:
    case Tool::eraser:
    case Tool::grab_text:
    case Tool::edit_text:
      return true;
    default:
      return false;
  }
}

void release_create(editor::EditorTab& tab, settings::Settings& settings,
                    const interact::drag::Create& s, Point q) {
  vx_core::Document& doc = tab.document;
  // The object may have gone since the press, and then there is nothing to finish.
  if (doc.find_object(s.id) == nullptr) return;
  // Only the distance from press to release counts, not the path between. From (10, 10), a release
  // at (12, 12) is 2.8 away and a click; (13, 10) is exactly 3 away and a drag.
  const bool click = distance(s.press, q) < kClickDistance;
  if (s.tool == Tool::text || s.tool == Tool::callout) {
    if (click && s.tool == Tool::text) {
      float f = kDefaultFontSize;
      if (const auto proto = settings.current_style(Tool::text)) {
        if (const auto* t = std::get_if<vx_core::TextObj>(&proto->kind)) f = t->style.font.size;
      }
      // The last argument follows the font size: at the default 24 it is 1.3 × 24 + 12 = 43.2.
      doc.place_text(s.id, s.press, 1.3f * f + 12.0f);
    } else if (click) {
      doc.place_callout(s.id, s.press);
    }
    doc.normalize_rect(s.id);
    // Typing belongs to the "Add" step from the press, so no further step is pushed here, unlike
    // in `edit_text_of`.
    edit_object_text(doc, tab.selected, tab.text_edit, s.id);
    return;
  }
  // A click with a drawing tool leaves nothing behind. Stamps are exempt, as they have their full
  // size from the press.
  if (click && s.tool != Tool::stamp) {
    const std::array<std::uint64_t, 1> ids = {s.id};
    doc.remove_objects(ids);
    doc.pop_undo();
    // Set last, after the removal and the pop, so that the document shows the same revision as
    // before the press.
    doc.revision = s.revision;
    std::erase(tab.selected, s.id);
    return;
  }
  doc.normalize_rect(s.id);
  if (settings.tool_settings.select_after_draw) tab.selected = {s.id};
}

void release_freehand(editor::EditorTab& tab, const settings::Settings& settings,
                      const interact::drag::Freehand& s) {
  vx_core::Document& doc = tab.document;
  if (doc.find_object(s.id) == nullptr) return;
  // Thins the recorded points once the stroke is finished. No step is pushed, as the one from the
  // press covers it.
  doc.update_object(s.id, [](Object& o) {
    if (auto* pen = std::get_if<vx_core::PenObj>(&o.kind))
      pen->points = vx_core::geom::simplify_polyline(pen->points, 0.6f);
    if (auto* hl = std::get_if<vx_core::HighlighterObj>(&o.kind))
      hl->points = vx_core::geom::simplify_polyline(hl->points, 0.6f);
  });
  if (settings.tool_settings.select_after_draw) tab.selected = {s.id};
}

// The step where the sequence last started again at 1.
std::optional<std::uint64_t> restart_of(const vx_core::Document& doc,
                                        vx_core::StepSequence sequence) {
  // Searches from the end of the object list: for values 1, 2, 3, 1, 2 in one sequence it finds
  // the fourth object, not the first.
  for (auto it = doc.objects.rbegin(); it != doc.objects.rend(); ++it) {
    const auto* s = std::get_if<vx_core::StepObj>(&it->kind);
    if (s != nullptr && s->sequence == sequence && s->value <= 1) return it->id;
  }
  return std::nullopt;
}

}  // namespace

// Hands the document the latest restart to count from, or none when the sequence has no step at 1
// or below.
std::uint32_t next_step(const vx_core::Document& doc, vx_core::StepSequence sequence) {
  return doc.next_step_value(sequence, restart_of(doc, sequence));
}

// Compares each click with the one just before and then always stores the new one, so the third of
// three quick clicks in one place also counts as a double click.
bool note_click(LastClick& last, double time, Point pos) {
  const bool twice = last.valid && time - last.time < kDoubleClickTime &&
                     distance(pos, last.pos) < kDoubleClickDistance;
  last = {true, time, pos};
  return twice;
}

std::optional<Tool> tool_of(const Object& object) {
  return std::visit(
      [](const auto& k) -> std::optional<Tool> {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, vx_core::ArrowObj>) {
          // Lines and arrows are one object kind; an arrow without a head at either end belongs to
          // the line tool.
          const bool headless =
              k.start_head == vx_core::ArrowHead::none && k.end_head == vx_core::ArrowHead::none;
          return headless ? Tool::line : Tool::arrow;
        } else if constexpr (std::is_same_v<T, vx_core::ShapeObj>) {
          return Tool::shape;
        } else if constexpr (std::is_same_v<T, vx_core::TextObj>) {
          return Tool::text;
        } else if constexpr (std::is_same_v<T, vx_core::CalloutObj>) {
          return Tool::callout;
        } else if constexpr (std::is_same_v<T, vx_core::StampObj>) {
          return Tool::stamp;
        } else if constexpr (std::is_same_v<T, vx_core::ImageObj>) {
          // Images have no drawing tool of their own.
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, vx_core::PenObj>) {
          return Tool::pen;
        } else if constexpr (std::is_same_v<T, vx_core::HighlighterObj>) {
          return Tool::highlighter;
        } else if constexpr (std::is_same_v<T, vx_core::StepObj>) {
          return Tool::step;
        } else if constexpr (std::is_same_v<T, vx_core::BlurObj>) {
          return Tool::blur;
        } else if constexpr (std::is_same_v<T, vx_core::MagnifyObj>) {
          return Tool::magnify;
        } else if constexpr (std::is_same_v<T, vx_core::SpotlightObj>) {
          return Tool::spotlight;
        } else {
          // The last branch names its kind, so adding a new object kind stops the build until it
          // is given a tool.
          static_assert(std::is_same_v<T, vx_core::SimplifyObj>);
          return Tool::simplify;
        }
      },
      object.kind);
}

void edit_text_of(editor::EditorTab& tab, std::uint64_t id) {
  const Object* object = tab.document.find_object(id);
  if (object == nullptr || !(std::holds_alternative<vx_core::TextObj>(object->kind) ||
                             std::holds_alternative<vx_core::CalloutObj>(object->kind)))
    return;
  // Closing the open edit can change the document, so the object is looked up again below and the
  // pointer from above is not used any more. It also comes before the push, which keeps the old
  // edit out of the new step.
  tab.finish_text_edit();
  if (tab.document.find_object(id) == nullptr) return;
  tab.document.push_undo("Edit Text");
  edit_object_text(tab.document, tab.selected, tab.text_edit, id);
}

void press(editor::EditorTab& tab, settings::Settings& settings, Tool tool, const PressInput& in) {
  if (tab.text_edit) {
    const Object* edited = tab.document.find_object(tab.text_edit->object_id);
    // A press on the text being edited stops here, with the edit left open. Any other press closes
    // the edit and then acts as usual.
    if (edited != nullptr && edited->hit_test(in.p, in.tolerance)) return;
    tab.finish_text_edit();
  }
  if (is_pixel_tool(tool)) {
    pixel_press(tab, settings, tool, in);
  } else {
    object_press(tab, settings, tool, in);
  }
}

void release(editor::EditorTab& tab, settings::Settings& settings, Point q, bool shift, bool alt) {
  if (!tab.drag) return;
  interact::DragState state = std::move(*tab.drag);
  // Cleared before the drag is finished, so each early return below still leaves the tab without
  // one.
  tab.drag.reset();
  vx_core::Document& doc = tab.document;
  settings::ToolSettings& ts = settings.tool_settings;
  std::visit(
      [&](auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, interact::drag::Create>) {
          release_create(tab, settings, s, q);
        } else if constexpr (std::is_same_v<T, interact::drag::Freehand>) {
          release_freehand(tab, settings, s);
        } else if constexpr (std::is_same_v<T, interact::drag::MoveObjects>) {
          // The pointer never moved the objects, so the "Move" step from the press is empty and
          // goes.
          if (!s.moved) {
            doc.pop_undo();
          } else if (settings.auto_expand_canvas) {
            const vx::Result<bool> grown = vx_core::imageops::expand_canvas(doc, doc.canvas_color);
            if (!grown) vx::log::warn(kLogTarget, "growing the canvas: {}", grown.error());
          }
        } else if constexpr (std::is_same_v<T, interact::drag::Resize>) {
          const Object* o = doc.find_object(s.id);
          // Steps are placed by their centre, not by a rectangle, so there is nothing to
          // normalize.
          if (o != nullptr && !std::holds_alternative<vx_core::StepObj>(o->kind))
            doc.normalize_rect(s.id);
        } else if constexpr (std::is_same_v<T, interact::drag::Marquee>) {
          const Rect r = between(s.press, s.current);
          // A marquee no larger than 2 pixels either way was a click: it selects nothing, and
          // without Shift the press has already cleared the selection.
          if (!(r.w > 2.0f || r.h > 2.0f)) return;
          const std::vector<std::uint64_t> hit = doc.objects_in_rect(r);
          if (!shift) {
            tab.selected = hit;
            return;
          }
          for (const std::uint64_t id : hit)
            if (!contains(tab.selected, id)) tab.selected.push_back(id);
        } else if constexpr (std::is_same_v<T, interact::drag::Erase>) {
          // A single point means the pointer never moved, and the dot is erased here; longer
          // strokes need nothing more at release.
          if (s.points.size() != 1) return;
          const vx::Result<bool> erased =
              vx_core::imageops::erase_stroke(doc, s.points, ts.eraser_width, ts.eraser_square);
          if (!erased) vx::log::warn(kLogTarget, "erasing: {}", erased.error());
        } else if constexpr (std::is_same_v<T, interact::drag::CutOut>) {
          if (!(distance(s.press, s.current) > 4.0f)) return;
          // A mainly sideways drag removes a vertical band: from (100, 40) to (180, 60) the span
          // is x 100 to 180. Equal distances count as vertical.
          const bool vertical =
              std::fabs(s.current.x - s.press.x) >= std::fabs(s.current.y - s.press.y);
          const vx_core::imageops::CutOrientation orientation =
              vertical ? vx_core::imageops::CutOrientation::vertical
                       : vx_core::imageops::CutOrientation::horizontal;
          doc.push_undo("Cut Out");
          const bool cut = vertical ? vx_core::imageops::cut_out(doc, orientation, s.press.x,
                                                                 s.current.x, ts.cut_style)
                                    : vx_core::imageops::cut_out(doc, orientation, s.press.y,
                                                                 s.current.y, ts.cut_style);
          if (!cut) doc.pop_undo();
          ts.cut_orientation = orientation;
        } else if constexpr (std::is_same_v<T, interact::drag::SelectionShape>) {
          // The modifiers held at release decide how the shape joins the selection; a polygon uses
          // those of its closing press.
          interact::finish_selection(doc, tab.pixel_selection, tab.selection_revision, shift, alt,
                                     s.points, ts.selection_shape);
        } else if constexpr (std::is_same_v<T, interact::drag::Crop>) {
          if (tab.crop_rect) tab.crop_rect = vx_core::geom::normalized(*tab.crop_rect);
        } else if constexpr (std::is_same_v<T, interact::drag::GrabText>) {
          const Rect r = between(s.press, s.current);
          std::optional<Rect> region;
          // Both sides must exceed 4 pixels to give a region; a smaller drag still sends the
          // request, without one.
          if (r.w > 4.0f && r.h > 4.0f) region = r;
          tab.requests.emplace_back(editor::canvas_request::GrabText{region});
        } else {
          // These drags need nothing at release. The assertion names them, so a new drag type
          // stops the build until it is handled.
          static_assert(std::is_same_v<T, interact::drag::Rotate> ||
                        std::is_same_v<T, interact::drag::ArrowEnd> ||
                        std::is_same_v<T, interact::drag::ArrowControl> ||
                        std::is_same_v<T, interact::drag::CalloutTail>);
        }
      },
      state);
}

}  // namespace vantelorix::canvas
