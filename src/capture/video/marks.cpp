/*
 * Draws the screen marks once into a transparent layer and blends that layer onto video frames.
 * Rendering drops invisible strokes, joins the boxes of the others, clips the result to the frame
 * and draws inside it. Compositing then visits just that stored box, with its rows shared out over
 * the thread pool. Box and drawing must therefore agree: a pixel drawn outside the box would never
 * reach a frame.
 */
#include "capture/video/marks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/log.hpp"
#include "base/num.hpp"
#include "base/pool.hpp"
#include "core/cairo.hpp"

namespace vx_capture::video {

namespace {

constexpr std::string_view kLog = "vx_capture::video::marks";

// Rows of the dirty box handed to one task of the pool.
constexpr std::size_t kGrainPixels = 64 * 1024;

// Used for the box as well as for the drawing, so the two stay in step when the factor changes.
float line_width(const ScreenDrawStroke& s) {
  return s.kind == MarkKind::highlighter ? s.width * 3.0f : s.width;
}

// An arrow's head is wider than its shaft. At width 4 the head is 14 long and spreads 7.7 to each
// side, well inside the margin of 26. A larger head in draw_mark needs a larger margin here.
float margin(const ScreenDrawStroke& s) {
  return s.kind == MarkKind::arrow ? s.width * 3.5f + 12.0f : 2.0f;
}

// Starts inside out, so the first point or box replaces every edge, and a box that stays empty
// ends with its left edge beyond its right one and is rejected.
struct Box {
  float left = std::numeric_limits<float>::infinity();
  float top = std::numeric_limits<float>::infinity();
  float right = -std::numeric_limits<float>::infinity();
  float bottom = -std::numeric_limits<float>::infinity();
};

// The mark's box in frame pixels, grown by its margin and half its line; none when its points
// give no finite smallest x.
std::optional<Box> mark_box(const ScreenDrawStroke& s, float scale) {
  Box b;
  for (const StrokePoint& p : s.points) {
    // fmin and fmax ignore a NaN operand, so one bad coordinate does not spoil the box.
    b.left = std::fmin(b.left, p.x);
    b.right = std::fmax(b.right, p.x);
    b.top = std::fmin(b.top, p.y);
    b.bottom = std::fmax(b.bottom, p.y);
  }
  if (!std::isfinite(b.left)) return std::nullopt;
  // The growth is in screen pixels and is scaled afterwards. A pen of width 4 from x 10 to 20
  // grows by 2 + 2, which at scale 2 gives 12 to 48.
  const float grow = margin(s) + std::max(line_width(s), 1.0f) * 0.5f;
  return Box{(b.left - grow) * scale, (b.top - grow) * scale, (b.right + grow) * scale,
             (b.bottom + grow) * scale};
}

// The value is limited before the cast, because converting an out-of-range float to an integer is
// undefined. With a limit of 1920, -3 becomes 0 and 2000 becomes 1920.
std::uint32_t box_edge(float v, std::uint32_t limit) {
  // NaN goes to 0, like every saturating conversion here.
  return static_cast<std::uint32_t>(std::fmin(std::fmax(v, 0.0f), static_cast<float>(limit)));
}

// Needs at least one point, which the caller's visibility test ensures. Coordinates are screen
// pixels, as the context is already scaled. All pen state is set anew because the context keeps it
// from mark to mark.
void draw_mark(vx_core::cairo::Context& cr, const ScreenDrawStroke& s) {
  using vx_core::cairo::LineCap;
  const float w = line_width(s);
  // An opaque highlighter has alpha 0.45, so 114.75 rounds to 115.
  const auto alpha = static_cast<std::uint8_t>(std::clamp<std::int32_t>(
      vx::sat_round<std::int32_t>(marks::effective_alpha(s) * 255.0f), 0, 255));
  cr.set_source_rgba(s.color.r / 255.0, s.color.g / 255.0, s.color.b / 255.0, alpha / 255.0);
  cr.set_line_width(std::max(w, 1.0f));
  cr.set_miter_limit(4.0);
  cr.set_line_join(vx_core::cairo::LineJoin::round);
  cr.set_line_cap(s.kind == MarkKind::highlighter ? LineCap::square : LineCap::round);
  cr.set_dash({}, 0.0);
  cr.new_path();
  const StrokePoint f = s.points.front();
  const StrokePoint l = s.points.back();
  switch (s.kind) {
    case MarkKind::pen:
    case MarkKind::highlighter:
      cr.move_to(f.x, f.y);
      if (s.points.size() == 1) {
        // A single click has no length; this tiny segment lets the caps draw a dot.
        cr.line_to(f.x + 0.01f, f.y);
      } else {
        for (std::size_t i = 1; i < s.points.size(); ++i) cr.line_to(s.points[i].x, s.points[i].y);
      }
      cr.stroke();
      break;
    case MarkKind::arrow: {
      const float dx = l.x - f.x, dy = l.y - f.y;
      const float len = std::sqrt(dx * dx + dy * dy);
      // Written as a negation so that a NaN length also stops here. It keeps the divisions below
      // away from zero.
      if (!(len >= 1.0f)) break;
      // The head is never longer than the arrow. Width 2 and length 100 give a head of 12 and a
      // spread of 6.6.
      const float head = std::min(len, std::max(s.width * 3.5f, 12.0f));
      const float spread = head * 0.55f;
      const float ux = dx / len, uy = dy / len;
      const float bx = l.x - head * ux, by = l.y - head * uy;
      cr.move_to(f.x, f.y);
      // The shaft ends 30% of the way from the head's base to its tip, so line and triangle
      // overlap without a gap.
      cr.line_to(bx + 0.3f * (l.x - bx), by + 0.3f * (l.y - by));
      cr.stroke();
      cr.set_fill_rule(vx_core::cairo::FillRule::winding);
      cr.move_to(l.x, l.y);
      // (-uy, ux) is the arrow's direction turned by a right angle; it puts the two base corners
      // on either side of the shaft.
      cr.line_to(bx - spread * uy, by + spread * ux);
      cr.line_to(bx + spread * uy, by - spread * ux);
      cr.close_path();
      cr.fill();
      break;
    }
    case MarkKind::rectangle:
    case MarkKind::ellipse: {
      const float left = std::min(f.x, l.x), top = std::min(f.y, l.y);
      // A drag in any direction is sorted into corners at least one pixel apart, so the ellipse's
      // scale below cannot be zero.
      const float right = std::max(std::max(f.x, l.x), left + 1.0f);
      const float bottom = std::max(std::max(f.y, l.y), top + 1.0f);
      if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
          !std::isfinite(bottom)) {
        break;
      }
      if (s.kind == MarkKind::rectangle) {
        cr.rectangle(left, top, right - left, bottom - top);
      } else {
        // The unit circle under a scale is the inscribed ellipse; the stroke comes after the
        // restore, so the line keeps its width all round.
        cr.save();
        cr.translate((left + right) / 2.0, (top + bottom) / 2.0);
        cr.scale((right - left) / 2.0, (bottom - top) / 2.0);
        cr.arc(0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
        cr.close_path();
        cr.restore();
      }
      cr.stroke();
      break;
    }
  }
}

}  // namespace

void MarkLayer::composite(vx_core::RgbaImage& frame) const {
  composite(overlay::Frame::of(frame));
}

void MarkLayer::composite(const overlay::Frame& frame) const {
  if (frame.width != pixmap.width() || frame.height != pixmap.height()) return;
  // The box is a public field, so it is limited again before it is used to address pixels.
  const std::uint32_t x0 = std::min(dirty.x0, frame.width);
  const std::uint32_t x1 = std::min(dirty.x1, frame.width);
  const std::uint32_t y0 = std::min(dirty.y0, frame.height);
  const std::uint32_t y1 = std::min(dirty.y1, frame.height);
  if (x0 >= x1 || y0 >= y1) return;
  const std::size_t cols = x1 - x0;
  // The positions of red, green and blue within a pixel, which let one loop serve both byte
  // orders.
  const std::array<int, 3> at = frame.colour_at();
  // The grain is counted in rows: a box 100 pixels wide gets 65536 / 100 = 655 rows per task, and
  // a very wide one at least one. `cols` is not zero after the return above.
  vx::pool::parallel_for(
      y0, y1, std::max<std::size_t>(1, kGrainPixels / cols), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t y = lo; y < hi; ++y) {
          const auto row = static_cast<std::uint32_t>(y);
          std::uint8_t* dst = frame.row(y) + std::size_t{x0} * 4;
          for (std::uint32_t x = x0; x < x1; ++x, dst += 4) {
            const vx_core::Rgba8 src = pixmap.pixel(x, row);
            if (src.a == 0) continue;
            const unsigned keep = 255u - src.a;
            const unsigned add[3] = {src.r, src.g, src.b};
            for (int c = 0; c < 3; ++c) {
              std::uint8_t& v = dst[at[c]];
              // The layer is premultiplied, so its colour is added as it is. Over a value of 200,
              // a source of 128 with alpha 128 gives (200 × 127 + 127) / 255 = 100, plus 128 is
              // 228. The limit stops a sum above 255 from wrapping.
              v = static_cast<std::uint8_t>(std::min(255u, (v * keep + 127) / 255 + add[c]));
            }
            dst[3] = 255;
          }
        }
      });
}

}  // namespace vx_capture::video

