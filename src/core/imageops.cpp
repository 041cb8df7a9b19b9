/*
 * Edits that change a document's base image as a whole, plus two helpers that work on bare images.
 * Each edit builds a complete new image from the old one and hands it to `replace_base_shifted`
 * with the offset at which the old origin lands. Where objects do not move by one common offset
 * (scaling, turning, cutting), that offset is 0 and the edit adjusts the objects itself
 * afterwards. Old sizes and pixels must therefore be read before the base is replaced. The
 * fallible steps also come before it, so a refused size leaves the document as it was.
 */
#include "core/imageops.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_set>
#include <vector>

#include "base/num.hpp"
#include "base/pool.hpp"
#include "core/geom.hpp"
#include "core/imageops/turn.hpp"
#include "core/raster.hpp"
#include "core/render/image_cache.hpp"
#include "core/render/render.hpp"

namespace vx_core::imageops {
namespace {

Rgba8 to_rgba8(Color c) {
  return {c.r, c.g, c.b, c.a};
}

// Subtracts the smaller from the larger, because a negative difference would wrap when narrowed to
// a byte: 10 - 12 would become 254 instead of 2.
std::uint8_t channel_distance(std::uint8_t a, std::uint8_t b) {
  return a > b ? static_cast<std::uint8_t>(a - b) : static_cast<std::uint8_t>(b - a);
}

// Whether two pixels differ by more than the tolerance in any channel.
bool differs(const std::uint8_t* p, const std::uint8_t* ref, std::uint8_t tolerance) {
  // The comparison is strict, so tolerance 0 accepts only equal pixels and 255 accepts everything.
  // Alpha counts like the colour channels, and the colours are straight, so two fully transparent
  // pixels can still differ.
  return channel_distance(p[0], ref[0]) > tolerance || channel_distance(p[1], ref[1]) > tolerance ||
         channel_distance(p[2], ref[2]) > tolerance || channel_distance(p[3], ref[3]) > tolerance;
}

// Called before the new image is allocated. The width has a limit of its own besides the pixel
// count, so a very wide but low image can be refused too. A zero side passes.
vx::Status check_size(std::uint64_t width, std::uint64_t height) {
  if (width * height > kMaxImagePixels || width > Pixmap::kMaxWidth) {
    return vx::fail("an image of {}x{} pixels is larger than the raster limit", width, height);
  }
  return {};
}

Point scaled(Point p, float sx, float sy) {
  return {p.x * sx, p.y * sy};
}

Rect scaled(Rect r, float sx, float sy) {
  return {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
}

// Scales an object with the image: points and rectangles by (sx, sy), stroke widths and sizes
// by the mean factor m, font sizes by sy.
void scale_object(ObjectKind& kind, float sx, float sy, float m) {
  // With sx = 2 and sy = 1 the caller's m is 1.5, so a stroke of 4 becomes 6 while a font size
  // stays as it was.
  std::visit(
      [&](auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ArrowObj>) {
          o.start = scaled(o.start, sx, sy);
          o.end = scaled(o.end, sx, sy);
          if (o.control) o.control = scaled(*o.control, sx, sy);
          o.stroke.width *= m;
        } else if constexpr (std::is_same_v<T, TextObj>) {
          // The new box starts from the object's bounds, not from its stored rect, and is taken
          // before the font size changes.
          o.rect = scaled(object_kind::bounds(kind), sx, sy);
          o.style.font.size *= sy;
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          o.rect = scaled(o.rect, sx, sy);
          for (Point& tip : o.tails) tip = scaled(tip, sx, sy);
          o.text_style.font.size *= sy;
        } else if constexpr (std::is_same_v<T, PenObj>) {
          for (Point& p : o.points) p = scaled(p, sx, sy);
          o.stroke.width *= m;
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          for (Point& p : o.points) p = scaled(p, sx, sy);
          o.width *= m;
        } else if constexpr (std::is_same_v<T, StepObj>) {
          o.center = scaled(o.center, sx, sy);
          o.size *= m;
        } else {
          // Kinds without a branch above are scaled through their bounding box alone. A new kind
          // with separate points or a stroke width needs its own branch, or those are not scaled
          // here.
          object_kind::set_rect(kind, scaled(object_kind::bounds(kind), sx, sy));
        }
      },
      kind);
}

// Premultiplies a straight colour as the raster conversion does.
Rgba8 premultiplied(Color c) {
  if (c.a == 255) return to_rgba8(c);
  // Adding 127 before the division rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100. At
  // alpha 255 the formula would return v unchanged, so the early return only saves work.
  auto pre = [&](std::uint8_t v) { return static_cast<std::uint8_t>((v * c.a + 127) / 255); };
  return {pre(c.r), pre(c.g), pre(c.b), c.a};
}

// The seam offset of a cut-out at position s along the seam.
float seam_offset(CutStyle style, float s) {
  switch (style) {
    case CutStyle::straight:
      return 0.0f;
    case CutStyle::sawtooth: {
      // A triangle wave with a period of 14 pixels, running from -3 to 3 and back: s = 0 gives -3,
      // s = 3.5 gives 0 and s = 7 gives 3.
      const float v = s / 14.0f;
      const float f = v - std::trunc(v);
      const float q = f < 0.5f ? 2.0f * f : 2.0f - 2.0f * f;
      return 6.0f * q - 3.0f;
    }
    case CutStyle::wave:
      // One full wave every 18 pixels, at most 3 pixels to either side; s = 4.5 is a crest.
      return 3.0f * std::sin(2.0f * std::numbers::pi_v<float> * s / 18.0f);
    case CutStyle::torn:
      // Two sines of different periods look irregular yet depend on s alone, so the same cut gives
      // the same edge. The weights add up to 1, which keeps the offset within 3 pixels.
      return 3.0f * (0.6f * std::sin(0.37f * s) + 0.4f * std::sin(1.71f * s));
  }
  return 0.0f;
}

// Rows of pixels a pool task handles at least.
constexpr std::size_t kRowGrain = 16;

}  // namespace

// The image library has no cubic kernel, so `bicubic` is served by the gaussian one. A value
// outside the enumerators falls back to lanczos3.
image::Filter to_image_filter(ResampleFilter filter) {
  switch (filter) {
    case ResampleFilter::nearest:
      return image::Filter::nearest;
    case ResampleFilter::bilinear:
      return image::Filter::triangle;
    case ResampleFilter::bicubic:
      return image::Filter::gaussian;
    case ResampleFilter::lanczos:
      return image::Filter::lanczos3;
  }
  return image::Filter::lanczos3;
}

bool crop(Document& doc, PixelRect rect) {
  if (!doc.base.image) return false;
  const std::int64_t w = doc.base.width();
  const std::int64_t h = doc.base.height();
  const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(rect.y, 0);
  // The sum is made in 64 bits so that a rectangle near the 32-bit limit cannot overflow. For an
  // image 100 wide, x = -20 with w = 50 keeps columns 0 to 30, the end excluded.
  const std::int64_t x1 = std::min<std::int64_t>(w, std::int64_t{rect.x} + rect.w);
  const std::int64_t y1 = std::min<std::int64_t>(h, std::int64_t{rect.y} + rect.h);
  // An empty rectangle, or one wholly outside the image, changes nothing.
  if (x0 >= x1 || y0 >= y1) return false;
  RgbaImage kept = image::sub_image(
      *doc.base.image, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
      static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0));
  doc.replace_base_shifted(std::move(kept), -static_cast<float>(x0), -static_cast<float>(y0));
  return true;
}

