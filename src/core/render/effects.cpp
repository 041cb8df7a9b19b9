/*
 * Runs a list of image effects over one premultiplied pixmap and reports how far the picture's
 * origin has moved. apply_effects moves the pixmap through apply_effect once per entry and sums
 * the offsets; apply_effect picks the function by the effect's type. Effects that keep the size
 * mostly change the pixmap in place, while those that grow it build a second one through
 * new_output and return the picture's place in it. An output that is too large ends the chain with
 * an error, whereas a failed drawing step is logged and the effect carries on. Parameters may be
 * NaN or far out of range, so the functions clamp them before use.
 */
#include "core/render/effects.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/num.hpp"
#include "base/pool.hpp"
#include "core/json/datetime.hpp"
#include "core/render/image_cache.hpp"
#include "core/render/path.hpp"
#include "core/render/paths.hpp"
#include "core/render/text.hpp"
#include "core/render/warp.hpp"

namespace vx_core::render::effects {

namespace {

constexpr std::string_view kTarget = "vx_core::render::effects";

// Shadow blurs beyond this act as this: the blur primitive spreads no further (its sigma stops at
// 500), so a larger padding would only add transparent pixels, or refuse the whole image.
constexpr float kMaxShadowBlur = 1000.0f;

// The bullet between the texts of a capture-info bar.
constexpr std::string_view kInfoSeparator = "   \u2022   ";

// Infinity passes through unchanged, so a caller still needs its own clamp or size limit.
float nan_to_zero(float v) {
  return std::isnan(v) ? 0.0f : v;
}

// Clamped into [lo, hi]; NaN gives lo.
float clamp_nan_low(float v, float lo, float hi) {
  // fmax returns its other operand when one is NaN, so the inner call turns NaN into lo.
  // std::clamp would hand NaN back.
  return std::fmin(std::fmax(v, lo), hi);
}

// a × b / 255 rounded to nearest, for bytes (the rasteriser's own rounding).
std::uint32_t mul255(std::uint32_t a, std::uint32_t b) {
  // Replaces the division by shifts. For 100 × 128, t is 12928, t >> 8 is 50, and (12928 + 50) >>
  // 8 gives 50, the rounding of 50.2; 255 × 255 gives exactly 255.
  const std::uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// Rounded half away from zero and limited to 0 ... 255; NaN gives 0.
std::uint8_t round_byte(float v) {
  // Both early exits precede the cast because converting a float outside the byte range is
  // undefined. The negated comparison is what catches NaN.
  if (!(v > 0.0f)) return 0;
  if (v >= 254.5f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

// A computed output side: below 1 or NaN gives 1, otherwise truncated, saturating.
std::uint32_t output_side(double v) {
  if (!(v >= 1.0)) return 1;
  // A size too big for 32 bits becomes the largest value instead of wrapping to a small one. As a
  // width that exceeds Pixmap::kMaxWidth, so the request is refused.
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// A transparent output, or with `make` = Pixmap::for_overwrite one whose every pixel the
// effect writes.
vx::Result<Pixmap> new_output(double width, double height, std::string_view effect,
                              vx::Result<Pixmap> (*make)(std::uint32_t,
                                                         std::uint32_t) = Pixmap::create) {
  const std::uint32_t w = output_side(width);
  const std::uint32_t h = output_side(height);
  return vx::context(make(w, h), "the {} effect would make an image of {}x{} pixels", effect, w, h);
}

// Runs body(y) for every row of a pixmap `width` pixels wide on the pool.
template <typename Body>
void for_rows(std::uint32_t height, std::uint32_t width, Body&& body) {
  // Groups rows into chunks of roughly 16384 pixels: 16 rows at a width of 1000, a single row from
  // 16384 upwards. Rows run concurrently, so a body may write to its own row but to nothing
  // another row uses.
  const std::size_t grain = std::max<std::size_t>(1, 16384 / std::max<std::uint32_t>(width, 1));
  vx::pool::parallel_for(0, height, grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t y = lo; y < hi; ++y) body(static_cast<std::uint32_t>(y));
  });
}

// The columns and rows of `dst` that `src` covers when its top-left pixel lies at (dx, dy).
struct Span2 {
  // Half-open ranges: x1 and y1 lie one past the last covered pixel. Without an overlap the end
  // can lie before the start, which is why empty() compares with <=.
  std::int64_t x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
Span2 overlap(const Pixmap& dst, const Pixmap& src, std::int64_t dx, std::int64_t dy) {
  // Far beyond any pixmap side either way, and far from overflowing when sides are added.
  constexpr std::int64_t kFar = std::int64_t{1} << 40;
  // The offsets can arrive saturated to the 64-bit limits, where adding a side below would
  // overflow.
  dx = std::clamp(dx, -kFar, kFar);
  dy = std::clamp(dy, -kFar, kFar);
  // With a 100-wide dst and a 40-wide src, dx = -10 gives columns 0 to 30, and dx = 120 gives 120
  // to 100, which is empty.
  return {std::max<std::int64_t>(dx, 0), std::max<std::int64_t>(dy, 0),
          std::min<std::int64_t>(dx + src.width(), dst.width()),
          std::min<std::int64_t>(dy + src.height(), dst.height())};
}

// Draws `src` at the whole-pixel position (dx, dy) of `dst`, source-over.
void place_over(Pixmap& dst, const Pixmap& src, std::int64_t dx, std::int64_t dy) {
  const Span2 s = overlap(dst, src, dx, dy);
  // This also protects the grain below, which divides by the covered width.
  if (s.empty()) return;
  vx::pool::parallel_for(
      static_cast<std::size_t>(s.y0), static_cast<std::size_t>(s.y1),
      std::max<std::size_t>(1, 16384 / static_cast<std::size_t>(s.x1 - s.x0)),
      [&](std::size_t lo, std::size_t hi) {
        for (std::size_t y = lo; y < hi; ++y) {
          std::uint8_t* d = dst.row(static_cast<std::uint32_t>(y)).data() + s.x0 * 4;
          // A destination position minus the offset is the source position: at dx = -10, column 0
          // of dst reads column 10 of src.
          const std::uint8_t* p =
              src.row(static_cast<std::uint32_t>(static_cast<std::int64_t>(y) - dy)).data() +
              (s.x0 - dx) * 4;
          for (std::int64_t x = s.x0; x < s.x1; ++x, d += 4, p += 4) {
            const std::uint32_t sa = p[3];
            // Opaque pixels are copied and fully transparent ones skipped, since both have a known
            // result without any blending.
            if (sa == 255) {
              std::memcpy(d, p, 4);
            } else if (sa != 0) {
              for (int c = 0; c < 4; ++c) {
                // Premultiplied source-over is source + destination × (255 - alpha) / 255, the
                // same for alpha as for colour, so the byte order doesn't matter. A source byte of
                // 100 at alpha 128 over 200 gives 100 + 100 = 200. The cap matters for a source
                // colour above its alpha, which could otherwise wrap.
                d[c] = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(255, p[c] + mul255(d[c], 255 - sa)));
              }
            }
          }
        }
      });
}

// Each byte of a pixel whose mask byte m is below 255 becomes (byte × m + 127) div 255.
void multiply_by_mask(Pixmap& pixmap, const GrayImage& mask) {
  // The mask must have at least the pixmap's width and height, as its rows are read in step with
  // the pixmap's.
  const std::uint32_t w = pixmap.width();
  for_rows(pixmap.height(), w, [&](std::uint32_t y) {
    std::uint8_t* p = pixmap.row(y).data();
    const std::uint8_t* m = mask.row(y).data();
    for (std::uint32_t x = 0; x < w; ++x, p += 4) {
      const std::uint32_t k = m[x];
      if (k == 255) continue;
      // Alpha is scaled along with the colours by the same rounding, so no colour rises above its
      // alpha. A byte of 200 under mask 128 becomes 25727 / 255 = 100.
      for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>((p[c] * k + 127) / 255);
    }
  });
}

// Multiplies the pixmap by the coverage of `path`; a mask that cannot be made changes nothing.
void cut_to_path(Pixmap& pixmap, const Path& path) {
  // The mask has the pixmap's own size and pixel space, so path coordinates are pixels from the
  // top-left corner. Antialiasing gives partial coverage along the outline, which turns into
  // partial alpha.
  vx::Result<GrayImage> mask =
      raster::fill_mask(pixmap.width(), pixmap.height(), cairo::FillRule::winding, true,
                        [&](cairo::Context& cr) { path.replay(cr); });
  if (!mask) {
    vx::log::warn(kTarget, "the outline of an effect could not be filled: {}",
                  mask.error().message());
    return;
  }
  multiply_by_mask(pixmap, *mask);
}

// Rounds to nearest and keeps r, g and b at or below alpha, as Pixmap::set_pixel requires: 200 at
// alpha 128 becomes 100.
Rgba8 premultiplied(Color c) {
  const auto k = [&](std::uint8_t v) { return static_cast<std::uint8_t>((v * c.a + 127) / 255); };
  return {k(c.r), k(c.g), k(c.b), c.a};
}

// Cairo expects straight components from 0 to 1 and premultiplies them itself, so a colour from
// premultiplied() must not be passed here; it would be darkened twice.
void set_source(cairo::Context& cr, Color c) {
  cr.set_source_rgba(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// The status ends here: the caller goes on with whatever has been drawn up to the failure.
void log_draw_failure(const vx::Status& s, std::string_view what) {
  if (!s) vx::log::warn(kTarget, "drawing {} failed: {}", what, s.error().message());
}

// ---------------------------------------------------------------------------------------------

vx::Result<EffectResult> border(Pixmap input, const effect::Border& e) {
  // NaN and negative widths become 0, and the rest is rounded to whole pixels so the picture can
  // be copied without resampling. A width of 4.5 gives a frame of 5, so a 100×50 image becomes
  // 110×60.
  const double b = std::round(std::fmax(e.width, 0.0f));
  const std::uint32_t w = input.width();
  const std::uint32_t h = input.height();
  Pixmap out = VX_TRY(new_output(std::ceil(w + 2 * b), std::ceil(h + 2 * b), "border"));
  // The output holds the input, so b fits in its width.
  const auto bi = static_cast<std::uint32_t>(b);
  const Rgba8 c = premultiplied(e.color);
  // The frame colour in the pixmap's memory order, ready for copying as one pixel.
  const std::uint8_t px[4] = {c.b, c.g, c.r, c.a};
  const std::uint32_t ow = out.width();
  const auto fill = [&](std::uint8_t* p, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i, p += 4) std::memcpy(p, px, 4);
  };
  // The frame colour everywhere, the input's pixels (not blended) over its own rectangle, so
  // that transparent parts of the image show no frame colour.
  for_rows(out.height(), ow, [&](std::uint32_t y) {
    // The test y < bi has to come first, because y - bi is unsigned and would wrap for the rows
    // above the picture.
    std::uint8_t* row = out.row(y).data();
    if (y < bi || y - bi >= h) {
      fill(row, ow);
      return;
    }
    fill(row, bi);
    std::memcpy(row + std::size_t{bi} * 4, input.row(y - bi).data(), input.stride());
    // What remains of the row after the left frame and the picture: ow is w + 2 × bi, so this is
    // bi pixels again.
    fill(row + (std::size_t{bi} + w) * 4, ow - bi - w);
  });
  return EffectResult{std::move(out), {static_cast<float>(b), static_cast<float>(b)}};
}

// Paints the picture's alpha in the shadow colour, blurs that, then places the picture on top. The
// returned offset is the padding added on the left and at the top.
vx::Result<EffectResult> shadow(Pixmap input, const effect::Shadow& e) {
  // NaN is tested separately because fmin would ignore it and return the maximum blur.
  const float blur = std::isnan(e.blur) ? 0.0f : std::fmin(e.blur, kMaxShadowBlur);
  const double ox = nan_to_zero(e.offset_x);
  const double oy = nan_to_zero(e.offset_y);
  // The blur runs with a sigma of half of `blur`, so 1.5 × blur leaves room for three sigmas
  // around the shadow.
  const double m = std::ceil(1.5 * blur);
  // Each side gets the blur margin, less or more by the offset, and never below 0, so the picture
  // itself always fits. Blur 20 with offset (0, 8) gives m = 30, left 30, top 22, right 30 and
  // bottom 38. A 100×100 image then becomes 160×160, with the picture at (30, 22) and the shadow
  // at (30, 30).
  const double l = std::ceil(std::fmax(m - ox, 0.0));
  const double t = std::ceil(std::fmax(m - oy, 0.0));
  const double r = std::ceil(std::fmax(m + ox, 0.0));
  const double b = std::ceil(std::fmax(m + oy, 0.0));
  const std::uint32_t w = input.width();
  const std::uint32_t h = input.height();
  // The shadow layer is drawn first onto a transparent output, so it is made in the output.
  Pixmap out = VX_TRY(new_output(std::ceil(w + l + r), std::ceil(h + t + b), "shadow"));
  // The shadow's strength as a byte, combining the colour's alpha with the opacity: alpha 255 at
  // opacity 0.5 gives 128.
  const std::uint32_t s =
      round_byte(static_cast<float>(e.color.a) * clamp_nan_low(e.opacity, 0.0f, 1.0f));
  // The shadow lands on whole pixels even for a fractional offset; overlap() below then keeps the
  // stamp inside the output.
  const std::int64_t sx = vx::sat_round<std::int64_t>(l + ox);
  const std::int64_t sy = vx::sat_round<std::int64_t>(t + oy);
  const Span2 stamp = overlap(out, input, sx, sy);
  // With nothing to stamp the output is still fully transparent, so the blur is left out as well.
  if (s != 0 && !stamp.empty()) {
    vx::pool::parallel_for(
        static_cast<std::size_t>(stamp.y0), static_cast<std::size_t>(stamp.y1),
        std::max<std::size_t>(1, 16384 / static_cast<std::size_t>(stamp.x1 - stamp.x0)),
        [&](std::size_t lo, std::size_t hi) {
          for (std::size_t ty = lo; ty < hi; ++ty) {
            const auto iy = static_cast<std::uint32_t>(static_cast<std::int64_t>(ty) - sy);
            const auto oy32 = static_cast<std::uint32_t>(ty);
            for (std::int64_t tx = stamp.x0; tx < stamp.x1; ++tx) {
              // Only the input's alpha counts, not its colours. Alpha 255 at strength 128 gives
              // 128, and a shadow channel of 100 is then stored as 128 × 100 / 255 = 50,
              // premultiplied.
              const std::uint32_t a =
                  input.pixel(static_cast<std::uint32_t>(tx - sx), iy).a * s / 255;
              if (a == 0) continue;
              // Storing without blending is enough, as the output has been transparent until now.
              out.set_pixel(
                  static_cast<std::uint32_t>(tx), oy32,
                  {static_cast<std::uint8_t>(a * e.color.r / 255),
                   static_cast<std::uint8_t>(a * e.color.g / 255),
                   static_cast<std::uint8_t>(a * e.color.b / 255), static_cast<std::uint8_t>(a)});
            }
          }
        });
    // This has to run before the picture is placed, or the picture would be blurred too. A zero or
    // negative blur leaves the stamp sharp.
    raster::gaussian_blur(out.data(), out.width(), out.height(), blur * 0.5f);
  }
  place_over(out, input, static_cast<std::int64_t>(l), static_cast<std::int64_t>(t));
  return EffectResult{std::move(out), {static_cast<float>(l), static_cast<float>(t)}};
}

// Builds a closed outline whose selected sides wander inwards by edge_profile and erases what lies
// outside it. The size and offset of the pixmap stay as they are.
void edges(Pixmap& pixmap, const effect::Edges& e) {
  const Sides& sides = e.sides;
  if (!sides.top && !sides.right && !sides.bottom && !sides.left) return;
  const std::uint32_t w = pixmap.width();
  const std::uint32_t h = pixmap.height();
  // A third of the shorter side at most, so that opposite edges cannot meet: at 300×90 a size of
  // 50 is cut to 30.
  const float limit = static_cast<float>(std::min(w, h)) / 3.0f;
  // An image below 3 pixels a side has no room for an edge.
  if (!(limit >= 1.0f)) return;
  // The inner fmax also turns a NaN size into 1.
  const float a = std::fmin(std::fmax(e.size, 1.0f), limit);
  // A side that isn't selected has depth 0 and follows the image border. Adding the side number to
  // the seed gives the sides different torn patterns while keeping the result repeatable.
  const auto profile = [&](bool set, std::uint32_t k, std::int64_t t) {
    return set ? edge_profile(e.style, a, static_cast<float>(t), e.seed + k) : 0.0f;
  };
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  const std::int64_t iw = w;
  const std::int64_t ih = h;
  Path path;
  path.move_to(0.0f, std::fmax(profile(sides.top, 0, 0), profile(sides.left, 3, 0)));
  // The outline runs clockwise in steps of 2 pixels: top, right, bottom, left. With an odd width
  // such as 101 this loop stops at 100, and the first point of the right side completes the line.
  for (std::int64_t x = 0; x <= iw; x += 2) {
    path.line_to(static_cast<float>(x), profile(sides.top, 0, x));
  }
  for (std::int64_t y = 0; y <= ih; y += 2) {
    path.line_to(fw - profile(sides.right, 1, y), static_cast<float>(y));
  }
  // The last two sides run backwards to keep the outline in one direction, but pass the true x or
  // y to the profile.
  for (std::int64_t x = iw; x >= 0; x -= 2) {
    path.line_to(static_cast<float>(x), fh - profile(sides.bottom, 2, x));
  }
  for (std::int64_t y = ih; y >= 0; y -= 2) {
    path.line_to(profile(sides.left, 3, y), static_cast<float>(y));
  }
  path.close();
  cut_to_path(pixmap, path);
}

// Turns the picture's rectangle in space, projects its four corners, and resamples the picture
// into the bounding box of the result.
vx::Result<EffectResult> perspective(Pixmap input, const effect::Perspective& e) {
  constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;
  // At 90 degrees the picture would be seen edge-on and collapse to a line; 80 keeps both cosines
  // clearly above zero.
  const float rot = std::clamp(nan_to_zero(e.rotation), -80.0f, 80.0f) * kDeg;
  const float tl = std::clamp(nan_to_zero(e.tilt), -80.0f, 80.0f) * kDeg;
  const std::uint32_t w = input.width();
  const std::uint32_t h = input.height();
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  // Distance of the viewer. A turned corner comes nearer by at most half the diagonal, about 0.71
  // of the longer side, so zpp + depth below stays positive.
  const float depth = 1.8f * std::fmax(fw, fh);
  const Point corners[4] = {
      {-fw / 2, -fh / 2}, {fw / 2, -fh / 2}, {fw / 2, fh / 2}, {-fw / 2, fh / 2}};
  std::vector<Point> dest;
  float minx = std::numeric_limits<float>::infinity(), miny = minx;
  float maxx = -minx, maxy = -minx;
  for (const Point& c : corners) {
    // The rotation about the vertical axis comes first, then the tilt about the horizontal one,
    // with the picture's centre as the origin.
    const float xp = c.x * std::cos(rot);
    const float zp = -c.x * std::sin(rot);
    const float yp = c.y * std::cos(tl) - zp * std::sin(tl);
    const float zpp = c.y * std::sin(tl) + zp * std::cos(tl);
    // Points farther away shrink towards the centre: one at zpp = 0.2 × depth is scaled by 1 /
    // 1.2, about 0.83.
    const float s = depth / (zpp + depth);
    const Point p{xp * s, yp * s};
    dest.push_back(p);
    minx = std::fmin(minx, p.x);
    miny = std::fmin(miny, p.y);
    maxx = std::fmax(maxx, p.x);
    maxy = std::fmax(maxy, p.y);
  }
  // Moves the bounding box to start at (2, 2). Together with the 4 added to the output's sides
  // this leaves a margin of about 2 pixels all round.
  for (Point& p : dest) p = {p.x - minx + 2.0f, p.y - miny + 2.0f};
  const std::vector<Point> source = {{0, 0}, {fw, 0}, {fw, fh}, {0, fh}};
  // The map goes from output to source, since resampling asks for every output pixel where it
  // comes from.
  const std::optional<std::array<float, 9>> map = homography(dest, source);
  // Without a solvable map the picture goes back unchanged, with a zero offset.
  if (!map) return EffectResult{std::move(input), {}};
  Pixmap out = VX_TRY(new_output(std::ceil(static_cast<double>(maxx) - minx + 4),
                                 std::ceil(static_cast<double>(maxy) - miny + 4), "perspective",
                                 Pixmap::for_overwrite));
  // The output was made without initial pixels, so this call has to write every one, including
  // those outside the picture.
  warp::perspective(input, *map, out);
  // dest[0] is where the picture's top-left corner landed, which may be well inside the output.
  return EffectResult{std::move(out), dest[0]};
}

vx::Result<EffectResult> reflection(Pixmap input, const effect::Reflection& e) {
  const std::uint32_t w = input.width();
  const std::uint32_t h = input.height();
  // The size is held to 1 because the mirror reads row h - 1 - r, which would fall below zero for
  // more rows than the image has.
  const auto rh =
      vx::sat_round<std::uint32_t>(static_cast<float>(h) * clamp_nan_low(e.size, 0.0f, 1.0f));
  const auto g = vx::sat_round<std::uint32_t>(std::fmax(e.gap, 0.0f));
  // Adding in double keeps a huge gap from wrapping around in 32 bits; the sum is then saturated
  // and refused.
  Pixmap out = VX_TRY(new_output(w, static_cast<double>(h) + g + rh, "reflection"));
  const float o = clamp_nan_low(e.opacity, 0.0f, 1.0f);
  const std::size_t stride = input.stride();
  // Rows of the output: the image, the gap (left transparent), the fading mirror image.
  for_rows(out.height(), w, [&](std::uint32_t y) {
    if (y < h) {
      std::memcpy(out.row(y).data(), input.row(y).data(), stride);
      return;
    }
    if (y - h < g) return;
    const std::uint32_t r = y - h - g;
    // Fades in a straight line from the full opacity: with 4 mirrored rows and opacity 0.5 the
    // factors are 0.5, 0.375, 0.25 and 0.125. A row gets here only when rh is above 0, so the
    // division is sound.
    const float k = (1.0f - static_cast<float>(r) / static_cast<float>(rh)) * o;
    const std::uint8_t* s = input.row(h - 1 - r).data();
    std::uint8_t* d = out.row(y).data();
    // Alpha is scaled with the colours, so the mirror image becomes transparent and not dark.
    for (std::size_t i = 0; i < stride; ++i) d[i] = round_byte(static_cast<float>(s[i]) * k);
  });
  return EffectResult{std::move(out), {}};
}

// Runs `change` on the straight channels (0 ... 255 floats) of every pixel with alpha above 0,
// storing round(clamp(x, 0, 255) × alpha / 255) back; alpha is kept.
template <typename Change>
void per_pixel(Pixmap& pixmap, Change&& change) {
  // `change` is called from several pool threads at once, so it must not modify shared state.
  const std::uint32_t w = pixmap.width();
  for_rows(pixmap.height(), w, [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba8 p = pixmap.pixel(x, y);
      // Skipped pixels have no recoverable colour, and d would be a zero divisor.
      if (p.a == 0) continue;
      const float d = static_cast<float>(p.a) / 255.0f;
      // Undoes the premultiplication: a stored 64 at alpha 128 becomes 127.5.
      std::array<float, 3> c = {p.r / d, p.g / d, p.b / d};
      c = change(c);
      // Clamping before the multiplication by d keeps the stored channel at or below alpha,
      // whatever `change` returns.
      const auto store = [&](float v) { return round_byte(std::clamp(v, 0.0f, 255.0f) * d); };
      pixmap.set_pixel(x, y, {store(c[0]), store(c[1]), store(c[2]), p.a});
    }
  });
}

void filter(Pixmap& pixmap, FilterKind kind) {
  per_pixel(pixmap, [kind](std::array<float, 3> c) -> std::array<float, 3> {
    const float r = c[0], g = c[1], b = c[2];
    // The weights add up to 1, so white stays 255 and a grey keeps its value.
    const float m = 0.299f * r + 0.587f * g + 0.114f * b;
    switch (kind) {
      case FilterKind::grayscale:
        return {m, m, m};
      case FilterKind::sepia:
        // Bright colours overshoot here: white gives a red of about 344, which per_pixel clamps to
        // 255.
        return {0.393f * r + 0.769f * g + 0.189f * b, 0.349f * r + 0.686f * g + 0.168f * b,
                0.272f * r + 0.534f * g + 0.131f * b};
      case FilterKind::invert:
        return {255 - r, 255 - g, 255 - b};
      case FilterKind::black_and_white: {
        const float v = m > 140.0f ? 255.0f : 0.0f;
        return {v, v, v};
      }
      case FilterKind::blueprint: {
        // Uses inverted brightness, so dark lines come out light on blue: white becomes (20, 60,
        // 140) and black about (109, 200, 255).
        const float n = 255 - m;
        return {20 + 0.35f * n, 60 + 0.55f * n, 140 + 0.45f * n};
      }
      case FilterKind::vintage:
        return {(0.9f * r + 30) * 0.95f, (0.85f * g + 20) * 0.92f, (0.7f * b + 10) * 0.85f};
    }
    // Reached for a value outside the listed kinds; the pixel keeps its colour.
    return c;
  });
}

// Applies hue and saturation first, then contrast and brightness, on the straight colour of each
// visible pixel.
void color_adjust(Pixmap& pixmap, const effect::ColorAdjust& e) {
  const float br = std::clamp(nan_to_zero(e.brightness), -100.0f, 100.0f) / 100.0f;
  const float c = std::clamp(nan_to_zero(e.contrast), -100.0f, 100.0f) / 100.0f;
  // Contrast as a slope: -100 gives 0, which makes everything one grey, 0 gives 1, and 100 gives
  // 3.
  const float k = c < 0 ? 1 + c : 1 + 2 * c;
  const float sf = 1 + std::clamp(nan_to_zero(e.saturation), -100.0f, 100.0f) / 100.0f;
  // An infinite hue would make fmod return NaN, so it counts as no turn. Hue is kept as a fraction
  // of a full circle: 90 degrees is 0.25.
  const float hturn = std::isfinite(e.hue) ? e.hue / 360.0f : 0.0f;
  // With neutral hue and saturation the trip through HSL is skipped, which saves time and avoids
  // its rounding.
  const bool hsl = hturn != 0 || sf != 1;
  per_pixel(pixmap, [&](std::array<float, 3> ch) -> std::array<float, 3> {
    float r = ch[0] / 255, g = ch[1] / 255, b = ch[2] / 255;
    if (hsl) {
      const float mx = std::max({r, g, b});
      const float mn = std::min({r, g, b});
      const float delta = mx - mn;
      const float l = (mx + mn) / 2;
      float hh = 0, s = 0;
      // For a nearly grey pixel hue is undefined and the divisions would run towards zero, so hue
      // and saturation stay 0.
      if (std::abs(delta) >= 1e-6f) {
        s = l > 0.5f ? delta / (2 - mx - mn) : delta / (mx + mn);
        if (mx == r) {
          // The hue is counted in sixths of the circle from the strongest channel: red starts at
          // 0, green at 2, blue at 4. Between red and blue the value would be negative, hence the
          // 6. Pure green gives 2, then 2 / 6 = 1/3.
          hh = (g - b) / delta + (g < b ? 6.0f : 0.0f);
        } else if (mx == g) {
          hh = (b - r) / delta + 2;
        } else {
          hh = (r - g) / delta + 4;
        }
        hh /= 6;
      }
      // fmod keeps the sign of its argument, so a negative turn needs the correction: hue 0 turned
      // by -0.25 becomes 0.75.
      float h2 = std::fmod(hh + hturn, 1.0f);
      if (h2 < 0) h2 += 1;
      const std::array<float, 3> rgb = hsl_to_rgb(h2, std::clamp(s * sf, 0.0f, 1.0f), l);
      r = rgb[0];
      g = rgb[1];
      b = rgb[2];
    }
    const auto adjust = [&](float x) {
      // Contrast pivots around the middle grey and brightness is added unscaled. With contrast 50
      // (k = 2) and brightness 10, 0.6 becomes 0.1 + 0.2 + 0.5 = 0.8, stored as 204.
      return std::clamp(br + k * (x - 0.5f) + 0.5f, 0.0f, 1.0f) * 255;
    };
    return {adjust(r), adjust(g), adjust(b)};
  });
}

void fade(Pixmap& pixmap, const effect::Fade& e) {
  const Sides& sides = e.sides;
  if (!sides.top && !sides.right && !sides.bottom && !sides.left) return;
  // A NaN, zero or negative size becomes 1, which keeps the divisions by z valid.
  const float z = std::fmax(e.size, 1.0f);
  const std::uint32_t w = pixmap.width();
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(pixmap.height());
  for_rows(pixmap.height(), w, [&](std::uint32_t y) {
    // Distances are measured from pixel centres, so opposite sides fade symmetrically: at size 10
    // the outermost row on either side has 0.05.
    const float cy = static_cast<float>(y) + 0.5f;
    float row = 1.0f;
    if (sides.top) row = std::fmin(row, std::fmin(cy / z, 1.0f));
    if (sides.bottom) row = std::fmin(row, std::fmin((fh - cy) / z, 1.0f));
    std::uint8_t* p = pixmap.row(y).data();
    for (std::uint32_t x = 0; x < w; ++x, p += 4) {
      const float cx = static_cast<float>(x) + 0.5f;
      // Where two sides meet, the smaller distance counts and the factors are not multiplied.
      float u = row;
      if (sides.left) u = std::fmin(u, std::fmin(cx / z, 1.0f));
      if (sides.right) u = std::fmin(u, std::fmin((fw - cx) / z, 1.0f));
      u = std::clamp(u, 0.0f, 1.0f);
      if (!(u < 1.0f)) continue;
      // Smooths the ramp so that it starts and ends with zero slope: 0.25 becomes about 0.156, 0.5
      // stays 0.5.
      const float k = u * u * (3 - 2 * u);
      for (int c = 0; c < 4; ++c) p[c] = round_byte(static_cast<float>(p[c]) * k);
    }
  });
}

vx::Result<EffectResult> capture_info(Pixmap input, const effect::CaptureInfo& e,
                                      const CaptureMetadata& metadata) {
  const std::uint32_t w = input.width();
  const std::uint32_t h = input.height();
  // A negative or NaN font size pads nothing: a negative bar would cut rows off the image.
  const float pad = std::fmax(0.6f * e.font_size, 0.0f);
  // Checks the padding alone before any text is laid out, so an enormous font size is refused
  // early. The negated comparison also refuses an infinite padding.
  if (!(static_cast<double>(h) + 2.0 * pad <= Pixmap::kMaxPixels / std::max<std::uint32_t>(w, 1))) {
    return vx::fail("the capture info effect would make an image of {} pixels wide and {} high", w,
                    static_cast<double>(h) + 2.0 * pad);
  }
  std::string text;
  // The dimensions reported are those of the image as it arrives here, after earlier effects and
  // before the bar is added.
  for (const std::string& piece : capture_info_lines(e.fields, metadata, w, h)) {
    if (!text.empty()) text += kInfoSeparator;
    text += piece;
  }
  TextStyle style;
  // The font never goes below 6, and NaN also gives 6, although the padding is then 0.
  style.font = FontSpec{"Inter", std::fmax(e.font_size, 6.0f), false, false, false, false};
  style.color = e.text_color;
  style.align = TextAlign::left;
  style.valign = VAlign::top;
  style.line_spacing = 1.0f;
  // Text is wrapped to the width inside the padding, but to no less than 20 pixels, so a very
  // narrow image still gets a usable line width.
  const std::shared_ptr<const text::TextLayout> layout =
      text::layout_to_path(text, style, true, std::fmax(static_cast<float>(w) - 2 * pad, 20.0f));
  // The bar's height depends on how the text wrapped, so the layout has to exist before the output
  // can be sized.
  const float bar = 2 * pad + layout->height;
  Pixmap out = VX_TRY(new_output(w, std::ceil(static_cast<double>(h) + bar), "capture info"));
  const bool top = e.position == CaptionPosition::top;
  const float bar_top = top ? 0.0f : static_cast<float>(h);
  log_draw_failure(out.draw([&](cairo::Context& cr) {
    set_source(cr, e.background);
    cr.rectangle(0, bar_top, w, bar);
    cr.fill();
  }),
                   "the capture info bar");
  // The image lies at a whole row; that row is the reported offset.
  const std::int32_t image_y = top ? vx::sat_cast<std::int32_t>(bar) : 0;
  place_over(out, input, 0, image_y);
  text::draw_layout(out, *layout, pad, bar_top + pad, cairo::Matrix::identity(), e.text_color,
                    std::nullopt, 1.0f);
  return EffectResult{std::move(out), {0.0f, static_cast<float>(image_y)}};
}

// The picture a watermark stamps; none when it cannot be made.
std::optional<Pixmap> watermark_pixmap(const WatermarkSource& source) {
  // Text is rendered at its own size, while a picture is looked up and drawn scaled into a new
  // pixmap.
  if (const auto* t = std::get_if<watermark_source::Text>(&source)) {
    TextStyle style;
    style.font = FontSpec{"Inter", t->size, true, false, false, false};
    style.color = t->color;
    style.align = TextAlign::left;
    style.valign = VAlign::top;
    style.line_spacing = 1.0f;
    return text::render_to_pixmap(t->text, style);
  }
  const auto& img = std::get<watermark_source::Image>(source);
  const std::shared_ptr<const Pixmap> pixels = image_pixmap(img.image);
  if (!pixels) return std::nullopt;
  const float sc = clamp_nan_low(img.scale, 0.01f, 10.0f);
  const auto side = [sc](std::uint32_t n) {
    // A strongly reduced picture keeps at least one pixel a side, and a huge one saturates and is
    // then refused by create().
    return std::max(1u, vx::sat_cast<std::uint32_t>(static_cast<float>(n) * sc));
  };
  vx::Result<Pixmap> out = Pixmap::create(side(pixels->width()), side(pixels->height()));
  if (!out) return std::nullopt;
  log_draw_failure(out->draw([&](cairo::Context& cr) {
    // The inner status belongs to drawing the picture and the outer one to the context around it.
    // The callback returns nothing, so the inner one must be logged here.
    log_draw_failure(raster::draw_pixmap(cr, *pixels, cairo::Matrix::scaling(sc, sc), 1.0,
                                         cairo::Operator::over, cairo::Filter::best),
                     "a watermark picture");
  }),
                   "a watermark picture");
  return std::move(*out);
}

// Collects the marks on a transparent layer of the image's size, then composes layer and image in
// the order the effect asks for.
vx::Result<EffectResult> watermark(Pixmap input, const effect::Watermark& e) {
  const std::optional<Pixmap> mark = watermark_pixmap(e.source);
  // A mark that cannot be made leaves the image as it was and does not end the chain.
  if (!mark) return EffectResult{std::move(input), {}};
  const double w = input.width();
  const double h = input.height();
  const double ww = mark->width();
  const double wh = mark->height();
  const double o = clamp_nan_low(e.opacity, 0.0f, 1.0f);
  Pixmap layer = VX_TRY(new_output(w, h, "watermark"));
  std::vector<Point> places;
  if (e.tiled) {
    // Tiles stand in a brick pattern: a 100×20 mark repeats every 160 pixels across and 50 down,
    // with odd rows shifted by 80. Starting one mark outside the image lets tiles cut by the top
    // and left borders show.
    const double step_x = 1.6 * ww;
    const double step_y = 2.5 * wh;
    int row = 0;
    for (double y = -wh; y < h + wh; y += step_y, ++row) {
      for (double x = -ww + (row % 2 == 1 ? step_x / 2 : 0.0); x < w + ww; x += step_x) {
        places.push_back({static_cast<float>(x), static_cast<float>(y)});
      }
    }
  } else {
    // The margin is 3% of the shorter side, at least 4 pixels. In a 1000×500 image it is 15, so a
    // 100-wide mark with an anchor fraction of 1 starts at 885 and ends 15 pixels before the right
    // border.
    const double margin = std::max(0.03 * std::min(w, h), 4.0);
    places.push_back({static_cast<float>((w - ww - 2 * margin) * anchor::fx(e.anchor) + margin),
                      static_cast<float>((h - wh - 2 * margin) * anchor::fy(e.anchor) + margin)});
  }
  // The positions are worked out beforehand because draw() may run this callback once per band,
  // and every run must paint the same marks.
  log_draw_failure(layer.draw([&](cairo::Context& cr) {
    for (const Point& p : places) {
      log_draw_failure(raster::draw_pixmap(cr, *mark, cairo::Matrix::translation(p.x, p.y), o,
                                           cairo::Operator::over, cairo::Filter::best),
                       "a watermark");
    }
  }),
                   "a watermark");
  // Below the image the marks show through only where the image is not opaque.
  if (e.underlay) {
    place_over(layer, input, 0, 0);
    return EffectResult{std::move(layer), {}};
  }
  place_over(input, layer, 0, 0);
  return EffectResult{std::move(input), {}};
}

// Cuts a triangle off one corner and paints the folded-back flap with a small shadow beside it.
// The pixmap keeps its size.
void page_curl(Pixmap& pixmap, const effect::PageCurl& e) {
  const auto w = static_cast<float>(pixmap.width());
  const auto h = static_cast<float>(pixmap.height());
  const float limit = 0.6f * std::fmin(w, h);
  // Too small an image for the smallest fold.
  if (!(limit >= 4.0f)) return;
  // The fold takes at most 60% of the shorter side, and a NaN size becomes 4.
  const float s = std::fmin(limit, std::fmax(e.size, 4.0f));
  // The flap's tip stops a little short of the corner's exact mirror point across the fold.
  const float f = 0.92f * s;
  Point corner, a, b, tip;
  // a and b are the ends of the fold on the image's borders. In a 300×300 image with s = 100, the
  // bottom right corner gives a = (200, 300), b = (300, 200) and tip = (208, 208).
  switch (e.corner) {
    case PageCurlCorner::top_left:
      corner = {0, 0}, a = {s, 0}, b = {0, s}, tip = {f, f};
      break;
    case PageCurlCorner::top_right:
      corner = {w, 0}, a = {w - s, 0}, b = {w, s}, tip = {w - f, f};
      break;
    case PageCurlCorner::bottom_left:
      corner = {0, h}, a = {s, h}, b = {0, h - s}, tip = {f, h - f};
      break;
    case PageCurlCorner::bottom_right:
      corner = {w, h}, a = {w - s, h}, b = {w, h - s}, tip = {w - f, h - f};
      break;
  }
  const auto triangle = [](cairo::Context& cr, Point p, Point q, Point r) {
    cr.new_path();
    cr.move_to(p.x, p.y);
    cr.line_to(q.x, q.y);
    cr.line_to(r.x, r.y);
    cr.close_path();
  };
  const Point shift{2, 2};
  const auto moved = [&](Point p) { return Point{p.x + shift.x, p.y + shift.y}; };
  // Everything drawn lies within the corner's square and the shadow's shift.
  const float left = std::fmin(corner.x, a.x) - 1;
  const float top = std::fmin(corner.y, b.y) - 1;
  const float side = s + shift.x + 2;
  // Limiting the drawing to this square spares Cairo the rest of a large pixmap. The extra pixels
  // cover antialiased borders.
  log_draw_failure(
      pixmap.draw_region(vx::sat_floor<std::int64_t>(left), vx::sat_floor<std::int64_t>(top),
                         vx::sat_ceil<std::int64_t>(side) + 1, vx::sat_ceil<std::int64_t>(side) + 1,
                         [&](cairo::Context& cr) {
                           cr.set_antialias(cairo::Antialias::gray);
                           // The source operator replaces pixels, so painting transparent black
                           // erases the corner; with `over` it would change nothing.
                           cr.set_operator(cairo::Operator::source);
                           cr.set_source_rgba(0, 0, 0, 0);
                           triangle(cr, a, corner, b);
                           cr.fill();
                           // From here on things are blended: first the shadow, then the flap,
                           // which hides the part of the shadow beneath it.
                           cr.set_operator(cairo::Operator::over);
                           cr.set_source_rgba(0, 0, 0, 70.0 / 255.0);
                           triangle(cr, moved(a), moved(tip), moved(b));
                           cr.fill();
                           // The gradient runs from the middle of the fold to the tip, from a
                           // darker to a lighter grey, which makes the flap look bent.
                           const Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
                           std::optional<cairo::Pattern> g =
                               cairo::Pattern::linear(mid.x, mid.y, tip.x, tip.y);
                           // Without a pattern, or with both ends in one point, the flap is left
                           // out; the cut and the shadow remain.
                           if (!g || (mid.x == tip.x && mid.y == tip.y)) return;
                           g->add_color_stop(0, 200 / 255.0, 200 / 255.0, 200 / 255.0, 1);
                           g->add_color_stop(1, 250 / 255.0, 250 / 255.0, 250 / 255.0, 1);
                           g->set_extend(cairo::Extend::pad);
                           cr.set_source(*g);
                           triangle(cr, a, tip, b);
                           cr.fill();
                         }),
      "a page curl");
}

// Mixes position and seed into 16 bits by wrapping unsigned arithmetic. It keeps no state, so the
// same inputs always give the same torn edge.
std::uint32_t hash(std::uint32_t k, std::uint32_t s) {
  std::uint32_t x = (k * 0x9E3779B9u) ^ (s * 0x85EBCA6Bu);
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  return x & 0xFFFFu;
}

// 16 bits fit a float exactly, so the result is at least 0 and stays below 1.
float unit_hash(std::uint32_t k, std::uint32_t s) {
  return static_cast<float>(hash(k, s)) / 65536.0f;
}

}  // namespace

// Returns how far the edge cuts inwards at `position` pixels along a side, from 0 to the
// amplitude. Every style computes r between 0 and 1 and scales it at the end; the lower limits on
// p keep the period from vanishing for small amplitudes.
float edge_profile(EdgeStyle style, float amplitude, float position, std::uint32_t seed) {
  const float a = amplitude;
  const float t = position;
  float r = 0.0f;
  switch (style) {
    case EdgeStyle::torn: {
      // Coarse noise: a hash value every p pixels with straight lines between. At amplitude 10, p
      // is 6, so position 9 lies halfway between the hashes of 1 and 2.
      const float p = std::fmax(0.6f * a, 3.0f);
      const float f = t / p;
      const std::int32_t i = vx::sat_floor<std::int32_t>(f);
      const auto k = static_cast<std::uint32_t>(i);
      const float v0 = unit_hash(k, seed);
      const float v1 = unit_hash(k + 1, seed);
      const float r1 = v0 + (v1 - v0) * (f - static_cast<float>(i));
      // Fine noise that changes every 2 pixels, with an altered seed so that it doesn't repeat the
      // coarse values. The weights 0.75 and 0.25 keep r below 1.
      const auto j = static_cast<std::uint32_t>(vx::sat_floor<std::int32_t>(t * 0.5f));
      r = 0.75f * r1 + 0.25f * unit_hash(j, seed ^ 0xABCDu);
      break;
    }
    case EdgeStyle::wave: {
      const float p = std::fmax(3.0f * a, 8.0f);
      r = 0.5f + 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * t / p);
      break;
    }
    case EdgeStyle::sawtooth: {
      const float p = std::fmax(1.6f * a, 6.0f);
      // The fraction of the current period; with trunc this needs a position of at least 0. At
      // amplitude 10 the period is 16, so position 4 gives a depth of 5 and position 8 the full
      // 10.
      const float q = t / p - std::trunc(t / p);
      r = q < 0.5f ? 2 * q : 2 - 2 * q;
      break;
    }
    case EdgeStyle::scallop: {
      const float p = std::fmax(2.0f * a, 6.0f);
      // u runs from -1 to 1 over a period, which draws half circles: the cut is deepest where two
      // arcs meet and 0 in the middle. The fmax keeps rounding from sending a negative number to
      // the square root.
      const float u = 2 * (t / p - std::trunc(t / p)) - 1;
      r = 1 - std::sqrt(std::fmax(1 - u * u, 0.0f));
      break;
    }
  }
  return a * r;
}

// Finds the 3×3 matrix that takes the first four destination points to the source points, with its
// last element fixed at 1. Further points are ignored; fewer than four, or a non-finite
// coordinate, give no result.
std::optional<std::array<float, 9>> homography(const std::vector<Point>& destination,
                                               const std::vector<Point>& source) {
  if (destination.size() < 4 || source.size() < 4) return std::nullopt;
  double m[8][9];
  for (std::size_t i = 0; i < 4; ++i) {
    const double X = destination[i].x, Y = destination[i].y;
    const double u = source[i].x, v = source[i].y;
    if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(u) || !std::isfinite(v)) {
      return std::nullopt;
    }
    // Each pair gives two linear equations: u = (h0·X + h1·Y + h2) / (h6·X + h7·Y + 1), multiplied
    // out, and the same for v with h3 to h5. Column 8 holds the right-hand side.
    const double a[9] = {X, Y, 1, 0, 0, 0, -u * X, -u * Y, u};
    const double b[9] = {0, 0, 0, X, Y, 1, -v * X, -v * Y, v};
    std::copy(a, a + 9, m[2 * i]);
    std::copy(b, b + 9, m[2 * i + 1]);
  }
  // Gauss-Jordan elimination: the largest remaining entry is swapped into the pivot row to limit
  // rounding errors.
  for (int col = 0; col < 8; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 8; ++r) {
      if (std::abs(m[r][col]) > std::abs(m[pivot][col])) pivot = r;
    }
    // A vanishing pivot means the points fix no unique map, for instance when three destination
    // points lie on one line.
    if (!std::isfinite(m[pivot][col]) || std::abs(m[pivot][col]) < 1e-12) return std::nullopt;
    if (pivot != col) std::swap(m[pivot], m[col]);
    // Rows above the pivot are cleared as well as those below, so no back substitution is needed
    // and each unknown is a single division at the end.
    for (int r = 0; r < 8; ++r) {
      if (r == col) continue;
      const double k = m[r][col] / m[col][col];
      if (k == 0) continue;
      for (int c = col; c < 9; ++c) m[r][c] -= k * m[col][c];
    }
  }
  std::array<float, 9> h{};
  for (int i = 0; i < 8; ++i)
    h[static_cast<std::size_t>(i)] = static_cast<float>(m[i][8] / m[i][i]);
  h[8] = 1.0f;
  return h;
}

