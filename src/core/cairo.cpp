/*
 * Holds Cairo surfaces, patterns and contexts in owning handles and screens sizes, colours and
 * coordinates before Cairo sees them, because a Cairo object that has once failed stays failed.
 * Path points go through the current matrix to device space, are limited to a box reaching
 * kDeviceMargin beyond the surface, and return through the inverse matrix. Beside Cairo's own
 * state the context keeps the current point and the sub-path start, both in device space, and a
 * stack of levels, which must change in step with the Cairo calls. A refused matrix sets a
 * degenerate flag that stops path building and drawing until the enclosing level ends.
 */
#include "core/cairo.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <cairo.h>

namespace vx_core::cairo {

namespace {

// Determinants below this give inverses that overflow or lose all precision.
constexpr double kMinDeterminant = 1e-12;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Own arc segments stay within an eighth of a turn, where a cubic is accurate to 1e-5 r.
constexpr double kArcSegment = std::numbers::pi / 4.0;

// NaN is tested first because std::clamp would hand it back unchanged. Infinities need no test,
// since they clamp to 0 or 1.
double unit(double v) {
  if (std::isnan(v)) return 0.0;
  return std::clamp(v, 0.0, 1.0);
}

bool all_finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The arguments run column by column (xx, yx, xy, yy, then the offset), the same order as the
// fields of Matrix. Swapping yx and xy would turn rotations the other way.
cairo_matrix_t to_cairo(const Matrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
  return c;
}

Matrix from_cairo(const cairo_matrix_t& c) {
  return {c.xx, c.yx, c.xy, c.yy, c.x0, c.y0};
}

cairo_format_t to_cairo(Format f) {
  return f == Format::a8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32;
}

cairo_filter_t to_cairo(Filter f) {
  switch (f) {
    case Filter::fast:
      return CAIRO_FILTER_FAST;
    case Filter::good:
      return CAIRO_FILTER_GOOD;
    case Filter::best:
      return CAIRO_FILTER_BEST;
    case Filter::nearest:
      return CAIRO_FILTER_NEAREST;
    case Filter::bilinear:
      return CAIRO_FILTER_BILINEAR;
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return CAIRO_FILTER_GOOD;
}

cairo_extend_t to_cairo(Extend e) {
  switch (e) {
    case Extend::none:
      return CAIRO_EXTEND_NONE;
    case Extend::repeat:
      return CAIRO_EXTEND_REPEAT;
    case Extend::reflect:
      return CAIRO_EXTEND_REFLECT;
    case Extend::pad:
      return CAIRO_EXTEND_PAD;
  }
  return CAIRO_EXTEND_NONE;
}

cairo_antialias_t to_cairo(Antialias a) {
  switch (a) {
    case Antialias::normal:
      return CAIRO_ANTIALIAS_DEFAULT;
    case Antialias::none:
      return CAIRO_ANTIALIAS_NONE;
    case Antialias::gray:
      return CAIRO_ANTIALIAS_GRAY;
    case Antialias::fast:
      return CAIRO_ANTIALIAS_FAST;
    case Antialias::good:
      return CAIRO_ANTIALIAS_GOOD;
    case Antialias::best:
      return CAIRO_ANTIALIAS_BEST;
  }
  return CAIRO_ANTIALIAS_DEFAULT;
}

cairo_operator_t to_cairo(Operator op) {
  // The enumerators follow Cairo's own order.
  return static_cast<cairo_operator_t>(static_cast<int>(op));
}

// The Cairo query is passed in as a function pointer so that the four extents methods share one
// body. Cairo answers in user space, so the numbers depend on the matrix in force at the call.
Extents extents_of(void (*query)(cairo_t*, double*, double*, double*, double*), cairo_t* cr) {
  Extents e;
  query(cr, &e.x1, &e.y1, &e.x2, &e.y2);
  return e;
}

}  // namespace

// The numeric cast in to_cairo(Operator) relies on these values. An enumerator added or removed
// ahead of a checked one stops the build; the order between the checked ones has to be kept by
// hand.
static_assert(static_cast<int>(Operator::hsl_luminosity) == CAIRO_OPERATOR_HSL_LUMINOSITY);
static_assert(static_cast<int>(Operator::over) == CAIRO_OPERATOR_OVER);
static_assert(static_cast<int>(Operator::dest_out) == CAIRO_OPERATOR_DEST_OUT);
static_assert(static_cast<int>(Operator::multiply) == CAIRO_OPERATOR_MULTIPLY);

// A positive angle turns the x axis towards the y axis: a quarter turn has c = 0 and s = 1 and
// takes (1, 0) to (0, 1), which is clockwise on a surface whose y grows downwards.
Matrix Matrix::rotation(double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  return {c, s, -s, c, 0.0, 0.0};
}

// The product applies b first and a second, so the offset of b is itself transformed by a.
// Swapping the operands gives another matrix in general.
Matrix operator*(const Matrix& a, const Matrix& b) {
  return {
      a.xx * b.xx + a.xy * b.yx, a.yx * b.xx + a.yy * b.yx,        a.xx * b.xy + a.xy * b.yy,
      a.yx * b.xy + a.yy * b.yy, a.xx * b.x0 + a.xy * b.y0 + a.x0, a.yx * b.x0 + a.yy * b.y0 + a.y0,
  };
}

std::array<double, 2> Matrix::apply(double x, double y) const {
  return {xx * x + xy * y + x0, yx * x + yy * y + y0};
}

bool Matrix::finite() const {
  return all_finite({xx, yx, xy, yy, x0, y0});
}

// Runs the whole inversion, so the answer agrees with inverse() even where only the last overflow
// check fails. Code that needs the inverse anyway should call inverse() directly.
bool Matrix::invertible() const {
  return inverse().has_value();
}

// Gives nothing for a matrix that is not finite, is nearly singular or has an inverse that
// overflows. Scaling both axes by 1e-7 gives a determinant of 1e-14 and is refused, while 1e-3
// gives 1e-6 and passes.
std::optional<Matrix> Matrix::inverse() const {
  if (!finite()) return std::nullopt;
  const double det = xx * yy - xy * yx;
  if (!std::isfinite(det) || std::abs(det) < kMinDeterminant) return std::nullopt;
  const double inv = 1.0 / det;
  Matrix r{yy * inv, -yx * inv, -xy * inv, xx * inv, 0.0, 0.0};
  // The offset is chosen so that the original offset maps back to zero. For a scale of 2 with x0 =
  // 10, r.xx is 0.5 and r.x0 is -5, so 3 goes to 16 and back to 8 - 5 = 3.
  r.x0 = -(r.xx * x0 + r.xy * y0);
  r.y0 = -(r.yx * x0 + r.yy * y0);
  if (!r.finite()) return std::nullopt;
  return r;
}

// ---- Surface

void Surface::Deleter::operator()(cairo_surface_t* s) const {
  // Drops one reference. Cairo keeps the surface alive while a pattern or context still refers to
  // it.
  cairo_surface_destroy(s);
}

vx::Result<Surface> Surface::create(Format format, int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    return vx::fail("surface size {}x{} is outside 1 to {} pixels a side", width, height,
                    kMaxSurfaceSide);
  }
  Surface s(cairo_image_surface_create(to_cairo(format), width, height));
  // Cairo reports a failed creation through the status of the returned surface and not by a null
  // pointer. The handle already owns that surface, so the early return releases it.
  if (cairo_surface_status(s.handle_.get()) != CAIRO_STATUS_SUCCESS) {
    return vx::fail("creating a {}x{} surface: {}", width, height,
                    cairo_status_to_string(cairo_surface_status(s.handle_.get())));
  }
  return s;
}

// The pixels are wrapped and not copied, so the caller's memory must outlive the surface and every
// pattern or context that still refers to it.
vx::Result<Surface> Surface::for_data(std::uint8_t* data, Format format, int width, int height,
                                      int stride) {
  if (data == nullptr) return vx::fail("surface without pixel data");
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    return vx::fail("surface size {}x{} is outside 1 to {} pixels a side", width, height,
                    kMaxSurfaceSide);
  }
  // Cairo gives the smallest row length it accepts, or a negative number for a width it cannot
  // handle. An a8 row 5 pixels wide needs 8 bytes, because rows are padded to a multiple of 4.
  const int min_stride = cairo_format_stride_for_width(to_cairo(format), width);
  if (min_stride < 0 || stride < min_stride || stride % 4 != 0) {
    return vx::fail("row stride {} does not fit a surface {} pixels wide", stride, width);
  }
  Surface s(cairo_image_surface_create_for_data(data, to_cairo(format), width, height, stride));
  if (cairo_surface_status(s.handle_.get()) != CAIRO_STATUS_SUCCESS) {
    return vx::fail("wrapping {}x{} pixels: {}", width, height,
                    cairo_status_to_string(cairo_surface_status(s.handle_.get())));
  }
  return s;
}

