/*
 * Finds QR codes in a colour image with ZXing and returns their text and boxes in that image's
 * pixels. decode flattens the image to one grey byte a pixel and gives the decoder up to three
 * tries: the grey image, its inverse and, for small images, a threefold enlargement. A later try
 * runs only when the earlier ones returned nothing, and all draw on one grey buffer whose contents
 * depend on that order. The resulting list then goes through keep_distinct, which drops repeats
 * and clips the boxes.
 */
#include "ocr/qr.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string_view>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include "base/log.hpp"
#include "base/pool.hpp"
#include "base/utf8.hpp"

namespace vx_ocr::qr {
namespace {

constexpr std::string_view kLogTarget = "vx_ocr::qr";
// Images whose larger side is below this are also tried enlarged three times.
constexpr std::uint32_t kEnlargeBelow = 400;

// Nearest integer with halves away from zero, clamped to 0 .. 255, for v >= 0 (a NaN gives
// 0). The fraction v - trunc(v) is exact, so no half is misjudged as it could be in v + 0.5.
std::uint8_t round_to_byte(float v) {
  // The negated test also catches a NaN, which would otherwise reach the cast to int, where its
  // result is undefined.
  if (!(v >= 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  const int whole = static_cast<int>(v);
  // whole is at most 254 here, so rounding up still fits a byte: 254.5 becomes 255, and 2.4 stays
  // 2.
  return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

std::vector<std::uint8_t> to_grey(const vx_core::RgbaImage& image) {
  const std::uint32_t w = image.width();
  std::vector<std::uint8_t> grey(std::size_t{w} * image.height());
  // Each task writes only its own rows of grey, so no lock is needed.
  vx::pool::parallel_for(0, image.height(), 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t y = lo; y < hi; ++y) {
      const std::span<const std::uint8_t> row = image.row(static_cast<std::uint32_t>(y));
      std::uint8_t* out = &grey[y * w];
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint8_t* p = &row[std::size_t{x} * 4];
        const float a = float(p[3]) / 255.0f;
        const float luma = (0.299f * float(p[0]) + 0.587f * float(p[1])) + 0.114f * float(p[2]);
        // Alpha 0 gives 255 whatever the colour; an opaque pure red gives 0.299 * 255 = 76.245,
        // stored as 76.
        const float v = (1.0f - a) * 255.0f + luma * a;
        out[x] = round_to_byte(v);
      }
    }
  });
  return grey;
}

float area(const Rect& r) {
  return std::max(r.w, 0.0f) * std::max(r.h, 0.0f);
}

float iou(const Rect& a, const Rect& b) {
  const float ix = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const float iy = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  const float inter = std::max(ix, 0.0f) * std::max(iy, 0.0f);
  const float uni = area(a) + area(b) - inter;
  // Two boxes without area give 0 instead of dividing by zero. Two 10 x 10 boxes shifted by 5
  // along one axis give 50 / 150, about 0.33.
  return uni > 0.0f ? inter / uni : 0.0f;
}

// Clamps edges rather than sizes: a box from -5 with width 20 becomes 0 to 10 in an image 10 wide,
// and one wholly outside ends with no area.
Rect clip(const Rect& r, float width, float height) {
  const float left = std::clamp(r.x, 0.0f, width);
  const float top = std::clamp(r.y, 0.0f, height);
  const float right = std::max(std::clamp(r.x + r.w, 0.0f, width), left);
  const float bottom = std::max(std::clamp(r.y + r.h, 0.0f, height), top);
  return {left, top, right - left, bottom - top};
}

}  // namespace

std::vector<QrCode> decode_grey(std::span<const std::uint8_t> grey, std::uint32_t width,
                                std::uint32_t height, float scale) {
  std::vector<QrCode> codes;
  constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  // ImageView takes its sides as int, and a buffer shorter than width x height would be read past
  // its end.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      grey.size() < std::size_t{width} * height) {
    return codes;
  }
  ZXing::Results results;
  try {
    const ZXing::ImageView view(grey.data(), static_cast<int>(width), static_cast<int>(height),
                                ZXing::ImageFormat::Lum);
    results =
        ZXing::ReadBarcodes(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
  } catch (const std::exception& e) {
    // A decoder exception counts as finding nothing, so decode goes on to its next try.
    vx::log::warn(kLogTarget, "QR decoding failed: {}", e.what());
    return codes;
  }
  for (const ZXing::Result& result : results) {
    if (!result.isValid()) continue;
    const ZXing::ByteArray& bytes = result.bytes();
    const std::string text(bytes.begin(), bytes.end());
    if (!vx::utf8::valid(text)) continue;
    const ZXing::Position& corners = result.position();
    // The box is the upright rectangle around the corners, which may be tilted; starting from
    // infinities lets the first corner set all four edges.
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const ZXing::PointI& p : corners) {
      x0 = std::min(x0, float(p.x));
      y0 = std::min(y0, float(p.y));
      x1 = std::max(x1, float(p.x));
      y1 = std::max(y1, float(p.y));
    }
    codes.push_back({text, {x0 * scale, y0 * scale, (x1 - x0) * scale, (y1 - y0) * scale}});
  }
  return codes;
}

std::vector<QrCode> keep_distinct(std::vector<QrCode> codes, std::uint32_t width,
                                  std::uint32_t height) {
  std::vector<QrCode> kept;
  for (QrCode& code : codes) {
    const bool duplicate = std::ranges::any_of(
        kept, [&](const QrCode& k) { return k.text == code.text && iou(k.box, code.box) > 0.5f; });
    if (duplicate) continue;
    code.box = clip(code.box, float(width), float(height));
    kept.push_back(std::move(code));
  }
  return kept;
}

std::vector<QrCode> decode(const vx_core::RgbaImage& image) {
  const std::uint32_t w = image.width(), h = image.height();
  if (w == 0 || h == 0) return {};
  std::vector<std::uint8_t> grey = to_grey(image);

  std::vector<QrCode> found = decode_grey(grey, w, h, 1.0f);
  // The grey image is inverted in place (no second full-size buffer); the enlarged pass
  // inverts it back as it reads it.
  if (found.empty()) {
    for (std::uint8_t& v : grey) v = static_cast<std::uint8_t>(255 - v);
    found = decode_grey(grey, w, h, 1.0f);
  }
  if (found.empty() && std::max(w, h) < kEnlargeBelow) {
    // Both sides are below 400 here, so the enlarged ones are at most 1197.
    const std::uint32_t ew = 3 * w, eh = 3 * h;
    std::vector<std::uint8_t> enlarged(std::size_t{ew} * eh);
    for (std::uint32_t y = 0; y < eh; ++y) {
      for (std::uint32_t x = 0; x < ew; ++x) {
        // Each source pixel becomes a 3 x 3 block: enlarged columns 3, 4 and 5 all read source
        // column 1.
        const std::uint8_t inverted = grey[std::size_t{y / 3} * w + x / 3];
        enlarged[std::size_t{y} * ew + x] = static_cast<std::uint8_t>(255 - inverted);
      }
    }
    found = decode_grey(enlarged, ew, eh, 1.0f / 3.0f);
  }

  return keep_distinct(std::move(found), w, h);
}

}  // namespace vx_ocr::qr
