#include "core/imageops/edits.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/num.hpp"
#include "base/pool.hpp"
#include "core/raster.hpp"
#include "core/render/paths.hpp"

namespace vx_core::imageops {
namespace {

// Rows a pool task handles at least.
constexpr std::size_t kRowGrain = 16;

std::uint8_t to_channel(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

// Each channel becomes round(c × (1 − t) + f × t), limited to 0 ... 255.
void mix(std::uint8_t* px, Color f, float t) {
  const float u = 1.0f - t;
  px[0] = to_channel(static_cast<float>(px[0]) * u + static_cast<float>(f.r) * t);
  px[1] = to_channel(static_cast<float>(px[1]) * u + static_cast<float>(f.g) * t);
  px[2] = to_channel(static_cast<float>(px[2]) * u + static_cast<float>(f.b) * t);
  px[3] = to_channel(static_cast<float>(px[3]) * u + static_cast<float>(f.a) * t);
}

// The part of the selection's bounds inside both the image and the mask.
struct Region {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Region visited(const Selection& sel, const RgbaImage& img) {
  const SelectionBounds& b = sel.bounds();
  const std::uint32_t w = std::min(img.width(), sel.width());
  const std::uint32_t h = std::min(img.height(), sel.height());
  Region r;
  r.x0 = std::min(b.x, w);
  r.y0 = std::min(b.y, h);
  r.x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{b.x} + b.w, w));
  r.y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{b.y} + b.h, h));
  return r;
}

// Calls f(row) for the rows lo .. hi - 1 on the pool.
template <typename F>
void for_rows(std::uint32_t lo, std::uint32_t hi, F&& f) {
  vx::pool::parallel_for(lo, hi, kRowGrain, [&](std::size_t a, std::size_t b) {
    for (std::size_t y = a; y < b; ++y) f(static_cast<std::uint32_t>(y));
  });
}

// Mixes every visited pixel with a non-zero mask byte m towards `colour` by m / 255.
void mix_selected(RgbaImage& img, const Selection& sel, Color colour) {
  const Region r = visited(sel, img);
  if (r.empty()) return;
  for_rows(r.y0, r.y1, [&](std::uint32_t y) {
    const std::span<const std::uint8_t> m = sel.mask().row(y);
    std::uint8_t* px = img.row(y).data();
    for (std::uint32_t x = r.x0; x < r.x1; ++x) {
      if (m[x] != 0) mix(px + std::size_t{x} * 4, colour, static_cast<float>(m[x]) / 255.0f);
    }
  });
}

// Cells of the push-pull pyramid: summed weighted colour and summed weight.
struct Cell {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f, w = 0.0f;
};

void add(Cell& to, const Cell& c) {
  to.r += c.r;
  to.g += c.g;
  to.b += c.b;
  to.a += c.a;
  to.w += c.w;
}

struct Level {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Cell> cells;
  Cell& at(std::uint32_t x, std::uint32_t y) { return cells[std::size_t{y} * width + x]; }
  const Cell& at(std::uint32_t x, std::uint32_t y) const {
    return cells[std::size_t{y} * width + x];
  }
};

constexpr std::uint8_t kKnownLimit = 8;

// A level-0 cell: weight 1 for a known pixel, 0 for a hole.
Cell pixel_cell(const RgbaImage& img, const GrayImage& mask, std::uint32_t x, std::uint32_t y) {
  if (mask.pixel(x, y) > kKnownLimit) return {};
  const Rgba8 p = img.pixel(x, y);
  return {static_cast<float>(p.r), static_cast<float>(p.g), static_cast<float>(p.b),
          static_cast<float>(p.a), 1.0f};
}

// A parent level of w − w div 2 by h − h div 2 cells, each summing its existing children in the
// order (2i, 2j), (2i + 1, 2j), (2i, 2j + 1), (2i + 1, 2j + 1).
template <typename Child>
Level push(std::uint32_t w, std::uint32_t h, Child child) {
  Level parent;
  parent.width = w - w / 2;
  parent.height = h - h / 2;
  parent.cells.resize(std::size_t{parent.width} * parent.height);
  for_rows(0, parent.height, [&](std::uint32_t j) {
    for (std::uint32_t i = 0; i < parent.width; ++i) {
      Cell sum = child(2 * i, 2 * j);
      const bool right = 2 * i + 1 < w;
      const bool below = 2 * j + 1 < h;
      if (right) add(sum, child(2 * i + 1, 2 * j));
      if (below) add(sum, child(2 * i, 2 * j + 1));
      if (right && below) add(sum, child(2 * i + 1, 2 * j + 1));
      parent.at(i, j) = sum;
    }
  });
  return parent;
}

// Gives a cell without full weight its share of the parent's mean colour.
void pull(Cell& c, const Cell& parent) {
  if (!(c.w < 1.0f) || !(parent.w > 0.0f)) return;
  const float f = 1.0f - std::min(c.w, 1.0f);
  c.r += parent.r / parent.w * f;
  c.g += parent.g / parent.w * f;
  c.b += parent.b / parent.w * f;
  c.a += parent.a / parent.w * f;
  c.w += f;
}

}  // namespace