int Surface::width() const {
  return cairo_image_surface_get_width(handle_.get());
}

int Surface::height() const {
  return cairo_image_surface_get_height(handle_.get());
}

int Surface::stride() const {
  return cairo_image_surface_get_stride(handle_.get());
}

Format Surface::format() const {
  return cairo_image_surface_get_format(handle_.get()) == CAIRO_FORMAT_A8 ? Format::a8
                                                                          : Format::argb32;
}

// The span covers whole rows including their padding, so pixel rows are stride() bytes apart, not
// width times pixel size. Call flush() before touching the bytes after drawing, and mark_dirty()
// after changing them, or Cairo may work with stale content. The product is formed in size_t so
// that it cannot overflow int.
std::span<std::uint8_t> Surface::data() {
  std::uint8_t* p = cairo_image_surface_get_data(handle_.get());
  return {p, static_cast<std::size_t>(stride()) * static_cast<std::size_t>(height())};
}

void Surface::flush() {
  cairo_surface_flush(handle_.get());
}

void Surface::mark_dirty() {
  cairo_surface_mark_dirty(handle_.get());
}

// A non-finite offset leaves the old one in place. Context::create reads the offset once for its
// device box, so set it before a context is made on the surface.
void Surface::set_device_offset(double dx, double dy) {
  if (!all_finite({dx, dy})) return;
  cairo_surface_set_device_offset(handle_.get(), dx, dy);
}

