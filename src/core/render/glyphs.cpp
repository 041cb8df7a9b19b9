/*
 * Keeps glyph outlines as flat arrays of path commands and coordinates, and keeps text as pen
 * positions that refer to those outlines by index. An outline is recorded at its font size,
 * appended with `add_shape`, then placed on the current line, so repeated glyphs can share one
 * shape. Placing also grows the ink box of the line and of the whole path. Replaying walks the
 * lines in order and sends absolute points to a sink, which builds either a `render::Path` or a
 * Cairo path.
 */
#include "core/render/glyphs.hpp"

#include <algorithm>
#include <cmath>

namespace vx_core::text {
namespace {

// The op fixes how many floats it owns in the coordinate array: 2, 2, 4, 6 and 0 in this order.
// The recorder and `emit` must agree on these counts, or every later point of the shape is
// misread.
enum Op : std::uint8_t { kMove, kLine, kQuad, kCubic, kClose };

using render::PathBounds;
using render::PathPoint;

// Grows a box by points.
struct BoundsSink {
  std::optional<PathBounds> box;
  void add(PathPoint p) {
    if (!box) {
      box = PathBounds{p.x, p.y, p.x, p.y};
      return;
    }
    box->left = std::min(box->left, p.x);
    box->top = std::min(box->top, p.y);
    box->right = std::max(box->right, p.x);
    box->bottom = std::max(box->bottom, p.y);
  }
  void move(PathPoint p) { add(p); }
  void line(PathPoint p) { add(p); }
  // Control points count too, so the box may be larger than the curve but still contains it.
  void cubic(PathPoint a, PathPoint b, PathPoint p) {
    add(a);
    add(b);
    add(p);
  }
  void close() {}
};

struct PathSink {
  render::Path& path;
  void move(PathPoint p) { path.move_to(p); }
  void line(PathPoint p) { path.line_to(p); }
  void cubic(PathPoint a, PathPoint b, PathPoint p) { path.cubic_to(a.x, a.y, b.x, b.y, p.x, p.y); }
  void close() { path.close(); }
};

struct CairoSink {
  cairo::Context& cr;
  void move(PathPoint p) { cr.move_to(p.x, p.y); }
  void line(PathPoint p) { cr.line_to(p.x, p.y); }
  void cubic(PathPoint a, PathPoint b, PathPoint p) { cr.curve_to(a.x, a.y, b.x, b.y, p.x, p.y); }
  void close() { cr.close_path(); }
};

void unite(std::optional<PathBounds>& into, const std::optional<PathBounds>& box) {
  if (!box) return;
  if (!into) {
    into = box;
    return;
  }
  into->left = std::min(into->left, box->left);
  into->top = std::min(into->top, box->top);
  into->right = std::max(into->right, box->right);
  into->bottom = std::max(into->bottom, box->bottom);
}

}  // namespace

// Scales em units to the font size here; y stays up until `emit` flips it.
void GlyphPath::Recorder::add(std::uint8_t op, std::initializer_list<float> em) {
  ops_.push_back(op);
  for (const float v : em) coords_.push_back(v * size_);
}

void GlyphPath::Recorder::move_to(float x, float y) {
  add(kMove, {x, y});
}
void GlyphPath::Recorder::line_to(float x, float y) {
  add(kLine, {x, y});
}
void GlyphPath::Recorder::quad_to(float cx, float cy, float x, float y) {
  add(kQuad, {cx, cy, x, y});
}
void GlyphPath::Recorder::cubic_to(float ax, float ay, float bx, float by, float x, float y) {
  add(kCubic, {ax, ay, bx, by, x, y});
}
void GlyphPath::Recorder::close() {
  add(kClose, {});
}

std::uint32_t GlyphPath::add_shape(const Recorder& outline, float drop) {
  if (outline.ops_.empty()) return kNoShape;
  // The offsets are the array sizes before the inserts below, so this must come first.
  shapes_.push_back({static_cast<std::uint32_t>(ops_.size()),
                     static_cast<std::uint32_t>(outline.ops_.size()),
                     static_cast<std::uint32_t>(coords_.size()), drop});
  ops_.insert(ops_.end(), outline.ops_.begin(), outline.ops_.end());
  coords_.insert(coords_.end(), outline.coords_.begin(), outline.coords_.end());
  const auto index = static_cast<std::uint32_t>(shapes_.size() - 1);
  // Index 65535 still fits in 16 bits; 65536 moves all earlier ids to the 32-bit array, and
  // `place` writes there from then on.
  if (index > UINT16_MAX && !wide_) {
    ids32_.assign(ids16_.begin(), ids16_.end());
    ids16_ = {};
    wide_ = true;
  }
  return index;
}

void GlyphPath::begin_line(float baseline) {
  lines_.push_back({xs_.size(), baseline, std::nullopt});
}

void GlyphPath::place(std::uint32_t shape, float pen_x) {
  // Indices that name no shape are ignored, leaving pen positions and boxes untouched.
  if (shape >= shapes_.size()) return;
  if (lines_.empty()) begin_line(0);
  Line& line = lines_.back();
  BoundsSink box;
  emit(shape, pen_x, line.baseline, box);
  xs_.push_back(pen_x);
  if (wide_) {
    ids32_.push_back(shape);
  } else {
    ids16_.push_back(static_cast<std::uint16_t>(shape));
  }
  // One past the line's last glyph, which is also where the next line starts.
  line.end = xs_.size();
  unite(line.ink, box.box);
  unite(bounds_, box.box);
}

// The points of one placed outline, in the order and with the float arithmetic of a path built
// from pen + offset (x) and pen − offset (y), quadratic segments turned into cubics.
template <typename Sink>
void GlyphPath::emit(std::uint32_t shape, float pen_x, float baseline, Sink& sink) const {
  const Shape& s = shapes_[shape];
  // With baseline 100, drop 2 and a stored y of 10, the point lands at 98 - 10 = 88, y down.
  const float pen_y = baseline - s.drop;
  const float* c = coords_.data() + s.first_coord;
  const auto at = [&](std::size_t k) { return PathPoint{pen_x + c[k], pen_y - c[k + 1]}; };
  PathPoint last{}, start{};
  for (std::uint32_t i = 0; i < s.op_count; ++i) {
    switch (ops_[s.first_op + i]) {
      case kMove:
        last = start = at(0);
        sink.move(last);
        c += 2;
        break;
      case kLine:
        last = at(0);
        sink.line(last);
        c += 2;
        break;
      case kQuad: {
        const PathPoint ctrl = at(0), end = at(2);
        // Raises the quadratic to an equal cubic: from x 0 with control 3 and end 6, the control
        // points are at 2 and 4.
        const PathPoint c1{last.x + 2.0f / 3.0f * (ctrl.x - last.x),
                           last.y + 2.0f / 3.0f * (ctrl.y - last.y)};
        const PathPoint c2{end.x + 2.0f / 3.0f * (ctrl.x - end.x),
                           end.y + 2.0f / 3.0f * (ctrl.y - end.y)};
        sink.cubic(c1, c2, end);
        last = end;
        c += 4;
        break;
      }
      case kCubic:
        last = at(4);
        sink.cubic(at(0), at(2), last);
        c += 6;
        break;
      default:
        sink.close();
        // Closing returns to the start of the contour, which a following quadratic would need as
        // its first point.
        last = start;
        break;
    }
  }
}

// A null `m` emits every line that has ink; otherwise lines outside `top` to `bottom` are skipped
// whole.
template <typename Sink>
void GlyphPath::emit_lines(Sink& sink, const cairo::Matrix* m, double top, double bottom) const {
  std::size_t first = 0;
  for (const Line& line : lines_) {
    bool reaches = line.ink.has_value();
    if (reaches && m != nullptr) {
      double lo = INFINITY, hi = -INFINITY;
      // All four corners are mapped, since under rotation or skew any of them can be the extreme.
      for (const double x : {line.ink->left, line.ink->right}) {
        for (const double y : {line.ink->top, line.ink->bottom}) {
          const double dy = m->apply(x, y)[1];
          lo = std::min(lo, dy);
          hi = std::max(hi, dy);
        }
      }
      reaches = hi >= top && lo <= bottom;
    }
    if (reaches) {
      for (std::size_t i = first; i < line.end; ++i) emit(shape_at(i), xs_[i], line.baseline, sink);
    }
    // Must advance for skipped lines too, or the next line would replay their glyphs at its own
    // baseline.
    first = line.end;
  }
}

// Counts elements in use, not reserved vector capacity.
std::size_t GlyphPath::footprint() const {
  return sizeof(GlyphPath) + ops_.size() + coords_.size() * sizeof(float) +
         shapes_.size() * sizeof(Shape) + xs_.size() * sizeof(float) +
         ids16_.size() * sizeof(std::uint16_t) + ids32_.size() * sizeof(std::uint32_t) +
         lines_.size() * sizeof(Line);
}

render::Path GlyphPath::to_path() const {
  render::Path path;
  PathSink sink{path};
  emit_lines(sink, nullptr, 0, 0);
  return path;
}

void GlyphPath::replay(cairo::Context& cr) const {
  CairoSink sink{cr};
  emit_lines(sink, nullptr, 0, 0);
}

// `m` only decides which lines are emitted; the points reach `cr` untransformed.
void GlyphPath::replay_rows(cairo::Context& cr, const cairo::Matrix& m, double top,
                            double bottom) const {
  CairoSink sink{cr};
  emit_lines(sink, &m, top, bottom);
}

}  // namespace vx_core::text
