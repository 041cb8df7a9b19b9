#pragma once
// Pixel selections: one byte of selection strength per base-image pixel (255 selected, 0 not,
// values between partly selected along anti-aliased edges) and the bounding box of the
// non-zero bytes, recomputed after every change.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/cairo.hpp"
#include "core/document/values.hpp"
#include "core/image.hpp"
#include "core/render/path.hpp"

namespace vx_core {

// How Selection::combine merges another selection into this one.
enum class SelectionOp : std::uint8_t { replace = 0, add = 1, subtract = 2, intersect = 3 };

// The smallest box holding every non-zero mask byte; all four 0 for an empty selection.
struct SelectionBounds {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool empty() const { return w == 0 || h == 0; }
  friend bool operator==(const SelectionBounds&, const SelectionBounds&) = default;
};

struct OutlinePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const OutlinePoint&, const OutlinePoint&) = default;
};

class Selection {
 public:
  // Nothing selected. A side of 0 becomes 1, here and in every constructor below.
  Selection(std::uint32_t width, std::uint32_t height);

  static Selection all(std::uint32_t width, std::uint32_t height);
  // The whole pixels whose rounded edges the rectangle spans; negative sizes are normalised.
  static Selection from_rect(std::uint32_t width, std::uint32_t height, Rect rect);
  // The ellipse inscribed in the rectangle, anti-aliased.
  static Selection from_ellipse(std::uint32_t width, std::uint32_t height, Rect rect);
  // The closed polygon through the points, anti-aliased, even-odd (a self-crossing outline
  // leaves the twice-covered parts unselected). No points give an empty selection.
  static Selection from_polygon(std::uint32_t width, std::uint32_t height,
                                std::span<const Point> points);
  // The coverage of the path in pixel space, filled even-odd with anti-aliasing; a path
  // without drawable segments selects nothing.
  static Selection from_path(std::uint32_t width, std::uint32_t height, const render::Path& path);
  // The same for the path that `build` adds to a context in pixel space.
  static Selection from_path(std::uint32_t width, std::uint32_t height,
                             const std::function<void(cairo::Context&)>& build);
  // The pixels whose four channels each differ from the seed pixel's by at most `tolerance`:
  // the 4-connected region around the seed when `contiguous`, else all of them. A seed
  // outside the image gives an empty selection of the image's size.
  static Selection magic_wand(const RgbaImage& image, std::uint32_t x, std::uint32_t y,
                              std::uint8_t tolerance, bool contiguous);

  // replace: becomes a copy of `other`; add: max; subtract: saturated difference; intersect:
  // min, byte by byte.
  void combine(const Selection& other, SelectionOp op);
  // Every byte v becomes 255 - v.
  void invert();

  // Whether the pixel under (x, y) has a byte of 128 or more; false outside the mask.
  bool contains(Point p) const;
  // The selected pixels (byte >= 128) with at least one unselected or missing 4-neighbour,
  // row by row from the top, left to right.
  std::vector<OutlinePoint> outline() const;
  // The image's pixels under the bounds, alpha scaled by the mask byte; unselected pixels are
  // transparent black.
  RgbaImage extract_image(const RgbaImage& image) const;

  std::uint32_t width() const { return mask_.width(); }
  std::uint32_t height() const { return mask_.height(); }
  const GrayImage& mask() const { return mask_; }
  const SelectionBounds& bounds() const { return bounds_; }
  bool empty() const { return bounds_.empty(); }

  friend bool operator==(const Selection&, const Selection&) = default;

 private:
  explicit Selection(GrayImage mask);
  void update_bounds();

  GrayImage mask_;
  SelectionBounds bounds_;
};

}  // namespace vx_core
