/*
 * Keeps a path as two lists, verbs and the points they use, together with a small pen state:
 * whether there is a current point, whether a sub-path is open, and where it started. The segment
 * calls start or reopen a sub-path when one is needed, so each stored line or cubic follows a
 * stored move. Transform and append must carry the pen state along with the lists, and replay
 * walks both lists in step.
 */
#include "core/render/path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <cairo.h>

namespace vx_core::render {

namespace {

bool finite(float x, float y) {
  return std::isfinite(x) && std::isfinite(y);
}

// Casting a double beyond the float range is undefined, so the value is clamped first. NaN would
// pass through the clamp and is turned into 0.
float clamp_to_float(double v) {
  constexpr double lim = std::numeric_limits<float>::max();
  if (std::isnan(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, -lim, lim));
}

}  // namespace

void Path::move_to(float x, float y) {
  if (!finite(x, y)) {
    // Forgetting the current point makes the next segment start afresh at its own end point, not
    // draw from the stale position.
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
  // After close the pen rests on the sub-path's start, and that needs a stored move of its own
  // because replay and subpath_count see just the verbs.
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
  // Each cubic control lies two thirds of the way from its end point to the quadratic control:
  // from 0 with the control at 3 it is 2.
  const float c1x = p0.x + 2.0f / 3.0f * (cx - p0.x);
  const float c1y = p0.y + 2.0f / 3.0f * (cy - p0.y);
  const float c2x = x + 2.0f / 3.0f * (cx - x);
  const float c2y = y + 2.0f / 3.0f * (cy - y);
  cubic_to(c1x, c1y, c2x, c2y, x, y);
}

void Path::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  // All three points are checked before any is stored, so verbs and points stay in step.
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

bool Path::transform(const cairo::Matrix& m) {
  if (!m.finite()) return false;
  const auto map = [&](PathPoint p) {
    const auto [x, y] = m.apply(p.x, p.y);
    return PathPoint{clamp_to_float(x), clamp_to_float(y)};
  };
  for (PathPoint& p : points_) p = map(p);
  // The start moves too, or a line after close would resume at the unmapped position.
  subpath_start_ = map(subpath_start_);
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
  // Later segments continue the appended path's last sub-path, so its pen state replaces ours.
  has_current_ = other.has_current_;
  open_subpath_ = other.open_subpath_;
  subpath_start_ = other.subpath_start_;
}

void Path::replay(cairo::Context& cr) const {
  std::size_t i = 0;
  for (PathVerb verb : verbs_) {
    const PathPoint* p = &points_[i];
    switch (verb) {
      case PathVerb::move:
        cr.move_to(p[0].x, p[0].y);
        i += 1;
        break;
      case PathVerb::line:
        cr.line_to(p[0].x, p[0].y);
        i += 1;
        break;
      case PathVerb::cubic:
        cr.curve_to(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
        i += 3;
        break;
      case PathVerb::close:
        cr.close_path();
        break;
    }
  }
}

}  // namespace vx_core::render