bool trim(Document& doc, std::uint8_t tolerance) {
  if (!doc.base.image) return false;
  const RgbaImage& img = *doc.base.image;
  const std::uint32_t w = img.width();
  const std::uint32_t h = img.height();
  if (w < 2 || h < 2) return false;
  // The top-left pixel is the border colour that all other pixels are compared with.
  const std::uint8_t* ref = img.row(0).data();
  auto row_differs = [&](std::uint32_t y) {
    const std::uint8_t* p = img.row(y).data();
    for (std::uint32_t x = 0; x < w; ++x) {
      if (differs(p + std::size_t{x} * 4, ref, tolerance)) return true;
    }
    return false;
  };

  std::uint32_t top = 0;
  while (top < h && !row_differs(top)) ++top;
  // No row differs, so the image is uniform and is left alone rather than trimmed to nothing. Past
  // this point row `top` is known to differ, which is what stops the upward scan for `bottom`.
  if (top == h) return false;
  std::uint32_t bottom = h;
  while (!row_differs(bottom - 1)) --bottom;

  // Each row is scanned from either side only as far as the columns found so far.
  std::uint32_t left = w;
  std::uint32_t right = 0;
  for (std::uint32_t y = top; y < bottom; ++y) {
    const std::uint8_t* p = img.row(y).data();
    // `left` only shrinks and `right` only grows from row to row. Row `top` holds a differing
    // pixel, so they end with left < right.
    for (std::uint32_t x = 0; x < left; ++x) {
      if (differs(p + std::size_t{x} * 4, ref, tolerance)) {
        left = x;
        break;
      }
    }
    // x stands one past the column it tests, so `right` is an exclusive edge and the unsigned
    // counter never goes below 0.
    for (std::uint32_t x = w; x > right; --x) {
      if (differs(p + std::size_t{x - 1} * 4, ref, tolerance)) {
        right = x;
        break;
      }
    }
  }
  if (top == 0 && left == 0 && bottom == h && right == w) return false;
  // `img` refers to the document's current base, so the kept part has to be copied out before the
  // base is replaced.
  RgbaImage kept = image::sub_image(img, left, top, right - left, bottom - top);
  doc.replace_base_shifted(std::move(kept), -static_cast<float>(left), -static_cast<float>(top));
  return true;
}