// ---- Pattern

void Pattern::Deleter::operator()(cairo_pattern_t* p) const {
  cairo_pattern_destroy(p);
}

Pattern Pattern::solid(double r, double g, double b, double a) {
  return Pattern(cairo_pattern_create_rgba(unit(r), unit(g), unit(b), unit(a)));
}

std::optional<Pattern> Pattern::linear(double x0, double y0, double x1, double y1) {
  if (!all_finite({x0, y0, x1, y1})) return std::nullopt;
  return Pattern(cairo_pattern_create_linear(x0, y0, x1, y1));
}

// Negative radii are raised to 0, while a non-finite value gives no pattern at all.
std::optional<Pattern> Pattern::radial(double cx0, double cy0, double r0, double cx1, double cy1,
                                       double r1) {
  if (!all_finite({cx0, cy0, r0, cx1, cy1, r1})) return std::nullopt;
  return Pattern(
      cairo_pattern_create_radial(cx0, cy0, std::max(r0, 0.0), cx1, cy1, std::max(r1, 0.0)));
}

// The pattern holds its own reference to the surface, so the Surface object may go away first.
// Pixels wrapped by for_data must still stay valid.
Pattern Pattern::for_surface(const Surface& surface, Filter filter) {
  Pattern p(cairo_pattern_create_for_surface(surface.handle_.get()));
  p.set_filter(filter);
  return p;
}

void Pattern::add_color_stop(double offset, double r, double g, double b, double a) {
  if (!std::isfinite(offset)) return;
  const cairo_pattern_type_t type = cairo_pattern_get_type(handle_.get());
  // Adding a stop to a pattern that is no gradient would put that pattern into a lasting error
  // state, so the call is ignored instead.
  if (type != CAIRO_PATTERN_TYPE_LINEAR && type != CAIRO_PATTERN_TYPE_RADIAL) return;
  cairo_pattern_add_color_stop_rgba(handle_.get(), std::clamp(offset, 0.0, 1.0), unit(r), unit(g),
                                    unit(b), unit(a));
}

int Pattern::color_stop_count() const {
  int n = 0;
  // Cairo refuses the question for a pattern that is no gradient, and that counts as 0 stops.
  if (cairo_pattern_get_color_stop_count(handle_.get(), &n) != CAIRO_STATUS_SUCCESS) return 0;
  return n;
}

void Pattern::set_extend(Extend extend) {
  cairo_pattern_set_extend(handle_.get(), to_cairo(extend));
}

void Pattern::set_filter(Filter filter) {
  cairo_pattern_set_filter(handle_.get(), to_cairo(filter));
}

// The matrix leads from user space to pattern space, so a scale of 2 shows the pattern at half
// size. A singular matrix would leave the pattern failed, so it is refused and the old one stays.
bool Pattern::set_matrix(const Matrix& m) {
  if (!m.invertible()) return false;
  const cairo_matrix_t c = to_cairo(m);
  cairo_pattern_set_matrix(handle_.get(), &c);
  return true;
}

// ---- Context

void Context::Deleter::operator()(cairo_t* cr) const {
  cairo_destroy(cr);
}

vx::Result<Context> Context::create(Surface& surface) {
  cairo_surface_t* s = surface.handle_.get();
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    return vx::fail("drawing on a failed surface: {}",
                    cairo_status_to_string(cairo_surface_status(s)));
  }
  double ox = 0.0;
  double oy = 0.0;
  // With a surface 100 wide and a device offset of -20, the visible x range before the offset is
  // 20 to 120, and the box widens that by kDeviceMargin on both sides.
  cairo_surface_get_device_offset(s, &ox, &oy);
  // The box is in the space the user matrix maps to, before the device offset is added.
  const Extents box{-ox - kDeviceMargin, -oy - kDeviceMargin, -ox + surface.width() + kDeviceMargin,
                    -oy + surface.height() + kDeviceMargin};
  Context c(cairo_create(s), box);
  if (cairo_status(c.handle_.get()) != CAIRO_STATUS_SUCCESS) {
    return vx::fail("creating a drawing context: {}",
                    cairo_status_to_string(cairo_status(c.handle_.get())));
  }
  return c;
}

bool Context::ok() const {
  return cairo_status(handle_.get()) == CAIRO_STATUS_SUCCESS;
}

const char* Context::status_message() const {
  return cairo_status_to_string(cairo_status(handle_.get()));
}

