/*
 * Builds and edits pixel selections. The shape builders turn a rectangle, ellipse, polygon, path
 * or colour match into mask bytes; ellipses and polygons become paths first, and the paths are
 * rasterised into a coverage mask. Queries such as the outline and the image cut-out trust the
 * cached bounds instead of scanning the whole mask, so code that writes mask bytes must refresh
 * the bounds before it hands the selection on. Bad geometry, a failed fill or a seed outside the
 * image ends in an empty selection, not an error.
 */
#include "core/selection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/log.hpp"
#include "base/num.hpp"
#include "core/raster.hpp"

namespace vx_core {

namespace {

// Control-point distance of a cubic quarter ellipse, as a fraction of the radius.
constexpr double kKappa = 0.5522847498307936;

std::uint32_t at_least_one(std::uint32_t v) {
  return std::max(v, 1u);
}

// The normalised edges of a rectangle along one axis: the smaller end, then that plus |size|.
std::pair<float, float> span_of(float pos, float size, float min_size) {
  // A size of -4 at position 10 gives end 6 and the span 6 to 10. If the sum is NaN the position
  // itself is the lower end, and fmax ignores a NaN size, so the span then has just the minimum
  // length.
  const float end = pos + size;
  const float lo = std::isnan(end) ? pos : std::min(pos, end);
  return {lo, lo + std::fmax(std::abs(size), min_size)};
}

// Channels are tested one by one, not summed: with tolerance 10 a pixel may be off by 10 in all
// four and still match. Widening to int first keeps the difference signed.
bool matches(const std::uint8_t* p, const std::uint8_t* ref, int tolerance) {
  for (int c = 0; c < 4; ++c) {
    if (std::abs(int{p[c]} - int{ref[c]}) > tolerance) return false;
  }
  return true;
}

}  // namespace

Selection::Selection(std::uint32_t width, std::uint32_t height)
    : mask_(at_least_one(width), at_least_one(height)) {}

// The given mask may hold any bytes, so the bounds are found by a scan here.
Selection::Selection(GrayImage mask) : mask_(std::move(mask)) {
  update_bounds();
}

// Scans each row from both ends, so the inside of a selected run is not read. min_y starts at h, a
// value no row has, and still being h at the end means that no byte was set.
void Selection::update_bounds() {
  const std::uint32_t w = mask_.width();
  const std::uint32_t h = mask_.height();
  std::uint32_t min_x = w, max_x = 0, min_y = h, max_y = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto row = mask_.row(y);
    const auto first = std::find_if(row.begin(), row.end(), [](std::uint8_t v) { return v != 0; });
    if (first == row.end()) continue;
    const auto last = std::find_if(row.rbegin(), row.rend(), [](std::uint8_t v) { return v != 0; });
    min_x = std::min(min_x, static_cast<std::uint32_t>(first - row.begin()));
    // rend - last is one more than the column found: in a row of 5 whose last set byte is in
    // column 3 it is 4, hence the - 1.
    max_x = std::max(max_x, static_cast<std::uint32_t>(row.rend() - last - 1));
    // Rows come top down, so the first row with a set byte fixes min_y and each later one moves
    // max_y.
    if (min_y == h) min_y = y;
    max_y = y;
  }
  if (min_y == h) {
    bounds_ = {};
  } else {
    bounds_ = {min_x, min_y, max_x - min_x + 1, max_y - min_y + 1};
  }
}

Selection Selection::all(std::uint32_t width, std::uint32_t height) {
  return Selection(GrayImage(at_least_one(width), at_least_one(height), 255));
}

Selection Selection::from_rect(std::uint32_t width, std::uint32_t height, Rect rect) {
  Selection s(width, height);
  const auto [left, right] = span_of(rect.x, rect.w, 0.0f);
  const auto [top, bottom] = span_of(rect.y, rect.h, 0.0f);
  // Edges are rounded, not the size: x 1.4 with width 2.3 spans 1.4 to 3.7, giving columns 1 to 3
  // and a width of 3.
  const auto x0 = vx::sat_round<std::uint32_t>(left);
  const auto y0 = vx::sat_round<std::uint32_t>(top);
  const std::uint32_t x1 = std::min(vx::sat_round<std::uint32_t>(right), s.width());
  const std::uint32_t y1 = std::min(vx::sat_round<std::uint32_t>(bottom), s.height());
  // Also false for a rectangle wholly past the right or bottom side, where the unsigned x1 - x0 or
  // y1 - y0 would wrap. The filled box is known exactly, so the bounds are set without a scan.
  if (x0 < x1 && y0 < y1) {
    for (std::uint32_t y = y0; y < y1; ++y) {
      const auto row = s.mask_.row(y);
      std::fill(row.begin() + x0, row.begin() + x1, 255);
    }
    s.bounds_ = {x0, y0, x1 - x0, y1 - y0};
  }
  return s;
}

