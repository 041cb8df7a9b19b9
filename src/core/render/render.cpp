#include "core/render/render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "base/log.hpp"
#include "base/num.hpp"
#include "base/pool.hpp"
#include "core/render/effects.hpp"
#include "core/render/paths.hpp"

namespace vx_core::render {

namespace {

constexpr std::string_view kTarget = "vx_core::render";

// How far outside the base image a backdrop may reach.
constexpr std::int64_t kBackdropMargin = 64;
// Blurs beyond these act as these: the blur primitive caps its sigma at 500, so larger reaches
// would only allocate transparent pixels (an infinite blur blurs as much as the largest).
constexpr float kMaxSpotlightBlur = 500.0f;
constexpr float kMaxShadowBlur = 1000.0f;
// A shadow blur as far as it reaches: NaN blurs nothing, and beyond kMaxShadowBlur nothing more.
float capped_shadow_blur(float blur) {
  return std::isnan(blur) ? 0.0f : std::fmin(blur, kMaxShadowBlur);
}

// Bytes of sub-renders one call keeps for reuse.
constexpr std::size_t kSubRenderBytes = std::size_t{512} << 20;

// A pixel box by its edges: columns l ... r - 1, rows t ... b - 1.
struct Box {
  std::int64_t l = 0, t = 0, r = 0, b = 0;
  std::int64_t w() const { return r - l; }
  std::int64_t h() const { return b - t; }
  bool empty() const { return r <= l || b <= t; }
  bool contains(const Box& o) const { return o.l >= l && o.t >= t && o.r <= r && o.b <= b; }
};

Box intersect(const Box& a, const Box& b) {
  return {std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
}

Box box_of(PixelRect p) {
  return {p.x, p.y, std::int64_t{p.x} + p.w, std::int64_t{p.y} + p.h};
}

// Floor of the left and top, ceil of the right and bottom, in the signed 32-bit range (NaN
// gives 0); a right or bottom left of its start collapses onto it.
Box round_out(Rect r) {
  const std::int64_t l = vx::sat_floor<std::int32_t>(r.x);
  const std::int64_t t = vx::sat_floor<std::int32_t>(r.y);
  const std::int64_t right = vx::sat_ceil<std::int32_t>(r.x + r.w);
  const std::int64_t bottom = vx::sat_ceil<std::int32_t>(r.y + r.h);
  return {l, t, l + std::max<std::int64_t>(right - l, 0),
          t + std::max<std::int64_t>(bottom - t, 0)};
}

std::int32_t to_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Copies the pixels of `src` whose top-left corner lies at (dx, dy) of `dst` over `dst`,
// replacing what they cover: placing with the copy operator at a whole-pixel position.
void copy_pixels(Pixmap& dst, const Pixmap& src, std::int64_t dx, std::int64_t dy) {
  const Box d =
      intersect({0, 0, dst.width(), dst.height()}, {dx, dy, dx + src.width(), dy + src.height()});
  if (d.empty()) return;
  const auto bytes = static_cast<std::size_t>(d.w()) * 4;
  vx::pool::parallel_for(
      static_cast<std::size_t>(d.t), static_cast<std::size_t>(d.b),
      std::max<std::size_t>(1, 65536 / bytes), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t y = lo; y < hi; ++y) {
          std::memcpy(
              dst.row(static_cast<std::uint32_t>(y)).data() + d.l * 4,
              src.row(static_cast<std::uint32_t>(static_cast<std::int64_t>(y) - dy)).data() +
                  (d.l - dx) * 4,
              bytes);
        }
      });
}

// Places `src` at the whole-pixel position (dx, dy) of `dst`, source-over, with an opacity,
// sampling nearest.
void composite(Pixmap& dst, const Pixmap& src, std::int64_t dx, std::int64_t dy, double opacity) {
  const Box d =
      intersect({0, 0, dst.width(), dst.height()}, {dx, dy, dx + src.width(), dy + src.height()});
  if (d.empty() || !(opacity > 0)) return;
  const vx::Status s = dst.draw_region(d.l, d.t, d.w(), d.h(), [&](cairo::Context& cr) {
    if (vx::Status p = raster::draw_pixmap(
            cr, src, cairo::Matrix::translation(static_cast<double>(dx), static_cast<double>(dy)),
            opacity, cairo::Operator::over, cairo::Filter::nearest);
        !p) {
      vx::log::warn(kTarget, "placing a layer failed: {}", p.error().message());
    }
  });
  if (!s) vx::log::warn(kTarget, "placing a layer failed: {}", s.error().message());
}

bool is_excluded(const RenderOptions& options, std::uint64_t id) {
  return std::find(options.exclude.begin(), options.exclude.end(), id) != options.exclude.end();
}

// Renders of other rectangles made during one call, so that objects needing the same pixels
// below them (stacked blurs, several levels of backdrops) render them once. A sub-render is a
// pure function of its rectangle and count within a call.
struct SubRenders {
  std::map<std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::size_t>,
           std::shared_ptr<const Pixmap>>
      done;
  std::size_t bytes = 0;
};

vx::Result<Pixmap> region_pixmap(const Document& document, PixelRect region, std::size_t count,
                                 const RenderOptions& options, SubRenders& memo,
                                 const std::vector<bool>* needed = nullptr);
void spotlights(const Document& document, Pixmap& target, PixelRect region, std::size_t first_index,
                const RenderOptions& options, SubRenders& memo);

std::shared_ptr<const Pixmap> sub_render(const Document& document, PixelRect region,
                                         std::size_t count, const RenderOptions& options,
                                         SubRenders& memo) {
  const auto key = std::tuple{region.x, region.y, region.w, region.h, count};
  if (const auto it = memo.done.find(key); it != memo.done.end()) return it->second;
  vx::Result<Pixmap> pm = region_pixmap(document, region, count, options, memo);
  if (!pm) {
    vx::log::warn(kTarget, "the pixels below an object could not be drawn: {}",
                  pm.error().message());
    return nullptr;
  }
  auto shared = std::make_shared<const Pixmap>(std::move(*pm));
  const std::size_t bytes = shared->data().size();
  if (memo.bytes + bytes <= kSubRenderBytes) {
    memo.done.emplace(key, shared);
    memo.bytes += bytes;
  }
  return shared;
}

// The pixels below the object at `index`: a copy of the canvas when its sampling rectangle lies
// inside the region drawn so far, otherwise the objects before it drawn afresh.
// The clamped image rectangle of the pixels below a blur or magnify object; none for the other
// kinds, solid blurs (which sample nothing) and rectangles that come to nothing.
std::optional<Box> backdrop_box(const Document& document, const Object& object) {
  if (const auto* blur = std::get_if<BlurObj>(&object.kind);
      blur && std::holds_alternative<blur_mode::Solid>(blur->mode)) {
    return std::nullopt;
  }
  const std::optional<Rect> sampled = backdrop_rect(object);
  if (!sampled) return std::nullopt;
  Box b = round_out(*sampled);
  b.l = std::max(b.l, -kBackdropMargin);
  b.t = std::max(b.t, -kBackdropMargin);
  b.r = std::min<std::int64_t>(b.r, std::int64_t{document.base.width()} + kBackdropMargin);
  b.b = std::min<std::int64_t>(b.b, std::int64_t{document.base.height()} + kBackdropMargin);
  if (b.empty() || b.w() > Pixmap::kMaxWidth) return std::nullopt;
  return b;
}

// The pixels below the object at `index`: a copy of the canvas when its sampling rectangle lies
// inside the region drawn so far, otherwise the objects before it drawn afresh.
std::optional<Backdrop> make_backdrop(const Document& document, const Object& object,
                                      std::size_t index, const Pixmap& canvas, PixelRect region,
                                      const RenderOptions& options, SubRenders& memo) {
  const std::optional<Box> sampled = backdrop_box(document, object);
  if (!sampled) return std::nullopt;
  const Box b = *sampled;
  const PixelRect rect{static_cast<std::int32_t>(b.l), static_cast<std::int32_t>(b.t),
                       static_cast<std::uint32_t>(b.w()), static_cast<std::uint32_t>(b.h())};
  const Box r = box_of(region);
  std::shared_ptr<const Pixmap> pixels;
  if (r.contains(b)) {
    vx::Result<Pixmap> copy = Pixmap::create(rect.w, rect.h);
    if (!copy) return std::nullopt;
    copy_pixels(*copy, canvas, r.l - b.l, r.t - b.t);
    pixels = std::make_shared<const Pixmap>(std::move(*copy));
  } else {
    pixels = sub_render(document, rect, index, options, memo);
  }
  if (!pixels) return std::nullopt;
  return Backdrop{std::move(pixels), rect.x, rect.y};
}

// The object with its text emptied.
Object without_text(const Object& object) {
  Object copy = object;
  if (auto* t = std::get_if<TextObj>(&copy.kind)) t->text.clear();
  if (auto* c = std::get_if<CalloutObj>(&copy.kind)) c->text.clear();
  return copy;
}

vx::Result<Pixmap> region_pixmap(const Document& document, PixelRect region, std::size_t count,
                                 const RenderOptions& options, SubRenders& memo,
                                 const std::vector<bool>* needed) {
  if (region.w > Pixmap::kMaxWidth) {
    return vx::fail("a region {} pixels wide is wider than the rasteriser can draw", region.w);
  }
  Pixmap canvas = VX_TRY(Pixmap::create(region.w, region.h));
  // The base image is premultiplied window by window rather than kept as a second whole copy.
  if (document.base.image) {
    raster::premultiply_onto(canvas, *document.base.image, -std::int64_t{region.x},
                             -std::int64_t{region.y});
  }

  const Box area = box_of(region);
  bool spotlights_drawn = false;
  const std::size_t n = std::min(count, document.objects.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Object& object = document.objects[i];
    if (object.hidden || is_excluded(options, object.id)) continue;
    if (needed && !(*needed)[i]) continue;
    if (std::holds_alternative<SpotlightObj>(object.kind)) {
      if (!spotlights_drawn) {
        spotlights_drawn = true;
        spotlights(document, canvas, region, i, options, memo);
      }
      continue;
    }
    if (intersect(round_out(drawn_bounds(object)), area).empty()) continue;
    const std::optional<Backdrop> backdrop =
        make_backdrop(document, object, i, canvas, region, options, memo);
    const auto index = static_cast<std::uint32_t>(i);
    if (options.hide_text_of && *options.hide_text_of == object.id) {
      draw_object_composited(canvas, region.x, region.y, without_text(object), backdrop, index);
    } else {
      draw_object_composited(canvas, region.x, region.y, object, backdrop, index);
    }
  }
  return canvas;
}

// a × b / 255 rounded, for bytes.
std::uint32_t mul255(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// Covers the target with a straight colour through the mask, source-over.
void dim_through(Pixmap& target, Color dim, std::span<const std::uint8_t> mask) {
  const std::uint32_t pa = dim.a;
  const std::uint32_t pc[4] = {mul255(dim.b, pa), mul255(dim.g, pa), mul255(dim.r, pa), pa};
  const std::size_t w = target.width();
  vx::pool::parallel_for(
      0, target.height(), std::max<std::size_t>(1, 16384 / w), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t y = lo; y < hi; ++y) {
          std::uint8_t* row = target.row(static_cast<std::uint32_t>(y)).data();
          const std::uint8_t* m = mask.data() + y * w;
          for (std::size_t x = 0; x < w; ++x) {
            if (m[x] == 0) continue;
            const std::uint32_t sa = mul255(pc[3], m[x]);
            std::uint8_t* p = row + x * 4;
            for (int c = 0; c < 4; ++c) {
              p[c] = static_cast<std::uint8_t>(mul255(pc[c], m[x]) + mul255(p[c], 255 - sa));
            }
          }
        }
      });
}