bool Context::drawing_allowed() const {
  return !degenerate_ && ok();
}

// The level remembers the degenerate flag as it was before the save. The current point and
// sub-path start are not stored, because Cairo's save does not cover the path either.
void Context::save() {
  levels_.push_back({false, degenerate_});
  cairo_save(handle_.get());
}

// An unmatched restore would put the Cairo context into a lasting error. It is therefore ignored
// when no level is open or when the innermost level is a group, which pop_group_to_source must end
// first.
void Context::restore() {
  if (levels_.empty() || levels_.back().group) return;
  degenerate_ = levels_.back().degenerate;
  levels_.pop_back();
  cairo_restore(handle_.get());
}

// Cairo would fail for good on a singular matrix, so it never gets one: the previous matrix stays
// and the flag blocks path and drawing calls. After scale(0, 1) nothing is drawn until the
// enclosing level ends; a later good matrix does not clear the flag.
bool Context::apply_matrix(const Matrix& m) {
  if (!m.invertible()) {
    degenerate_ = true;
    return false;
  }
  const cairo_matrix_t c = to_cairo(m);
  cairo_set_matrix(handle_.get(), &c);
  return true;
}

bool Context::translate(double dx, double dy) {
  return transform(Matrix::translation(dx, dy));
}

bool Context::scale(double sx, double sy) {
  return transform(Matrix::scaling(sx, sy));
}

bool Context::rotate(double radians) {
  if (!std::isfinite(radians)) {
    degenerate_ = true;
    return false;
  }
  return transform(Matrix::rotation(radians));
}

// The new matrix goes on the right and so acts on user points before the existing one. After
// translate(10, 0) and scale(2, 2), x = 3 lands at 2 * 3 + 10 = 16. The product of two finite
// matrices may still overflow, which apply_matrix catches.
bool Context::transform(const Matrix& m) {
  if (!m.finite()) {
    degenerate_ = true;
    return false;
  }
  return apply_matrix(matrix() * m);
}

bool Context::set_matrix(const Matrix& m) {
  return apply_matrix(m);
}

void Context::identity_matrix() {
  cairo_identity_matrix(handle_.get());
}

Matrix Context::matrix() const {
  cairo_matrix_t c;
  cairo_get_matrix(handle_.get(), &c);
  return from_cairo(c);
}

// Returns false for non-finite input, and the callers then drop the point. A finite result is left
// unclamped even far outside the box, since the clipping needs the true position to find where a
// segment crosses a side.
bool Context::to_device(double x, double y, DevicePoint& d) const {
  if (!all_finite({x, y})) return false;
  const auto [dx, dy] = matrix().apply(x, y);
  const Extents& b = device_box_;
  d = {dx, dy};
  // Finite input can still overflow in the product. An infinite coordinate goes to the side it
  // points to, and a NaN from opposing infinities goes to the low side.
  if (!std::isfinite(dx)) d.x = std::isnan(dx) ? b.x1 : std::clamp(dx, b.x1, b.x2);
  if (!std::isfinite(dy)) d.y = std::isnan(dy) ? b.y1 : std::clamp(dy, b.y1, b.y2);
  return true;
}

// The sides themselves count as inside, so a point clamped onto a side passes.
bool Context::inside(const DevicePoint& d) const {
  const Extents& b = device_box_;
  return d.x >= b.x1 && d.x <= b.x2 && d.y >= b.y1 && d.y <= b.y2;
}

// Sends one point to Cairo, clamped to the box when it lies outside. The caller's own coordinates
// come in as user where they exist. It does not touch current_ or start_; the callers set those to
// the unclamped point.
void Context::emit(const DevicePoint& d, bool move, std::optional<DevicePoint> user) {
  double x = 0.0;
  double y = 0.0;
  if (user && inside(d)) {
    // A point inside the box goes to Cairo as given, without a round trip through the inverse.
    x = user->x;
    y = user->y;
  } else {
    const Extents& b = device_box_;
    const std::optional<Matrix> inv = matrix().inverse();
    if (!inv) return;
    const auto [ux, uy] = inv->apply(std::clamp(d.x, b.x1, b.x2), std::clamp(d.y, b.y1, b.y2));
    x = ux;
    y = uy;
    if (!all_finite({x, y})) return;
  }
  if (move) {
    cairo_move_to(handle_.get(), x, y);
  } else {
    cairo_line_to(handle_.get(), x, y);
  }
}

