/*
 * Estimates the colours, size and weight of text in one box of an image. The border ring and the
 * pixels far from its colour give the two colours, and these turn each pixel into an ink coverage
 * from 0 to 1. Sums of coverage per row locate the top and the baseline, and runs of it along the
 * rows give the stroke width. Each step needs the values before it; where no usable ink is found,
 * the colours come back with a size taken from the box height.
 */
#include "ocr/style.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/num.hpp"

namespace vx_ocr::style {
namespace {

using vx_core::Color;

constexpr Color kBlack{0, 0, 0, 255};
constexpr Color kWhite{255, 255, 255, 255};

float distance(Color p, Color q) {
  const float db = float(p.b) - float(q.b), dg = float(p.g) - float(q.g),
              dr = float(p.r) - float(q.r);
  return std::sqrt(db * db + (dg * dg + dr * dr));
}

// Colour histogram over 12-bit bins (4 bits a channel).
class Histogram {
 public:
  // The key drops the low four bits of each channel: (250, 17, 5) goes to 15 * 256 + 1 * 16 + 0 =
  // 3856. Alpha is averaged but has no part in the key.
  void add(Color c) {
    Bin& bin = bins_[(c.r / 16u) * 256u + (c.g / 16u) * 16u + c.b / 16u];
    ++bin.count;
    bin.r += c.r;
    bin.g += c.g;
    bin.b += c.b;
    bin.a += c.a;
  }
  // The mean colour of the fullest bin (the larger key among equals); none when empty.
  std::optional<Color> dominant() const {
    std::size_t best = 0;
    for (std::size_t key = 1; key < bins_.size(); ++key) {
      if (bins_[key].count >= bins_[best].count) best = key;
    }
    const Bin& bin = bins_[best];
    // With nothing added, an empty bin is still picked, so this test guards the divisions below.
    if (bin.count == 0) return std::nullopt;
    return Color{
        static_cast<std::uint8_t>(bin.r / bin.count), static_cast<std::uint8_t>(bin.g / bin.count),
        static_cast<std::uint8_t>(bin.b / bin.count), static_cast<std::uint8_t>(bin.a / bin.count)};
  }

 private:
  struct Bin {
    std::uint32_t count = 0;
    std::uint64_t r = 0, g = 0, b = 0, a = 0;
  };
  std::vector<Bin> bins_ = std::vector<Bin>(4096);
};

std::uint32_t to_u32(float v) {
  return vx::sat_cast<std::uint32_t>(v);
}

}  // namespace

TextStyleEstimate estimate_text_style(const vx_core::RgbaImage& image, vx_core::Rect box) {
  const float width = static_cast<float>(image.width());
  const float height = static_cast<float>(image.height());
  const float left = std::clamp(box.x, 0.0f, width);
  const float top = std::clamp(box.y, 0.0f, height);
  // A negative width, or a box outside the image, becomes an empty range here instead of a
  // reversed one.
  const float right = std::max(std::clamp(box.x + box.w, 0.0f, width), left);
  const float bottom = std::max(std::clamp(box.y + box.h, 0.0f, height), top);
  const std::uint32_t x0 = to_u32(std::floor(left)), y0 = to_u32(std::floor(top));
  const std::uint32_t x1 = std::min(to_u32(std::ceil(right)), image.width());
  const std::uint32_t y1 = std::min(to_u32(std::ceil(bottom)), image.height());

  const float s0 = std::fmax(0.75f * box.h, 1.0f);
  if (x1 <= x0 || y1 <= y0) return {kBlack, kWhite, s0, false};

  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const vx_core::Rgba8 p = image.pixel(x, y);
    return Color{p.r, p.g, p.b, p.a};
  };
  const std::uint32_t w = x1 - x0, h = y1 - y0;
  const std::uint32_t r = std::min(w / 2, h / 2) < 2 ? 1 : 2;

  Histogram border;
  for (std::uint32_t y = y0; y < y1; ++y) {
    const bool edge_row = y < y0 + r || y + r >= y1;
    for (std::uint32_t x = x0; x < x1; ++x) {
      if (edge_row || x < x0 + r || x + r >= x1) border.add(at(x, y));
    }
  }
  // The range is not empty, so its corner pixel is in the ring and a dominant colour exists.
  const Color background = *border.dominant();