vx::Result<bool> expand_canvas(Document& doc, Color fill) {
  if (!doc.base.image) return false;
  Rect join{};
  // Marks whether `join` holds real bounds yet; joining with the initial empty rectangle would
  // pull the origin into the result.
  bool any = false;
  for (const Object& o : doc.objects) {
    if (o.hidden) continue;
    join = any ? geom::join(join, o.visual_bounds()) : o.visual_bounds();
    any = true;
  }
  if (!any) return false;
  const auto w = static_cast<float>(doc.base.width());
  const auto h = static_cast<float>(doc.base.height());
  // The image's own edges take part, so the canvas can grow but never shrink. `fmin` and `fmax`
  // ignore a NaN operand, so a NaN bound falls back to the image edge.
  const float left = std::fmin(join.x, 0.0f);
  const float top = std::fmin(join.y, 0.0f);
  const float right = std::fmax(join.x + join.w, w);
  const float bottom = std::fmax(join.y + join.h, h);
  // Rounds outwards to whole pixels. Bounds from -3.2 to 90 on an image 100 wide give x0 = -4 and
  // x1 = 100, a canvas 104 wide with the old image placed at x = 4.
  const std::int64_t x0 = vx::sat_floor<std::int32_t>(left);
  const std::int64_t y0 = vx::sat_floor<std::int32_t>(top);
  const std::int64_t x1 = vx::sat_ceil<std::int32_t>(right);
  const std::int64_t y1 = vx::sat_ceil<std::int32_t>(bottom);
  const std::int64_t nw = std::max<std::int64_t>(x1 - x0, 0);
  const std::int64_t nh = std::max<std::int64_t>(y1 - y0, 0);
  if (x0 == 0 && y0 == 0 && nw == doc.base.width() && nh == doc.base.height()) return false;
  VX_TRY_VOID(
      vx::context(check_size(static_cast<std::uint64_t>(nw), static_cast<std::uint64_t>(nh)),
                  std::string("expanding the canvas")));
  RgbaImage canvas(static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh), to_rgba8(fill));
  image::replace(canvas, *doc.base.image, -x0, -y0);
  doc.replace_base_shifted(std::move(canvas), -static_cast<float>(x0), -static_cast<float>(y0));
  return true;
}

vx::Status set_canvas_size(Document& doc, std::uint32_t width, std::uint32_t height, Anchor anchor,
                           Color fill) {
  const std::int64_t w = doc.base.width();
  const std::int64_t h = doc.base.height();
  // The anchor's fraction says how much of the size change goes before the old image. Going from
  // 100 to 151 at 0.5 gives 25.5, rounded to 26; shrinking gives a negative offset, and `replace`
  // drops what then falls outside.
  const std::int64_t dx = std::llround(static_cast<double>(std::int64_t{width} - w) *
                                       static_cast<double>(anchor::fx(anchor)));
  const std::int64_t dy = std::llround(static_cast<double>(std::int64_t{height} - h) *
                                       static_cast<double>(anchor::fy(anchor)));
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  VX_TRY_VOID(vx::context(check_size(width, height), std::string("setting the canvas size")));
  RgbaImage canvas(width, height, to_rgba8(fill));
  // A document without a base image simply gets the filled canvas.
  if (doc.base.image) image::replace(canvas, *doc.base.image, dx, dy);
  doc.replace_base_shifted(std::move(canvas), static_cast<float>(dx), static_cast<float>(dy));
  return {};
}