// Takes the hue as a fraction of a circle. q is the largest channel and p the smallest; the three
// channels read the same curve a third of a turn apart. Hue 1/3 with s = 1 and l = 0.5 gives q =
// 1, p = 0 and thus green.
std::array<float, 3> hsl_to_rgb(float h, float s, float l) {
  if (s <= 0) return {l, l, l};
  const float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
  const float p = 2 * l - q;
  const auto channel = [&](float t) {
    // One step of wrapping is enough for a hue from 0 to 1, because the callers below shift it by
    // a third at most.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
  };
  return {channel(h + 1.0f / 3), channel(h), channel(h - 1.0f / 3)};
}

void round_corners(Pixmap& pixmap, float radius) {
  // Up to 0.01 (and NaN) the corners stay square, and a square mask changes nothing.
  if (!(radius > 0.01f)) return;
  Path path;
  paths::push_rounded_rect(
      path, {0.0f, 0.0f, static_cast<float>(pixmap.width()), static_cast<float>(pixmap.height())},
      radius);
  // An empty path would give a mask of zeros and erase the whole picture.
  if (path.empty()) return;
  cut_to_path(pixmap, path);
}

// Gathers the selected texts in a fixed order, leaving out those that are missing or empty.
std::vector<std::string> capture_info_lines(const CaptureInfoFields& fields,
                                            const CaptureMetadata& metadata, std::uint32_t width,
                                            std::uint32_t height) {
  const auto date_time = [&] {
    const CivilTime t = json::civil(metadata.created);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second);
  };
  std::vector<std::string> out;
  // An empty text would only print a stray separator.
  const auto add = [&](bool field, const std::optional<std::string>& text) {
    if (field && text && !text->empty()) out.push_back(*text);
  };
  if (fields.date_time) out.push_back(date_time());
  add(fields.application, metadata.app_name);
  add(fields.window_title, metadata.window_title);
  add(fields.url, metadata.url);
  add(fields.os, metadata.os);
  if (fields.dimensions) out.push_back(fmt::format("{} \u00d7 {} px", width, height));
  add(fields.user, metadata.user);
  // With nothing to show, the date stands in, so the list always has at least one entry.
  if (out.empty()) out.push_back(date_time());
  return out;
}

