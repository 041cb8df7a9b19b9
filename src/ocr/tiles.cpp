/*
 * Finds the words of a picture that may be much larger than the detection model's input.
 * OcrEngine::detect_words keeps a single pass over the whole picture where the text stays tall
 * enough; otherwise it estimates the text height, plans overlapping tiles to suit it, detects in
 * them through the pool and merges words that several tiles found or cut. Tiles without contrast,
 * or whose ink other tiles see, take no pass. Tile rectangles, word boxes and height estimates are
 * in picture pixels, while the minimum text height is measured after downscaling.
 */
#include "ocr/tiles.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>

#include <opencv2/core.hpp>

#include "base/log.hpp"
#include "base/num.hpp"
#include "base/pool.hpp"
#include "ocr/convnet.hpp"
#include "ocr/inference.hpp"
#include "ocr/layout.hpp"

namespace vx_ocr {
namespace engine {
namespace {

constexpr std::string_view kLogTarget = "vx_ocr::engine";
constexpr int kBlankRange = 11;

// The weights add up to 256, so the shift by 8 keeps the result within 0 to 255.
int int_luma(const std::uint8_t* p) {
  return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
}

// Whether the luma of a tile, sampled on every second row and column from its corner, spans
// at most kBlankRange: the model is not worth running there.
bool blank_tile(RgbView rgb, TileRect tile) {
  int lo = 255, hi = 0;
  for (std::uint32_t y = tile.y; y < tile.y + tile.h; y += 2)
    for (std::uint32_t x = tile.x; x < tile.x + tile.w; x += 2) {
      const int l = int_luma(&rgb.bytes[(std::size_t{y} * rgb.width + x) * 3]);
      lo = std::min(lo, l);
      hi = std::max(hi, l);
      if (hi - lo > kBlankRange) return false;
    }
  return true;
}

// The floor of 4 also keeps the division in plan_tiles away from zero.
float text_height(float min_text_height) {
  return std::max(min_text_height, 4.0f);
}

std::string optional_text(std::optional<float> v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// The scopes alive now and the setting the first of them found.
std::mutex serial_mutex;
int serial_scopes = 0;
int serial_previous = 0;

}  // namespace

// OpenCV's thread count is shared by the process, so scopes are counted: only the first saves it
// and only the last puts it back. If each saved its own, a second scope would read the 1 set by
// the first and could leave that behind.
OpenCvSerial::OpenCvSerial() {
  const std::lock_guard lock(serial_mutex);
  if (serial_scopes++ == 0) {
    serial_previous = cv::getNumThreads();
    cv::setNumThreads(1);
  }
}

OpenCvSerial::~OpenCvSerial() {
  const std::lock_guard lock(serial_mutex);
  if (--serial_scopes == 0) cv::setNumThreads(serial_previous);
}

std::vector<std::uint32_t> tile_starts(std::uint32_t length, std::uint32_t tile,
                                       std::uint32_t overlap) {
  if (tile == 0 || tile >= length) return {0};
  const std::uint64_t span = length - tile;
  const std::uint64_t step = overlap < tile ? tile - overlap : 1;
  const std::uint64_t n = (span + step - 1) / step;
  std::vector<std::uint32_t> starts;
  starts.reserve(n + 1);
  // Even spacing puts the last start at exactly length - tile, so the end is reached without a
  // short tile. Length 1000, tile 400, overlap 50: span 600, step 350, n = 2, starts 0, 300 and
  // 600, and neighbours share 100, more than asked. The span is at least 1 here, so n is not 0.
  for (std::uint64_t i = 0; i <= n; ++i) starts.push_back(static_cast<std::uint32_t>(i * span / n));
  return starts;
}

std::optional<float> text_height_estimate(std::span<const OrientedRect> rects) {
  if (rects.size() < 3) return std::nullopt;
  std::vector<float> heights;
  heights.reserve(rects.size());
  for (const auto& r : rects) heights.push_back(r.bounding_box().h);
  std::stable_sort(heights.begin(), heights.end(), layout::total_less);
  // The lower quartile lets small text set the scale even among large headings: of 8 heights this
  // is the third smallest.
  const float v = heights[heights.size() / 4];
  if (v > 0) return v;
  return std::nullopt;
}

TileRect pick_probe_tile(RgbView rgb, std::uint64_t input_height, std::uint64_t input_width) {
  // The probe spans at most twice the model input on each side, so fitting it to the input needs
  // no more than a halving.
  const auto pw = static_cast<std::uint32_t>(std::min<std::uint64_t>(rgb.width, 2 * input_width));
  const auto ph = static_cast<std::uint32_t>(std::min<std::uint64_t>(rgb.height, 2 * input_height));
  const auto xs = tile_starts(rgb.width, pw, pw / 2);
  const auto ys = tile_starts(rgb.height, ph, ph / 2);
  TileRect best{0, 0, pw, ph};
  std::uint64_t best_score = 0;
  bool first = true;
  for (const std::uint32_t y : ys) {
    for (const std::uint32_t x : xs) {
      // Text changes luma often along a row, so the tile with the largest sum of differences
      // between neighbouring samples is taken as the likeliest to hold words. Among equal sums the
      // later tile wins.
      std::uint64_t score = 0;
      for (std::uint32_t r = 0; r < (ph + 3) / 4; ++r) {
        const std::uint8_t* row = &rgb.bytes[(std::size_t{y} + 4 * r) * rgb.width * 3];
        int prev = int_luma(row + std::size_t{x} * 3);
        for (std::uint32_t s = 0; s < (pw + 1) / 2; ++s) {
          const int l = int_luma(row + (std::size_t{x} + 2 * s) * 3);
          score += static_cast<std::uint64_t>(std::abs(l - prev));
          prev = l;
        }
      }
      if (first || score >= best_score) {
        best = {x, y, pw, ph};
        best_score = score;
        first = false;
      }
    }
  }
  return best;
}

TilePlan plan_tiles(std::uint32_t width, std::uint32_t height, std::uint64_t input_height,
                    std::uint64_t input_width, std::optional<float> estimate, float min_text_height,
                    std::uint64_t max_tiles) {
  const float th = text_height(min_text_height);
  TilePlan plan;
  // The scale is picture pixels per input pixel. An estimate of 30 against a minimum of 12 gives
  // 2.5, so each tile side spans 2.5 times the input. It does not go below 1, so small text does
  // not make tiles smaller than the input.
  plan.scale = estimate ? std::max(*estimate / th, 1.0f) : 1.0f;
  const std::uint64_t limit = std::max<std::uint64_t>(max_tiles, 1);
  for (;;) {
    const auto tw = std::max<std::uint32_t>(
        1, vx::sat_cast<std::uint32_t>(plan.scale * static_cast<float>(input_width)));
    const auto tht = std::max<std::uint32_t>(
        1, vx::sat_cast<std::uint32_t>(plan.scale * static_cast<float>(input_height)));
    const std::uint32_t wanted = estimate ? vx::sat_floor<std::uint32_t>(6.0f * *estimate) : 96;
    const std::uint32_t quarter = std::max<std::uint32_t>(1, std::min(tw, tht) / 4);
    // Six text heights, or 96 without an estimate, raised to at least 64 and then held to a
    // quarter of the shorter tile side. For a height of 30 and a tile of 800 × 600, 180 is cut to
    // 150.
    const std::uint32_t overlap = std::min(std::max<std::uint32_t>(wanted, 64), quarter);
    const auto xs = tile_starts(width, tw, overlap);
    const auto ys = tile_starts(height, tht, overlap);
    plan.overlap = overlap;
    plan.tiles.clear();
    plan.tiles.reserve(xs.size() * ys.size());
    for (const std::uint32_t y : ys)
      for (const std::uint32_t x : xs)
        plan.tiles.push_back({x, y, std::min(width - x, tw), std::min(height - y, tht)});
    // Larger tiles are fewer, so the scale grows until the count fits. The bound of 16 ends the
    // loop on huge pictures, and the plan may then hold more than max_tiles.
    if (plan.tiles.size() <= limit || plan.scale > 16.0f) return plan;
    plan.scale *= 1.25f;
  }
}

namespace {

struct Box {
  std::uint32_t x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Whether the boxes together cover all of `b`: every cell of the grid their edges cut `b`
// into lies in one of them.
bool covered(const Box& b, std::span<const Box> by) {
  if (b.empty()) return true;
  // No box edge runs through a cell, so testing whole cells is exact. For a width of 0 to 10 and
  // boxes 0 to 6 and 5 to 10, the cuts are 0, 5, 6 and 10, and every column lies in a box though
  // neither box spans the whole width.
  std::vector<std::uint32_t> xs{b.x0, b.x1}, ys{b.y0, b.y1};
  for (const Box& c : by) {
    for (const std::uint32_t x : {c.x0, c.x1})
      if (x > b.x0 && x < b.x1) xs.push_back(x);
    for (const std::uint32_t y : {c.y0, c.y1})
      if (y > b.y0 && y < b.y1) ys.push_back(y);
  }
  std::ranges::sort(xs);
  std::ranges::sort(ys);
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    if (ys[i] == ys[i + 1]) continue;
    for (std::size_t j = 0; j + 1 < xs.size(); ++j) {
      if (xs[j] == xs[j + 1]) continue;
      const bool inside = std::ranges::any_of(by, [&](const Box& c) {
        return c.x0 <= xs[j] && xs[j + 1] <= c.x1 && c.y0 <= ys[i] && ys[i + 1] <= c.y1;
      });
      if (!inside) return false;
    }
  }
  return true;
}

}  // namespace

std::vector<bool> covered_tiles(RgbView rgb, const TilePlan& plan, std::uint32_t margin) {
  // Neighbours share at least plan.overlap, so insets of at most half of it leave no gap between
  // their inner parts.
  const std::uint32_t inset = std::min(margin, plan.overlap / 2);
  std::vector<bool> out(plan.tiles.size(), false);
  std::vector<Box> inner, seeing;
  const cv::Mat image(static_cast<int>(rgb.height), static_cast<int>(rgb.width), CV_8UC3,
                      const_cast<std::uint8_t*>(rgb.bytes.data()));
  for (std::size_t i = 0; i < plan.tiles.size(); ++i) {
    const TileRect& t = plan.tiles[i];
    const Box whole{t.x, t.y, t.x + t.w, t.y + t.h};
    // Only a tile that inner parts reach into can be covered: the others are spared the scan.
    const bool reached = std::ranges::any_of(inner, [&](const Box& c) {
      return c.x0 < whole.x1 && whole.x0 < c.x1 && c.y0 < whole.y1 && whole.y0 < c.y1;
    });
    if (reached && t.w > 0 && t.h > 0) {
      const cv::Rect ink =
          inference::ink_around(image(cv::Rect(static_cast<int>(t.x), static_cast<int>(t.y),
                                               static_cast<int>(t.w), static_cast<int>(t.h))),
                                [](cv::Rect r) { return r; })
              .window;
      const auto m = static_cast<std::int64_t>(margin);
      auto grown = [&](std::int64_t v, std::int64_t lo, std::int64_t hi) {
        return static_cast<std::uint32_t>(std::clamp(v, lo, hi));
      };
      // The ink and the margin around it must be seen elsewhere, as far as this tile reaches.
      // Without ink the box is empty and counts as covered.
      const Box need = ink.empty() ? Box{0, 0, 0, 0}
                                   : Box{grown(t.x + ink.x - m, t.x, whole.x1),
                                         grown(t.y + ink.y - m, t.y, whole.y1),
                                         grown(t.x + ink.x + ink.width + m, t.x, whole.x1),
                                         grown(t.y + ink.y + ink.height + m, t.y, whole.y1)};
      if (covered(need, seeing)) {
        // A skipped tile enters neither list: it takes no pass, so no later tile may rely on it.
        out[i] = true;
        continue;
      }
    }
    // A tile edge on the picture's border cuts no word, so it is not inset.
    inner.push_back({t.x == 0 ? 0 : t.x + inset, t.y == 0 ? 0 : t.y + inset,
                     whole.x1 == rgb.width ? whole.x1 : whole.x1 - inset,
                     whole.y1 == rgb.height ? whole.y1 : whole.y1 - inset});
    // A blank tile finds nothing, so it sees no ink for later tiles: its sampling grid may miss
    // thin strokes that theirs would meet.
    if (!blank_tile(rgb, t)) seeing.push_back(inner.back());
  }
  return out;
}

std::vector<OrientedRect> merge_tile_words(std::vector<TileWord> words) {
  auto area = [](const Rect& r) { return std::max(r.w, 0.0f) * std::max(r.h, 0.0f); };
  // Largest first, so a group starts from its largest box, whose rectangle can stand for the
  // smaller ones inside it.
  std::stable_sort(words.begin(), words.end(), [&](const TileWord& a, const TileWord& b) {
    return layout::total_less(area(b.bbox), area(a.bbox));
  });
  struct Member {
    std::uint64_t tile;
    Rect bbox;
  };
  struct Group {
    std::vector<Member> members;
    Rect box;
    OrientedRect rect;
    bool widened = false;
  };
  std::vector<Group> groups;
  for (const TileWord& word : words) {
    const Rect& a = word.bbox;
    Group* home = nullptr;
    for (auto& g : groups) {
      for (const Member& m : g.members) {
        // The detector saw boxes of one tile as separate words, so they are not matched with each
        // other directly.
        if (m.tile == word.tile) continue;
        const Rect& b = m.bbox;
        const float ix = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
        const float iy = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
        if (!(ix > 0) || !(iy > 0)) continue;
        const float hm = std::max(std::min(a.h, b.h), 1.0f);
        // The first test finds a word seen twice, the second a word cut in two. Two 200 × 20 boxes
        // sharing a strip 10 wide overlap by only 200 of 4000, but the strip is 20 high (12
        // needed) and 10 wide (10 needed), so they join.
        if (ix * iy >= 0.3f * std::max(std::min(area(a), area(b)), 1.0f) ||
            (iy >= 0.6f * hm && ix >= 0.5f * hm)) {
          home = &g;
          break;
        }
      }
      if (home) break;
    }
    if (home == nullptr) {
      groups.push_back({{{word.tile, a}}, a, word.rect, false});
      continue;
    }
    Rect& box = home->box;
    const bool inside =
        a.x >= box.x && a.y >= box.y && a.x + a.w <= box.x + box.w && a.y + a.h <= box.y + box.h;
    if (!inside) {
      const float x0 = std::min(box.x, a.x), y0 = std::min(box.y, a.y);
      const float x1 = std::max(box.x + box.w, a.x + a.w), y1 = std::max(box.y + box.h, a.y + a.h);
      box = {x0, y0, x1 - x0, y1 - y0};
      home->widened = true;
    }
    home->members.push_back({word.tile, a});
  }
  std::vector<OrientedRect> out;
  out.reserve(groups.size());
  for (const auto& g : groups) {
    // A group that never grew keeps the rectangle of its largest word, tilt included. A widened
    // one gets an upright rectangle around the union, with up as (0, -1) because y grows
    // downwards.
    if (!g.widened) {
      out.push_back(g.rect);
      continue;
    }
    out.push_back({g.box.x + g.box.w / 2, g.box.y + g.box.h / 2, 0.0f, -1.0f, g.box.w, g.box.h});
  }
  return out;
}

vx::Result<std::vector<OrientedRect>> detect_whole_image(const OcrEngine& engine,
                                                         const inference::PreparedInput& prepared,
                                                         convnet::Scratch* scratch) {
  return guard_stage<std::vector<OrientedRect>>("text detection", [&] {
    return engine.inference().detect_words(prepared, inference::Engine::Window::around_ink,
                                           inference::Engine::Evaluator::own, scratch);
  });
}

vx::Result<std::vector<OrientedRect>> detect_tile(const OcrEngine& engine, RgbView rgb,
                                                  TileRect tile, convnet::Scratch* scratch) {
  if (tile.w == 0 || tile.h == 0 || blank_tile(rgb, tile)) return std::vector<OrientedRect>{};

  // A tile's rows are not contiguous in the picture, so they are packed into a buffer of their
  // own.
  std::vector<std::uint8_t> buffer(std::size_t{tile.w} * tile.h * 3);
  for (std::uint32_t r = 0; r < tile.h; ++r)
    std::copy_n(&rgb.bytes[((std::size_t{tile.y} + r) * rgb.width + tile.x) * 3],
                std::size_t{tile.w} * 3, &buffer[std::size_t{r} * tile.w * 3]);
  auto source = inference::ImageSource::from_bytes(buffer, tile.w, tile.h);
  if (!source) return vx::fail("invalid OCR tile: {}", source.error().message());
  const auto prepared = VX_TRY(guard_stage<inference::PreparedInput>("preprocessing", [&] {
    return vx::Result<inference::PreparedInput>(inference::Engine::prepare(*source));
  }));
  auto rects = VX_TRY(guard_stage<std::vector<OrientedRect>>("text detection", [&] {
    return engine.inference().detect_words(prepared, inference::Engine::Window::around_ink,
                                           inference::Engine::Evaluator::own, scratch);
  }));
  // Centres move from tile to picture coordinates, and up vectors get unit length; a zero vector
  // is left as it is, to avoid dividing by zero.
  for (auto& r : rects) {
    r.cx += static_cast<float>(tile.x);
    r.cy += static_cast<float>(tile.y);
    const float n = std::hypot(r.up_x, r.up_y);
    if (n > 0) {
      r.up_x /= n;
      r.up_y /= n;
    }
  }
  return rects;
}

}  // namespace engine

vx::Result<std::vector<OrientedRect>> OcrEngine::detect_words(
    const inference::PreparedInput& prepared, RgbView rgb, convnet::Scratch* scratch) const {
  convnet::Scratch local;
  if (scratch == nullptr) scratch = &local;
  const std::uint64_t in_h = detection_input_height_, in_w = detection_input_width_;
  if (!config_.tiled_detection || (rgb.width <= in_w && rgb.height <= in_h))
    return engine::detect_whole_image(*this, prepared, scratch);
  const float th = engine::text_height(config_.min_text_height);
  const float by_height = static_cast<float>(in_h) / static_cast<float>(rgb.height);
  const float by_width = static_cast<float>(in_w) / static_cast<float>(rgb.width);
  const float y = std::fmin(std::fmin(by_height, by_width), 1.0f);

  std::optional<float> estimate;
  // When the picture shrinks to no less than half, the whole pass comes first and stands if its
  // text stays tall enough. At y = 0.5 a height of 30 becomes 15 and passes a minimum of 12; a
  // height of 20 becomes 10 and leads to tiles. Below half, one probe tile serves only for the
  // estimate.
  if (y >= 0.5f) {
    auto whole = VX_TRY(engine::detect_whole_image(*this, prepared, scratch));
    estimate = engine::text_height_estimate(whole);
    if (estimate && y * *estimate >= th) return whole;
  } else {
    const auto probe = engine::pick_probe_tile(rgb, in_h, in_w);
    const auto found = VX_TRY(engine::detect_tile(*this, rgb, probe, scratch));
    estimate = engine::text_height_estimate(found);
  }

  const auto plan = engine::plan_tiles(rgb.width, rgb.height, in_h, in_w, estimate,
                                       config_.min_text_height, config_.max_tiles);
  if (plan.tiles.size() <= 1) return engine::detect_whole_image(*this, prepared, scratch);
  vx::log::debug(engine::kLogTarget,
                 "OCR detection: {} tiles at downscale {:.2f} (text height estimate {})",
                 plan.tiles.size(), plan.scale, engine::optional_text(estimate));

  // A tile whose ink other tiles see whole, away from their cuts, adds only the words its own
  // edges cut: it takes no pass.
  std::vector<bool> covered(plan.tiles.size(), false);
  // The scale turns the radius into picture pixels, rounded up. Without a reach, no tile is
  // skipped as covered.
  if (const auto reach = inference().reach())
    covered = engine::covered_tiles(
        rgb, plan, vx::sat_ceil<std::uint32_t>(static_cast<float>(reach->radius) * plan.scale));
  std::vector<vx::Result<std::vector<OrientedRect>>> results(plan.tiles.size());
  {
    // OpenCV keeps to one thread while the pool runs the tiles, so the two do not compete for
    // cores.
    const engine::OpenCvSerial serial;
    vx::pool::parallel_for(0, plan.tiles.size(), 1, [&](std::size_t lo, std::size_t hi) {
      // Each index writes its own slot, so words are gathered in plan order whichever tile
      // finishes first, and ties in the merge are settled the same way each time.
      for (std::size_t i = lo; i < hi; ++i)
        results[i] = covered[i] ? std::vector<OrientedRect>{}
                                : engine::detect_tile(*this, rgb, plan.tiles[i], scratch);
    });
  }
  std::vector<engine::TileWord> words;
  for (std::size_t i = 0; i < results.size(); ++i) {
    auto& r = results[i];
    // One failed tile fails the whole detection, so callers do not get a partial word list as a
    // success.
    if (!r) return vx::fail(std::move(r.error()));
    for (const auto& rect : *r) words.push_back({rect.bounding_box(), i, rect});
  }
  return engine::merge_tile_words(std::move(words));
}

}  // namespace vx_ocr