void spotlights(const Document& document, Pixmap& target, PixelRect region, std::size_t first_index,
                const RenderOptions& options, SubRenders& memo) {
  std::vector<const SpotlightObj*> lights;
  for (const Object& o : document.objects) {
    if (o.hidden || is_excluded(options, o.id)) continue;
    if (const auto* s = std::get_if<SpotlightObj>(&o.kind)) lights.push_back(s);
  }
  if (lights.empty()) return;
  std::vector<std::optional<Path>> shapes;
  for (const SpotlightObj* s : lights) shapes.push_back(paths::mask_shape(s->shape, s->rect));

  // The united inside of every spotlight, then turned into the outside.
  GrayImage mask(target.width(), target.height());
  for (const std::optional<Path>& shape : shapes) {
    if (!shape) continue;
    if (!add_coverage(mask, target, region.x, region.y, *shape)) return;
  }
  for (std::uint8_t& m : mask.bytes()) m = static_cast<std::uint8_t>(255 - m);

  float blur = 0.0f;
  for (const SpotlightObj* s : lights) blur = std::fmax(blur, s->blur);
  if (blur > 0.2f) {
    const std::int64_t reach =
        std::int64_t{vx::sat_ceil<std::int32_t>(3.0f * std::fmin(blur, kMaxSpotlightBlur))} + 2;
    const Box r = box_of(region);
    Box want{r.l - reach, r.t - reach, r.l - reach + std::max<std::int64_t>(r.w() + 2 * reach, 0),
             r.t - reach + std::max<std::int64_t>(r.h() + 2 * reach, 0)};
    want = intersect(want, {0, 0, document.base.width(), document.base.height()});
    std::shared_ptr<const Pixmap> source;
    std::int64_t dx = 0, dy = 0;
    if (want.empty()) {
      source = std::make_shared<const Pixmap>(target);
    } else if (r.contains(want)) {
      // The part of the canvas on the base image: the blur sees the image's edges as a render
      // of the base image alone would, so a region reaching past the image shows the same
      // pixels as the whole image.
      vx::Result<Pixmap> part = Pixmap::create(static_cast<std::uint32_t>(want.w()),
                                               static_cast<std::uint32_t>(want.h()));
      if (part) {
        copy_pixels(*part, target, r.l - want.l, r.t - want.t);
        source = std::make_shared<const Pixmap>(std::move(*part));
        dx = want.l - r.l;
        dy = want.t - r.t;
      }
    } else if (want.w() <= Pixmap::kMaxWidth) {
      source =
          sub_render(document,
                     {static_cast<std::int32_t>(want.l), static_cast<std::int32_t>(want.t),
                      static_cast<std::uint32_t>(want.w()), static_cast<std::uint32_t>(want.h())},
                     first_index, options, memo);
      dx = want.l - r.l;
      dy = want.t - r.t;
    }
    if (source) {
      Pixmap blurred = *source;
      raster::gaussian_blur(blurred.data(), blurred.width(), blurred.height(),
                            std::fmin(blur, kMaxSpotlightBlur));
      raster::blend_masked(target, blurred, to_i32(dx), to_i32(dy), mask.bytes());
    }
  }

  if (lights.front()->dim.a != 0) dim_through(target, lights.front()->dim, mask.bytes());

  for (std::size_t i = 0; i < lights.size(); ++i) {
    const std::optional<Stroke>& stroke = lights[i]->stroke;
    if (!stroke || !(stroke->width > 0) || !shapes[i]) continue;
    const std::optional<PathBounds> pb = shapes[i]->bounds();
    const float grow = 2.0f * std::fmax(stroke->width, 0.1f) + 2.0f;
    const Rect area{pb->left - grow, pb->top - grow, pb->width() + 2 * grow,
                    pb->height() + 2 * grow};
    draw_in_blocks(target, region.x, region.y, area, [&](cairo::Context& cr) {
      apply_stroke_style(cr, outline_stroke(stroke->width, stroke->dash, cairo::LineCap::butt));
      cr.set_source_rgba(stroke->color.r / 255.0, stroke->color.g / 255.0, stroke->color.b / 255.0,
                         stroke->color.a / 255.0);
      cr.new_path();
      shapes[i]->replay(cr);
      cr.stroke();
    });
  }
}