vx::Status resize_image(Document& doc, std::uint32_t width, std::uint32_t height,
                        ResampleFilter filter) {
  // A missing image or a zero side counts as nothing to do and reports success, not an error.
  if (!doc.base.image || width == 0 || height == 0) return {};
  const std::uint32_t w = doc.base.width();
  const std::uint32_t h = doc.base.height();
  if (width == w && height == h) return {};
  VX_TRY_VOID(vx::context(check_size(width, height), std::string("resizing the image")));
  RgbaImage resized =
      VX_TRY(vx::context(image::resize(*doc.base.image, width, height, to_image_filter(filter)),
                         std::string("resizing the image")));
  // The factors come from the sizes actually used, separately for each axis. From 200x100 to
  // 100x100, sx is 0.5, sy is 1 and m is 0.75.
  const float sx = static_cast<float>(width) / static_cast<float>(w);
  const float sy = static_cast<float>(height) / static_cast<float>(h);
  const float m = (sx + sy) / 2.0f;
  doc.replace_base_shifted(std::move(resized), 0.0f, 0.0f);
  for (Object& o : doc.objects) scale_object(o.kind, sx, sy, m);
  return {};
}

vx::Status rotate_image(Document& doc, float degrees, Color background) {
  if (!doc.base.image) return {};
  // An infinite or NaN angle would make the sine and cosine NaN, and the new size with them.
  if (!std::isfinite(degrees)) return vx::fail("cannot rotate by {} degrees", degrees);
  const float theta = degrees * 0.017453292f;
  const std::uint32_t w = doc.base.width();
  const std::uint32_t h = doc.base.height();
  const float wf = static_cast<float>(w);
  const float hf = static_cast<float>(h);
  const float cos_t = std::cos(theta);
  const float sin_t = std::sin(theta);
  std::uint32_t nw = w;
  std::uint32_t nh = h;
  // The new size is the bounding box of the four corners turned about the centre, rounded up. A
  // 100x100 image at 45 degrees spans 141.4 and becomes 142x142. Angle 0 keeps the size as it is.
  if (theta != 0.0f) {
    float min_x = 0.0f, max_x = 0.0f, min_y = 0.0f, max_y = 0.0f;
    const Point corners[] = {{-wf / 2.0f, -hf / 2.0f},
                             {wf / 2.0f, -hf / 2.0f},
                             {wf / 2.0f, hf / 2.0f},
                             {-wf / 2.0f, hf / 2.0f}};
    for (std::size_t i = 0; i < 4; ++i) {
      const float x = corners[i].x * cos_t - corners[i].y * sin_t;
      const float y = corners[i].x * sin_t + corners[i].y * cos_t;
      min_x = i == 0 ? x : std::min(min_x, x);
      max_x = i == 0 ? x : std::max(max_x, x);
      min_y = i == 0 ? y : std::min(min_y, y);
      max_y = i == 0 ? y : std::max(max_y, y);
    }
    nw = vx::sat_ceil<std::uint32_t>(max_x - min_x);
    nh = vx::sat_ceil<std::uint32_t>(max_y - min_y);
  }
  nw = std::max(nw, 1u);
  nh = std::max(nh, 1u);

  VX_TRY_VOID(vx::context(check_size(nw, nh), std::string("rotating the image")));
  const std::shared_ptr<const Pixmap> source = render::image_pixmap(doc.base);
  if (!source) return vx::fail("the image is too large to rotate");
  // Takes the old centre to the origin, turns, then moves to the new centre. The `turn` function
  // below does the same to the objects' points, and the two must agree or the objects drift off
  // the picture.
  const cairo::Matrix placement =
      cairo::Matrix::translation(nw / 2.0, nh / 2.0) *
      cairo::Matrix::rotation(static_cast<double>(theta)) *
      cairo::Matrix::translation(-static_cast<double>(w) / 2.0, -static_cast<double>(h) / 2.0);

  // The background is premultiplied to match the pixmap's pixels.
  RgbaImage out = VX_TRY(vx::context(
      turn_onto(*source, placement, nw, nh, premultiplied(background), best_turn_kernel()),
      std::string("rotating the image")));

  doc.replace_base_shifted(std::move(out), 0.0f, 0.0f);
  const Point c{wf / 2.0f, hf / 2.0f};
  const Point nc{static_cast<float>(nw) / 2.0f, static_cast<float>(nh) / 2.0f};
  // With y pointing down, a positive angle turns clockwise: at 90 degrees a point to the right of
  // the centre ends up below it.
  auto turn = [&](Point p) {
    const float x = p.x - c.x;
    const float y = p.y - c.y;
    return Point{x * cos_t - y * sin_t + nc.x, x * sin_t + y * cos_t + nc.y};
  };
  for (Object& o : doc.objects) {
    object_kind::map_points(o.kind, turn);
    // Mapping the points moves an object; kinds that carry an angle must have it advanced too. The
    // angle is in radians and is not wrapped to one turn.
    if (object_kind::rotates(o.kind)) o.rotation += theta;
  }
  return {};
}

