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

// The cells x0 ... x0 + width - 1, y0 ... y0 + height - 1 of one pyramid level.
struct Level {
  std::uint32_t x0 = 0, y0 = 0, width = 0, height = 0;
  std::vector<Cell> cells;

  Level() = default;
  Level(std::uint32_t x0_, std::uint32_t y0_, std::uint32_t w, std::uint32_t h)
      : x0(x0_), y0(y0_), width(w), height(h), cells(std::size_t{w} * h) {}
  Cell& at(std::uint32_t x, std::uint32_t y) {
    return cells[std::size_t{y - y0} * width + (x - x0)];
  }
  const Cell& at(std::uint32_t x, std::uint32_t y) const {
    return cells[std::size_t{y - y0} * width + (x - x0)];
  }
};

constexpr std::uint8_t kKnownLimit = 8;

// The number of cells of level k along a side of n pixels: n halved k times, rounding up.
std::uint32_t level_side(std::uint32_t n, unsigned k) {
  return static_cast<std::uint32_t>((std::uint64_t{n} + (std::uint64_t{1} << k) - 1) >> k);
}

// Cells of level k summed straight from the pixels of their 2^k × 2^k blocks, a known pixel
// (mask byte 8 or less) weighing 1 and a hole 0. Up to level 8 every sum is a whole number below
// 2^24, exact in single precision, so this equals summing the levels in between one by one.
Level block_level(const RgbaImage& img, const GrayImage& mask, unsigned k, std::uint32_t x0,
                  std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  Level level(x0, y0, x1 - x0, y1 - y0);
  const std::uint32_t w = img.width();
  const std::uint32_t h = img.height();
  for_rows(y0, y1, [&](std::uint32_t j) {
    const std::uint32_t py0 = j << k;
    const std::uint32_t py1 = std::min<std::uint64_t>(std::uint64_t{j + 1} << k, h);
    for (std::uint32_t i = x0; i < x1; ++i) {
      const std::uint32_t px0 = i << k;
      const std::uint32_t px1 = std::min<std::uint64_t>(std::uint64_t{i + 1} << k, w);
      std::uint32_t sum[4] = {0, 0, 0, 0};
      std::uint32_t known = 0;
      for (std::uint32_t y = py0; y < py1; ++y) {
        const std::uint8_t* m = mask.row(y).data();
        const std::uint8_t* p = img.row(y).data();
        for (std::uint32_t x = px0; x < px1; ++x) {
          if (m[x] > kKnownLimit) continue;
          const std::uint8_t* q = p + std::size_t{x} * 4;
          sum[0] += q[0];
          sum[1] += q[1];
          sum[2] += q[2];
          sum[3] += q[3];
          ++known;
        }
      }
      level.at(i, j) = {static_cast<float>(sum[0]), static_cast<float>(sum[1]),
                        static_cast<float>(sum[2]), static_cast<float>(sum[3]),
                        static_cast<float>(known)};
    }
  });
  return level;
}

// The parent of a whole level: w - w div 2 by h - h div 2 cells, each summing its existing
// children in the order (2i, 2j), (2i + 1, 2j), (2i, 2j + 1), (2i + 1, 2j + 1).
Level push(const Level& child) {
  const std::uint32_t w = child.width;
  const std::uint32_t h = child.height;
  Level parent(0, 0, w - w / 2, h - h / 2);
  for_rows(0, parent.height, [&](std::uint32_t j) {
    for (std::uint32_t i = 0; i < parent.width; ++i) {
      Cell sum = child.at(2 * i, 2 * j);
      const bool right = 2 * i + 1 < w;
      const bool below = 2 * j + 1 < h;
      if (right) add(sum, child.at(2 * i + 1, 2 * j));
      if (below) add(sum, child.at(2 * i, 2 * j + 1));
      if (right && below) add(sum, child.at(2 * i + 1, 2 * j + 1));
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

// Levels below this one are kept only around the holes; it and the ones above are whole.
constexpr unsigned kFirstWholeLevel = 3;

}  // namespace

// Push-pull over the pyramid whose level 0 is the image: a hole cell takes the mean colour of
// its nearest ancestor that holds known pixels. Only the cells above holes are read back, so the
// levels below kFirstWholeLevel are built over the holes' bounding box alone; the whole image is
// summed once into that level.
void fill_holes(RgbaImage& img, const GrayImage& mask) {
  if (img.empty() || mask.width() != img.width() || mask.height() != img.height()) return;
  const std::uint32_t w = img.width();
  const std::uint32_t h = img.height();
  std::uint32_t bx0 = w, by0 = h, bx1 = 0, by1 = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::span<const std::uint8_t> m = mask.row(y);
    const auto hole = [](std::uint8_t v) { return v > kKnownLimit; };
    const auto first = std::find_if(m.begin(), m.end(), hole);
    if (first == m.end()) continue;
    const auto last = std::find_if(m.rbegin(), m.rend(), hole);
    bx0 = std::min(bx0, static_cast<std::uint32_t>(first - m.begin()));
    bx1 = std::max(bx1, static_cast<std::uint32_t>(m.rend() - last));
    by0 = std::min(by0, y);
    by1 = y + 1;
  }
  if (bx0 >= bx1) return;

  unsigned top = 0;
  while (level_side(w, top) > 1 || level_side(h, top) > 1) ++top;
  // A single pixel has no parent: a hole there touches no known pixel and stays.
  if (top == 0) return;
  const unsigned whole = std::min(top, kFirstWholeLevel);

  std::vector<Level> levels(top + 1);
  levels[whole] = block_level(img, mask, whole, 0, 0, level_side(w, whole), level_side(h, whole));
  for (unsigned k = whole + 1; k <= top; ++k) levels[k] = push(levels[k - 1]);
  for (unsigned k = 1; k < whole; ++k) {
    levels[k] =
        block_level(img, mask, k, bx0 >> k, by0 >> k, ((bx1 - 1) >> k) + 1, ((by1 - 1) >> k) + 1);
  }

  for (unsigned k = top; k-- > 1;) {
    Level& level = levels[k];
    const Level& parent = levels[k + 1];
    for_rows(level.y0, level.y0 + level.height, [&](std::uint32_t y) {
      for (std::uint32_t x = level.x0; x < level.x0 + level.width; ++x) {
        pull(level.at(x, y), parent.at(x / 2, y / 2));
      }
    });
  }

  const Level& first = levels[1];
  for_rows(by0, by1, [&](std::uint32_t y) {
    const std::span<const std::uint8_t> m = mask.row(y);
    std::uint8_t* px = img.row(y).data();
    for (std::uint32_t x = bx0; x < bx1; ++x) {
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