// The object's shadow under the layer drawn at (lx, ly) of the target.
void draw_shadow(Pixmap& target, const Pixmap& layer, std::int64_t lx, std::int64_t ly,
                 const Shadow& shadow, double opacity) {
  const float blur = capped_shadow_blur(shadow.blur);
  const std::int64_t p = std::int64_t{vx::sat_ceil<std::int32_t>(2.0f * blur)} + 2;
  const std::int64_t sw = std::int64_t{layer.width()} + 2 * p;
  const std::int64_t sh = std::int64_t{layer.height()} + 2 * p;
  if (sw <= 0 || sh <= 0 || sw > Pixmap::kMaxWidth) return;
  // The shadow picture's box on the target. Only the part that lands on the target, with the
  // blur's reach around it, is made: the blur of a pixel farther than its reach from a cut edge
  // is the blur of the whole picture.
  const std::int64_t sx = lx + vx::sat_round<std::int32_t>(shadow.offset_x) - p;
  const std::int64_t sy = ly + vx::sat_round<std::int32_t>(shadow.offset_y) - p;
  const Box full{sx, sy, sx + sw, sy + sh};
  const Box seen = intersect(full, {0, 0, target.width(), target.height()});
  if (seen.empty()) return;
  const std::array<std::uint32_t, 3> radii = raster::blur_radii(blur / 2.0f);
  const std::int64_t reach = std::int64_t{radii[0]} + radii[1] + radii[2] + 1;
  const Box made =
      intersect(full, {seen.l - reach, seen.t - reach, seen.r + reach, seen.b + reach});
  vx::Result<Pixmap> pm =
      Pixmap::create(static_cast<std::uint32_t>(made.w()), static_cast<std::uint32_t>(made.h()));
  if (!pm) return;
  // The silhouette: the layer's coverage in the shadow colour, premultiplied, with the layer's
  // top-left pixel at (p, p) of the whole picture.
  const Color c = shadow.color;
  const std::int64_t ox = sx + p - made.l;  // the layer's first column in the made part
  const std::int64_t oy = sy + p - made.t;
  const std::int64_t x0 = std::max<std::int64_t>(0, -ox);
  const std::int64_t y0 = std::max<std::int64_t>(0, -oy);
  const std::int64_t x1 = std::min<std::int64_t>(layer.width(), made.w() - ox);
  const std::int64_t y1 = std::min<std::int64_t>(layer.height(), made.h() - oy);
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      const std::uint32_t a =
          layer.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)).a *
          std::uint32_t{c.a} / 255;
      if (a == 0) continue;
      pm->set_pixel(
          static_cast<std::uint32_t>(x + ox), static_cast<std::uint32_t>(y + oy),
          {static_cast<std::uint8_t>(a * c.r / 255), static_cast<std::uint8_t>(a * c.g / 255),
           static_cast<std::uint8_t>(a * c.b / 255), static_cast<std::uint8_t>(a)});
    }
  }
  raster::gaussian_blur(pm->data(), pm->width(), pm->height(), blur / 2.0f);
  composite(target, *pm, made.l, made.t, opacity);
}