vx::Result<EffectResult> apply_effect(Pixmap pixmap, const Effect& effect,
                                      const CaptureMetadata& metadata) {
  // For effects that keep the size: the picture doesn't move, so the offset is zero.
  const auto in_place = [&](auto&& change) -> vx::Result<EffectResult> {
    change(pixmap);
    return EffectResult{std::move(pixmap), {}};
  };
  return std::visit(
      [&](const auto& e) -> vx::Result<EffectResult> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, effect::Border>) {
          return border(std::move(pixmap), e);
        } else if constexpr (std::is_same_v<E, effect::Shadow>) {
          return shadow(std::move(pixmap), e);
        } else if constexpr (std::is_same_v<E, effect::Edges>) {
          return in_place([&](Pixmap& p) { edges(p, e); });
        } else if constexpr (std::is_same_v<E, effect::Perspective>) {
          return perspective(std::move(pixmap), e);
        } else if constexpr (std::is_same_v<E, effect::Reflection>) {
          return reflection(std::move(pixmap), e);
        } else if constexpr (std::is_same_v<E, effect::Filter>) {
          return in_place([&](Pixmap& p) { filter(p, e.filter); });
        } else if constexpr (std::is_same_v<E, effect::ColorAdjust>) {
          return in_place([&](Pixmap& p) { color_adjust(p, e); });
        } else if constexpr (std::is_same_v<E, effect::Fade>) {
          return in_place([&](Pixmap& p) { fade(p, e); });
        } else if constexpr (std::is_same_v<E, effect::CaptureInfo>) {
          return capture_info(std::move(pixmap), e, metadata);
        } else if constexpr (std::is_same_v<E, effect::Watermark>) {
          return watermark(std::move(pixmap), e);
        } else if constexpr (std::is_same_v<E, effect::PageCurl>) {
          return in_place([&](Pixmap& p) { page_curl(p, e); });
        } else {
          // The last branch checks its type, so a new alternative in Effect fails to compile here
          // until it gets a branch of its own.
          static_assert(std::is_same_v<E, effect::RoundCorners>);
          return in_place([&](Pixmap& p) { round_corners(p, e.radius); });
        }
      },
      effect);
}

// An empty list returns the pixmap unchanged with a zero offset. The pixmap is moved into each
// step, so after an error no partial result remains.
vx::Result<EffectResult> apply_effects(Pixmap pixmap, std::span<const Effect> effects,
                                       const CaptureMetadata& metadata) {
  EffectResult out{std::move(pixmap), {}};
  for (const Effect& effect : effects) {
    EffectResult next = VX_TRY(apply_effect(std::move(out.pixmap), effect, metadata));
    out.pixmap = std::move(next.pixmap);
    // Each step reports its shift relative to its own input, so the shifts add up: a border of 10
    // followed by a shadow padding of (30, 22) gives (40, 32).
    out.offset = {out.offset.x + next.offset.x, out.offset.y + next.offset.y};
  }
  return out;
}

}  // namespace vx_core::render::effects
