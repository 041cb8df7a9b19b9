#include "core/render/path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <cairo.h>

namespace vx_core::render {

namespace {

// Cairo keeps device coordinates in 24.8 fixed point (about ±8.4 million); strokes and
// rasterisation add to them, so points are kept well inside that range.
constexpr double kDeviceLimit = 4.0e6;
// Determinants smaller than this give inverses that overflow or lose all precision.
constexpr double kMinDeterminant = 1e-12;

bool finite(float x, float y) {
  return std::isfinite(x) && std::isfinite(y);
}

float clamp_to_float(double v) {
  constexpr double lim = std::numeric_limits<float>::max();
  if (std::isnan(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, -lim, lim));
}

bool finite_matrix(const Transform& t) {
  return std::isfinite(t.xx) && std::isfinite(t.yx) && std::isfinite(t.xy) && std::isfinite(t.yy) &&
         std::isfinite(t.x0) && std::isfinite(t.y0);
}

cairo_matrix_t to_cairo(const Transform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.xx, t.yx, t.xy, t.yy, t.x0, t.y0);
  return m;
}

Transform from_cairo(const cairo_matrix_t& m) {
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// Maps user points to what is safe to hand Cairo under its current matrix: points whose
// device position lies outside the device limit are clamped there and mapped back.
class DeviceClamp {
 public:
  explicit DeviceClamp(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    ctm_ = from_cairo(m);
    inverse_ = ctm_.inverse();
  }

  bool usable() const { return inverse_.has_value(); }

  void point(double x, double y, double& ux, double& uy) const {
    const double dx = ctm_.xx * x + ctm_.xy * y + ctm_.x0;
    const double dy = ctm_.yx * x + ctm_.yy * y + ctm_.y0;
    if (std::abs(dx) <= kDeviceLimit && std::abs(dy) <= kDeviceLimit) {
      ux = x;
      uy = y;
      return;
    }
    const double cx = std::clamp(dx, -kDeviceLimit, kDeviceLimit);
    const double cy = std::clamp(dy, -kDeviceLimit, kDeviceLimit);
    const Transform& inv = *inverse_;
    ux = inv.xx * cx + inv.xy * cy + inv.x0;
    uy = inv.yx * cx + inv.yy * cy + inv.y0;
  }

 private:
  Transform ctm_;
  std::optional<Transform> inverse_;
};

}  // namespace

Transform Transform::rotate(double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  return {c, s, -s, c, 0.0, 0.0};
}

Transform operator*(const Transform& a, const Transform& b) {
  return {
      a.xx * b.xx + a.xy * b.yx, a.yx * b.xx + a.yy * b.yx,        a.xx * b.xy + a.xy * b.yy,
      a.yx * b.xy + a.yy * b.yy, a.xx * b.x0 + a.xy * b.y0 + a.x0, a.yx * b.x0 + a.yy * b.y0 + a.y0,
  };
}

PathPoint Transform::apply(PathPoint p) const {
  const double x = p.x;
  const double y = p.y;
  return {clamp_to_float(xx * x + xy * y + x0), clamp_to_float(yx * x + yy * y + y0)};
}

bool Transform::invertible() const {
  return inverse().has_value();
}

std::optional<Transform> Transform::inverse() const {
  if (!finite_matrix(*this)) return std::nullopt;
  const double det = xx * yy - xy * yx;
  if (!std::isfinite(det) || std::abs(det) < kMinDeterminant) return std::nullopt;
  const double inv = 1.0 / det;
  Transform r{yy * inv, -yx * inv, -xy * inv, xx * inv, 0.0, 0.0};
  r.x0 = -(r.xx * x0 + r.xy * y0);
  r.y0 = -(r.yx * x0 + r.yy * y0);
  if (!finite_matrix(r)) return std::nullopt;
  return r;
}

void Path::move_to(float x, float y) {
  if (!finite(x, y)) {
    has_current_ = false;
    open_subpath_ = false;
    return;
  }
  // A move right after a move replaces it: an empty sub-path draws nothing.
  if (!verbs_.empty() && verbs_.back() == PathVerb::move) {
    points_.back() = {x, y};
  } else {
    verbs_.push_back(PathVerb::move);
    points_.push_back({x, y});
  }
  subpath_start_ = {x, y};
  has_current_ = true;
  open_subpath_ = true;
}

void Path::line_to(float x, float y) {
  if (!finite(x, y)) return;
  if (!has_current_) {
    move_to(x, y);
    return;
  }
  if (!open_subpath_) move_to(subpath_start_.x, subpath_start_.y);
  verbs_.push_back(PathVerb::line);
  points_.push_back({x, y});
}

void Path::quad_to(float cx, float cy, float x, float y) {
  if (!finite(cx, cy) || !finite(x, y)) return;
  if (!has_current_) {
    move_to(x, y);
    return;
  }
  const PathPoint p0 = open_subpath_ ? points_.back() : subpath_start_;
  const float c1x = p0.x + 2.0f / 3.0f * (cx - p0.x);
  const float c1y = p0.y + 2.0f / 3.0f * (cy - p0.y);
  const float c2x = x + 2.0f / 3.0f * (cx - x);
  const float c2y = y + 2.0f / 3.0f * (cy - y);
  cubic_to(c1x, c1y, c2x, c2y, x, y);
}

void Path::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  if (!finite(c1x, c1y) || !finite(c2x, c2y) || !finite(x, y)) return;
  if (!has_current_) {
    move_to(x, y);
    return;
  }
  if (!open_subpath_) move_to(subpath_start_.x, subpath_start_.y);
  verbs_.push_back(PathVerb::cubic);
  points_.push_back({c1x, c1y});
  points_.push_back({c2x, c2y});
  points_.push_back({x, y});
}