// How far the spotlights' blur reaches; 0 when they do not blur.
std::int64_t spotlight_reach(const Document& document, const RenderOptions& options) {
  float blur = 0.0f;
  for (const Object& o : document.objects) {
    if (o.hidden || is_excluded(options, o.id)) continue;
    if (const auto* s = std::get_if<SpotlightObj>(&o.kind)) blur = std::fmax(blur, s->blur);
  }
  if (!(blur > 0.2f)) return 0;
  return std::int64_t{vx::sat_ceil<std::int32_t>(3.0f * std::fmin(blur, kMaxSpotlightBlur))} + 2;
}

// Everything a region render depends on, found from the last object down: the smallest box that
// holds the region and, for every object drawn into it, the pixels below that object (and the
// blur reach of the spotlights), with the objects that touch it. Drawing only those objects
// over that box once gives every object its pixels below by a copy, instead of rendering them
// again for each object and level.
struct Closure {
  Box box;
  std::vector<bool> needed;
};

Closure closure_of(const Document& document, PixelRect region, std::size_t count,
                   const RenderOptions& options) {
  const std::size_t n = std::min(count, document.objects.size());
  Closure c{box_of(region), std::vector<bool>(n, false)};
  if (c.box.empty()) return c;
  std::optional<std::size_t> first_spotlight;
  for (std::size_t i = 0; i < n && !first_spotlight; ++i) {
    const Object& o = document.objects[i];
    if (!o.hidden && !is_excluded(options, o.id) && std::holds_alternative<SpotlightObj>(o.kind)) {
      first_spotlight = i;
    }
  }
  const auto join = [](const Box& a, const Box& b) {
    return Box{std::min(a.l, b.l), std::min(a.t, b.t), std::max(a.r, b.r), std::max(a.b, b.b)};
  };
  for (std::size_t i = n; i-- > 0;) {
    const Object& o = document.objects[i];
    if (o.hidden || is_excluded(options, o.id)) continue;
    if (std::holds_alternative<SpotlightObj>(o.kind)) {
      if (first_spotlight == i) {
        c.needed[i] = true;
        // The blur reads the canvas within its reach, on the base image only.
        const std::int64_t k = spotlight_reach(document, options);
        const Box read = intersect({c.box.l - k, c.box.t - k, c.box.r + k, c.box.b + k},
                                   {0, 0, document.base.width(), document.base.height()});
        if (k > 0 && !read.empty()) c.box = join(c.box, read);
      }
      continue;
    }
    if (intersect(round_out(drawn_bounds(o)), c.box).empty()) continue;
    c.needed[i] = true;
    if (const std::optional<Box> b = backdrop_box(document, o)) c.box = join(c.box, *b);
  }
  return c;
}

}  // namespace