Selection Selection::from_ellipse(std::uint32_t width, std::uint32_t height, Rect rect) {
  // The minimum of 0.01 keeps a rectangle of zero width or height from collapsing the ellipse into
  // a line.
  const auto [left, right] = span_of(rect.x, rect.w, 0.01f);
  const auto [top, bottom] = span_of(rect.y, rect.h, 0.01f);
  constexpr float big = std::numeric_limits<float>::max();
  // Two finite ends can still be too far apart for a float: -3e38 and 3e38 differ by infinity,
  // which the comparison with big rejects.
  const bool usable = std::isfinite(left) && std::isfinite(right) && std::isfinite(top) &&
                      std::isfinite(bottom) && right - left < big && bottom - top < big;
  if (!usable) return Selection(width, height);
  const double cx = (double{left} + right) / 2.0;
  const double cy = (double{top} + bottom) / 2.0;
  const double rx = (double{right} - left) / 2.0;
  const double ry = (double{bottom} - top) / 2.0;
  const double kx = rx * kKappa;
  const double ky = ry * kKappa;
  const auto f = [](double v) { return static_cast<float>(v); };
  render::Path path;
  // Four quarter arcs, starting at the rightmost point and running through the bottom (y grows
  // downwards), the left and the top back to the start.
  path.move_to(f(cx + rx), f(cy));
  path.cubic_to(f(cx + rx), f(cy + ky), f(cx + kx), f(cy + ry), f(cx), f(cy + ry));
  path.cubic_to(f(cx - kx), f(cy + ry), f(cx - rx), f(cy + ky), f(cx - rx), f(cy));
  path.cubic_to(f(cx - rx), f(cy - ky), f(cx - kx), f(cy - ry), f(cx), f(cy - ry));
  path.cubic_to(f(cx + kx), f(cy - ry), f(cx + rx), f(cy - ky), f(cx + rx), f(cy));
  path.close();
  return from_path(width, height, path);
}

Selection Selection::from_polygon(std::uint32_t width, std::uint32_t height,
                                  std::span<const Point> points) {
  if (points.empty()) return Selection(width, height);
  render::Path path;
  path.move_to(points[0]);
  for (const Point& p : points.subspan(1)) path.line_to(p);
  path.close();
  return from_path(width, height, path);
}

Selection Selection::from_path(std::uint32_t width, std::uint32_t height,
                               const render::Path& path) {
  const auto verbs = path.verbs();
  // Moves and closes alone enclose no area, so such a path skips the rasteriser.
  const bool drawable = std::any_of(verbs.begin(), verbs.end(), [](render::PathVerb v) {
    return v == render::PathVerb::line || v == render::PathVerb::cubic;
  });
  if (!drawable) return Selection(width, height);
  return from_path(width, height, [&path](cairo::Context& cr) { path.replay(cr); });
}

Selection Selection::from_path(std::uint32_t width, std::uint32_t height,
                               const std::function<void(cairo::Context&)>& build) {
  vx::Result<GrayImage> mask = raster::fill_mask(at_least_one(width), at_least_one(height),
                                                 cairo::FillRule::even_odd, true, build);
  // A failed fill is logged and becomes an empty selection, so callers have no error to handle.
  if (!mask) {
    vx::log::warn("vx_core::selection", "path selection left empty: {}", mask.error());
    return Selection(width, height);
  }
  return Selection(std::move(*mask));
}

Selection Selection::magic_wand(const RgbaImage& image, std::uint32_t x, std::uint32_t y,
                                std::uint8_t tolerance, bool contiguous) {
  Selection s(image.width(), image.height());
  // Must come before the seed pixel is read, as the offset below is not checked again.
  if (x >= image.width() || y >= image.height()) return s;
  const std::size_t w = image.width();
  const std::size_t h = image.height();
  const std::uint8_t* px = image.bytes().data();
  std::uint8_t* mask = s.mask_.bytes().data();
  std::uint8_t ref[4];
  std::copy_n(px + (y * w + x) * 4, 4, ref);
  const auto match = [&](std::size_t i) { return matches(px + i * 4, ref, tolerance); };

  if (!contiguous) {
    for (std::size_t i = 0; i < w * h; ++i) {
      if (match(i)) mask[i] = 255;
    }
    s.update_bounds();
    return s;
  }

  // Span fill with an explicit stack: each popped seed grows into its whole row run, and the
  // runs above and below it are queued once each by their leftmost matching pixel.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  stack.emplace_back(x, y);
  // The mask doubles as the visited set: a filled pixel is no longer open, so it is never filled
  // twice and the loop ends.
  const auto open = [&](std::size_t i) { return mask[i] == 0 && match(i); };
  while (!stack.empty()) {
    const auto [sx, sy] = stack.back();
    stack.pop_back();
    const std::size_t row = std::size_t{sy} * w;
    // A seed can be queued from the row above and the row below, or be swallowed by another run
    // before its turn, so it is tested again when popped.
    if (!open(row + sx)) continue;
    std::size_t l = sx;
    std::size_t r = sx;
    while (l > 0 && open(row + l - 1)) --l;
    while (r + 1 < w && open(row + r + 1)) ++r;
    std::fill(mask + row + l, mask + row + r + 1, 255);
    for (int dir = -1; dir <= 1; dir += 2) {
      if ((dir < 0 && sy == 0) || (dir > 0 && sy + 1 >= h)) continue;
      const std::uint32_t ny = dir < 0 ? sy - 1 : sy + 1;
      const std::size_t nrow = std::size_t{ny} * w;
      bool in_run = false;
      // Only columns l to r are searched, which leaves out diagonal neighbours. For a run over
      // columns 2 to 6 with matches at 3, 4 and 6 in the next row, 3 and 6 are queued; each grows
      // past l or r later if its run is longer.
      for (std::size_t i = l; i <= r; ++i) {
        const bool o = open(nrow + i);
        if (o && !in_run) stack.emplace_back(static_cast<std::uint32_t>(i), ny);
        in_run = o;
      }
    }
  }
  s.update_bounds();
  return s;
}

