/*
 * Runs the editor's whole-image and arrangement commands on a tab's document, and picks zoom
 * steps. A command first settles what it can refuse cheaply, then pushes an undo step, then edits;
 * where only the edit itself can tell that nothing was done, as in flatten and trim, the step is
 * popped again. Commands that reshape the image finish in `after_reshape`, which drops the tab's
 * state tied to the old pixels. Alignment measures the objects before it moves any of them.
 */
#include "app/actions/transform.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "app/actions/selection.hpp"
#include "base/log.hpp"
#include "core/geom.hpp"
#include "core/imageops.hpp"

namespace vantelorix::transform {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::app_actions";

// Must stay in ascending order: `zoom_step` takes the first match from either end.
constexpr std::array<float, 17> kLadder = {0.05f, 0.1f,  0.15f, 0.25f, 0.33f, 0.5f,
                                           0.67f, 0.75f, 1.0f,  1.25f, 1.5f,  2.0f,
                                           3.0f,  4.0f,  6.0f,  8.0f,  16.0f};

// The image changed size or orientation: what pointed into the old one goes.
void after_reshape(editor::EditorTab& tab) {
  tab.view.fit_pending = true;
  tab.pixel_selection.reset();
  tab.crop_rect.reset();
}

// True only for the all-zero rectangle; one without width or height but away from the origin still
// counts as a place.
bool is_empty(const vx_core::Rect& r) {
  return r.x == 0.0f && r.y == 0.0f && r.w == 0.0f && r.h == 0.0f;
}

// The IEEE 754 total order of 32-bit floats as an integer key.
std::int32_t total_order_key(float f) {
  // Negative floats grow in magnitude as their bits grow, so their lower 31 bits are inverted: -2
  // (0xc0000000) becomes 0xbfffffff and -1 (0xbf800000) becomes 0xc07fffff, which puts -2 first.
  // -0 gives -1, just below +0, and even a NaN has a fixed place.
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}

}  // namespace

void apply_geometry(editor::EditorTab& tab, Geometry geometry) {
  const bool flip = geometry == Geometry::flip_horizontal || geometry == Geometry::flip_vertical;
  tab.document.push_undo(flip ? "Flip" : "Rotate");
  switch (geometry) {
    case Geometry::rotate_clockwise:
      tab.document.rotate_quarter(true);
      break;
    case Geometry::rotate_counterclockwise:
      tab.document.rotate_quarter(false);
      break;
    case Geometry::rotate_180:
      tab.document.rotate_half();
      break;
    case Geometry::flip_horizontal:
      tab.document.flip(true);
      break;
    case Geometry::flip_vertical:
      tab.document.flip(false);
      break;
  }
  after_reshape(tab);
}

void expand_canvas(editor::EditorTab& tab, vx_core::Color fill) {
  tab.document.push_undo("Expand Canvas");
  if (vx::Result<bool> grown = vx_core::imageops::expand_canvas(tab.document, fill); !grown)
    vx::log::error(kLogTarget, "expand canvas: {}", grown.error());
  after_reshape(tab);
}

bool arrange(editor::EditorTab& tab, Arrange kind) {
  if (tab.selected.empty()) return false;
  // Indexed by the enumerator's value, so the labels must keep the order of `Arrange`.
  static constexpr std::array<std::string_view, 4> kLabels = {"Bring to Front", "Send to Back",
                                                              "Bring Forward", "Send Backward"};
  tab.document.push_undo(std::string(kLabels[static_cast<std::size_t>(kind)]));
  const std::vector<std::uint64_t> ids = tab.selected;
  switch (kind) {
    case Arrange::to_front:
      tab.document.bring_to_front(ids);
      break;
    case Arrange::to_back:
      tab.document.send_to_back(ids);
      break;
    case Arrange::forward:
      tab.document.bring_forward(ids);
      break;
    case Arrange::backward:
      tab.document.send_backward(ids);
      break;
  }
  return true;
}

bool flatten(editor::EditorTab& tab, bool all) {
  tab.document.push_undo(all ? "Flatten All" : "Flatten");
  std::optional<std::span<const std::uint64_t>> only;
  // Left unset, `only` stands for every object. The span looks into `tab.selected`, which
  // therefore must not change until the flatten is done.
  if (!all && !tab.selected.empty()) only = std::span<const std::uint64_t>(tab.selected);
  if (vx::Status done = vx_core::imageops::flatten(tab.document, only); !done) {
    // Nothing changed: a step to undo would restore what is already there.
    tab.document.pop_undo();
    vx::log::error(kLogTarget, "flatten: {}", done.error());
    return false;
  }
  tab.selected.clear();
  return true;
}

bool crop_to_selection(editor::EditorTab& tab) {
  vx_core::PixelRect rect;
  // A pixel selection wins over selected objects when both exist.
  if (tab.pixel_selection) {
    const vx_core::SelectionBounds& b = tab.pixel_selection->bounds();
    const auto coord = [](std::uint32_t v) {
      // Capped before the cast, as a larger value would turn negative: 3000000000 becomes
      // 2147483647.
      return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX));
    };
    rect = {coord(b.x), coord(b.y), b.w, b.h};
  } else {
    std::optional<vx_core::Rect> bounds;
    for (const vx_core::Object* o : selection::selected_objects(tab))
      bounds = bounds ? vx_core::geom::join(*bounds, o->visual_bounds()) : o->visual_bounds();
    if (!bounds) return false;
    rect = vx_core::geom::to_pixel_rect(*bounds);
  }
  tab.document.push_undo("Crop to Selection");
  vx_core::imageops::crop(tab.document, rect);
  after_reshape(tab);
  return true;
}