vx::Result<Pixmap> render_region(const Document& document, PixelRect region, std::size_t count,
                                 const RenderOptions& options) {
  SubRenders memo;
  const Closure c = closure_of(document, region, count, options);
  const Box r = box_of(region);
  if (c.box.l == r.l && c.box.t == r.t && c.box.r == r.r && c.box.b == r.b) {
    return region_pixmap(document, region, count, options, memo);
  }
  const bool fits = c.box.w() <= Pixmap::kMaxWidth &&
                    static_cast<std::uint64_t>(c.box.w()) * static_cast<std::uint64_t>(c.box.h()) <=
                        Pixmap::kMaxPixels &&
                    c.box.l >= std::numeric_limits<std::int32_t>::min() &&
                    c.box.t >= std::numeric_limits<std::int32_t>::min();
  if (!fits) return region_pixmap(document, region, count, options, memo);
  const PixelRect wide{static_cast<std::int32_t>(c.box.l), static_cast<std::int32_t>(c.box.t),
                       static_cast<std::uint32_t>(c.box.w()),
                       static_cast<std::uint32_t>(c.box.h())};
  const Pixmap all = VX_TRY(region_pixmap(document, wide, count, options, memo, &c.needed));
  Pixmap out = VX_TRY(Pixmap::create(region.w, region.h));
  copy_pixels(out, all, c.box.l - r.l, c.box.t - r.t);
  return out;
}