void fill_holes(RgbaImage& img, const GrayImage& mask) {
  if (img.empty() || mask.width() != img.width() || mask.height() != img.height()) return;
  const std::span<const std::uint8_t> bytes = mask.bytes();
  if (std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t m) { return m > kKnownLimit; })) {
    return;
  }
  const std::uint32_t w = img.width();
  const std::uint32_t h = img.height();
  // A single pixel has no parent: a hole there touches no known pixel and stays.
  if (w == 1 && h == 1) return;

  // Level 0 is read from the image and the mask directly; levels 1 ... up to 1 × 1 are stored.
  std::vector<Level> levels;
  levels.push_back(
      push(w, h, [&](std::uint32_t x, std::uint32_t y) { return pixel_cell(img, mask, x, y); }));
  while (levels.back().width > 1 || levels.back().height > 1) {
    const Level& child = levels.back();
    Level parent =
        push(child.width, child.height,
             [&](std::uint32_t x, std::uint32_t y) -> const Cell& { return child.at(x, y); });
    levels.push_back(std::move(parent));
  }

  for (std::size_t k = levels.size() - 1; k-- > 0;) {
    Level& level = levels[k];
    const Level& parent = levels[k + 1];
    for_rows(0, level.height, [&](std::uint32_t y) {
      for (std::uint32_t x = 0; x < level.width; ++x) pull(level.at(x, y), parent.at(x / 2, y / 2));
    });
  }

  const Level& first = levels.front();
  for_rows(0, h, [&](std::uint32_t y) {
    const std::span<const std::uint8_t> m = mask.row(y);
    std::uint8_t* px = img.row(y).data();
    for (std::uint32_t x = 0; x < w; ++x) {
      if (m[x] <= kKnownLimit) continue;
      Cell c;
      pull(c, first.at(x / 2, y / 2));
      if (!(c.w > 0.0f)) continue;
      std::uint8_t* p = px + std::size_t{x} * 4;
      p[0] = to_channel(c.r / c.w);
      p[1] = to_channel(c.g / c.w);
      p[2] = to_channel(c.b / c.w);
      p[3] = to_channel(c.a / c.w);
    }
  });
}

vx::Result<bool> fill_at(Document& doc, Point p, const Paint& paint, std::uint8_t tolerance) {
  if (!doc.base.image) return false;
  const auto w = static_cast<float>(doc.base.width());
  const auto h = static_cast<float>(doc.base.height());
  // Written so that a coordinate that is not a number lies outside too.
  if (!(p.x >= 0.0f && p.y >= 0.0f && p.x < w && p.y < h)) return false;
  const Selection region = Selection::magic_wand(*doc.base.image, static_cast<std::uint32_t>(p.x),
                                                 static_cast<std::uint32_t>(p.y), tolerance, true);
  if (region.empty()) return false;
  VX_TRY_VOID(fill_selection(doc, region, paint));
  return true;
}

vx::Status fill_selection(Document& doc, const Selection& sel, const Paint& paint) {
  if (!doc.base.image || sel.empty()) return {};
  const Region r = visited(sel, *doc.base.image);
  if (r.empty()) return {};
  const SelectionBounds& b = sel.bounds();
  const Rect bounds{static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.w),
                    static_cast<float>(b.h)};

  // The paint over the bounds, drawn only where pixels are visited.
  Pixmap layer = VX_TRY(
      vx::context(Pixmap::create(r.x1 - r.x0, r.y1 - r.y0), std::string("filling the selection")));
  const render::paths::Shader shader = render::paths::to_shader(paint, bounds, 1.0f);
  VX_TRY_VOID(vx::context(layer.draw([&](cairo::Context& cr) {
    cr.translate(-static_cast<double>(r.x0), -static_cast<double>(r.y0));
    render::paths::set_source(cr, shader);
    cr.rectangle(bounds.x, bounds.y, bounds.w, bounds.h);
    cr.fill();
  }),
                          std::string("filling the selection")));
  const RgbaImage paint_image = raster::pixmap_to_image(layer);

  RgbaImage out = *doc.base.image;
  for_rows(r.y0, r.y1, [&](std::uint32_t y) {
    const std::span<const std::uint8_t> m = sel.mask().row(y);
    const std::uint8_t* l = paint_image.row(y - r.y0).data();
    std::uint8_t* px = out.row(y).data();
    for (std::uint32_t x = r.x0; x < r.x1; ++x) {
      if (m[x] == 0) continue;
      const std::uint8_t* lp = l + std::size_t{x - r.x0} * 4;
      std::uint8_t* p = px + std::size_t{x} * 4;
      const float t = (static_cast<float>(m[x]) / 255.0f) * (static_cast<float>(lp[3]) / 255.0f);
      const float u = 1.0f - t;
      for (int c = 0; c < 3; ++c) {
        p[c] = to_channel(static_cast<float>(lp[c]) * t + static_cast<float>(p[c]) * u);
      }
      p[3] = to_channel(255.0f * t + static_cast<float>(p[3]) * u);
    }
  });
  doc.replace_base(std::move(out),
                   {static_cast<std::int32_t>(b.x), static_cast<std::int32_t>(b.y), b.w, b.h});
  return {};
}

