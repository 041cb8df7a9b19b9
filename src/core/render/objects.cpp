/*
 * Paints the objects of an image into a target pixmap whose top-left pixel lies at an image
 * position. `draw_object` works out the object's turn, then hands its kind to the matching
 * overload of `Drawer`, which builds paths, pictures or text in image coordinates together with
 * the area they may reach. That area becomes a box of target pixels, and the painting runs once
 * per 256-pixel cell of a grid fixed to the image, each cell being loaded from the target and
 * written back. Blurs and magnifiers instead change a copy of the backdrop and mix it in through a
 * coverage mask. Most failures are logged and leave out only the piece concerned.
 */
#include "core/render/objects.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "base/log.hpp"
#include "base/num.hpp"
#include "core/geom.hpp"
#include "core/render/image_cache.hpp"
#include "core/render/path.hpp"
#include "core/render/paths.hpp"
#include "core/render/stamps.hpp"
#include "core/render/text.hpp"

namespace vx_core::render {

namespace {

constexpr std::string_view kTarget = "vx_core::render";

using cairo::Matrix;

// Side of the grid cells that drawing goes through.
constexpr std::int64_t kBlock = 256;

// Division that rounds towards minus infinity, for a positive `b`. Positions left of or above the
// image origin need it: -1 / 256 is 0 in C++, which would put pixel -1 in cell 0, while this gives
// -((1 + 255) / 256) = -1. Likewise -256 gives -1 and -257 gives -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// A box of target pixels: columns l ... r - 1, rows t ... b - 1.
struct PixelBox {
  // The right and bottom edges are exclusive, so the default box is empty and r - l is the width.
  std::int64_t l = 0, t = 0, r = 0, b = 0;
  bool empty() const { return r <= l || b <= t; }
};

// The target pixels an image rectangle covers, grown by a pixel of anti-aliasing, clipped to the
// target.
PixelBox target_box(const Pixmap& target, std::int32_t ox, std::int32_t oy, Rect area) {
  // Turns an image position into a target column or row. The value is limited to ±1e15 while still
  // a double, because casting a double that does not fit into the integer is undefined; only then
  // is it clipped to 0 ... size.
  const auto edge = [](double v, std::int64_t origin, std::int64_t size) {
    // `std::clamp` would let a NaN through to the cast. An area whose position is NaN gets 0 for
    // both edges, which makes the box empty.
    if (std::isnan(v)) return std::int64_t{0};
    return std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::clamp(v - static_cast<double>(origin), -1e15, 1e15)), 0,
        size);
  };
  // Taking the smaller and larger of both sides accepts rectangles with negative sizes. An area
  // from 10.5 to 15.5 gives 9 and 17, so columns 9 to 16 of a target at origin 0.
  const double x0 = std::floor(std::fmin(area.x, area.x + area.w)) - 1;
  const double y0 = std::floor(std::fmin(area.y, area.y + area.h)) - 1;
  const double x1 = std::ceil(std::fmax(area.x, area.x + area.w)) + 1;
  const double y1 = std::ceil(std::fmax(area.y, area.y + area.h)) + 1;
  return {edge(x0, ox, target.width()), edge(y0, oy, target.height()), edge(x1, ox, target.width()),
          edge(y1, oy, target.height())};
}

// Calls `fn`(cell origin x, y in image pixels, the part of the target it covers) for every grid
// cell meeting `box`.
template <typename Fn>
void for_cells(std::int32_t ox, std::int32_t oy, const PixelBox& box, Fn&& fn) {
  if (box.empty()) return;
  // The grid is fixed to the image and not to the target, so a pixel falls in the same cell
  // whatever part of the image the target shows. With ox = 200 and columns 0 ... 99, the cells are
  // 0 and 299 / 256 = 1, and they split the box at target column 56.
  const std::int64_t c0 = floor_div(box.l + ox, kBlock);
  const std::int64_t c1 = floor_div(box.r - 1 + ox, kBlock);
  const std::int64_t r0 = floor_div(box.t + oy, kBlock);
  const std::int64_t r1 = floor_div(box.b - 1 + oy, kBlock);
  for (std::int64_t row = r0; row <= r1; ++row) {
    for (std::int64_t col = c0; col <= c1; ++col) {
      const std::int64_t bx = col * kBlock;
      const std::int64_t by = row * kBlock;
      const PixelBox part{std::max(box.l, bx - ox), std::max(box.t, by - oy),
                          std::min(box.r, bx + kBlock - ox), std::min(box.b, by + kBlock - oy)};
      if (!part.empty()) fn(bx, by, part);
    }
  }
}

// Runs `paint` on a grid-cell pixmap holding the target's pixels of the cell, then writes the
// cell's part of the target back. `paint` gets the cell and the cell's image origin.
void through_cells(Pixmap& target, std::int32_t ox, std::int32_t oy, const PixelBox& box,
                   const std::function<void(Pixmap&, std::int64_t, std::int64_t)>& paint) {
  // One cell pixmap serves the whole call and is made only when a cell is needed. Outside the
  // current part it may still hold pixels of the cell before; those are not copied back.
  std::optional<Pixmap> cell;
  for_cells(ox, oy, box, [&](std::int64_t bx, std::int64_t by, const PixelBox& part) {
    // If the pixmap cannot be made, this cell stays unpainted and the next one tries again.
    if (!cell) {
      vx::Result<Pixmap> pm = Pixmap::create(kBlock, kBlock);
      if (!pm) {
        vx::log::warn(kTarget, "no drawing cell: {}", pm.error().message());
        return;
      }
      cell = std::move(*pm);
    }
    const std::int64_t dx = bx - ox;  // target column of the cell's first column
    const std::int64_t dy = by - oy;
    // Pixmap rows hold four bytes per pixel.
    const auto bytes = static_cast<std::size_t>(part.r - part.l) * 4;
    // The cell starts from the target's own pixels, because painting blends with what lies below:
    // the highlighter multiplies, and translucent colours are laid over.
    for (std::int64_t y = part.t; y < part.b; ++y) {
      std::memcpy(cell->row(static_cast<std::uint32_t>(y - dy)).data() + (part.l - dx) * 4,
                  target.row(static_cast<std::uint32_t>(y)).data() + part.l * 4, bytes);
    }
    paint(*cell, bx, by);
    // The part is written back even when `paint` could not finish, so whatever it drew until then
    // stays.
    for (std::int64_t y = part.t; y < part.b; ++y) {
      std::memcpy(target.row(static_cast<std::uint32_t>(y)).data() + part.l * 4,
                  cell->row(static_cast<std::uint32_t>(y - dy)).data() + (part.l - dx) * 4, bytes);
    }
  });
}