vx::Result<RgbaImage> render_flat(const Document& document) {
  const PixelRect whole{0, 0, document.base.width(), document.base.height()};
  Pixmap canvas = VX_TRY(render_region(document, whole, document.objects.size(), {}));
  return raster::pixmap_to_image(std::move(canvas));
}

vx::Result<RgbaImage> render_document(const Document& document) {
  const PixelRect whole{0, 0, document.base.width(), document.base.height()};
  Pixmap canvas = VX_TRY(render_region(document, whole, document.objects.size(), {}));
  // Where the effects put the base image does not matter for the finished image.
  effects::EffectResult done =
      VX_TRY(effects::apply_effects(std::move(canvas), document.effects, document.meta));
  return raster::pixmap_to_image(std::move(done.pixmap));
}

void draw_object_composited(Pixmap& target, std::int32_t origin_x, std::int32_t origin_y,
                            const Object& object, const std::optional<Backdrop>& backdrop,
                            std::uint32_t index) {
  if (!(object.opacity < 0.999f) && !object.shadow) {
    draw_object(target, origin_x, origin_y, object, backdrop, index);
    return;
  }
  Box a{origin_x, origin_y, std::int64_t{origin_x} + target.width(),
        std::int64_t{origin_y} + target.height()};
  if (const std::optional<Shadow>& s = object.shadow) {
    const std::int64_t k =
        std::int64_t{vx::sat_ceil<std::int32_t>(3.0f * capped_shadow_blur(s->blur))} + 2;
    const Box grown{a.l - k, a.t - k, a.r + k, a.b + k};
    if (!grown.empty()) {
      a = {std::min(a.l, grown.l), std::min(a.t, grown.t), std::max(a.r, grown.r),
           std::max(a.b, grown.b)};
    }
    a.l -= vx::sat_ceil<std::int32_t>(std::fmax(s->offset_x, 0.0f));
    a.t -= vx::sat_ceil<std::int32_t>(std::fmax(s->offset_y, 0.0f));
    const std::int64_t w = a.w() + vx::sat_ceil<std::int32_t>(std::abs(s->offset_x));
    const std::int64_t h = a.h() + vx::sat_ceil<std::int32_t>(std::abs(s->offset_y));
    a.r = a.l + w;
    a.b = a.t + h;
  }
  const Box l = intersect(a, round_out(drawn_bounds(object)));
  if (l.empty() || l.w() > Pixmap::kMaxWidth || l.h() > std::numeric_limits<std::uint32_t>::max()) {
    return;
  }
  vx::Result<Pixmap> layer =
      Pixmap::create(static_cast<std::uint32_t>(l.w()), static_cast<std::uint32_t>(l.h()));
  if (!layer) return;
  // The layer's origin lies inside the signed 32-bit range: it is the left or top of the
  // object's rounded bounds, or of the target's reach, whichever is further in.
  draw_object(*layer, to_i32(l.l), to_i32(l.t), object, backdrop, index);
  const double opacity =
      std::isnan(object.opacity) ? 1.0 : std::clamp(static_cast<double>(object.opacity), 0.0, 1.0);
  const std::int64_t lx = l.l - origin_x;
  const std::int64_t ly = l.t - origin_y;
  if (object.shadow) draw_shadow(target, *layer, lx, ly, *object.shadow, opacity);
  composite(target, *layer, lx, ly, opacity);
}