bool cut_out(Document& doc, CutOrientation orientation, float a, float b, CutStyle style) {
  if (!doc.base.image) return false;
  const RgbaImage& old = *doc.base.image;
  const bool vertical = orientation == CutOrientation::vertical;
  const std::uint32_t length = vertical ? old.width() : old.height();
  // a and b may come in either order and are clamped to the image, so [o, e) is the removed band
  // in whole pixels.
  const std::uint32_t o = vx::sat_round<std::uint32_t>(std::fmax(std::fmin(a, b), 0.0f));
  const std::uint32_t e =
      vx::sat_round<std::uint32_t>(std::fmin(std::fmax(a, b), static_cast<float>(length)));
  if (o >= e) return false;
  const std::uint32_t d = e - o;
  // Removing the full length would leave an image without pixels.
  if (d >= length) return false;

  const std::uint32_t nw = vertical ? old.width() - d : old.width();
  const std::uint32_t nh = vertical ? old.height() : old.height() - d;
  const float half = style == CutStyle::straight ? 0.0f : 1.5f;
  const Rgba8 seam = to_rgba8(doc.canvas_color);
  RgbaImage out(nw, nh);

  // The pixel at new coordinate n across the seam, with the seam at p.
  auto source = [&](std::uint32_t n, float p) -> std::optional<std::uint32_t> {
    const auto nf = static_cast<float>(n);
    // With o = 10 and d = 20, a straight cut maps 9 to 9 and 10 to 30. Where a shaped seam is
    // offset by 3, p is 13: up to 11 the pixels stay, 12 to 14 are seam, and 15 reads from 35.
    if (nf < p - half) return n;
    if (nf < p + half) return std::nullopt;
    return n + d;
  };
  std::vector<float> column_seams;
  if (!vertical) {
    // For a horizontal cut the seam varies with x while the loop below runs by rows, so the
    // offsets are worked out once per column.
    column_seams.resize(nw);
    for (std::uint32_t x = 0; x < nw; ++x) {
      column_seams[x] = static_cast<float>(o) + seam_offset(style, static_cast<float>(x));
    }
  }
  // Each task writes only its own rows of `out` and otherwise just reads, so the bands need no
  // locking.
  vx::pool::parallel_for(0, nh, kRowGrain, [&](std::size_t lo, std::size_t hi) {
    for (auto y = static_cast<std::uint32_t>(lo); y < hi; ++y) {
      if (vertical) {
        const float p = static_cast<float>(o) + seam_offset(style, static_cast<float>(y));
        for (std::uint32_t x = 0; x < nw; ++x) {
          const auto from = source(x, p);
          if (!from) {
            out.set_pixel(x, y, seam);
          } else if (*from < old.width()) {
            out.set_pixel(x, y, old.pixel(*from, y));
          }
        }
      } else {
        for (std::uint32_t x = 0; x < nw; ++x) {
          const auto from = source(y, column_seams[x]);
          if (!from) {
            out.set_pixel(x, y, seam);
          } else if (*from < old.height()) {
            out.set_pixel(x, y, old.pixel(x, *from));
          }
        }
      }
    }
  });

  doc.replace_base_shifted(std::move(out), 0.0f, 0.0f);
  const auto of = static_cast<float>(o);
  const auto ef = static_cast<float>(e);
  const auto df = static_cast<float>(d);
  for (Object& obj : doc.objects) {
    const Rect r = object_kind::bounds(obj.kind);
    // An object moves as a whole, decided by its centre along the cut axis. With the band from 10
    // to 30, a centre at 40 moves to 20, one at 25 inside the band moves to its start at 10, and
    // one at 5 stays.
    const float k = vertical ? r.x + r.w / 2.0f : r.y + r.h / 2.0f;
    float back = 0.0f;
    if (ef <= k) {
      back = df;
    } else if (of < k) {
      back = k - of;
    }
    if (back != 0.0f) {
      object_kind::translate(obj.kind, vertical ? -back : 0.0f, vertical ? 0.0f : -back);
    }
  }
  return true;
}