// The box of everything a layout paints, in layout coordinates; none for a layout without ink.
std::optional<Rect> ink_rect(const text::TextLayout& layout, float grow) {
  // The inverted infinite box is the neutral start: the first `add` replaces all four sides. If
  // nothing was added, r is still below l and the check at the end returns none.
  float l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
  const auto add = [&](float x0, float y0, float x1, float y1) {
    l = std::fmin(l, x0);
    t = std::fmin(t, y0);
    r = std::fmax(r, x1);
    b = std::fmax(b, y1);
  };
  if (layout.glyph_path) {
    if (const auto pb = layout.glyph_path->bounds()) add(pb->left, pb->top, pb->right, pb->bottom);
  }
  for (const text::Decoration& d : layout.decorations) add(d.left, d.top, d.right, d.bottom);
  for (const text::GlyphPicture& p : layout.items) add(p.x, p.y, p.x + p.w, p.y + p.h);
  if (!(r >= l && b >= t)) return std::nullopt;
  // The margin goes on both sides, hence twice `grow` in the sizes.
  return Rect{l - grow, t - grow, r - l + 2 * grow, b - t + 2 * grow};
}

// The axis-aligned box of a rectangle's corners under a transform.
Rect mapped_rect(const Matrix& m, Rect r) {
  // All four corners are needed because a turn can make any of them the outermost: a square with
  // side 10 turned by 45 degrees needs a box about 14.1 wide.
  double l = INFINITY, t = INFINITY, rr = -INFINITY, b = -INFINITY;
  for (const double x : {r.x, r.x + r.w}) {
    for (const double y : {r.y, r.y + r.h}) {
      const auto p = m.apply(x, y);
      l = std::fmin(l, p[0]);
      t = std::fmin(t, p[1]);
      rr = std::fmax(rr, p[0]);
      b = std::fmax(b, p[1]);
    }
  }
  // Keeps the results inside the range of float, whose largest value is about 3.4e38.
  const auto f = [](double v) { return static_cast<float>(std::clamp(v, -3e38, 3e38)); };
  return {f(l), f(t), f(rr - l), f(b - t)};
}

// Paints a layout with its origin at image (x, y) under `transform` (image coordinates).
void draw_layout_at(Pixmap& target, std::int32_t ox, std::int32_t oy,
                    const text::TextLayout& layout, float x, float y, const Matrix& transform,
                    Color color, const std::optional<Stroke>& outline) {
  // The margin is in layout units and is added before the transform, so it scales and turns with
  // the text. An outline of width 3 gives 5.
  const float grow = (outline && outline->width > 0 ? outline->width : 0.0f) + 2.0f;
  const std::optional<Rect> ink = ink_rect(layout, grow);
  if (!ink) return;
  // `placement` only serves to find the box; the drawing below passes x, y and the transform
  // separately.
  const Matrix placement = transform * Matrix::translation(x, y);
  if (!placement.invertible()) return;
  const PixelBox box = target_box(target, ox, oy, mapped_rect(placement, *ink));
  through_cells(target, ox, oy, box, [&](Pixmap& cell, std::int64_t bx, std::int64_t by) {
    // The rightmost matrix is applied first: the layout goes to image coordinates, then the image
    // position of the cell is subtracted.
    const Matrix to_cell =
        Matrix::translation(-static_cast<double>(bx), -static_cast<double>(by)) * transform;
    text::draw_layout(cell, layout, x, y, to_cell, color, outline, 1.0f);
  });
}

// Places a pixmap; a failure is logged and the picture left out.
void place(cairo::Context& cr, const Pixmap& src, const Matrix& m, cairo::Filter filter) {
  if (vx::Status s = raster::draw_pixmap(cr, src, m, 1.0, cairo::Operator::over, filter); !s) {
    vx::log::warn(kTarget, "placing a picture failed: {}", s.error().message());
  }
}