std::optional<Rect> backdrop_rect(const Object& object) {
  if (object.hidden) return std::nullopt;
  if (const auto* m = std::get_if<MagnifyObj>(&object.kind)) {
    const Rect r = normalized_rect(m->rect);
    const float z = std::fmax(m->zoom, 1.0f);
    const float cx = r.x + r.w / 2;
    const float cy = r.y + r.h / 2;
    return Rect{cx - r.w / (2 * z) - 2, cy - r.h / (2 * z) - 2, r.w / z + 4, r.h / z + 4};
  }
  if (const auto* b = std::get_if<BlurObj>(&object.kind)) {
    float reach = 0.0f;
    if (std::holds_alternative<blur_mode::Gaussian>(b->mode) ||
        std::holds_alternative<blur_mode::Frosted>(b->mode)) {
      reach = 3.0f * blur_sigma(b->intensity) + 2.0f;
    }
    const Rect r = normalized_rect(b->rect);
    return Rect{r.x - reach, r.y - reach, r.w + 2 * reach, r.h + 2 * reach};
  }
  return std::nullopt;
}

void draw_spotlights(const Document& document, Pixmap& target, PixelRect region,
                     std::size_t first_index, const RenderOptions& options) {
  SubRenders memo;
  spotlights(document, target, region, first_index, options, memo);
}

}  // namespace vx_core::render
