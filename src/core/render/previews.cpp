/*
 * Makes two small pictures of a single object. The thumbnail draws the object at full size on a
 * layer of its own, then shrinks and centres that layer on a canvas. The sample places the object
 * on a mock window at twice the requested size, renders the whole document and scales the result
 * back down. Both change only a copy, so the caller's object keeps its position.
 */
#include "core/render/previews.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/log.hpp"
#include "base/num.hpp"
#include "core/raster.hpp"
#include "core/render/render.hpp"

namespace vx_core::render {

namespace {

constexpr std::string_view kTarget = "vx_core::render";

// The box is half-open: x1 and y1 are excluded and clipped to the image, and a start at or past
// its end paints nothing.
void fill_box(RgbaImage& img, std::uint64_t x0, std::uint64_t y0, std::uint64_t x1,
              std::uint64_t y1, Rgba8 c) {
  x1 = std::min<std::uint64_t>(x1, img.width());
  y1 = std::min<std::uint64_t>(y1, img.height());
  for (std::uint64_t y = y0; y < y1; ++y) {
    for (std::uint64_t x = x0; x < x1; ++x) {
      img.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), c);
    }
  }
}

// A light window with a dark title bar, a blue block and lines of dark text, W × H.
RgbaImage mock_screenshot(std::uint64_t W, std::uint64_t H, std::uint64_t w, std::uint64_t h) {
  RgbaImage img(static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), {250, 250, 250, 255});
  if (H >= 7 && W > 0) fill_box(img, 0, 0, W, H / 7, {60, 64, 72, 255});
  // W and H are twice w and h, so the block spans 60 to 90 % of the width and 30 to 80 % of the
  // height.
  fill_box(img, (12 * w) / 10, (6 * h) / 10, std::min(W, (18 * w) / 10), std::min(H, (16 * h) / 10),
           {52, 120, 246, 255});
  static constexpr std::uint64_t kLengths[] = {48, 40, 52, 30, 44};
  // The minimum of 2 also keeps the loop below advancing, as u grows by 2 * t. For H = 280, t is
  // 20 and lines start at 70, 110, 150, 190 and 230.
  const std::uint64_t t = std::max<std::uint64_t>(H / 14, 2);
  const std::uint64_t x0 = W / 12;
  std::uint64_t u = H / 4;
  for (std::size_t i = 0; u + t < H; ++i, u += 2 * t) {
    fill_box(img, x0, u, std::min(W, x0 + kLengths[i % 5] * W / 100), u + t, {40, 40, 40, 255});
  }
  return img;
}

}  // namespace

std::optional<RgbaImage> render_object_thumbnail(const Object& object, std::uint32_t w,
                                                 std::uint32_t h, std::optional<Color> background) {
  Object copy = object;
  const Rect vb = drawn_bounds(copy);
  if (w == 0 || h == 0 || w > Pixmap::kMaxWidth) return std::nullopt;
  vx::Result<Pixmap> canvas = Pixmap::create(w, h);
  if (!canvas) return std::nullopt;
  if (background) {
    const auto pre = [a = background->a](std::uint8_t c) {
      // Premultiplies with rounding: channel 200 at alpha 128 becomes 100.
      return static_cast<std::uint8_t>((c * a + 127) / 255);
    };
    canvas->fill({pre(background->r), pre(background->g), pre(background->b), background->a});
  }
  object_kind::translate(copy.kind, -vb.x, -vb.y);
  // Rounding up keeps a fractional last row or column, and the minimum of 1 gives empty bounds a
  // layer too.
  const auto lw = std::max(vx::sat_ceil<std::uint32_t>(vb.w), 1u);
  const auto lh = std::max(vx::sat_ceil<std::uint32_t>(vb.h), 1u);
  if (lw > Pixmap::kMaxWidth) return std::nullopt;
  vx::Result<Pixmap> layer = Pixmap::create(lw, lh);
  if (!layer) return std::nullopt;
  draw_object_composited(*layer, 0, 0, copy, std::nullopt, 0);
  // Leaves 2 pixels on each side and never enlarges. Bounds of 120x40 on a 64x64 canvas give 0.5,
  // so the picture is 60x20 at (2, 22).
  const double v =
      std::min({(w - 4.0) / std::fmax(vb.w, 1.0f), (h - 4.0) / std::fmax(vb.h, 1.0f), 1.0});
  const cairo::Matrix placement =
      cairo::Matrix::translation((w - vb.w * v) / 2, (h - vb.h * v) / 2) *
      cairo::Matrix::scaling(v, v);
  const vx::Status drawn = canvas->draw([&](cairo::Context& cr) {
    if (vx::Status s = raster::draw_pixmap(cr, *layer, placement, 1.0, cairo::Operator::over,
                                           cairo::Filter::best);
        !s) {
      vx::log::warn(kTarget, "placing a thumbnail failed: {}", s.error().message());
    }
  });
  if (!drawn) {
    vx::log::warn(kTarget, "drawing a thumbnail failed: {}", drawn.error().message());
    return std::nullopt;
  }
  return raster::pixmap_to_image(*canvas);
}

vx::Result<RgbaImage> render_object_sample(const Object& object, std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) return RgbaImage();
  const std::uint64_t W = std::uint64_t{w} * 2;
  const std::uint64_t H = std::uint64_t{h} * 2;
  // The width is tested first, so the product is formed only for a bounded W.
  if (W > Pixmap::kMaxWidth || W * H > Pixmap::kMaxPixels) {
    return vx::fail("a sample of {}x{} pixels is too large", w, h);
  }
  Document doc = Document::create(mock_screenshot(W, H, w, h));
  Object copy = object;
  copy.id = 0;
  const auto fw = static_cast<float>(W);
  const auto fh = static_cast<float>(H);
  Rect placed{0.06f * fw, 0.22f * fh, 0.60f * fw, 0.60f * fh};
  if (std::holds_alternative<SpotlightObj>(copy.kind)) {
    placed = {0.28f * fw, 0.30f * fh, 0.44f * fw, 0.42f * fh};
  } else if (std::holds_alternative<MagnifyObj>(copy.kind)) {
    // A square around 42 % of the width and 55 % of the height: for 400x200 its side is 124, at
    // (106, 48).
    const float s = 0.62f * fh;
    placed = {0.42f * fw - s / 2, 0.55f * fh - s / 2, s, s};
  }
  object_kind::set_rect(copy.kind, placed);
  doc.add_object(std::move(copy));
  const RgbaImage picture = VX_TRY(render_flat(doc));
  return image::resize(picture, w, h, image::Filter::triangle);
}

}  // namespace vx_core::render