  float max_distance = 0.0f;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      max_distance = std::fmax(max_distance, distance(at(x, y), background));
    }
  }
  // The floor of 40 keeps slight noise on an even area from counting as ink. Black on white has a
  // distance of about 442, so ink starts at about 265.
  const float threshold = std::fmax(0.6f * max_distance, 40.0f);

  Histogram ink;
  bool any_text = false;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const Color c = at(x, y);
      if (distance(c, background) >= threshold) {
        ink.add(c);
        any_text = true;
      }
    }
  }
  const float bg_luma =
      (0.299f * float(background.r) + 0.587f * float(background.g)) + 0.114f * float(background.b);
  const Color text = ink.dominant().value_or(bg_luma > 128.0f ? kBlack : kWhite);
  TextStyleEstimate fallback{text, background, s0, false};
  if (!any_text) return fallback;

  const float contrast = std::fmax(distance(text, background), 1.0f);
  // Pixels nearer the background than the text and within half the contrast count as nothing. For
  // black on white, grey 100 gives 155 / 255, about 0.61, and grey 200 gives 0.
  const auto coverage = [&](Color p) {
    const float dt = distance(p, text), db = distance(p, background);
    if (dt >= db && db < 0.5f * contrast) return 0.0f;
    return std::fmin(db / contrast, 1.0f);
  };

  std::vector<float> profile(h, 0.0f);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) profile[y] += coverage(at(x, y0 + y));
  }
  const float row_threshold = std::fmax(float(w) / 100.0f, 0.75f);
  std::optional<std::uint32_t> first, last;
  for (std::uint32_t y = 0; y < h; ++y) {
    if (profile[y] >= row_threshold) {
      if (!first) first = y;
      last = y;
    }
  }
  if (!first || *first >= *last) return fallback;
  const std::uint32_t text_top = *first, text_bottom = *last;

  std::uint32_t baseline = text_top + (text_bottom - text_top) / 2;
  float best_drop = -INFINITY;
  // The baseline is the row with the largest fall in ink to the next one, sought from the middle
  // down. Row sums 40, 38, 6, 5 fall by 2, 32, 1 and 5, so the row with 38 wins and descenders
  // stay out of the height.
  for (std::uint32_t i = baseline; i <= text_bottom; ++i) {
    const float next = i + 1 <= text_bottom ? profile[i + 1] : 0.0f;
    const float drop = profile[i] - next;
    if (drop > best_drop) {
      best_drop = drop;
      baseline = i;
    }
  }
  const float text_height = float(baseline - text_top + 1);
  // A text height of 14 in a box 20 high gives 18.9, inside the bounds of 9 and 26.
  const float size = std::clamp(text_height / 0.74f, 0.6f * s0, 1.3f * std::fmax(box.h, 1.0f));

  std::vector<float> runs;
  const std::uint32_t span = baseline - text_top;
  const std::uint32_t band_first = y0 + text_top + (2 * span) / 5;
  const std::uint32_t band_last = std::min(y1 - 1, y0 + text_top + (4 * span) / 5);
  for (std::uint32_t y = band_first; y <= band_last; ++y) {
    float run = 0.0f;
    bool in_run = false;
    for (std::uint32_t x = x0; x < x1; ++x) {
      const float c = coverage(at(x, y));
      if (c > 0.0f) {
        run += c;
        in_run = true;
      } else if (in_run) {
        runs.push_back(run);
        run = 0.0f;
        in_run = false;
      }
    }
    if (in_run) runs.push_back(run);
  }
  std::ranges::sort(runs);
  // The median keeps a few long runs, such as those along horizontal bars, from deciding the
  // weight. At a text height of 14, bold starts at a stroke of about 2.2 pixels.
  const float stroke = runs.empty() ? 0.0f : runs[runs.size() / 2];
  return {text, background, size, stroke / text_height >= 0.156f};
}

}  // namespace vx_ocr::style