void delete_pixels(Document& doc, const Selection& sel, HoleFill fill) {
  if (!doc.base.image || sel.empty()) return;
  RgbaImage out = *doc.base.image;
  switch (fill) {
    case HoleFill::transparent:
      mix_selected(out, sel, kTransparent);
      break;
    case HoleFill::canvas:
      mix_selected(out, sel, doc.canvas_color);
      break;
    case HoleFill::smart:
      fill_holes(out, sel.mask());
      break;
  }
  const SelectionBounds& b = sel.bounds();
  const std::int64_t x = std::int64_t{b.x} - 2;
  const std::int64_t y = std::int64_t{b.y} - 2;
  doc.replace_base(std::move(out),
                   {static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)),
                    static_cast<std::int32_t>(std::clamp<std::int64_t>(y, INT32_MIN, INT32_MAX)),
                    b.w + 4, b.h + 4});
}

vx::Result<std::optional<std::uint64_t>> lift_selection(Document& doc, const Selection& sel,
                                                        HoleFill fill) {
  if (!doc.base.image || sel.empty()) return std::nullopt;
  const SelectionBounds& b = sel.bounds();
  Object object;
  ImageObj lifted;
  lifted.rect = {static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.w),
                 static_cast<float>(b.h)};
  lifted.image = ImageRef::create(sel.extract_image(*doc.base.image));
  lifted.role = ImageRole::selection;
  object.kind = std::move(lifted);
  // The object goes in first: when no id is left, the pixels stay where they are.
  const std::uint64_t id =
      VX_TRY(vx::context(doc.add_object(std::move(object)), std::string("lifting the selection")));
  delete_pixels(doc, sel, fill);
  return id;
}

vx::Result<bool> erase_stroke(Document& doc, std::span<const Point> points, float width,
                              bool square) {
  if (!doc.base.image || doc.base.image->empty() || points.empty()) return false;
  float min_x = points[0].x, min_y = points[0].y, max_x = points[0].x, max_y = points[0].y;
  for (const Point& p : points) {
    min_x = std::fmin(min_x, p.x);
    min_y = std::fmin(min_y, p.y);
    max_x = std::fmax(max_x, p.x);
    max_y = std::fmax(max_y, p.y);
  }
  const std::int64_t w = doc.base.width();
  const std::int64_t h = doc.base.height();
  const std::int64_t x0 =
      std::clamp<std::int64_t>(vx::sat_floor<std::int32_t>(min_x - width), 0, w);
  const std::int64_t y0 =
      std::clamp<std::int64_t>(vx::sat_floor<std::int32_t>(min_y - width), 0, h);
  const std::int64_t x1 = std::clamp<std::int64_t>(vx::sat_ceil<std::int32_t>(max_x + width), 0, w);
  const std::int64_t y1 = std::clamp<std::int64_t>(vx::sat_ceil<std::int32_t>(max_y + width), 0, h);
  if (x0 >= x1 || y0 >= y1) return false;
  const auto bw = static_cast<std::uint32_t>(x1 - x0);
  const auto bh = static_cast<std::uint32_t>(y1 - y0);

  // The brush's coverage over the box is the alpha of an opaque stroke drawn on a clear layer.
  Pixmap coverage = VX_TRY(vx::context(Pixmap::create(bw, bh), std::string("erasing")));
  VX_TRY_VOID(vx::context(coverage.draw([&](cairo::Context& cr) {
    cr.translate(-static_cast<double>(x0), -static_cast<double>(y0));
    cr.move_to(points[0].x, points[0].y);
    if (points.size() == 1) {
      cr.line_to(points[0].x + 0.01f, points[0].y);
    } else {
      for (const Point& p : points.subspan(1)) cr.line_to(p.x, p.y);
    }
    cr.set_line_width(std::fmax(width, 1.0f));
    cr.set_miter_limit(4.0);
    cr.set_line_join(cairo::LineJoin::round);
    cr.set_line_cap(square ? cairo::LineCap::square : cairo::LineCap::round);
    cr.set_source_rgba(0.0, 0.0, 0.0, 1.0);
    cr.stroke();
  }),
                          std::string("erasing")));

  RgbaImage out = *doc.base.image;
  const Color canvas = doc.canvas_color;
  for_rows(static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(y1), [&](std::uint32_t y) {
    std::uint8_t* px = out.row(y).data();
    const std::uint32_t row = y - static_cast<std::uint32_t>(y0);
    for (std::uint32_t i = 0; i < bw; ++i) {
      const std::uint8_t m = coverage.pixel(i, row).a;
      if (m == 0) continue;
      mix(px + (static_cast<std::size_t>(x0) + i) * 4, canvas, static_cast<float>(m) / 255.0f);
    }
  });
  doc.replace_base(std::move(out),
                   {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), bw, bh});
  return true;
}

}  // namespace vx_core::imageops
