/*
 * Draws overlays straight into the pixels of a recorded frame: click highlights, images blended by
 * alpha, and a masked webcam picture; it also renders the cursor arrow as a sprite for blending.
 * The drawing functions work on a Frame, a view that carries stride and channel order, and their
 * RgbaImage overloads only wrap the image in such a view. The webcam path builds a tile first,
 * with mask and border baked into its alpha and colours, then hands it to blend_image, which does
 * the clipping. Blending and masking share out rows through for_rows, so their row bodies must not
 * depend on one another.
 */
#include "capture/video/overlay.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/num.hpp"
#include "base/pool.hpp"

namespace vx_capture::video::overlay {

namespace {

using vx_core::RgbaImage;

// Pixels of an image below which splitting its rows over the pool costs more than it saves.
constexpr std::size_t kParallelPixels = 64 * 1024;

// Runs body(y0, y1) over rows [begin, end), split over the pool when `pixels` is large.
template <typename Body>
void for_rows(std::uint32_t begin, std::uint32_t end, std::size_t row_pixels, Body&& body) {
  // An empty range has to leave here: end - begin is unsigned and would wrap to a huge row count.
  if (begin >= end) return;
  const std::size_t pixels = std::size_t{end - begin} * row_pixels;
  if (pixels < kParallelPixels) {
    body(std::size_t{begin}, std::size_t{end});
    return;
  }
  // A chunk holds about 65,536 pixels: rows of 1920 pixels give a grain of 34 rows. Rows wider
  // than that would divide to 0, so the grain is kept at 1 or more. Chunks may run at the same
  // time, so a body may write only to rows in the range it is given.
  const std::size_t grain =
      std::max<std::size_t>(1, kParallelPixels / std::max<std::size_t>(row_pixels, 1));
  vx::pool::parallel_for(begin, end, grain, body);
}

// fmax returns the other operand when one is NaN, so a NaN input comes out as 0 rather than
// spreading into pixel values.
float clamp01(float v) {
  return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

std::uint8_t round_channel(float v) {
  return static_cast<std::uint8_t>(
      std::clamp<std::int32_t>(vx::sat_round<std::int32_t>(v), 0, 255));
}

// The tallest cursor sprite that is built.
constexpr std::uint32_t kMaxSpriteSide = 8192;

// The arrow outline in units of the sprite scale, tip at the origin.
constexpr std::array<std::array<float, 2>, 7> kArrow = {{{0.0f, 0.0f},
                                                         {0.0f, 16.5f},
                                                         {4.2f, 12.6f},
                                                         {7.0f, 19.2f},
                                                         {9.6f, 18.1f},
                                                         {6.9f, 11.6f},
                                                         {12.0f, 11.6f}}};

// The closed arrow outline in sprite units. Both methods walk its edges with j trailing i,
// starting from the last point, so the closing edge back to the tip is included.
struct Polygon {
  std::array<std::array<float, 2>, 7> p;

  // Even-odd rule.
  bool inside(float x, float y) const {
    bool in = false;
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      const float xi = p[i][0], yi = p[i][1], xj = p[j][0], yj = p[j][1];
      // The first test admits only edges that cross the sample's height, counting an endpoint on
      // one side only, so a vertex shared by two edges is not counted twice. It also guarantees yj
      // != yi, which keeps the division after it from hitting zero.
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  }

  // Distance to the nearest edge, as a line segment.
  float edge_distance(float x, float y) const {
    float best = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      const float ax = p[j][0], ay = p[j][1];
      const float dx = p[i][0] - ax, dy = p[i][1] - ay;
      const float len2 = dx * dx + dy * dy;
      // t is the position of the sample's projection along the edge, 0 at one end and 1 at the
      // other. Clamping it makes points beyond an end measure to that endpoint; a zero-length edge
      // uses t = 0.
      float t = len2 > 0.0f ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0.0f;
      t = std::clamp(t, 0.0f, 1.0f);
      const float ex = x - (ax + t * dx), ey = y - (ay + t * dy);
      best = std::min(best, std::sqrt(ex * ex + ey * ey));
    }
    return best;
  }
};

}  // namespace

// Frame::of only points at the image's own bytes, so the drawing lands in the caller's image.
void draw_click_highlight(RgbaImage& frame, float cx, float cy, float radius, std::uint32_t color,
                          float opacity, bool ring_only) {
  draw_click_highlight(Frame::of(frame), cx, cy, radius, color, opacity, ring_only);
}

void draw_click_highlight(const Frame& frame, float cx, float cy, float radius, std::uint32_t color,
                          float opacity, bool ring_only) {
  if (frame.empty()) return;
  const std::array<int, 3> at = frame.colour_at();
  const float o = clamp01(opacity);
  // The colour is unpacked red first, matching the order of the indices in `at`, so c = 0 is red
  // on both sides whichever byte order the frame has.
  const float rgb[3] = {static_cast<float>(color & 0xFF), static_cast<float>((color >> 8) & 0xFF),
                        static_cast<float>((color >> 16) & 0xFF)};
  const float r = radius;
  // k is the inner radius of the rim, whose width is 12% of the radius but at least 1.5 pixels.
  // Radius 20 gives a rim of 2.4 and k = 17.6; radius 10 gives 1.5 and k = 8.5.
  const float k = r - std::max(0.12f * r, 1.5f);
  // The box reaches one pixel past the radius to hold the soft edge, and both its ends are
  // inclusive, hence the limits of height - 1 and width - 1. A disc wholly off the frame leaves a
  // start above its end and returns below.
  const std::int64_t y0 = std::max<std::int64_t>(vx::sat_floor<std::int64_t>(cy - r - 1.0f), 0);
  const std::int64_t y1 = std::min<std::int64_t>(vx::sat_ceil<std::int64_t>(cy + r + 1.0f),
                                                 std::int64_t{frame.height} - 1);
  const std::int64_t x0 = std::max<std::int64_t>(vx::sat_floor<std::int64_t>(cx - r - 1.0f), 0);
  const std::int64_t x1 = std::min<std::int64_t>(vx::sat_ceil<std::int64_t>(cx + r + 1.0f),
                                                 std::int64_t{frame.width} - 1);
  if (y0 > y1 || x0 > x1) return;
  for (std::int64_t y = y0; y <= y1; ++y) {
    std::uint8_t* row = frame.row(static_cast<std::size_t>(y));
    const float py = static_cast<float>(y) + 0.5f - cy;
    for (std::int64_t x = x0; x <= x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f - cx;
      const float d = std::sqrt(px * px + py * py);
      // Coverage falls from 1 to 0 over one pixel around the radius, measured from pixel centres:
      // with radius 20, d = 19.5 gives 1, d = 20 gives 0.5 and d = 20.5 gives 0. Pixels with no
      // coverage are skipped before the alpha write, so the corners of the box stay untouched.
      const float q = clamp01(r - d + 0.5f);
      if (!(q > 0.0f)) continue;
      float band = 0.75f;
      if (!(d > k)) {
        if (ring_only) continue;
        band = 0.38f;
      }
      // At full coverage and opacity 1 the rim has weight 0.75, so a red value of 100 under red
      // 255 becomes 216. Opacity 0 leaves the colours as they were but still sets alpha to 255.
      const float w = q * band * o;
      std::uint8_t* p = row + x * 4;
      for (int c = 0; c < 3; ++c) {
        std::uint8_t& v = p[at[c]];
        v = round_channel(rgb[c] * w + static_cast<float>(v) * (1.0f - w));
      }
      p[3] = 255;
    }
  }
}

CursorSprite cursor_sprite(float scale) {
  const float c = std::isfinite(scale) && scale > 0.25f ? scale : 1.0f;
  const std::int32_t p = vx::sat_ceil<std::int32_t>(2.0f * c);
  // The size is the arrow's extent plus a margin of p + 1 on both sides, which leaves room for the
  // shadow. Scale 1 gives p = 2, a sprite of 19 × 26 and a hotspot at (3, 3). The sum is done in
  // floating point and saturated on conversion, so a huge scale reaches the height check below
  // instead of overflowing.
  const auto width = vx::sat_cast<std::uint32_t>(2.0 * p + std::ceil(13.0f * c) + 2.0);
  const auto height = vx::sat_cast<std::uint32_t>(2.0 * p + std::ceil(20.0f * c) + 2.0);
  CursorSprite sprite;
  sprite.hotspot_x = sprite.hotspot_y = p < INT32_MAX ? p + 1 : INT32_MAX;
  sprite.scale = c;
  // A cursor taller than any screen would take minutes of sampling (or more memory than
  // there is) for nothing visible: it stays empty, and blending it draws nothing.
  if (height > kMaxSpriteSide) return sprite;
  Polygon arrow{};
  for (std::size_t i = 0; i < kArrow.size(); ++i) {
    arrow.p[i] = {kArrow[i][0] * c, kArrow[i][1] * c};
  }
  const float outline = 1.15f * c;
  const float shadow_dx = 1.2f * c, shadow_dy = 1.6f * c;
  sprite.image = RgbaImage(width, height);
  // Must follow the height check: by then p is small enough that p + 1 cannot overflow.
  const float origin = static_cast<float>(p + 1);
  for (std::uint32_t i = 0; i < height; ++i) {
    for (std::uint32_t j = 0; j < width; ++j) {
      int body = 0, edge = 0, shadow = 0;
      for (int n = 0; n < 4; ++n) {
        const float y = static_cast<float>(i) - origin + (static_cast<float>(n) + 0.5f) / 4.0f;
        for (int m = 0; m < 4; ++m) {
          const float x = static_cast<float>(j) - origin + (static_cast<float>(m) + 0.5f) / 4.0f;
          // Samples nearer to the edge than the outline width count as black outline, deeper ones
          // as white body. The shadow is the same arrow shifted right and down, tested only where
          // the arrow itself does not cover the sample.
          if (arrow.inside(x, y)) {
            if (arrow.edge_distance(x, y) >= outline) {
              ++body;
            } else {
              ++edge;
            }
          } else if (arrow.inside(x - shadow_dx, y - shadow_dy)) {
            ++shadow;
          }
        }
      }
      const float cover = static_cast<float>(body + edge) / 16.0f;
      const float total = cover + 0.35f * static_cast<float>(shadow) / 16.0f;
      const float alpha = std::min(total, 1.0f);
      if (!(alpha > 0.0f)) continue;
      // Only body samples add white, and dividing by the total coverage turns the sum into
      // straight alpha, as blend_image expects. With 8 body, 4 edge and 4 shadow samples, cover is
      // 0.75 and total 0.8375, giving grey 152 and alpha 214.
      const std::uint8_t grey =
          cover > 0.0f ? round_channel(255.0f * (static_cast<float>(body) / 16.0f) / total) : 0;
      sprite.image.set_pixel(j, i, {grey, grey, grey, round_channel(255.0f * alpha)});
    }
  }
  return sprite;
}

void blend_image(RgbaImage& frame, const RgbaImage& image, std::int32_t x, std::int32_t y) {
  blend_image(Frame::of(frame), image, x, y);
}

void blend_image(const Frame& frame, const RgbaImage& image, std::int32_t x, std::int32_t y) {
  const std::array<int, 3> at = frame.colour_at();
  // The rows and columns of the image that land inside the frame.
  const std::int64_t c0 = std::max<std::int64_t>(0, -std::int64_t{x});
  // Widening to 64 bits first lets even INT32_MIN be negated. With y = -5 the image starts at its
  // row 5, which lands on frame row 0; an image 100 wide at x = 1900 in a 1920-wide frame keeps
  // columns 0 to 19.
  const std::int64_t r0 = std::max<std::int64_t>(0, -std::int64_t{y});
  const std::int64_t c1 =
      std::min<std::int64_t>(image.width(), std::int64_t{frame.width} - std::int64_t{x});
  const std::int64_t r1 =
      std::min<std::int64_t>(image.height(), std::int64_t{frame.height} - std::int64_t{y});
  if (c0 >= c1 || r0 >= r1) return;
  const auto cols = static_cast<std::size_t>(c1 - c0);
  // The range counts image rows, and distinct ones map to distinct frame rows, so chunks never
  // write the same row.
  for_rows(static_cast<std::uint32_t>(r0), static_cast<std::uint32_t>(r1), cols,
           [&](std::size_t lo, std::size_t hi) {
             for (std::size_t r = lo; r < hi; ++r) {
               const std::uint8_t* src = image.row(static_cast<std::uint32_t>(r)).data() +
                                         static_cast<std::size_t>(c0) * 4;
               std::uint8_t* dst =
                   frame.row(static_cast<std::size_t>(static_cast<std::int64_t>(r) + y)) +
                   static_cast<std::size_t>(c0 + x) * 4;
               for (std::size_t i = 0; i < cols; ++i, src += 4, dst += 4) {
                 const unsigned a = src[3];
                 if (a == 0) continue;
                 for (int c = 0; c < 3; ++c) {
                   std::uint8_t& v = dst[at[c]];
                   // Adding 127 rounds to nearest: 200 at alpha 128 over 100 gives 38427 / 255 =
                   // 150. Alpha 255 reproduces the image's colour exactly. The image is read red
                   // first, while `at` places the result in the frame's order.
                   v = static_cast<std::uint8_t>((src[c] * a + v * (255 - a) + 127) / 255);
                 }
                 dst[3] = 255;
               }
             }
           });
}

std::optional<WebcamTile> webcam_tile(std::uint32_t fw, std::uint32_t fh, const RgbaImage& picture,
                                      const WebcamOverlay& overlay) {
  const std::uint32_t pw = picture.width(), ph = picture.height();
  if (fw < 16 || fh < 16 || pw == 0 || ph == 0) return std::nullopt;
  // A NaN size ends up as 0.05, since fmax drops the NaN.
  const float size = std::fmin(std::fmax(overlay.size, 0.05f), 0.5f);
  std::uint32_t tw = vx::sat_round<std::uint32_t>(size * static_cast<float>(fw));
  if (tw < 9) tw = 8;
  std::uint32_t th = tw;
  RgbaImage square;
  const RgbaImage* source = &picture;
  if (overlay.circular) {
    // The round mask takes the centred square of the picture: 1280 × 720 is cut to 720 × 720 from
    // column 280. `source` points at either the picture or the crop, so `square` has to outlive
    // the resize.
    const std::uint32_t m = std::min(pw, ph);
    if (m != pw || m != ph) {
      square = vx_core::image::sub_image(picture, (pw - m) / 2, (ph - m) / 2, m, m);
      source = &square;
    }
  } else {
    // The height follows the picture's proportions: a 1280 × 720 picture at size 0.25 on a
    // 1920-wide frame becomes 480 × 270.
    th = vx::sat_round<std::uint32_t>(static_cast<float>(ph) * static_cast<float>(tw) /
                                      static_cast<float>(pw));
    if (th < 9) th = 8;
  }
  tw = std::min(tw, fw);
  th = std::min(th, fh);
  WebcamTile tile;
  if (source->width() == tw && source->height() == th) {
    tile.image = *source;
  } else {
    auto resized = vx_core::image::resize(*source, tw, th, vx_core::image::Filter::triangle);
    if (!resized) return std::nullopt;
    tile.image = std::move(*resized);
  }
  const std::uint32_t w = tile.image.width(), h = tile.image.height();
  const float side = static_cast<float>(std::min(w, h));
  // A radius of half the shorter side turns a square tile's mask into a circle. For a 480 × 270
  // rectangle the corner radius is 32.4 and the border 6.75 pixels wide.
  const float rad = overlay.circular ? 0.5f * side : std::max(0.12f * side, 2.0f);
  const float bw = std::max(0.025f * side, 2.0f);
  // Below this distance t is 0 and the edge factor 1.
  const float inner = overlay.border ? -(bw + 0.5f) : -0.5f;
  const float half_w = static_cast<float>(w) / 2.0f, half_h = static_cast<float>(h) / 2.0f;
  for_rows(0, h, w, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t y = lo; y < hi; ++y) {
      std::uint8_t* p = tile.image.row(static_cast<std::uint32_t>(y)).data();
      // Folding the coordinates around the centre lets one corner stand for all four. qx and qy
      // are the distances past that corner's arc centre, negative before it.
      const float qy = std::fabs(static_cast<float>(y) + 0.5f - half_h) + rad - half_h;
      for (std::uint32_t x = 0; x < w; ++x, p += 4) {
        const float qx = std::fabs(static_cast<float>(x) + 0.5f - half_w) + rad - half_w;
        const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
        // hypot(a, 0) is a itself; elsewhere the squares are exact in double precision, so
        // its square root rounded to float is hypot's result without its cost.
        const float outside = ox > 0.0f && oy > 0.0f
                                  ? static_cast<float>(std::sqrt(static_cast<double>(ox) * ox +
                                                                 static_cast<double>(oy) * oy))
                                  : ox + oy;
        // Signed distance to the mask's edge: negative inside, 0 on it, positive outside. In the
        // 480 × 270 tile, pixel (0, 0) has qx = qy = 31.9, so d is about 12.7 and the pixel turns
        // transparent.
        const float d = std::min(std::max(qx, qy), 0.0f) + outside - rad;
        // Deep inside, neither the border nor the soft edge changes a pixel; wholly outside,
        // the pixel turns transparent (and white under a border, as t is 1 there).
        if (d <= inner) continue;
        if (d >= 0.5f) {
          if (overlay.border) p[0] = p[1] = p[2] = 255;
          p[3] = 0;
          continue;
        }
        if (overlay.border) {
          // t rises from 0 to 1 across one pixel at the border's inner side, then stays 1 out to
          // the edge, so the border blends softly into the picture.
          const float t = clamp01(bw + d + 0.5f);
          for (int c = 0; c < 3; ++c) {
            const float v = static_cast<float>(p[c]);
            p[c] = round_channel((255.0f - v) * t + v);
          }
        }
        // Scaling the existing alpha keeps any transparency the picture already had; a pixel
        // centred on the edge, d = 0, keeps half of it.
        p[3] = round_channel(static_cast<float>(p[3]) * clamp01(0.5f - d));
      }
    }
  });
  // The gap to the frame's sides is 3% of its shorter side: 32 pixels at 1920 × 1080, which puts a
  // 480 × 270 tile at (1408, 778) in the bottom right. A tile as tall as the frame gets a negative
  // bottom position, and blend_image clips the rows above the frame.
  const std::int64_t g = vx::sat_round<std::int32_t>(0.03f * static_cast<float>(std::min(fw, fh)));
  const std::int64_t right = std::int64_t{fw} - w - g;
  const std::int64_t bottom = std::int64_t{fh} - h - g;
  const bool at_right =
      overlay.corner == WebcamCorner::TopRight || overlay.corner == WebcamCorner::BottomRight;
  const bool at_bottom =
      overlay.corner == WebcamCorner::BottomLeft || overlay.corner == WebcamCorner::BottomRight;
  const auto to_i32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  tile.x = to_i32(at_right ? right : g);
  tile.y = to_i32(at_bottom ? bottom : g);
  return tile;
}

void draw_webcam(RgbaImage& frame, const RgbaImage& picture, const WebcamOverlay& overlay) {
  draw_webcam(Frame::of(frame), picture, overlay);
}

// The tile is resized and masked anew on every call; when webcam_tile returns none, the frame is
// left unchanged.
void draw_webcam(const Frame& frame, const RgbaImage& picture, const WebcamOverlay& overlay) {
  if (auto tile = webcam_tile(frame.width, frame.height, picture, overlay)) {
    blend_image(frame, tile->image, tile->x, tile->y);
  }
}

}  // namespace vx_capture::video::overlay
