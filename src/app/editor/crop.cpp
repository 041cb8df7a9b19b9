#include "app/editor/crop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/log.hpp"
#include "core/geom.hpp"
#include "core/imageops.hpp"
#include "core/imageops/edits.hpp"

namespace vantelorix::interact {

namespace {

using vx_core::Point;
using vx_core::Rect;
using vx_core::Rgba8;

constexpr std::string_view kLogTarget = "vantelorix::editor::crop";

constexpr int kSampleRadius = 40;
constexpr int kSeedRadius = 11;
constexpr int kThreshold = 28;
constexpr int kReach = 3;   // the 7 × 7 neighbourhood
constexpr int kMargin = 2;  // around the element's box

int difference(Rgba8 a, Rgba8 b) {
  return std::max(
      {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// The median brightness of the pixels on the sides of the square around (px, py), or none
// when no side pixel lies inside the image.
std::optional<Rgba8> background_around(const vx_core::RgbaImage& img, int px, int py) {
  const int w = static_cast<int>(img.width());
  const int h = static_cast<int>(img.height());
  std::vector<Rgba8> samples;
  const auto sample = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) {
      samples.push_back(img.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
    }
  };
  for (int i = -kSampleRadius; i <= kSampleRadius; ++i) {
    sample(px + i, py - kSampleRadius);
    sample(px + i, py + kSampleRadius);
    sample(px - kSampleRadius, py + i);
    sample(px + kSampleRadius, py + i);
  }
  if (samples.empty()) return std::nullopt;
  std::stable_sort(samples.begin(), samples.end(),
                   [](Rgba8 a, Rgba8 b) { return a.r + a.g + a.b < b.r + b.g + b.b; });
  return samples[samples.size() / 2];
}

struct Box {
  int min_x, min_y, max_x, max_y;
};

// The bounding box of the element grown from the first element pixel near (px, py), or none.
std::optional<Box> find_element(const vx_core::RgbaImage& img, int px, int py, Rgba8 bg) {
  const int w = static_cast<int>(img.width());
  const int h = static_cast<int>(img.height());
  const auto belongs = [&](int x, int y) {
    return difference(img.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), bg) >
           kThreshold;
  };
  std::optional<std::pair<int, int>> seed;
  for (int r = 0; r <= kSeedRadius && !seed; ++r) {
    for (int y = py - r; y <= py + r && !seed; ++y) {
      for (int x = px - r; x <= px + r; ++x) {
        if (x < 0 || y < 0 || x >= w || y >= h || !belongs(x, y)) continue;
        seed = {x, y};
        break;
      }
    }
  }
  if (!seed) return std::nullopt;

  // A pixel is marked when it is pushed, so each pixel enters the stack at most once.
  std::vector<std::uint8_t> marked(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  const auto at = [&](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
  };
  const std::uint64_t limit = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) / 3;
  std::vector<std::pair<int, int>> stack = {*seed};
  marked[at(seed->first, seed->second)] = 1;
  std::uint64_t count = 0;
  Box box{seed->first, seed->second, seed->first, seed->second};
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    // A region this large is taken for background.
    if (++count > limit) return std::nullopt;
    box = {std::min(box.min_x, x), std::min(box.min_y, y), std::max(box.max_x, x),
           std::max(box.max_y, y)};
    for (int dy = -kReach; dy <= kReach; ++dy) {
      const int ny = y + dy;
      if (ny < 0 || ny >= h) continue;
      for (int dx = -kReach; dx <= kReach; ++dx) {
        const int nx = x + dx;
        if (nx < 0 || nx >= w || marked[at(nx, ny)] || !belongs(nx, ny)) continue;
        marked[at(nx, ny)] = 1;
        stack.emplace_back(nx, ny);
      }
    }
  }
  return box;
}

}  // namespace

bool crop(vx_core::Document& doc, std::optional<Rect>& crop_rect) {
  const std::optional<Rect> taken = std::exchange(crop_rect, std::nullopt);
  if (!taken || !doc.base.image) return false;
  const vx_core::PixelRect px = vx_core::geom::to_pixel_rect(vx_core::geom::normalized(*taken));
  if (px.w == 0 || px.h == 0) return false;
  // A rectangle that covers the whole image, inside or beyond it, crops nothing.
  const std::int64_t right = std::int64_t{px.x} + px.w;
  const std::int64_t bottom = std::int64_t{px.y} + px.h;
  if (px.x <= 0 && px.y <= 0 && right >= doc.base.width() && bottom >= doc.base.height()) {
    return false;
  }
  doc.push_undo("Crop");
  // Objects keep their place over the pixels; a rectangle that misses the image changes nothing.
  if (!vx_core::imageops::crop(doc, px)) {
    doc.pop_undo();
    return false;
  }
  return true;
}

std::optional<std::string_view> smart_move(vx_core::Document& doc,
                                           std::vector<std::uint64_t>& selected,
                                           std::optional<DragState>& drag, Point p) {
  if (!doc.base.image) return std::nullopt;
  const vx_core::RgbaImage& img = *doc.base.image;
  const auto w = static_cast<float>(img.width());
  const auto h = static_cast<float>(img.height());
  if (!(p.x >= 0.0f && p.y >= 0.0f && p.x < w && p.y < h)) return std::nullopt;
  const int px = static_cast<int>(p.x);
  const int py = static_cast<int>(p.y);
  const std::optional<Rgba8> bg = background_around(img, px, py);
  if (!bg) return kNoMovableElement;
  const std::optional<Box> box = find_element(img, px, py, *bg);
  if (!box) return kNoMovableElement;
  const Rect area{std::fmax(static_cast<float>(box->min_x - kMargin), 0.0f),
                  std::fmax(static_cast<float>(box->min_y - kMargin), 0.0f),
                  static_cast<float>(box->max_x - box->min_x + 2 * kMargin + 1),
                  static_cast<float>(box->max_y - box->min_y + 2 * kMargin + 1)};
  const vx_core::Selection selection =
      vx_core::Selection::from_rect(img.width(), img.height(), area);
  doc.push_undo("Smart Move");
  const auto lifted =
      vx_core::imageops::lift_selection(doc, selection, vx_core::imageops::HoleFill::smart);
  if (!lifted || !*lifted) {
    if (!lifted) vx::log::warn(kLogTarget, "lifting the element failed: {}", lifted.error());
    doc.pop_undo();
    return std::nullopt;
  }
  const std::uint64_t id = **lifted;
  selected = {id};
  // Already moved, so that the undo step stays even when the pointer does not move.
  drag = drag::MoveObjects{{id}, p, p, true};
  return std::nullopt;
}

void finish_selection(const vx_core::Document& doc,
                      std::optional<vx_core::Selection>& pixel_selection, std::uint64_t& revision,
                      bool shift, bool alt, std::span<const Point> points,
                      settings::SelectionShape shape) {
  if (points.empty()) return;
  const Point a = points.front();
  const Point b = points.back();
  const Rect box{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fabs(b.x - a.x),
                 std::fabs(b.y - a.y)};
  const std::uint32_t w = doc.base.width();
  const std::uint32_t h = doc.base.height();
  std::optional<vx_core::Selection> made;
  switch (shape) {
    case settings::SelectionShape::freehand:
    case settings::SelectionShape::polygon:
      if (points.size() < 3) return;
      made = vx_core::Selection::from_polygon(w, h, points);
      break;
    case settings::SelectionShape::ellipse:
      made = vx_core::Selection::from_ellipse(w, h, box);
      break;
    case settings::SelectionShape::rectangle:
      if (box.w < 2.0f && box.h < 2.0f) {
        // A click clears the selection, unless it was meant to add to it.
        if (!shift) pixel_selection.reset();
        return;
      }
      made = vx_core::Selection::from_rect(w, h, box);
      break;
  }
  // A selection made over a base of another size (before a crop) has nothing to combine with.
  if (!pixel_selection || pixel_selection->width() != made->width() ||
      pixel_selection->height() != made->height()) {
    pixel_selection = std::move(made);
  } else if (shift) {
    pixel_selection->combine(*made, vx_core::SelectionOp::add);
  } else if (alt) {
    pixel_selection->combine(*made, vx_core::SelectionOp::subtract);
  } else {
    pixel_selection = std::move(made);
  }
  if (pixel_selection->empty()) pixel_selection.reset();
  ++revision;
}

}  // namespace vantelorix::interact