void Path::close() {
  if (!open_subpath_) return;
  verbs_.push_back(PathVerb::close);
  open_subpath_ = false;
}

std::size_t Path::subpath_count() const {
  return static_cast<std::size_t>(std::count(verbs_.begin(), verbs_.end(), PathVerb::move));
}

std::optional<PathBounds> Path::bounds() const {
  if (points_.empty()) return std::nullopt;
  PathBounds b{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
  for (const PathPoint& p : points_) {
    b.left = std::min(b.left, p.x);
    b.top = std::min(b.top, p.y);
    b.right = std::max(b.right, p.x);
    b.bottom = std::max(b.bottom, p.y);
  }
  return b;
}

bool Path::transform(const Transform& t) {
  if (!finite_matrix(t)) return false;
  for (PathPoint& p : points_) p = t.apply(p);
  subpath_start_ = t.apply(subpath_start_);
  return true;
}

void Path::append(const Path& other) {
  if (other.empty()) return;
  // A trailing lone move of ours would otherwise swallow the other's first move.
  if (!verbs_.empty() && verbs_.back() == PathVerb::move) {
    verbs_.pop_back();
    points_.pop_back();
  }
  verbs_.insert(verbs_.end(), other.verbs_.begin(), other.verbs_.end());
  points_.insert(points_.end(), other.points_.begin(), other.points_.end());
  has_current_ = other.has_current_;
  open_subpath_ = other.open_subpath_;
  subpath_start_ = other.subpath_start_;
}

void Path::replay(cairo_t* cr) const {
  if (cr == nullptr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
  const DeviceClamp clamp(cr);
  if (!clamp.usable()) return;
  std::size_t i = 0;
  double x[3], y[3];
  for (PathVerb verb : verbs_) {
    switch (verb) {
      case PathVerb::move:
        clamp.point(points_[i].x, points_[i].y, x[0], y[0]);
        cairo_move_to(cr, x[0], y[0]);
        i += 1;
        break;
      case PathVerb::line:
        clamp.point(points_[i].x, points_[i].y, x[0], y[0]);
        cairo_line_to(cr, x[0], y[0]);
        i += 1;
        break;
      case PathVerb::cubic:
        for (int k = 0; k < 3; ++k) clamp.point(points_[i + k].x, points_[i + k].y, x[k], y[k]);
        cairo_curve_to(cr, x[0], y[0], x[1], y[1], x[2], y[2]);
        i += 3;
        break;
      case PathVerb::close:
        cairo_close_path(cr);
        break;
    }
  }
}

bool set_cairo_matrix(cairo_t* cr, const Transform& t) {
  if (cr == nullptr || cairo_status(cr) != CAIRO_STATUS_SUCCESS || !t.invertible()) return false;
  const cairo_matrix_t m = to_cairo(t);
  cairo_set_matrix(cr, &m);
  return true;
}

bool apply_cairo_transform(cairo_t* cr, const Transform& t) {
  if (cr == nullptr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return set_cairo_matrix(cr, from_cairo(m) * t);
}

}  // namespace vx_core::render