// Draws from current_, which must be set, to d. The parts beyond a side are replaced by runs along
// the border, so the area within the box is enclosed as before. With a box of 0 to 100 on both
// axes, a line from (50, 50) to (250, 150) crosses x = 100 at t = 0.25, giving (100, 75), and y =
// 100 at t = 0.5, giving (150, 100), which emit clamps to the corner (100, 100).
void Context::clipped_line(const DevicePoint& d, std::optional<DevicePoint> user) {
  const DevicePoint a = *current_;
  const Extents& b = device_box_;
  // Where the segment crosses a side: t from a, and 1 - t computed from d, so that the point
  // is taken from the nearer end and keeps its precision when the other end is very far.
  struct Crossing {
    double t, s;
    bool vertical;
    double side;
  };
  std::array<Crossing, 4> cs{};
  std::size_t n = 0;
  const auto crossing = [&](double from, double to, double side, bool vertical) {
    // The strict comparisons leave out a segment that only touches a side or runs along it. They
    // also mean from and to differ, so the divisions below never divide by zero.
    if ((from < side && to > side) || (from > side && to < side)) {
      cs[n++] = {(side - from) / (to - from), (side - to) / (from - to), vertical, side};
    }
  };
  crossing(a.x, d.x, b.x1, true);
  crossing(a.x, d.x, b.x2, true);
  crossing(a.y, d.y, b.y1, false);
  crossing(a.y, d.y, b.y2, false);
  // At most four crossings: sorted in place by insertion.
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = i; j > 0 && cs[j - 1].t > cs[j].t; --j) std::swap(cs[j - 1], cs[j]);
  }
  // The crossings must go out in order from a to d. In another order the line would double back
  // inside the box and show a different shape.
  for (std::size_t i = 0; i < n; ++i) {
    const Crossing& c = cs[i];
    DevicePoint p = c.t <= 0.5 ? DevicePoint{a.x + (d.x - a.x) * c.t, a.y + (d.y - a.y) * c.t}
                               : DevicePoint{d.x + (a.x - d.x) * c.s, d.y + (a.y - d.y) * c.s};
    (c.vertical ? p.x : p.y) = c.side;
    // The crossed coordinate now equals the side exactly, without rounding error, while the other
    // may still lie outside and is clamped by emit. A crossing has no user coordinates, so it goes
    // through the inverse.
    emit(p, false, std::nullopt);
  }
  emit(d, false, user);
  current_ = d;
}

void Context::clipped_curve(const std::array<DevicePoint, 4>& curve,
                            const std::array<double, 6>& user) {
  const Extents& b = device_box_;
  // A cubic stays within the hull of its four points, so if these are inside the box the whole
  // curve is, and the caller's numbers can go to Cairo unchanged.
  if (inside(curve[0]) && inside(curve[1]) && inside(curve[2]) && inside(curve[3])) {
    cairo_curve_to(handle_.get(), user[0], user[1], user[2], user[3], user[4], user[5]);
    current_ = curve[3];
    return;
  }
  const std::optional<Matrix> inv = matrix().inverse();
  if (!inv) return;
  // Which of the three bands along an axis a coordinate lies in; the sides count as inside.
  const auto band = [](double v, double lo, double hi) { return v < lo ? 0 : v > hi ? 2 : 1; };
  // Pieces waiting, the next one last; halving pushes the second half first.
  std::vector<std::array<DevicePoint, 4>> pending{curve};
  while (!pending.empty()) {
    const std::array<DevicePoint, 4> c = pending.back();
    pending.pop_back();
    bool one_region = true;
    double x_lo = c[0].x, x_hi = c[0].x, y_lo = c[0].y, y_hi = c[0].y;
    for (std::size_t i = 1; i < 4; ++i) {
      // The bands on both axes cut the plane into nine regions. Clamping a piece with all points
      // in one region leaves it unchanged in the middle one and flattens it onto a side or corner
      // elsewhere, without ever bending a visible part.
      one_region = one_region && band(c[i].x, b.x1, b.x2) == band(c[0].x, b.x1, b.x2) &&
                   band(c[i].y, b.y1, b.y2) == band(c[0].y, b.y1, b.y2);
      x_lo = std::min(x_lo, c[i].x);
      x_hi = std::max(x_hi, c[i].x);
      y_lo = std::min(y_lo, c[i].y);
      y_hi = std::max(y_hi, c[i].y);
    }
    // A small piece that still straddles a side lies within half the margin of it, so it and
    // its clamped form both stay in that part of the box's rim, away from the surface, and
    // every visible point keeps its winding number.
    const bool small = x_hi - x_lo <= kDeviceMargin / 2 && y_hi - y_lo <= kDeviceMargin / 2;
    if (one_region || small) {
      std::array<double, 6> u{};
      for (std::size_t i = 1; i < 4; ++i) {
        const auto [ux, uy] =
            inv->apply(std::clamp(c[i].x, b.x1, b.x2), std::clamp(c[i].y, b.y1, b.y2));
        u[2 * i - 2] = ux;
        u[2 * i - 1] = uy;
      }
      if (all_finite({u[0], u[1], u[2], u[3], u[4], u[5]})) {
        cairo_curve_to(handle_.get(), u[0], u[1], u[2], u[3], u[4], u[5]);
      }
      continue;
    }
    // Each value is halved before the addition, so two coordinates near the largest double do not
    // overflow.
    const auto mid = [](const DevicePoint& p, const DevicePoint& q) {
      return DevicePoint{p.x * 0.5 + q.x * 0.5, p.y * 0.5 + q.y * 0.5};
    };
    // De Casteljau halving: m lies on the curve and ends one half and starts the other, so the
    // pieces join without a gap. Coordinates 0, 0, 8, 8 split into 0, 0, 2, 4 and 4, 6, 8, 8.
    const DevicePoint p01 = mid(c[0], c[1]), p12 = mid(c[1], c[2]), p23 = mid(c[2], c[3]);
    const DevicePoint p012 = mid(p01, p12), p123 = mid(p12, p23);
    const DevicePoint m = mid(p012, p123);
    pending.push_back({m, p123, p23, c[3]});
    pending.push_back({c[0], p01, p012, m});
  }
  // The true end is kept rather than the clamped one, so the next segment starts in the right
  // direction.
  current_ = curve[3];
}