bool trim(editor::EditorTab& tab) {
  // The step has to come before the trim, which may already change the document, so a trim that
  // finds nothing takes it back.
  tab.document.push_undo("Trim");
  if (!vx_core::imageops::trim(tab.document, 8)) {
    tab.document.pop_undo();
    return false;
  }
  after_reshape(tab);
  return true;
}

bool align_selected(editor::EditorTab& tab, AlignKind kind) {
  struct Entry {
    std::uint64_t id;
    vx_core::Rect bounds;
  };
  std::vector<Entry> entries;
  for (const vx_core::Object* o : selection::selected_objects(tab))
    entries.push_back({o->id, o->visual_bounds()});
  // Besides having nothing to line up, a single object would make the `n - 1` below zero.
  if (entries.size() < 2) return false;
  vx_core::Rect r = entries.front().bounds;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const vx_core::Rect& b = entries[i].bounds;
    // An all-zero start is replaced, not joined, since joining would stretch the area to the
    // origin.
    if (is_empty(r)) {
      r = b;
      continue;
    }
    const float left = std::min(r.x, b.x);
    const float top = std::min(r.y, b.y);
    const float right = std::max(r.x + r.w, b.x + b.w);
    const float bottom = std::max(r.y + r.h, b.y + b.h);
    r = {left, top, right - left, bottom - top};
  }
  tab.document.push_undo("Align");

  const auto centre_x = [](const vx_core::Rect& b) { return b.x + b.w / 2.0f; };
  const auto centre_y = [](const vx_core::Rect& b) { return b.y + b.h / 2.0f; };
  const bool horizontal = kind == AlignKind::distribute_horizontally;
  const bool vertical = kind == AlignKind::distribute_vertically;
  if (horizontal || vertical) {
    // Distribution goes by centre, not by selection order; equal centres keep their order.
    // Comparing the integer keys keeps the ordering strict even for a NaN, which a plain float `<`
    // would not, and the sort requires it.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      const float ka = horizontal ? centre_x(a.bounds) : centre_y(a.bounds);
      const float kb = horizontal ? centre_x(b.bounds) : centre_y(b.bounds);
      return total_order_key(ka) < total_order_key(kb);
    });
  }
  const auto n = static_cast<float>(entries.size());
  // After the sort these are the outermost centres; the alignment kinds do not use them.
  const float first =
      horizontal ? centre_x(entries.front().bounds) : centre_y(entries.front().bounds);
  const float last = horizontal ? centre_x(entries.back().bounds) : centre_y(entries.back().bounds);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Measured before the first move, so earlier moves in this loop do not shift the targets.
    const vx_core::Rect& b = entries[i].bounds;
    float dx = 0.0f;
    float dy = 0.0f;
    switch (kind) {
      case AlignKind::left:
        dx = r.x - b.x;
        break;
      case AlignKind::center:
        // With a joined area from 10 to 110 the centre is 60; an object at 10 with width 20 has
        // its centre at 20 and moves by 40.
        dx = (r.x + r.w / 2.0f) - (b.x + b.w / 2.0f);
        break;
      case AlignKind::right:
        dx = (r.x + r.w) - (b.x + b.w);
        break;
      case AlignKind::top:
        dy = r.y - b.y;
        break;
      case AlignKind::middle:
        dy = (r.y + r.h / 2.0f) - (b.y + b.h / 2.0f);
        break;
      case AlignKind::bottom:
        dy = (r.y + r.h) - (b.y + b.h);
        break;
      case AlignKind::distribute_horizontally:
        // Centres are spaced evenly, not the gaps between objects. For centres 10, 20 and 70 the
        // middle one goes to 60 * 1 / 2 + 10 = 40, so dx is 20, while the outer two stay put.
        dx = ((last - first) * static_cast<float>(i)) / (n - 1.0f) + first - centre_x(b);
        break;
      case AlignKind::distribute_vertically:
        dy = ((last - first) * static_cast<float>(i)) / (n - 1.0f) + first - centre_y(b);
        break;
    }
    // The document marks the bounds before and after as dirty, or the whole canvas for a
    // spotlight.
    tab.document.update_object(entries[i].id, [&](vx_core::Object& o) {
      vx_core::object_kind::translate(o.kind, dx, dy);
    });
  }
  return true;
}

float zoom_step(float zoom, bool up) {
  if (up) {
    // The margin steps past a zoom that already sits on a rung, or a rounding error below it: 1.0
    // and 0.9995 both go up to 1.25.
    const float z = zoom + 0.001f;
    for (const float step : kLadder) {
      if (step > z) return step;
    }
    // Also the answer from 32 itself, so repeated steps up stop there.
    return 32.0f;
  }
  // The same margin downwards: 1.0 becomes 0.999 and yields 0.75.
  const float z = zoom - 0.001f;
  for (auto it = kLadder.rbegin(); it != kLadder.rend(); ++it) {
    if (*it < z) return *it;
  }
  return 0.02f;
}

}  // namespace vantelorix::transform