void Selection::combine(const Selection& other, SelectionOp op) {
  // Copies size and bounds along with the mask, so no rescan is needed.
  if (op == SelectionOp::replace) {
    *this = other;
    return;
  }
  const std::span<std::uint8_t> a = mask_.bytes();
  const std::span<const std::uint8_t> b = other.mask_.bytes();
  // Bytes pair up by position in the buffer, so both masks need the same width for a pair to mean
  // the same pixel. Bytes past the shorter mask stay as they are.
  const std::size_t n = std::min(a.size(), b.size());
  switch (op) {
    case SelectionOp::add:
      for (std::size_t i = 0; i < n; ++i) a[i] = std::max(a[i], b[i]);
      break;
    case SelectionOp::subtract:
      // The comparison stops the byte from wrapping: 100 minus 255 gives 0, not 101.
      for (std::size_t i = 0; i < n; ++i) a[i] = a[i] > b[i] ? a[i] - b[i] : 0;
      break;
    case SelectionOp::intersect:
      for (std::size_t i = 0; i < n; ++i) a[i] = std::min(a[i], b[i]);
      break;
    case SelectionOp::replace:
      break;
  }
  update_bounds();
}

void Selection::invert() {
  for (std::uint8_t& v : mask_.bytes()) v = static_cast<std::uint8_t>(255 - v);
  // Bounds can't be derived from the old ones: a partly selected byte of 100 becomes 155 and stays
  // non-zero.
  update_bounds();
}

bool Selection::contains(Point p) const {
  // Written as a negated conjunction so that a NaN coordinate, which fails every comparison,
  // counts as outside.
  if (!(p.x >= 0.0f && p.y >= 0.0f && p.x < static_cast<float>(width()) &&
        p.y < static_cast<float>(height()))) {
    return false;
  }
  const auto x = std::min(static_cast<std::uint32_t>(p.x), width() - 1);
  const auto y = std::min(static_cast<std::uint32_t>(p.y), height() - 1);
  return mask_.pixel(x, y) >= 128;
}

std::vector<OutlinePoint> Selection::outline() const {
  std::vector<OutlinePoint> points;
  // Bytes of 128 or more lie inside the non-zero box, so the loops need not leave it.
  if (bounds_.empty()) return points;
  const std::uint32_t w = width();
  const std::uint32_t h = height();
  const auto selected = [&](std::uint32_t x, std::uint32_t y) { return mask_.pixel(x, y) >= 128; };
  for (std::uint32_t y = bounds_.y; y < bounds_.y + bounds_.h; ++y) {
    for (std::uint32_t x = bounds_.x; x < bounds_.x + bounds_.w; ++x) {
      if (!selected(x, y)) continue;
      // The side tests come first and short-circuit, so x - 1 and y - 1 never wrap and no
      // neighbour outside the mask is read.
      const bool edge = x == 0 || y == 0 || x + 1 >= w || y + 1 >= h || !selected(x - 1, y) ||
                        !selected(x + 1, y) || !selected(x, y - 1) || !selected(x, y + 1);
      if (edge) points.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
  }
  return points;
}

RgbaImage Selection::extract_image(const RgbaImage& image) const {
  // Empty bounds still give an image of 1 by 1; its mask byte is 0, so nothing is copied into it.
  RgbaImage out(at_least_one(bounds_.w), at_least_one(bounds_.h));
  const std::uint32_t lim_w = std::min(width(), image.width());
  const std::uint32_t lim_h = std::min(height(), image.height());
  for (std::uint32_t i = 0; i < out.height(); ++i) {
    const std::uint64_t sy = std::uint64_t{bounds_.y} + i;
    if (sy >= lim_h) break;
    for (std::uint32_t k = 0; k < out.width(); ++k) {
      const std::uint64_t sx = std::uint64_t{bounds_.x} + k;
      if (sx >= lim_w) break;
      const std::uint32_t m =
          mask_.pixel(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy));
      if (m == 0) continue;
      Rgba8 c = image.pixel(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy));
      // Scales in 32 bits and rounds down: mask 128 with alpha 200 gives 25600 / 255 = 100. The
      // colour channels are kept as they are.
      c.a = static_cast<std::uint8_t>(m * c.a / 255);
      out.set_pixel(k, i, c);
    }
  }
  return out;
}

}  // namespace vx_core