void Context::new_path() {
  cairo_new_path(handle_.get());
  current_.reset();
  start_.reset();
}

// With both points cleared, a following line or arc begins a separate piece and is not joined to
// the previous one.
void Context::new_sub_path() {
  cairo_new_sub_path(handle_.get());
  current_.reset();
  start_.reset();
}

void Context::move_to(double x, double y) {
  DevicePoint d;
  if (degenerate_ || !to_device(x, y, d)) return;
  emit(d, true, DevicePoint{x, y});
  // Cairo may have received a clamped point; these keep the real position for the crossings of
  // later segments and of the closing line.
  current_ = d;
  start_ = d;
}

void Context::line_to(double x, double y) {
  DevicePoint d;
  if (degenerate_ || !to_device(x, y, d)) return;
  if (!current_) {
    // Without a current point a line starts the sub-path, as in Cairo.
    emit(d, true, DevicePoint{x, y});
    current_ = d;
    start_ = d;
    return;
  }
  clipped_line(d, DevicePoint{x, y});
}

void Context::curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (degenerate_) return;
  std::array<DevicePoint, 4> c{};
  // The three points are checked before anything is sent, so one bad coordinate leaves the path as
  // it was.
  if (!to_device(x1, y1, c[1]) || !to_device(x2, y2, c[2]) || !to_device(x3, y3, c[3])) return;
  // Without a current point the first control point also becomes the start, as in Cairo.
  if (!current_) {
    emit(c[1], true, DevicePoint{x1, y1});
    current_ = c[1];
    start_ = c[1];
  }
  c[0] = *current_;
  clipped_curve(c, {x1, y1, x2, y2, x3, y3});
}

void Context::close_path() {
  if (degenerate_) return;
  // Cairo closes to the sub-path's start itself; only a closing segment that leaves the box
  // needs splitting first.
  if (current_ && start_ && !(inside(*current_) && inside(*start_))) {
    clipped_line(*start_, std::nullopt);
  }
  cairo_close_path(handle_.get());
  // After closing, drawing goes on from the start of the sub-path, and start_ stays valid for
  // lines that follow without a new move_to.
  current_ = start_;
}

// The far corners are tested too: if x + w overflowed, line_to would drop a corner and leave a
// broken outline. A negative width or height is allowed and is drawn towards the other side.
void Context::rectangle(double x, double y, double w, double h) {
  if (degenerate_ || !all_finite({x, y, w, h, x + w, y + h})) return;
  move_to(x, y);
  line_to(x + w, y);
  line_to(x + w, y + h);
  line_to(x, y + h);
  close_path();
}

// The first line joins the arc to the current point, or starts a sub-path if there is none. A full
// turn gives 8 pieces of an eighth each, with k about 0.265. A negative sweep makes both step and
// k negative, so the same formulas serve arc_negative.
void Context::arc_segments(double xc, double yc, double radius, double a1, double a2) {
  // Cubic approximation of each piece: control points at k r along the end tangents.
  line_to(xc + radius * std::cos(a1), yc + radius * std::sin(a1));
  const double sweep = a2 - a1;
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / kArcSegment)));
  const double step = sweep / pieces;
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  for (int i = 0; i < pieces; ++i) {
    // Each start angle is computed from the index and not by repeated addition, so rounding errors
    // do not pile up.
    const double s = a1 + step * i;
    const double e = s + step;
    const double cs = std::cos(s), ss = std::sin(s), ce = std::cos(e), se = std::sin(e);
    curve_to(xc + radius * (cs - k * ss), yc + radius * (ss + k * cs), xc + radius * (ce + k * se),
             yc + radius * (se - k * ce), xc + radius * ce, yc + radius * se);
  }
}