// The components are passed as fractions of 255 with the colour not multiplied by its alpha; cairo
// does that itself.
void set_color(cairo::Context& cr, Color c) {
  cr.set_source_rgba(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// With the winding rule, overlapping parts that run the same way fill as one area. Filling uses up
// the context's current path, so each call has to replay the path again.
void fill_path(cairo::Context& cr, const Path& path) {
  cr.set_fill_rule(cairo::FillRule::winding);
  cr.new_path();
  path.replay(cr);
  cr.fill();
}

// `over` is the rectangle the paint is laid out on, which can differ from the path's own box: all
// pieces of a callout pass the same rectangle, so a gradient runs on across them.
void fill_with_paint(cairo::Context& cr, const Path& path, const Paint& paint, Rect over) {
  paths::set_source(cr, paths::to_shader(paint, over, 1.0f));
  fill_path(cr, path);
}

// Sets style and colour on every call, so nothing is carried over from an earlier stroke in the
// same context.
void stroke_path(cairo::Context& cr, const Path& path, const StrokeStyle& style, Color color) {
  apply_stroke_style(cr, style);
  set_color(cr, color);
  cr.new_path();
  path.replay(cr);
  cr.stroke();
}

// An empty list means a solid line, which is also how cairo takes it.
std::vector<double> dashes_of(DashStyle dash, float width) {
  std::vector<double> out;
  if (const std::optional<std::vector<float>> d = paths::dash_array(dash, width)) {
    out.assign(d->begin(), d->end());
  }
  return out;
}

// A stroke with round caps and joins, miter limit 4 and the dash pattern of `dash_width`.
StrokeStyle round_stroke(double width, DashStyle dash, float dash_width) {
  // The dash width is separate because callers raise the line width to a minimum or thin it, while
  // the pattern keeps to the width they were given.
  return {width, cairo::LineCap::round, cairo::LineJoin::round, 4.0, dashes_of(dash, dash_width)};
}

Point rect_center(Rect r) {
  return {r.x + r.w / 2, r.y + r.h / 2};
}

// The object's rotation about the centre of its unrotated bounds, in image coordinates, for the
// kinds that turn; the identity for the others and for a rotation of exactly 0.
Matrix object_rotation(const Object& object) {
  // Read from the right: the centre moves to the origin, the turn is applied, and the centre moves
  // back.
  if (object.rotation == 0.0f || !object_kind::rotates(object.kind)) return Matrix::identity();
  const Point c = rect_center(object_kind::bounds(object.kind));
  return Matrix::translation(c.x, c.y) * Matrix::rotation(object.rotation) *
         Matrix::translation(-c.x, -c.y);
}

// A copy of the picture in the tint's colour, each pixel keeping its alpha.
Pixmap tinted(const Pixmap& picture, Color tint) {
  // Pixels are premultiplied, so each channel becomes alpha × tint / 255: alpha 128 with a tint of
  // 200 gives 25600 / 255 = 100. That never exceeds the alpha, as premultiplied pixels require.
  // The picture's own colours are dropped and the tint's alpha is not used.
  Pixmap out = picture;
  for (std::uint32_t y = 0; y < out.height(); ++y) {
    for (std::uint32_t x = 0; x < out.width(); ++x) {
      const std::uint32_t a = out.pixel(x, y).a;
      out.set_pixel(
          x, y,
          {static_cast<std::uint8_t>(a * tint.r / 255), static_cast<std::uint8_t>(a * tint.g / 255),
           static_cast<std::uint8_t>(a * tint.b / 255), static_cast<std::uint8_t>(a)});
    }
  }
  return out;
}

// The saturating 32-bit difference of two positions.
std::int32_t offset_between(std::int64_t a, std::int64_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      a - b, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The coverage of an area's path over the part of the target it can touch: `mask` holds one
// byte per pixel of `box`.
struct Coverage {
  GrayImage mask;
  // In target pixels: the mask's first byte belongs to column `l` of row `t`.
  PixelBox box;
};

// Declared ahead of its definition because `coverage_in_box` needs it.
Rect reach(const Path& path, double line_width, const Matrix& transform);

// Returns none both when the path's box misses the target and when a mask cannot be made. A caller
// that must tell these apart has to work out the box itself, as `coverage_mask` and `add_coverage`
// do.
std::optional<Coverage> coverage_in_box(const Pixmap& target, std::int32_t ox, std::int32_t oy,
                                        const Path& path) {
  const PixelBox box = target_box(target, ox, oy, reach(path, 0.0, Matrix::identity()));
  if (box.empty()) return std::nullopt;
  Coverage c{GrayImage(static_cast<std::uint32_t>(box.r - box.l),
                       static_cast<std::uint32_t>(box.b - box.t)),
             box};
  // `for_cells` cannot be stopped early, so after a failure this flag turns the remaining calls
  // into no-ops.
  bool ok = true;
  for_cells(ox, oy, box, [&](std::int64_t bx, std::int64_t by, const PixelBox& part) {
    if (!ok) return;
    vx::Result<GrayImage> cell =
        raster::fill_mask(kBlock, kBlock, cairo::FillRule::winding, true, [&](cairo::Context& cr) {
          // The shift has to come before the replay, since cairo transforms points at the moment
          // they are added to a path.
          if (cr.translate(-static_cast<double>(bx), -static_cast<double>(by))) path.replay(cr);
        });
    if (!cell) {
      vx::log::warn(kTarget, "an area mask could not be made: {}", cell.error().message());
      ok = false;
      return;
    }
    const std::int64_t dx = bx - ox;
    const std::int64_t dy = by - oy;
    // A mask has one byte per pixel, so unlike in the pixmap copies the count is not multiplied by
    // 4.
    const auto n = static_cast<std::size_t>(part.r - part.l);
    for (std::int64_t y = part.t; y < part.b; ++y) {
      std::memcpy(c.mask.row(static_cast<std::uint32_t>(y - box.t)).data() + (part.l - box.l),
                  cell->row(static_cast<std::uint32_t>(y - dy)).data() + (part.l - dx), n);
    }
  });
  if (!ok) return std::nullopt;
  return c;
}

// Mixes `src`, its top-left pixel at target pixel (x, y), into the target through the coverage:
// the blend runs on a copy of the covered box only.
void blend_covered(Pixmap& target, const Coverage& c, const Pixmap& src, std::int64_t x,
                   std::int64_t y) {
  // The mask is passed to the blend as bare bytes, without a width or height, so the pixmap
  // blended into is made in exactly the mask's size. If it cannot be made, the target stays as it
  // was.
  vx::Result<Pixmap> part = Pixmap::create(c.mask.width(), c.mask.height());
  if (!part) return;
  const auto bytes = static_cast<std::size_t>(c.box.r - c.box.l) * 4;
  for (std::int64_t r = c.box.t; r < c.box.b; ++r) {
    std::memcpy(part->row(static_cast<std::uint32_t>(r - c.box.t)).data(),
                target.row(static_cast<std::uint32_t>(r)).data() + c.box.l * 4, bytes);
  }
  // Positions are taken relative to the box: with the box at column 40 and the source at column
  // -10, the offset is -50.
  raster::blend_masked(*part, src, offset_between(x, c.box.l), offset_between(y, c.box.t),
                       c.mask.bytes());
  for (std::int64_t r = c.box.t; r < c.box.b; ++r) {
    std::memcpy(target.row(static_cast<std::uint32_t>(r)).data() + c.box.l * 4,
                part->row(static_cast<std::uint32_t>(r - c.box.t)).data(), bytes);
  }
}

// The box a path's drawing reaches in image coordinates, under `transform`: its points grown by
// a stroke of `line_width` (miter joins of limit 4 reach twice the width) and a pixel more.
Rect reach(const Path& path, double line_width, const Matrix& transform) {
  const std::optional<PathBounds> b = path.bounds();
  if (!b) return {};
  // A fill passes width 0 and gets 2 pixels of margin; a stroke of width 3 gets 2 × 3 + 2 = 8. The
  // margin is added before the transform, so it turns with the path.
  const auto grow = static_cast<float>(std::clamp(2.0 * line_width + 2.0, 0.0, 3e38));
  return mapped_rect(
      transform, {b->left - grow, b->top - grow, b->width() + 2 * grow, b->height() + 2 * grow});
}

// A visitor with one call operator for each kind of object. It holds references to the caller's
// target, object and backdrop, so it must not outlive the `draw_object` call that makes it.
// Overloads that use `r` draw in the object's unrotated coordinates and give their area mapped
// through `r`; the others ignore the object's rotation.
struct Drawer {
  Pixmap& target;
  std::int32_t ox;
  std::int32_t oy;
  const Object& object;
  // The picture that blurs and magnifiers read from, with its top-left pixel at image position (x,
  // y). Without it those effects are left out.
  const std::optional<Backdrop>& backdrop;
  // Used only for the seed of arrows.
  std::uint32_t index;
  // The object's own turn in image coordinates (identity for the kinds that do not turn).
  Matrix r;

  // `fn` runs once for every cell the area touches, so it must paint the same thing each time and
  // keep no state between calls. Paths and pictures are therefore made before this call.
  void draw(Rect area, const std::function<void(cairo::Context&)>& fn) const {
    draw_in_blocks(target, ox, oy, area, fn);
  }

  void operator()(const ArrowObj& a) const {
    // The sum wraps around as an unsigned number. It depends only on the object's id and index, so
    // redrawing the arrow unchanged passes the same seed.
    const auto seed = static_cast<std::uint32_t>(index + static_cast<std::uint32_t>(object.id));
    const paths::ArrowPaths p = paths::arrow(a, seed);
    const float w = a.stroke.width;
    const Color color = a.stroke.color;
    // Very thin arrows still get a visible body, and their heads a line at least one pixel wide;
    // `w` itself stays unraised for the dash pattern.
    const double width = std::fmax(w, 0.1f);
    const double head_width = std::fmax(w, 1.0f);
    Rect area;
    if (p.body_stroke) {
      // The extra pixel of width leaves room for the shifted second pass of the sketch style.
      area = geom::join(area, reach(*p.body_stroke, width + 1.0, Matrix::identity()));
    }
    for (const auto* fill : {&p.body_fill, &p.heads_fill}) {
      if (*fill) area = geom::join(area, reach(**fill, 0.0, Matrix::identity()));
    }
    if (p.heads_stroke) {
      area = geom::join(area, reach(*p.heads_stroke, head_width, Matrix::identity()));
    }
    draw(area, [&](cairo::Context& cr) {
      if (p.body_stroke) {
        stroke_path(cr, *p.body_stroke, round_stroke(width, a.stroke.dash, w), color);
        if (a.style == ArrowStyle::sketch) {
          // The sketch style strokes the body again, shifted and at 0.6 of the width: a width of 5
          // gets a second line of 3. Save and restore keep the shift away from the heads drawn
          // next.
          cr.save();
          if (cr.translate(0.6, 0.4)) {
            stroke_path(cr, *p.body_stroke, round_stroke(0.6 * width, a.stroke.dash, w), color);
          }
          cr.restore();
        }
      }
      // `fill_path` sets no colour, and without a body stroke nothing has set one yet.
      set_color(cr, color);
      if (p.body_fill) fill_path(cr, *p.body_fill);
      if (p.heads_fill) fill_path(cr, *p.heads_fill);
      if (p.heads_stroke) {
        // Heads are outlined with a solid line even when the body is dashed.
        stroke_path(cr, *p.heads_stroke, round_stroke(head_width, DashStyle::solid, w), color);
      }
    });
  }

  void operator()(const ShapeObj& s) const {
    const Rect rect = normalized_rect(s.rect);
    const std::optional<Path> path = paths::shape(s.shape, rect, s.corner_radius);
    if (!path) return;
    const bool outline = s.stroke && s.stroke->width > 0;
    // The area is mapped through `r` because the path is drawn turned; the unturned box would cut
    // off its corners.
    draw(reach(*path, outline ? s.stroke->width : 0.0, r), [&](cairo::Context& cr) {
      if (!cr.transform(r)) return;
      // The fill goes first, so the inner half of the outline stays visible on top of it.
      if (s.fill) fill_with_paint(cr, *path, *s.fill, rect);
      if (outline) {
        stroke_path(cr, *path,
                    outline_stroke(s.stroke->width, s.stroke->dash, cairo::LineCap::butt),
                    s.stroke->color);
      }
    });
  }

  void operator()(const TextObj& o) const {
    const Rect rect = normalized_rect(o.rect);
    if (o.background || o.border) {
      Path frame;
      paths::push_rounded_rect(frame, rect, o.corner_radius);
      // The same minimum width that `outline_stroke` applies, so the area fits the line really
      // drawn.
      const double lw = o.border ? std::fmax(o.border->width, 0.1f) : 0.0;
      draw(reach(frame, lw, r), [&](cairo::Context& cr) {
        if (!cr.transform(r)) return;
        if (o.background) fill_with_paint(cr, frame, *o.background, rect);
        if (o.border) {
          stroke_path(cr, frame,
                      outline_stroke(o.border->width, o.border->dash, cairo::LineCap::butt),
                      o.border->color);
        }
      });
    }
    const float p = o.padding;
    // The padding is taken from both sides, and the text box stays at least 1 wide and high: a
    // width of 20 with padding 12 would be -4 and becomes 1.
    const Rect box{rect.x + p, rect.y + p, std::fmax(rect.w - 2 * p, 1.0f),
                   std::fmax(rect.h - 2 * p, 1.0f)};
    draw_text(target, ox, oy, r, box, o.text, o.style);
  }

  // Tells whether a fill would cover anything. It decides whether the outlines of a callout can be
  // drawn beneath the fill.
  static bool fill_visible(const std::optional<Paint>& fill) {
    if (!fill) return false;
    return std::visit(
        [](const auto& p) {
          using P = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<P, paint::Solid>) {
            return p.color.a != 0;
          } else {
            // One stop that is not fully transparent is enough.
            return std::any_of(p.stops.begin(), p.stops.end(),
                               [](const GradientStop& s) { return s.color.a != 0; });
          }
        },
        *fill);
  }

  void operator()(const CalloutObj& c) const {
    const Rect rect = normalized_rect(c.rect);
    const paths::CalloutPaths parts =
        paths::callout(c.shape, rect, c.tails, c.tail_width, c.corner_radius);
    // Outlines beneath the fill are stroked at twice their width, so the area allows for that.
    // Without a stroke the value is 4, enough for the leader's fallback width of 2.
    const double lw = 2.0 * (c.stroke ? std::fmax(c.stroke->width, 1.0f) : 2.0f);
    Rect area;
    for (const Path& piece : parts.pieces) area = geom::join(area, reach(piece, lw, r));
    if (parts.leader) area = geom::join(area, reach(*parts.leader, lw, r));
    draw(area, [&](cairo::Context& cr) {
      if (!cr.transform(r)) return;
      // Where several pieces overlap, their outlines would show inside the joined shape. They are
      // therefore stroked first at double width, and the fills then cover the inner halves: a
      // width of 3 is drawn 6 wide and 3 remain outside. This needs a fill that covers something,
      // hence the test.
      const bool under =
          fill_visible(c.fill) && parts.pieces.size() >= 2 && c.stroke && c.stroke->width > 0;
      if (under) {
        const float w = c.stroke->width;
        const StrokeStyle style = round_stroke(std::fmax(2 * w, 0.1f), c.stroke->dash, 2 * w);
        for (const Path& piece : parts.pieces) stroke_path(cr, piece, style, c.stroke->color);
      }
      if (c.fill) {
        for (const Path& piece : parts.pieces) fill_with_paint(cr, piece, *c.fill, rect);
      }
      if (c.stroke) {
        const float w = c.stroke->width;
        const StrokeStyle style = round_stroke(std::fmax(w, 0.1f), c.stroke->dash, w);
        // With a single piece or no visible fill, the outline goes on top at its own width.
        if (w > 0 && !under) {
          for (const Path& piece : parts.pieces) stroke_path(cr, piece, style, c.stroke->color);
        }
        // The leader is not covered by a fill, so it keeps the single width in both cases.
        if (parts.leader) stroke_path(cr, *parts.leader, style, c.stroke->color);
      } else if (parts.leader) {
        // Without a stroke the leader would have neither width nor colour, so it takes 2 pixels in
        // the text's colour.
        stroke_path(cr, *parts.leader, round_stroke(2.0, DashStyle::solid, 2.0f),
                    c.text_style.color);
      }
    });
    // Shapes with curved sides get a smaller text box, centred in the rectangle. A cloud leaves
    // 0.17 of the width at each side of 0.66, and an ellipse leaves 0.14 around 0.72.
    Rect t = rect;
    switch (c.shape) {
      case CalloutShape::cloud:
      case CalloutShape::thought:
        t = {rect.x + rect.w * 0.17f, rect.y + rect.h * 0.19f, 0.66f * rect.w, 0.62f * rect.h};
        break;
      case CalloutShape::ellipse:
        t = {rect.x + rect.w * 0.14f, rect.y + rect.h * 0.14f, 0.72f * rect.w, 0.72f * rect.h};
        break;
      case CalloutShape::pill:
        // The inset follows the height, as the round ends do: a pill 100 wide and 40 high starts
        // its text 12 in and leaves 76.
        t = {rect.x + 0.3f * rect.h, rect.y, std::fmax(rect.w - 0.6f * rect.h, 4.0f), rect.h};
        break;
      default:
        break;
    }
    const float p = c.padding;
    const Rect box{t.x + p, t.y + p, std::fmax(t.w - 2 * p, 1.0f), std::fmax(t.h - 2 * p, 1.0f)};
    draw_text(target, ox, oy, r, box, c.text, c.text_style);
  }

  void operator()(const StampObj& s) const {
    const Rect rect = normalized_rect(s.rect);
    // Written as a negated test so that a NaN size also returns here.
    if (!(rect.w >= 1 && rect.h >= 1)) return;
    // Built-in and SVG stamps are rendered at the size they are shown, so they need almost no
    // scaling when placed.
    const auto pw = std::max(vx::sat_round<std::uint32_t>(rect.w), 1u);
    const auto ph = std::max(vx::sat_round<std::uint32_t>(rect.h), 1u);
    std::shared_ptr<const Pixmap> picture = std::visit(
        [&](const auto& src) -> std::shared_ptr<const Pixmap> {
          using S = std::decay_t<decltype(src)>;
          if constexpr (std::is_same_v<S, stamp_source::Builtin>) {
            return stamps::render_stamp(src.id, pw, ph);
          } else if constexpr (std::is_same_v<S, stamp_source::Svg>) {
            if (std::optional<Pixmap> pm = render_svg(src.svg, pw, ph)) {
              return std::make_shared<const Pixmap>(std::move(*pm));
            }
            return nullptr;
          } else if constexpr (std::is_same_v<S, stamp_source::Image>) {
            // This is the shared copy from the image cache, at the image's own size.
            return image_pixmap(src.image);
          } else {
            TextStyle style;
            // The font size is 0.8 of the stamp's height, 40 for a height of 50. The resulting
            // picture may have other proportions and is stretched to the rectangle below.
            style.font.size = 0.8f * static_cast<float>(ph);
            if (std::optional<Pixmap> pm = text::render_to_pixmap(src.text, style)) {
              return std::make_shared<const Pixmap>(std::move(*pm));
            }
            return nullptr;
          }
        },
        s.source);
    if (!picture) return;
    // The picture may be shared through the image cache, so the tint goes to a new pixmap.
    if (s.tint) picture = std::make_shared<const Pixmap>(tinted(*picture, *s.tint));
    // Scales from the picture's pixels to the rectangle, moves it into place, then turns it. A
    // picture 200 wide in a rectangle 100 wide is scaled by 0.5.
    const Matrix m = r * Matrix::translation(rect.x, rect.y) *
                     Matrix::scaling(rect.w / picture->width(), rect.h / picture->height());
    draw(mapped_rect(r, rect),
         [&](cairo::Context& cr) { place(cr, *picture, m, cairo::Filter::best); });
  }

  void operator()(const ImageObj& o) const {
    const Rect rect = normalized_rect(o.rect);
    // Also leaves out a NaN size. Below half a pixel the border is skipped as well.
    if (!(rect.w >= 0.5f && rect.h >= 0.5f)) return;
    const std::shared_ptr<const Pixmap> pixels = image_pixmap(o.image);
    if (pixels) {
      const double iw = pixels->width();
      const double ih = pixels->height();
      const double sx = rect.w / iw;
      const double sy = rect.h / ih;
      Matrix m = r * Matrix::translation(rect.x, rect.y) * Matrix::scaling(sx, sy);
      // The flips are multiplied on the right, so they act first, on the picture's own pixels: in
      // a picture 200 wide, x = 50 goes to 150. The rectangle it lands on stays the same.
      if (o.flip_h) m = m * Matrix::translation(iw, 0) * Matrix::scaling(-1, 1);
      if (o.flip_v) m = m * Matrix::translation(0, ih) * Matrix::scaling(1, -1);
      // A picture shown at its own size and not turned is copied with the nearest filter, which
      // keeps its pixels sharp; otherwise the smoothing filter is used.
      const bool exact =
          std::abs(sx - 1.0) <= 0.001 && std::abs(sy - 1.0) <= 0.001 && object.rotation == 0.0f;
      std::optional<Path> clip;
      if (o.corner_radius > 0.5f) {
        clip = paths::rounded_rect(rect, o.corner_radius);
        if (!clip) return;
      }
      draw(mapped_rect(r, rect), [&](cairo::Context& cr) {
        if (clip) {
          // The clip path is added under `r`, then the transform is undone before clipping. In
          // cairo the current path is not part of the saved state, so it survives the restore. The
          // transform must not stay, because `m` already contains `r` and the picture would be
          // turned twice.
          cr.save();
          if (cr.transform(r)) {
            cr.set_fill_rule(cairo::FillRule::winding);
            cr.new_path();
            clip->replay(cr);
          }
          cr.restore();
          cr.clip();
        }
        place(cr, *pixels, m, exact ? cairo::Filter::nearest : cairo::Filter::best);
      });
    }
    // Drawn outside the test for pixels, so an image that could not be loaded still shows its
    // frame.
    if (o.border) {
      Path frame;
      paths::push_rounded_rect(frame, rect, o.corner_radius);
      draw(reach(frame, std::fmax(o.border->width, 0.1f), r), [&](cairo::Context& cr) {
        if (!cr.transform(r)) return;
        stroke_path(cr, frame,
                    outline_stroke(o.border->width, o.border->dash, cairo::LineCap::butt),
                    o.border->color);
      });
    }
  }

  void operator()(const PenObj& p) const {
    std::optional<Path> path;
    if (p.smooth) {
      path = paths::stroke(p.points);
    } else {
      path = paths::stroke(geom::simplify_polyline(p.points, 0.0f));
    }
    if (!path) return;
    const float w = p.stroke.width;
    const double width = std::fmax(w, 0.1f);
    draw(reach(*path, width, Matrix::identity()), [&](cairo::Context& cr) {
      stroke_path(cr, *path, round_stroke(width, p.stroke.dash, w), p.stroke.color);
    });
  }

  void operator()(const HighlighterObj& h) const {
    if (h.mode == HighlighterMode::rectangle) {
      const Rect b = geom::bounding_rect(h.points);
      // A drag along one axis has a box without width or height; the minimum gives it an area to
      // fill.
      const Rect box{b.x, b.y, std::fmax(b.w, 0.01f), std::fmax(b.h, 0.01f)};
      draw(box, [&](cairo::Context& cr) {
        // Multiplying darkens what lies below instead of covering it, so dark text stays readable
        // under the colour.
        cr.set_operator(cairo::Operator::multiply);
        set_color(cr, h.color);
        cr.new_path();
        cr.rectangle(box.x, box.y, box.w, box.h);
        cr.fill();
      });
      return;
    }
    const std::optional<Path> path = paths::stroke(h.points);
    if (!path) return;
    const double width = std::fmax(h.width, 1.0f);
    draw(reach(*path, width, Matrix::identity()), [&](cairo::Context& cr) {
      cr.set_operator(cairo::Operator::multiply);
      // The whole line is one stroke, so places where it crosses itself are not darkened twice.
      stroke_path(cr, *path, {width, cairo::LineCap::square, cairo::LineJoin::round, 4.0, {}},
                  h.color);
    });
  }

  void operator()(const StepObj& s) const {
    const float size = s.size;
    const std::optional<Path> path = paths::step_badge(s.shape, s.center, size);
    if (!path) return;
    // The badge's box, on which a gradient fill is laid out.
    const Rect square{s.center.x - size / 2, s.center.y - size / 2, size, size};
    const bool outline = s.stroke && s.stroke->width > 0;
    draw(reach(*path, outline ? s.stroke->width : 0.0, Matrix::identity()),
         [&](cairo::Context& cr) {
           fill_with_paint(cr, *path, s.fill, square);
           if (outline) {
             stroke_path(cr, *path,
                         outline_stroke(s.stroke->width, s.stroke->dash, cairo::LineCap::butt),
                         s.stroke->color);
           }
         });
    const std::string label = step_sequence::format(s.sequence, s.value);
    TextStyle style;
    style.font.family = s.font_family.value_or("Inter");
    // A badge of size 50 starts with a font size of 26.
    style.font.size = 0.52f * size;
    style.font.bold = true;
    style.color = s.text_color;
    style.align = TextAlign::left;
    style.valign = VAlign::top;
    style.line_spacing = 1.0f;
    std::shared_ptr<const text::TextLayout> layout =
        text::layout_to_path(label, style, false, 0.0f);
    // A label wider than 0.78 of the badge is laid out again in a smaller font. For size 50 the
    // limit is 39, so a label 52 wide at font size 26 gets 26 × 39 / 52 = 19.5.
    if (layout->width > 0.78f * size) {
      style.font.size = style.font.size * 0.78f * size / layout->width;
      layout = text::layout_to_path(label, style, false, 0.0f);
    }
    const float fs = style.font.size;
    // A layout without lines falls back to top 0 and the height of the whole layout.
    const float line_top = layout->lines.empty() ? 0.0f : layout->lines.front().top;
    const float line_height = layout->lines.empty() ? layout->height : layout->lines.front().height;
    const float x = s.center.x - layout->width / 2;
    const float y = s.center.y + 0.36f * fs -
                    std::fmin(line_top + (line_height + 0.8f * fs) / 2, layout->height);
    draw_layout_at(target, ox, oy, *layout, x, y, Matrix::identity(), s.text_color, std::nullopt);
  }

  void operator()(const BlurObj& b) const {
    const std::optional<Path> path = paths::mask_shape(b.shape, normalized_rect(b.rect));
    if (!path) return;
    // A solid cover hides its area without reading the backdrop, so it is drawn even when there is
    // none.
    if (const auto* solid = std::get_if<blur_mode::Solid>(&b.mode)) {
      draw(reach(*path, 0.0, Matrix::identity()), [&](cairo::Context& cr) {
        set_color(cr, solid->color);
        fill_path(cr, *path);
      });
      return;
    }
    if (!backdrop || !backdrop->pixmap) return;
    const std::optional<Coverage> cover = coverage_in_box(target, ox, oy, *path);
    if (!cover) return;
    // The filters work in place and the backdrop belongs to the caller, so they run on a copy.
    Pixmap copy = *backdrop->pixmap;
    if (std::holds_alternative<blur_mode::Pixelate>(b.mode)) {
      raster::pixelate(copy,
                       vx::sat_round<std::uint32_t>(3.0f + 30.0f * blur_strength(b.intensity)),
                       backdrop->x, backdrop->y);
    } else {
      // The whole copy is blurred and the shape applied afterwards, so pixels near the shape's
      // edge blend with their real neighbours outside it.
      raster::gaussian_blur(copy.data(), copy.width(), copy.height(), blur_sigma(b.intensity));
      if (std::holds_alternative<blur_mode::Frosted>(b.mode)) {
        // Lays white at 110 / 255, about 0.43, over the blurred copy: an opaque channel of 100
        // becomes about 167.
        if (vx::Status s = copy.draw([](cairo::Context& cr) {
              cr.set_antialias(cairo::Antialias::none);
              cr.set_source_rgba(1.0, 1.0, 1.0, 110.0 / 255.0);
              cr.paint();
            });
            !s) {
          vx::log::warn(kTarget, "frosting a blur area failed: {}", s.error().message());
          return;
        }
      }
    }
    // Converts the backdrop's image position to target pixels, in 64 bits so that the subtraction
    // cannot overflow.
    blend_covered(target, *cover, copy, std::int64_t{backdrop->x} - ox,
                  std::int64_t{backdrop->y} - oy);
  }

  void operator()(const MagnifyObj& m) const {
    const Rect rect = normalized_rect(m.rect);
    const std::optional<Path> path = paths::mask_shape(m.shape, rect);
    if (!path) return;
    if (backdrop && backdrop->pixmap) magnify(m, rect, *path);
    // The frame is drawn after the enlarged picture, and also when there is no backdrop to
    // enlarge.
    if (m.stroke && m.stroke->width > 0) {
      draw(reach(*path, m.stroke->width, Matrix::identity()), [&](cairo::Context& cr) {
        stroke_path(cr, *path,
                    outline_stroke(m.stroke->width, m.stroke->dash, cairo::LineCap::butt),
                    m.stroke->color);
      });
    }
  }

  // The backdrop enlarged about the rectangle's centre, shown inside the shape. Only the grid
  // cells under the shape are drawn; they hold the same pixels a target-sized picture would.
  void magnify(const MagnifyObj& m, Rect rect, const Path& path) const {
    const std::optional<Coverage> cover = coverage_in_box(target, ox, oy, path);
    if (!cover) return;
    // A magnifier never shrinks: a zoom below 1 or a NaN becomes 1.
    const float z = std::fmax(m.zoom, 1.0f);
    const Point c = rect_center(rect);
    // Read from the right: the backdrop's pixels move to their image position, then everything is
    // scaled about the centre. With zoom 2 and the centre at x = 100, image position 110 is shown
    // at 120.
    const Matrix zoom = Matrix::translation(c.x, c.y) * Matrix::scaling(z, z) *
                        Matrix::translation(-c.x, -c.y) *
                        Matrix::translation(backdrop->x, backdrop->y);
    // Only as large as the covered box, so it matches the mask pixel for pixel.
    vx::Result<Pixmap> zoomed = Pixmap::create(cover->mask.width(), cover->mask.height());
    if (!zoomed) return;
    std::optional<Pixmap> cell;
    bool ok = true;
    for_cells(ox, oy, cover->box, [&](std::int64_t bx, std::int64_t by, const PixelBox& part) {
      if (!ok) return;
      if (!cell) {
        vx::Result<Pixmap> pm = Pixmap::create(kBlock, kBlock);
        if (!pm) {
          ok = false;
          return;
        }
        cell = std::move(*pm);
      } else {
        // Unlike in `through_cells`, a cell here is not loaded from the target. Without clearing,
        // the previous cell's picture would remain wherever the backdrop does not reach.
        cell->fill({});
      }
      const Matrix placement =
          Matrix::translation(-static_cast<double>(bx), -static_cast<double>(by)) * zoom;
      if (vx::Status s = cell->draw([&](cairo::Context& cr) {
            place(cr, *backdrop->pixmap, placement, cairo::Filter::best);
          });
          !s) {
        vx::log::warn(kTarget, "enlarging a magnifier's area failed: {}", s.error().message());
        ok = false;
        return;
      }
      const std::int64_t dx = bx - ox;
      const std::int64_t dy = by - oy;
      const auto bytes = static_cast<std::size_t>(part.r - part.l) * 4;
      for (std::int64_t y = part.t; y < part.b; ++y) {
        std::memcpy(zoomed->row(static_cast<std::uint32_t>(y - cover->box.t)).data() +
                        (part.l - cover->box.l) * 4,
                    cell->row(static_cast<std::uint32_t>(y - dy)).data() + (part.l - dx) * 4,
                    bytes);
      }
    });
    // All or nothing: if one cell failed, no part of the enlargement is shown. The picture starts
    // at the box's own corner, so the blend offset is 0.
    if (ok) blend_covered(target, *cover, *zoomed, cover->box.l, cover->box.t);
  }

  // Paints nothing; the overload has to exist because `std::visit` must be able to call the drawer
  // for every kind.
  void operator()(const SpotlightObj&) const {}

  void operator()(const SimplifyObj& s) const {
    const Rect rect = normalized_rect(s.rect);
    // The shorter side sets the corner radii and the line width, so small and large placeholders
    // look alike.
    const float m = std::fmin(rect.w, rect.h);
    std::optional<Path> path;
    double lw = 0.0;
    switch (s.kind) {
      case SimplifyKind::text_bar:
        // Half the shorter side gives fully round ends.
        path = paths::rounded_rect(rect, m / 2);
        break;
      case SimplifyKind::block:
        path = paths::rounded_rect(rect, std::fmin(0.12f * m, 6.0f));
        break;
      case SimplifyKind::outline:
        // The line is 0.08 of the shorter side, held between 1.5 and 4: a side of 10 gives 1.5, 30
        // gives 2.4 and 100 gives 4.
        lw = std::fmin(std::fmax(0.08f * m, 1.5f), 4.0f);
        // The path is moved inwards by half the line width, so the outer edge of the stroke meets
        // the rectangle. With a line of 4, a width of 100 becomes 96, starting 2 in.
        path = paths::rounded_rect(
            {rect.x + static_cast<float>(lw) / 2, rect.y + static_cast<float>(lw) / 2,
             rect.w - static_cast<float>(lw), rect.h - static_cast<float>(lw)},
            std::fmin(0.15f * m, 8.0f));
        break;
      case SimplifyKind::circle:
        path = paths::oval(rect);
        break;
    }
    if (!path) return;
    draw(reach(*path, lw, r), [&](cairo::Context& cr) {
      if (!cr.transform(r)) return;
      // Only the outline kind sets a line width; the other kinds are filled.
      if (lw > 0) {
        stroke_path(cr, *path, {lw, cairo::LineCap::butt, cairo::LineJoin::miter, 4.0, {}},
                    s.color);
      } else {
        set_color(cr, s.color);
        fill_path(cr, *path);
      }
    });
  }
};

}  // namespace

StrokeStyle outline_stroke(float width, DashStyle dash, cairo::LineCap default_cap) {
  // Patterns with dots take round caps whatever the caller's default, since round ends make short
  // dashes look like dots.
  const bool dotted = dash == DashStyle::dot || dash == DashStyle::dash_dot;
  return {std::fmax(width, 0.1f), dotted ? cairo::LineCap::round : default_cap,
          cairo::LineJoin::round, 4.0, dashes_of(dash, width)};
}

void apply_stroke_style(cairo::Context& cr, const StrokeStyle& style) {
  cr.set_line_width(style.width);
  cr.set_line_cap(style.cap);
  cr.set_line_join(style.join);
  cr.set_miter_limit(style.miter_limit);
  // Set even when the list is empty, which clears the dashes of an earlier stroke. The offset of 0
  // starts the pattern at the beginning of the path.
  cr.set_dash(style.dashes, 0.0);
}

// The bounds that fit what is painted: drawing normalizes rectangles dragged to the left or
// upwards, so an object with a negative size is measured through a normalized copy. Other objects
// are measured directly, without copying.
Rect drawn_bounds(const Object& object) {
  const bool negative = std::visit(
      [](const auto& k) {
        // Kinds without a `rect` member skip this test at compile time and count as not negative.
        if constexpr (requires { k.rect; }) return k.rect.w < 0 || k.rect.h < 0;
        return false;
      },
      object.kind);
  if (!negative) return object.visual_bounds();
  Object copy = object;
  std::visit(
      [](auto& k) {
        if constexpr (requires { k.rect; }) k.rect = normalized_rect(k.rect);
      },
      copy.kind);
  return copy.visual_bounds();
}

float blur_strength(float intensity) {
  // The NaN test is needed because `std::clamp` returns a NaN unchanged. An intensity of 0 still
  // gives 0.01, and values above 100 count as 100.
  return std::isnan(intensity) ? 0.01f : std::clamp(intensity / 100.0f, 0.01f, 1.0f);
}

float blur_sigma(float intensity) {
  // Runs from 1.24 at intensity 0 to 25 at 100; 50 gives 13.
  return 1.0f + 24.0f * blur_strength(intensity);
}

// Makes the sizes positive while covering the same area: x = 50 with width -20 becomes x = 30 with
// width 20. A NaN size keeps its position and stays NaN, so callers still have to test for it.
Rect normalized_rect(Rect r) {
  const float x2 = r.x + r.w;
  const float y2 = r.y + r.h;
  return {std::isnan(x2) ? r.x : std::fmin(r.x, x2), std::isnan(y2) ? r.y : std::fmin(r.y, y2),
          std::abs(r.w), std::abs(r.h)};
}

void draw_in_blocks(Pixmap& target, std::int32_t origin_x, std::int32_t origin_y, Rect area,
                    const std::function<void(cairo::Context&)>& draw) {
  // `area` also limits the drawing: what `draw` paints beyond its box, which includes the pixel of
  // margin, is not copied to the target.
  const PixelBox box = target_box(target, origin_x, origin_y, area);
  through_cells(target, origin_x, origin_y, box,
                [&](Pixmap& cell, std::int64_t bx, std::int64_t by) {
                  const vx::Status s = cell.draw([&](cairo::Context& cr) {
                    // After this shift `draw` works in image coordinates whichever cell it is
                    // painting.
                    if (cr.translate(-static_cast<double>(bx), -static_cast<double>(by))) draw(cr);
                  });
                  // A failure is logged for its cell, and the remaining cells are still drawn.
                  if (!s)
                    vx::log::warn(kTarget, "drawing an object failed: {}", s.error().message());
                });
}

std::optional<GrayImage> coverage_mask(const Pixmap& target, std::int32_t origin_x,
                                       std::int32_t origin_y, const Path& path) {
  GrayImage mask(target.width(), target.height());
  // The box is worked out here as well, to tell a path that misses the target, which returns the
  // mask untouched, from a failure, which returns none. `coverage_in_box` finds the same box from
  // the same inputs, so the row copies below line up.
  const PixelBox box = target_box(target, origin_x, origin_y, reach(path, 0.0, Matrix::identity()));
  if (box.empty()) return mask;
  const std::optional<Coverage> c = coverage_in_box(target, origin_x, origin_y, path);
  if (!c) return std::nullopt;
  for (std::int64_t y = box.t; y < box.b; ++y) {
    std::memcpy(mask.row(static_cast<std::uint32_t>(y)).data() + box.l,
                c->mask.row(static_cast<std::uint32_t>(y - box.t)).data(),
                static_cast<std::size_t>(box.r - box.l));
  }
  return mask;
}

// `mask` must have the target's size, because it is addressed by target rows and columns. A path
// that misses the target counts as success, and on failure the mask is left unchanged.
bool add_coverage(GrayImage& mask, const Pixmap& target, std::int32_t origin_x,
                  std::int32_t origin_y, const Path& path) {
  const PixelBox box = target_box(target, origin_x, origin_y, reach(path, 0.0, Matrix::identity()));
  if (box.empty()) return true;
  const std::optional<Coverage> c = coverage_in_box(target, origin_x, origin_y, path);
  if (!c) return false;
  const auto n = static_cast<std::size_t>(box.r - box.l);
  for (std::int64_t y = box.t; y < box.b; ++y) {
    std::uint8_t* m = mask.row(static_cast<std::uint32_t>(y)).data() + box.l;
    const std::uint8_t* add = c->mask.row(static_cast<std::uint32_t>(y - box.t)).data();
    for (std::size_t x = 0; x < n; ++x) {
      // The sum is made as an int and capped, so 200 + 100 gives 255 and does not wrap to 44.
      m[x] = static_cast<std::uint8_t>(std::min(255, m[x] + add[x]));
    }
  }
  return true;
}

void draw_text(Pixmap& target, std::int32_t origin_x, std::int32_t origin_y,
               const cairo::Matrix& transform, Rect box, std::string_view text,
               const TextStyle& style) {
  if (text.empty()) return;
  const std::shared_ptr<const text::TextLayout> layout =
      text::layout_to_path(text, style, true, box.w);
  // A layout taller than its box is not moved back inside: with a box 20 high and a layout 30
  // high, middle starts 5 above the box and bottom 10 above.
  float y = box.y;
  switch (style.valign) {
    case VAlign::top:
      break;
    case VAlign::middle:
      y = box.y + (box.h - layout->height) / 2;
      break;
    case VAlign::bottom:
      y = box.y + box.h - layout->height;
      break;
  }
  draw_layout_at(target, origin_x, origin_y, *layout, box.x, y, transform, style.color,
                 style.outline);
}

void draw_object(Pixmap& target, std::int32_t origin_x, std::int32_t origin_y, const Object& object,
                 const std::optional<Backdrop>& backdrop, std::uint32_t index) {
  // The values follow the order of the fields in `Drawer`. The rotation is worked out once here,
  // so all parts of an object turn about the same centre.
  const Drawer drawer{target, origin_x, origin_y, object, backdrop, index, object_rotation(object)};
  std::visit(drawer, object.kind);
}

}  // namespace vx_core::render