vx::Status flatten(Document& doc, std::optional<std::span<const std::uint64_t>> ids) {
  if (!doc.base.image) return {};
  std::vector<Object> kept;
  render::RenderOptions options;
  // Without `ids` every object is drawn in and `kept` stays empty. An empty list is different:
  // nothing is listed, so all objects stay.
  if (ids) {
    const std::unordered_set<std::uint64_t> listed(ids->begin(), ids->end());
    for (const Object& o : doc.objects) {
      if (listed.contains(o.id)) continue;
      kept.push_back(o);
      // Objects that stay must be left out of the rendering, or they would appear both in the base
      // and on top of it.
      options.exclude.push_back(o.id);
    }
  }
  const PixelRect whole{0, 0, doc.base.width(), doc.base.height()};
  const Pixmap pixmap =
      VX_TRY(vx::context(render::render_region(doc, whole, doc.objects.size(), options),
                         std::string("flattening the objects")));
  // Only after rendering has succeeded, since it reads the objects from the document. Flattened
  // objects leave the list even when hidden.
  doc.objects = std::move(kept);
  doc.replace_base_shifted(raster::pixmap_to_image(pixmap), 0.0f, 0.0f);
  return {};
}

vx::Result<RgbaImage> combine_images(std::span<const RgbaImage> images, bool vertical,
                                     std::uint32_t gap, Color background) {
  // No images give a single transparent pixel, whatever the background. Returning here also keeps
  // `size() - 1` below from wrapping.
  if (images.empty()) return RgbaImage(1, 1);
  // Gaps lie only between images: heights 30 and 40 with a gap of 10 make 80, with the second
  // image starting at 40.
  std::uint64_t along = std::uint64_t{gap} * (images.size() - 1);
  std::uint64_t across = 0;
  for (const RgbaImage& img : images) {
    along += vertical ? img.height() : img.width();
    across = std::max<std::uint64_t>(across, vertical ? img.width() : img.height());
  }
  // Keeps at least one pixel each way when all the images are empty.
  along = std::max<std::uint64_t>(along, 1);
  across = std::max<std::uint64_t>(across, 1);
  const std::uint64_t width = vertical ? across : along;
  const std::uint64_t height = vertical ? along : across;
  VX_TRY_VOID(vx::context(check_size(width, height), "combining {} images", images.size()));
  RgbaImage out(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                to_rgba8(background));
  std::int64_t position = 0;
  for (const RgbaImage& img : images) {
    if (vertical) {
      // Centres the image across the strip; an odd spare pixel goes to the right, or to the bottom
      // in a horizontal row. Blending lets the background show through transparent parts.
      image::overlay(out, img, static_cast<std::int64_t>((width - img.width()) / 2), position);
      position += std::int64_t{gap} + img.height();
    } else {
      image::overlay(out, img, position, static_cast<std::int64_t>((height - img.height()) / 2));
      position += std::int64_t{gap} + img.width();
    }
  }
  return out;
}

vx::Result<RgbaImage> scale_image(const RgbaImage& img, float factor) {
  // A factor that is not a number reduces nothing.
  if (!(factor > 1.01f)) return img;
  // Rounds to nearest but keeps at least 1, since a zero side would make `resize` return an empty
  // image: 1000 / 3 gives 333, and 2 / 5 gives 1 instead of 0.
  const std::uint32_t w =
      std::max(1u, vx::sat_round<std::uint32_t>(static_cast<float>(img.width()) / factor));
  const std::uint32_t h =
      std::max(1u, vx::sat_round<std::uint32_t>(static_cast<float>(img.height()) / factor));
  return vx::context(image::resize(img, w, h, image::Filter::lanczos3),
                     std::string("reducing an image"));
}

}  // namespace vx_core::imageops