void Context::arc(double xc, double yc, double radius, double angle1, double angle2) {
  if (degenerate_ || !all_finite({xc, yc, radius, angle1, angle2})) return;
  if (radius <= 0.0) {
    line_to(xc, yc);
    return;
  }
  // An end before the start is moved up by whole turns. From 3 to 1 the difference -2 becomes
  // about 4.283, so the end is about 7.283, which is 1 plus one turn. Using fmod keeps the cost
  // the same however far apart the angles are.
  if (angle2 < angle1) {
    angle2 = std::fmod(angle2 - angle1, kTwoPi);
    if (angle2 < 0.0) angle2 += kTwoPi;
    angle2 += angle1;
  }
  // Anything above one turn is cut to one, which also bounds the number of pieces.
  if (angle2 - angle1 > kTwoPi) angle2 = angle1 + kTwoPi;
  arc_segments(xc, yc, radius, angle1, angle2);
}

void Context::arc_negative(double xc, double yc, double radius, double angle1, double angle2) {
  if (degenerate_ || !all_finite({xc, yc, radius, angle1, angle2})) return;
  if (radius <= 0.0) {
    line_to(xc, yc);
    return;
  }
  // The mirror image of arc: an end after the start is moved down by whole turns. From 1 to 3 the
  // difference 2 becomes about -4.283, giving an end of about -3.283, which is 3 minus one turn.
  if (angle2 > angle1) {
    angle2 = std::fmod(angle2 - angle1, kTwoPi);
    if (angle2 > 0.0) angle2 -= kTwoPi;
    angle2 += angle1;
  }
  if (angle1 - angle2 > kTwoPi) angle2 = angle1 - kTwoPi;
  arc_segments(xc, yc, radius, angle1, angle2);
}

bool Context::has_current_point() const {
  return cairo_has_current_point(handle_.get()) != 0;
}

void Context::set_source_rgba(double r, double g, double b, double a) {
  cairo_set_source_rgba(handle_.get(), unit(r), unit(g), unit(b), unit(a));
}

void Context::set_source(const Pattern& pattern) {
  // A failed pattern would pass its error on to the context and end all further drawing, so a
  // fully transparent colour takes its place.
  if (cairo_pattern_status(pattern.handle_.get()) != CAIRO_STATUS_SUCCESS) {
    set_source_rgba(0.0, 0.0, 0.0, 0.0);
    return;
  }
  cairo_set_source(handle_.get(), pattern.handle_.get());
}

void Context::set_source_surface(const Surface& surface, double x, double y, Filter filter) {
  if (!all_finite({x, y}) || cairo_surface_status(surface.handle_.get()) != CAIRO_STATUS_SUCCESS) {
    set_source_rgba(0.0, 0.0, 0.0, 0.0);
    return;
  }
  cairo_set_source_surface(handle_.get(), surface.handle_.get(), x, y);
  // Cairo has just made a new pattern for this surface, so the filter has to be set on the
  // context's source after the call above and is gone with the next source.
  cairo_pattern_set_filter(cairo_get_source(handle_.get()), to_cairo(filter));
}

void Context::set_operator(Operator op) {
  cairo_set_operator(handle_.get(), to_cairo(op));
}

void Context::set_fill_rule(FillRule rule) {
  cairo_set_fill_rule(handle_.get(), rule == FillRule::even_odd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                : CAIRO_FILL_RULE_WINDING);
}

void Context::set_antialias(Antialias aa) {
  cairo_set_antialias(handle_.get(), to_cairo(aa));
}

void Context::set_line_width(double width) {
  if (!std::isfinite(width)) return;
  // A stroke is offset by half its width in device space, which must stay in range too.
  const Matrix m = matrix();
  // The larger of the lengths to which the matrix maps the two unit axes. With x scaled by 3 and y
  // by 1 it is 3, and the width is capped at kDeviceMargin / 3. The cap follows the matrix in
  // force at this call.
  const double stretch = std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
  const double limit = stretch > 0.0 ? kDeviceMargin / stretch : kDeviceMargin;
  cairo_set_line_width(handle_.get(), std::clamp(width, 0.0, limit));
}

void Context::set_line_cap(LineCap cap) {
  cairo_set_line_cap(handle_.get(), cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                                    : cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                             : CAIRO_LINE_CAP_BUTT);
}

void Context::set_line_join(LineJoin join) {
  cairo_set_line_join(handle_.get(), join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                     : join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                               : CAIRO_LINE_JOIN_MITER);
}

void Context::set_miter_limit(double limit) {
  if (!std::isfinite(limit)) return;
  // The ratio of miter length to line width is never below 1, so a smaller limit would have no
  // further meaning.
  cairo_set_miter_limit(handle_.get(), std::clamp(limit, 1.0, 1e6));
}