namespace vx_capture::video::marks {

float effective_alpha(const ScreenDrawStroke& s) {
  // fmax turns a NaN opacity into 0, so such a mark is invisible.
  const float opacity = std::fmin(std::fmax(s.opacity, 0.0f), 1.0f);
  float a = opacity * static_cast<float>(s.color.a) / 255.0f;
  if (s.kind == MarkKind::highlighter) a *= 0.45f;
  return a;
}

std::optional<MarkLayer> render_marks(std::span<const ScreenDrawStroke> strokes,
                                      std::uint32_t width, std::uint32_t height, float scale) {
  if (width == 0 || height == 0 || width > vx_core::Pixmap::kMaxWidth) return std::nullopt;
  // Both passes use this one test, so the box covers the same marks that are drawn.
  const auto visible = [](const ScreenDrawStroke& s) {
    return !s.points.empty() && effective_alpha(s) > 0.003f;
  };
  bool any = false;
  Box joined;
  for (const ScreenDrawStroke& s : strokes) {
    if (!visible(s)) continue;
    any = true;
    if (auto b = mark_box(s, scale)) {
      joined.left = std::fmin(joined.left, b->left);
      joined.top = std::fmin(joined.top, b->top);
      joined.right = std::fmax(joined.right, b->right);
      joined.bottom = std::fmax(joined.bottom, b->bottom);
    }
  }
  if (!any) return std::nullopt;
  // Rounding outwards keeps partly covered pixels: 12.3 to 47.2 becomes 12 to 48.
  const MarkBox dirty{
      box_edge(std::floor(joined.left), width), box_edge(std::floor(joined.top), height),
      box_edge(std::ceil(joined.right), width), box_edge(std::ceil(joined.bottom), height)};
  // Marks wholly left of the frame have both edges limited to 0 and end here.
  if (dirty.x0 >= dirty.x1 || dirty.y0 >= dirty.y1) return std::nullopt;
  auto pixmap = vx_core::Pixmap::create(width, height);
  if (!pixmap) {
    vx::log::warn(kLog, "cannot render the screen-draw marks: {}", pixmap.error());
    return std::nullopt;
  }
  // Compositing reads nothing outside the dirty box, so nothing needs drawing there.
  auto drawn = pixmap->draw_region(dirty.x0, dirty.y0, dirty.x1 - dirty.x0, dirty.y1 - dirty.y0,
                                   [&](vx_core::cairo::Context& cr) {
                                     cr.set_antialias(vx_core::cairo::Antialias::normal);
                                     cr.set_operator(vx_core::cairo::Operator::over);
                                     if (!cr.scale(scale, scale)) return;
                                     // Drawn in list order with the over operator, so later marks
                                     // cover earlier ones.
                                     for (const ScreenDrawStroke& s : strokes) {
                                       if (visible(s)) draw_mark(cr, s);
                                     }
                                   });
  if (!drawn) {
    vx::log::warn(kLog, "cannot render the screen-draw marks: {}", drawn.error());
    return std::nullopt;
  }
  return MarkLayer{std::move(*pixmap), dirty};
}

}  // namespace vx_capture::video::marks