void Context::set_dash(std::span<const double> dashes, double offset) {
  double sum = 0.0;
  bool valid = !dashes.empty();
  for (double d : dashes) {
    if (!std::isfinite(d) || d < 0.0)
      valid = false;
    else
      sum += d;
  }
  // A pattern far below a device pixel would split a stroke into millions of dashes.
  const Matrix m = matrix();
  // The square root of the area factor serves as an average scale when the axes are stretched
  // differently.
  const double scale = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
  // Negative or non-finite lengths, an empty list and a pattern too short to see all give a solid
  // line. Dashes of 4 and 2 at a scale of 0.005 make 0.03 device pixels and are dropped, while at
  // 0.01 they make 0.06 and stay. The negated comparison also catches a NaN.
  if (!valid || !(sum * scale >= 0.05)) {
    cairo_set_dash(handle_.get(), nullptr, 0, 0.0);
    return;
  }
  cairo_set_dash(handle_.get(), dashes.data(), static_cast<int>(dashes.size()),
                 std::isfinite(offset) ? offset : 0.0);
}

void Context::set_tolerance(double tolerance) {
  if (!std::isfinite(tolerance)) return;
  // The lower bound keeps curves from being split into a huge number of line pieces.
  cairo_set_tolerance(handle_.get(), std::clamp(tolerance, 0.01, 10.0));
}

// Filling uses up the path, so the path is cleared even when nothing may be drawn. Otherwise its
// outline would leak into the next shape. The stroke and clip methods follow the same rule, while
// the preserve variants leave the path alone.
void Context::fill() {
  if (!drawing_allowed()) {
    new_path();
    return;
  }
  cairo_fill(handle_.get());
  // Cairo has emptied its path, so the tracked points must go as well, or the next line_to would
  // continue from a point Cairo no longer has.
  current_.reset();
  start_.reset();
}

void Context::fill_preserve() {
  if (!drawing_allowed()) return;
  cairo_fill_preserve(handle_.get());
}

void Context::stroke() {
  if (!drawing_allowed()) {
    new_path();
    return;
  }
  cairo_stroke(handle_.get());
  current_.reset();
  start_.reset();
}

void Context::stroke_preserve() {
  if (!drawing_allowed()) return;
  cairo_stroke_preserve(handle_.get());
}

void Context::paint() {
  if (!drawing_allowed()) return;
  cairo_paint(handle_.get());
}

void Context::paint_with_alpha(double alpha) {
  if (!drawing_allowed()) return;
  cairo_paint_with_alpha(handle_.get(), unit(alpha));
}

void Context::mask(const Pattern& pattern) {
  // Like set_source, this keeps a failed pattern away from the context, but here the whole call is
  // skipped.
  if (!drawing_allowed() || cairo_pattern_status(pattern.handle_.get()) != CAIRO_STATUS_SUCCESS) {
    return;
  }
  cairo_mask(handle_.get(), pattern.handle_.get());
}

void Context::mask_surface(const Surface& surface, double x, double y) {
  if (!drawing_allowed() || !all_finite({x, y})) return;
  cairo_mask_surface(handle_.get(), surface.handle_.get(), x, y);
}

void Context::clip() {
  if (!drawing_allowed()) {
    new_path();
    return;
  }
  cairo_clip(handle_.get());
  current_.reset();
  start_.reset();
}

void Context::clip_preserve() {
  if (!drawing_allowed()) return;
  cairo_clip_preserve(handle_.get());
}

void Context::reset_clip() {
  cairo_reset_clip(handle_.get());
}

// Cairo saves its state along with starting the group, so a level is recorded here as in save,
// marked so that restore cannot close it.
void Context::push_group() {
  levels_.push_back({true, degenerate_});
  cairo_push_group(handle_.get());
}

// Only the innermost level can be ended, so saves made inside the group have to be restored first.
// The finished group becomes the source, and nothing shows until the caller paints it.
void Context::pop_group_to_source() {
  if (levels_.empty() || !levels_.back().group) return;
  degenerate_ = levels_.back().degenerate;
  levels_.pop_back();
  cairo_pop_group_to_source(handle_.get());
}

Extents Context::fill_extents() const {
  return extents_of(cairo_fill_extents, handle_.get());
}

Extents Context::stroke_extents() const {
  return extents_of(cairo_stroke_extents, handle_.get());
}

Extents Context::path_extents() const {
  return extents_of(cairo_path_extents, handle_.get());
}

Extents Context::clip_extents() const {
  return extents_of(cairo_clip_extents, handle_.get());
}

// Keeps hit tests within the range where the path is exact, since geometry beyond the box was
// clamped when it was added. An overflow to infinity or NaN fails the comparisons and counts as
// outside.
bool Context::in_device_box(double x, double y) const {
  if (!all_finite({x, y})) return false;
  const auto [dx, dy] = matrix().apply(x, y);
  const Extents& b = device_box_;
  return dx >= b.x1 && dx <= b.x2 && dy >= b.y1 && dy <= b.y2;
}

// Points outside the device box never hit, even if the shape as requested would reach them.
bool Context::in_fill(double x, double y) const {
  if (!in_device_box(x, y)) return false;
  return cairo_in_fill(handle_.get(), x, y) != 0;
}

bool Context::in_stroke(double x, double y) const {
  if (!in_device_box(x, y)) return false;
  return cairo_in_stroke(handle_.get(), x, y) != 0;
}

}  // namespace vx_core::cairo
