#include "capture/stitch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/num.hpp"
#include "base/pool.hpp"

namespace vx_capture::stitch {
namespace {

using vx_core::RgbaImage;

// Pixels differ when their colour channels are more than 30 apart in sum; alpha never counts.
bool differ(const std::uint8_t* a, const std::uint8_t* b) {
  return std::abs(int{a[0]} - int{b[0]}) + std::abs(int{a[1]} - int{b[1]}) +
             std::abs(int{a[2]} - int{b[2]}) >
         30;
}

int luma(const std::uint8_t* p) {
  return (2 * int{p[0]} + 5 * int{p[1]} + int{p[2]}) >> 3;
}

// A row is unchanged when at most `limit` of its pixels differ.
bool row_unchanged(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                   std::uint32_t width, std::uint32_t limit) {
  std::uint32_t count = 0;
  for (std::uint32_t x = 0; x < width; ++x) {
    if (differ(&a[std::size_t{x} * 4], &b[std::size_t{x} * 4]) && ++count > limit) return false;
  }
  return true;
}

struct Candidate {
  std::int64_t shift = 0;
  double score = 0;
  std::uint32_t textured = 0;
};

// Ascending score, then more textured rows, then the smaller movement; stable for the rest.
void sort_candidates(std::vector<Candidate>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score < b.score;
    if (a.textured != b.textured) return a.textured > b.textured;
    return std::llabs(a.shift) < std::llabs(b.shift);
  });
}

// Makes the new frame `previous`: the transposed frame is moved in; a frame used as it is gets
// copied into the buffer of the one it replaces, which has its size, so no frame allocates.
void keep(ScrollStitcher& s, const RgbaImage& frame, std::optional<RgbaImage>& turned) {
  if (turned) {
    s.previous = std::move(*turned);
  } else {
    std::copy(frame.bytes().begin(), frame.bytes().end(), s.previous->bytes().begin());
  }
}

StitchOutcome unchanged_ending(ScrollStitcher& s, const RgbaImage& frame,
                               std::optional<RgbaImage>& turned) {
  keep(s, frame, turned);
  return Unchanged{};
}

// [lo, hi) source indices of output index o when `src` items are averaged into `dst`; every
// output gets at least one source item.
std::pair<std::uint64_t, std::uint64_t> block(std::uint64_t o, std::uint64_t src,
                                              std::uint64_t dst) {
  std::uint64_t lo = o * src / dst;
  std::uint64_t hi = std::max((o + 1) * src / dst, lo + 1);
  return {std::min(lo, src - 1), std::min(hi, src)};
}

// Area-averages the rows `src` (sw × sh, tightly packed) into out rows [oy, oy + oh), ow wide.
void reduce_into(RgbaImage& out, std::uint32_t oy, std::uint32_t ow, std::uint32_t oh,
                 std::span<const std::uint8_t> src, std::uint32_t sw, std::uint32_t sh) {
  if (sw == 0 || sh == 0 || ow == 0 || oh == 0) return;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> xs(ow);
  for (std::uint32_t o = 0; o < ow; ++o) xs[o] = block(o, sw, ow);
  const std::size_t stride = std::size_t{sw} * 4;
  vx::pool::parallel_for(0, oh, 4, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::uint64_t> sums(std::size_t{ow} * 4);
    for (std::size_t o = lo; o < hi; ++o) {
      std::fill(sums.begin(), sums.end(), 0);
      const auto [y0, y1] = block(o, sh, oh);
      for (std::uint64_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = &src[y * stride];
        for (std::uint32_t ox = 0; ox < ow; ++ox) {
          std::uint64_t* acc = &sums[std::size_t{ox} * 4];
          for (std::uint64_t x = xs[ox].first; x < xs[ox].second; ++x) {
            const std::uint8_t* p = row + x * 4;
            acc[0] += p[0];
            acc[1] += p[1];
            acc[2] += p[2];
            acc[3] += p[3];
          }
        }
      }
      std::span<std::uint8_t> dst = out.row(static_cast<std::uint32_t>(oy + o));
      for (std::uint32_t ox = 0; ox < ow; ++ox) {
        const std::uint64_t n = (xs[ox].second - xs[ox].first) * (y1 - y0);
        for (int c = 0; c < 4; ++c)
          dst[std::size_t{ox} * 4 + c] =
              static_cast<std::uint8_t>((sums[std::size_t{ox} * 4 + c] + n / 2) / n);
      }
    }
  });
}

// The first `rows` rows of the composed image in working orientation, without the moving edge
// band: the strip, then the footer rows of the latest frame.
RgbaImage compose_rows(const ScrollStitcher& s, std::uint32_t rows) {
  const std::uint32_t d = moving_edge_columns(s);
  const std::uint32_t w = s.width - d;
  const std::size_t in_stride = std::size_t{s.width} * 4;
  const std::size_t out_stride = std::size_t{w} * 4;
  std::vector<std::uint8_t> bytes(out_stride * rows);
  vx::pool::parallel_for(0, rows, 64, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t y = lo; y < hi; ++y) {
      const std::uint8_t* from =
          y < s.strip_rows
              ? &s.strip[y * in_stride]
              : s.previous
                    ->row(static_cast<std::uint32_t>(y - s.strip_rows + s.frame_rows_in_strip))
                    .data();
      std::copy_n(from, out_stride, &bytes[y * out_stride]);
    }
  });
  return RgbaImage::from_bytes(w, rows, std::move(bytes));
}

RgbaImage transparent_pixel() {
  return RgbaImage(1, 1);
}

// match_score, optionally counting every bin.
float scored_match(const RgbaImage& p, const RgbaImage& f, std::int64_t first_row,
                   std::int64_t end_row, std::int64_t shift, bool leave_out_worst);

// The movement between P and F found in the moving band [top, band_end): the accepted shift,
// or why there is none.
struct Search {
  std::optional<std::int64_t> shift;
  bool still = false;                   // nothing convincing, and the frames hardly differ
  std::optional<std::int64_t> closest;  // the best-scoring candidate when none was accepted
};

Search find_shift(const RgbaImage& p, const RgbaImage& f, std::uint32_t top, std::uint32_t band_end,
                  std::optional<std::int32_t> hint) {
  const std::uint32_t w = f.width();
  const std::uint32_t span = band_end - top;
  const float base = match_score(p, f, top, band_end, 0);
  // Every candidate overlaps by at least `margin` rows; a band of 4 rows or fewer never moves.
  const std::uint32_t margin = span >= 40 ? span / 8 : 4;
  if (span <= margin) return {std::nullopt, true, std::nullopt};
  const std::int64_t most = span - margin;

  const std::uint32_t bands = signature_bands(w);
  const std::vector<std::int32_t> sig_p = row_signatures(p, top, band_end, bands);
  const std::vector<std::int32_t> sig_f = row_signatures(f, top, band_end, bands);
  // The largest band distance of a row (a scrollbar) is left out only when another band holds
  // content, that is changes along at least an eighth of the rows: with content in one band it
  // would be the only distance there is, and a band that changes in a few rows only would leave
  // every shift looking alike.
  std::uint32_t content_bands = 0;
  for (std::uint32_t b = 0; b < bands; ++b) {
    std::uint32_t changed = 0;
    for (std::size_t r = 0; r < span; ++r)
      changed += sig_p[r * bands + b] != sig_f[b] || sig_f[r * bands + b] != sig_f[b] ? 1 : 0;
    content_bands += changed * 8 >= span ? 1 : 0;
  }
  const bool drop_largest = bands >= 4 && content_bands >= 2;

  std::vector<std::uint8_t> textured_flags(span);
  const std::uint32_t texture_step = std::max<std::uint32_t>(1, w / 400);
  vx::pool::parallel_for(0, span, 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r)
      textured_flags[r] =
          textured_row(f, static_cast<std::uint32_t>(top + r), texture_step) ? 1 : 0;
  });
  std::vector<std::uint32_t> prefix(std::size_t{span} + 1, 0);
  for (std::uint32_t r = 0; r < span; ++r) prefix[r + 1] = prefix[r] + textured_flags[r];
  auto textured = [&](std::int64_t shift) {
    const std::int64_t lo = std::max<std::int64_t>(0, -shift);
    const std::int64_t hi = std::int64_t{span} - std::max<std::int64_t>(0, shift);
    return prefix[static_cast<std::size_t>(hi)] - prefix[static_cast<std::size_t>(lo)];
  };

  // Coarse pass over every shift on the band signatures, every stride-th row.
  const std::uint32_t stride = span <= 255 ? 1 : span < 1024 ? span / 256 : 4;
  std::vector<Candidate> list(static_cast<std::size_t>(2 * most));
  vx::pool::parallel_for(0, list.size(), 8, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const std::int64_t shift = static_cast<std::int64_t>(i) < most
                                     ? static_cast<std::int64_t>(i) - most
                                     : static_cast<std::int64_t>(i) - most + 1;
      list[i] = {shift, signature_score(sig_p, sig_f, bands, span, shift, stride, drop_largest),
                 textured(shift)};
    }
  });
  if (stride > 1) {
    sort_candidates(list);
    list.resize(std::min<std::size_t>(list.size(), 32));
    vx::pool::parallel_for(0, list.size(), 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i)
        list[i].score = signature_score(sig_p, sig_f, bands, span, list[i].shift, 1, drop_largest);
    });
  }
  sort_candidates(list);
  std::vector<std::int64_t> shifts;
  for (std::size_t i = 0; i < std::min<std::size_t>(list.size(), 8); ++i)
    shifts.push_back(list[i].shift);
  if (hint) {
    for (std::int64_t v : {std::int64_t{*hint} - 1, std::int64_t{*hint}, std::int64_t{*hint} + 1}) {
      if (v != 0 && std::llabs(v) <= most &&
          std::find(shifts.begin(), shifts.end(), v) == shifts.end())
        shifts.push_back(v);
    }
  }

  // Fine pass: the pixel score of each candidate over its overlap.
  std::vector<float> fine(shifts.size());
  vx::pool::parallel_for(0, shifts.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const std::int64_t shift = shifts[i];
      fine[i] = match_score(p, f, top + std::max<std::int64_t>(0, -shift),
                            std::int64_t{top} + span - std::max<std::int64_t>(0, shift), shift);
    }
  });
  float best = std::numeric_limits<float>::infinity();
  for (float v : fine)
    if (!std::isnan(v)) best = std::min(best, v);
  if (!(best <= 0.1f && best <= 0.25f * base)) {
    std::optional<std::int64_t> closest;
    for (std::size_t i = 0; i < shifts.size(); ++i)
      if (fine[i] == best && (!closest || std::llabs(shifts[i]) < std::llabs(*closest)))
        closest = shifts[i];
    return {std::nullopt, base <= 0.05f, closest};
  }

  // Among the near-best candidates with enough textured rows, the one nearest the hint, or the
  // best-scoring one.
  const float near = 0.15f * best + 0.001f + best;
  // Of those, only the ones that also match best with every bin counted: content in which a
  // shift changes one narrow column only (numbered lines ten apart differ in one digit) would
  // match as well as the true movement once the worst bin is left out.
  std::vector<float> whole(shifts.size(), std::numeric_limits<float>::infinity());
  float best_whole = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < shifts.size(); ++i) {
    if (!(fine[i] <= near)) continue;
    const std::int64_t shift = shifts[i];
    whole[i] =
        scored_match(p, f, top + std::max<std::int64_t>(0, -shift),
                     std::int64_t{top} + span - std::max<std::int64_t>(0, shift), shift, false);
    if (!std::isnan(whole[i])) best_whole = std::min(best_whole, whole[i]);
  }
  const float near_whole = 0.15f * best_whole + 0.001f + best_whole;
  auto kept = [&](std::size_t i) { return fine[i] <= near && whole[i] <= near_whole; };
  std::uint32_t most_textured = 0;
  for (std::size_t i = 0; i < shifts.size(); ++i)
    if (kept(i)) most_textured = std::max(most_textured, textured(shifts[i]));
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < shifts.size(); ++i) {
    if (!kept(i)) continue;
    if (static_cast<float>(textured(shifts[i])) < 0.5f * static_cast<float>(most_textured))
      continue;
    if (!chosen) {
      chosen = i;
      continue;
    }
    const std::int64_t a = shifts[i], b = shifts[*chosen];
    bool better = false;
    if (hint) {
      const std::int64_t da = std::llabs(*hint - a), db = std::llabs(*hint - b);
      better = da != db ? da < db : std::llabs(a) < std::llabs(b);
    } else {
      better = fine[i] != fine[*chosen] ? fine[i] < fine[*chosen] : std::llabs(a) < std::llabs(b);
    }
    if (better) chosen = i;
  }
  return {shifts[*chosen], false, std::nullopt};
}

// Rows at the end of the band that changed in place while the content above them moved by
// `shift`, as a pager's prompt line does: the trailing run of rows of the overlap that differ
// under the shift, gaps of a few matching rows bridged. 0 when there is none, or when it would
// take more than a quarter of the band.
std::uint32_t changed_footer(const RgbaImage& p, const RgbaImage& f, std::uint32_t top,
                             std::uint32_t band_end, std::int64_t shift, std::uint32_t limit) {
  constexpr std::uint32_t kGap = 4;
  const std::uint32_t w = f.width();
  const std::int64_t lo = top + std::max<std::int64_t>(0, -shift);
  const std::int64_t hi = std::int64_t{band_end} - std::max<std::int64_t>(0, shift);
  std::int64_t first_bad = hi;
  std::uint32_t gap = 0;
  for (std::int64_t y = hi - 1; y >= lo && gap <= kGap; --y) {
    if (row_unchanged(f.row(static_cast<std::uint32_t>(y)),
                      p.row(static_cast<std::uint32_t>(y + shift)), w, limit)) {
      ++gap;
    } else {
      first_bad = y;
      gap = 0;
    }
  }
  const auto rows = static_cast<std::uint32_t>(hi - first_bad);
  return std::uint64_t{rows} * 4 > band_end - top ? 0 : rows;
}

}  // namespace

ScrollStitcher ScrollStitcher::create(bool horizontal) {
  ScrollStitcher s;
  s.horizontal = horizontal;
  return s;
}

std::uint32_t ScrollStitcher::length() const {
  const std::uint32_t footer =
      frame_height > frame_rows_in_strip ? frame_height - frame_rows_in_strip : 0;
  const std::uint64_t total = std::uint64_t{strip_rows} + footer;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

float match_score(const RgbaImage& p, const RgbaImage& f, std::int64_t first_row,
                  std::int64_t end_row, std::int64_t shift) {
  return scored_match(p, f, first_row, end_row, shift, true);
}

namespace {

float scored_match(const RgbaImage& p, const RgbaImage& f, std::int64_t first_row,
                   std::int64_t end_row, std::int64_t shift, bool leave_out_worst) {
  const std::int64_t n = end_row - first_row;
  if (n <= 0) return 1.0f;
  const std::int64_t row_step = std::max<std::int64_t>(1, n / 400);
  const std::uint32_t width = f.width();
  const std::uint32_t col_step = std::max<std::uint32_t>(1, width / 800);
  const bool binned = width >= 128;
  // Per sampled column: its differing samples, and whether any of its pixels in either frame
  // stands out from the column's first pixel of F. On binned images blank columns hold nothing
  // to match, so only columns with content count; otherwise a narrow strip of content is
  // drowned by the background beside it. Narrower images leave no bin out and count every
  // column.
  std::vector<std::uint32_t> columns;
  for (std::uint32_t x = 0; x < width; x += col_step) columns.push_back(x);
  std::vector<std::uint64_t> differing(columns.size(), 0);
  std::vector<std::uint8_t> content(columns.size(), binned ? 0 : 1);
  const std::uint8_t* reference = f.row(static_cast<std::uint32_t>(first_row)).data();
  std::uint64_t rows = 0;
  for (std::int64_t y = first_row; y < end_row; y += row_step, ++rows) {
    const std::uint8_t* fr = f.row(static_cast<std::uint32_t>(y)).data();
    const std::uint8_t* pr = p.row(static_cast<std::uint32_t>(y + shift)).data();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::size_t at = std::size_t{columns[i]} * 4;
      if (differ(fr + at, pr + at)) {
        ++differing[i];
        content[i] = 1;
      } else if (content[i] == 0 && differ(fr + at, reference + at)) {
        content[i] = 1;
      }
    }
  }
  std::array<std::uint64_t, 16> bin_samples{};
  std::array<std::uint64_t, 16> bin_differing{};
  std::uint64_t total = 0, bad = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (content[i] == 0) continue;
    const std::size_t b = binned ? std::uint64_t{columns[i]} * 16 / width : 0;
    bin_samples[b] += rows;
    bin_differing[b] += differing[i];
    total += rows;
    bad += differing[i];
  }
  // Nothing stands out anywhere: both frames show the same flat area.
  if (total == 0) return 0.0f;
  // The worst bin (a scrollbar, a changing element) is left out, but only while the other bins
  // hold more of the content than it does; of equal bins the later one counts as worst.
  if (binned && leave_out_worst) {
    std::size_t worst = 0;
    float worst_rate = -1.0f;
    for (std::size_t b = 0; b < 16; ++b) {
      if (bin_samples[b] == 0) continue;
      const float rate = static_cast<float>(bin_differing[b]) / static_cast<float>(bin_samples[b]);
      if (rate >= worst_rate) {
        worst_rate = rate;
        worst = b;
      }
    }
    if (bin_samples[worst] * 2 < total) {
      total -= bin_samples[worst];
      bad -= bin_differing[worst];
    }
  }
  return static_cast<float>(bad) / static_cast<float>(total);
}

}  // namespace

std::uint32_t signature_bands(std::uint32_t width) {
  return width < 4 ? 1 : std::min<std::uint32_t>(width / 4, 32);
}

std::vector<std::int32_t> row_signatures(const RgbaImage& image, std::uint32_t first_row,
                                         std::uint32_t end_row, std::uint32_t bands) {
  const std::uint32_t rows = end_row > first_row ? end_row - first_row : 0;
  std::vector<std::int32_t> out(std::size_t{rows} * bands);
  const std::uint64_t width = image.width();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> edges(bands);
  for (std::uint32_t b = 0; b < bands; ++b) {
    const std::uint64_t x0 = b * width / bands;
    edges[b] = {x0, std::max((b + 1) * width / bands, x0 + 1)};
  }
  vx::pool::parallel_for(0, rows, 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
      const std::uint8_t* row = image.row(static_cast<std::uint32_t>(first_row + r)).data();
      for (std::uint32_t b = 0; b < bands; ++b) {
        const auto [x0, x1] = edges[b];
        std::int64_t sum = 0;
        for (std::uint64_t x = x0; x < x1; ++x) sum += luma(row + x * 4);
        out[r * bands + b] =
            static_cast<std::int32_t>(sum * 16 / static_cast<std::int64_t>(x1 - x0));
      }
    }
  });
  return out;
}

double signature_score(std::span<const std::int32_t> p, std::span<const std::int32_t> f,
                       std::uint32_t bands, std::uint32_t span, std::int64_t shift,
                       std::uint32_t stride, bool drop_largest) {
  const std::int64_t first = shift >= 0 ? 0 : -shift;
  const std::int64_t end = shift >= 0 ? std::int64_t{span} - shift : std::int64_t{span};
  std::int64_t sum = 0;
  std::int64_t count = 0;
  for (std::int64_t r = first; r < end; r += stride) {
    const std::int32_t* fr = &f[static_cast<std::size_t>(r) * bands];
    const std::int32_t* pr = &p[static_cast<std::size_t>(r + shift) * bands];
    std::int64_t distance = 0;
    std::int64_t largest = 0;
    for (std::uint32_t b = 0; b < bands; ++b) {
      const std::int64_t term = std::llabs(std::int64_t{fr[b]} - pr[b]);
      distance += term;
      largest = std::max(largest, term);
    }
    if (drop_largest) distance -= largest;
    sum += distance;
    ++count;
  }
  if (count == 0) return 0.0;
  return static_cast<double>(sum) / static_cast<double>(count);
}

bool textured_row(const RgbaImage& image, std::uint32_t y, std::uint32_t step) {
  const std::uint8_t* row = image.row(y).data();
  const std::uint32_t width = image.width();
  if (step == 0) step = 1;
  int steps = 0;
  int prev = luma(row);
  for (std::uint64_t x = step; x < width; x += step) {
    const int cur = luma(row + x * 4);
    if (std::abs(cur - prev) > 8 && ++steps >= 2) return true;
    prev = cur;
  }
  return false;
}

StitchOutcome stitch_frames(ScrollStitcher& s, const RgbaImage& frame,
                            std::optional<std::int32_t> hint) {
  std::optional<RgbaImage> turned;
  if (s.horizontal) turned = transpose(frame);
  const RgbaImage& f = turned ? *turned : frame;
  if (!s.previous) {
    if (f.empty()) return SizeChanged{};
    s.width = f.width();
    s.frame_height = f.height();
    s.strip.assign(f.bytes().begin(), f.bytes().end());
    s.strip_rows = s.frame_rows_in_strip = f.height();
    s.previous = turned ? std::move(*turned) : frame;
    s.frames = 1;
    return First{};
  }
  if (f.width() != s.width || f.height() != s.frame_height) return SizeChanged{};
  if (s.width < 2 || s.frame_height < 8) return NoMatch{};
  const RgbaImage& p = *s.previous;
  const std::uint32_t w = s.width;
  const std::uint32_t h = s.frame_height;

  // Rows that did not move at all: a fixed header above the moving band, a footer below it.
  const std::uint32_t limit = w / 300 >= 2 ? w / 300 : 1;
  std::vector<std::uint8_t> still(h);
  vx::pool::parallel_for(0, h, 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t y = lo; y < hi; ++y) {
      const auto row = static_cast<std::uint32_t>(y);
      still[y] = row_unchanged(p.row(row), f.row(row), w, limit) ? 1 : 0;
    }
  });
  std::uint32_t top = 0;
  while (top < h && still[top] != 0) ++top;
  if (top == h) return unchanged_ending(s, frame, turned);
  std::uint32_t bottom = 0;
  while (still[h - 1 - bottom] != 0) ++bottom;
  std::uint32_t band_end = h - bottom;

  Search found = find_shift(p, f, top, band_end, hint);
  if (!found.shift && found.closest) {
    // Matched without a line below the content that changed in place, the movement shows; that
    // line is then footer.
    if (const std::uint32_t footer = changed_footer(p, f, top, band_end, *found.closest, limit);
        footer > 0) {
      Search trimmed = find_shift(p, f, top, band_end - footer, hint);
      if (trimmed.shift) {
        found = trimmed;
        bottom += footer;
        band_end -= footer;
      }
    }
  }
  if (!found.shift) {
    if (found.still) return unchanged_ending(s, frame, turned);
    return NoMatch{};
  }
  const std::int64_t moved = *found.shift;
  if (moved < 0) return Backward{static_cast<std::uint32_t>(-moved)};
  const auto shift = static_cast<std::uint32_t>(moved);

  // Trailing columns that differ although the content matched move against it: a scrollbar.
  const std::uint32_t checked = std::min<std::uint32_t>(w / 4, 32);
  if (checked >= 1) {
    const std::int64_t end = std::max<std::int64_t>(0, std::int64_t{h} - shift - bottom);
    if (end > std::int64_t{top} + 8) {
      std::vector<std::uint64_t> counts(checked, 0);
      for (std::int64_t m = top; m < end; ++m) {
        const std::uint8_t* pr = p.row(static_cast<std::uint32_t>(m + shift)).data();
        const std::uint8_t* fr = f.row(static_cast<std::uint32_t>(m)).data();
        for (std::uint32_t i = 0; i < checked; ++i) {
          const std::size_t at = std::size_t{w - 1 - i} * 4;
          counts[i] += differ(pr + at, fr + at) ? 1 : 0;
        }
      }
      if (s.column_votes.size() != checked) s.column_votes.assign(checked, 0);
      const auto rows = static_cast<std::uint64_t>(end - top);
      for (std::uint32_t i = 0; i < checked; ++i)
        if (counts[i] * 1000 > rows * 15 && counts[i] > 1) ++s.column_votes[i];
      ++s.vote_rounds;
    }
  }

  // Rows of the strip that are now known to be footer go; then the new rows of the band.
  const std::uint32_t e = band_end;
  const std::size_t stride_bytes = std::size_t{w} * 4;
  if (s.frame_rows_in_strip > e) {
    const std::uint32_t extra = s.frame_rows_in_strip - e;
    s.strip_rows = s.strip_rows > extra ? s.strip_rows - extra : 0;
    s.strip.resize(std::size_t{s.strip_rows} * stride_bytes);
    s.frame_rows_in_strip = e;
  }
  const std::uint32_t covered = s.frame_rows_in_strip > shift ? s.frame_rows_in_strip - shift : 0;
  const std::uint32_t start = std::max(covered, top);
  std::uint32_t added = 0;
  if (start < e) {
    const auto bytes = f.bytes();
    s.strip.insert(s.strip.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start * stride_bytes),
                   bytes.begin() + static_cast<std::ptrdiff_t>(e * stride_bytes));
    s.strip_rows += e - start;
    s.frame_rows_in_strip = e;
    added = e - start;
  } else {
    s.frame_rows_in_strip = covered;
  }
  keep(s, frame, turned);
  s.last_shift = shift;
  s.last_top_static = top;
  s.last_bottom_static = bottom;
  ++s.frames;
  if (added == 0) return Unchanged{};
  return Appended{added};
}

std::uint32_t moving_edge_columns(const ScrollStitcher& s) {
  if (s.vote_rounds == 0 || s.column_votes.empty()) return 0;
  const auto moving = [&](std::size_t i) { return s.column_votes[i] * 3u >= s.vote_rounds * 2u; };
  const std::size_t n = s.column_votes.size();
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 4); ++i) {
    if (moving(i)) {
      first = i;
      break;
    }
  }
  if (!first) return 0;
  std::size_t last = *first;
  int quiet = 0;
  for (std::size_t i = *first + 1; i < n && quiet < 4; ++i) {
    if (moving(i)) {
      last = i;
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  const std::size_t d = last + 1;
  const std::size_t band = last - *first + 1;
  if (band < 4 || d > 24) return 0;
  return static_cast<std::uint32_t>(d);
}

RgbaImage compose(const ScrollStitcher& s) {
  return compose_limited(s, 0);
}

RgbaImage compose_limited(const ScrollStitcher& s, std::uint32_t limit) {
  if (!s.previous) return transparent_pixel();
  std::uint32_t rows = s.length();
  if (limit != 0) rows = std::min(rows, limit);
  RgbaImage out = compose_rows(s, rows);
  return s.horizontal ? transpose(out) : out;
}

RgbaImage preview(const ScrollStitcher& s, std::uint32_t max_side) {
  if (!s.previous) return transparent_pixel();
  const std::uint32_t total = s.length();
  const float scale = std::min(static_cast<float>(std::max<std::uint32_t>(max_side, 1)) /
                                   static_cast<float>(std::max(s.width, total)),
                               1.0f);
  const std::uint32_t out_w =
      std::max<std::uint32_t>(1, vx::sat_round<std::uint32_t>(static_cast<float>(s.width) * scale));
  const std::uint32_t strip_h = std::max<std::uint32_t>(
      1, vx::sat_round<std::uint32_t>(static_cast<float>(s.strip_rows) * scale));
  const std::uint32_t footer_rows = s.frame_height - s.frame_rows_in_strip;
  const std::uint32_t footer_h =
      vx::sat_round<std::uint32_t>(static_cast<float>(footer_rows) * scale);
  RgbaImage canvas(out_w, strip_h + footer_h);
  reduce_into(canvas, 0, out_w, strip_h, s.strip, s.width, s.strip_rows);
  if (footer_h > 0) {
    const auto bytes =
        s.previous->bytes().subspan(std::size_t{s.frame_rows_in_strip} * s.previous->stride());
    reduce_into(canvas, strip_h, out_w, footer_h, bytes, s.width, footer_rows);
  }
  const std::uint32_t d = moving_edge_columns(s);
  if (d > 0) {
    const std::uint32_t c = vx::sat_round<std::uint32_t>(scale * static_cast<float>(d));
    if (c > 0 && c < out_w)
      canvas = vx_core::image::sub_image(canvas, 0, 0, out_w - c, canvas.height());
  }
  return s.horizontal ? transpose(canvas) : canvas;
}

RgbaImage transpose(const RgbaImage& image) {
  const std::uint32_t w = image.width();
  const std::uint32_t h = image.height();
  RgbaImage out(h, w);
  if (image.empty()) return out;
  constexpr std::uint32_t tile = 32;
  const std::uint32_t tiles_y = (h + tile - 1) / tile;
  const std::uint8_t* src = image.bytes().data();
  std::uint8_t* dst = out.bytes().data();
  vx::pool::parallel_for(0, tiles_y, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t ty = lo; ty < hi; ++ty) {
      const std::uint32_t y0 = static_cast<std::uint32_t>(ty) * tile;
      const std::uint32_t y1 = std::min(h, y0 + tile);
      for (std::uint32_t x0 = 0; x0 < w; x0 += tile) {
        const std::uint32_t x1 = std::min(w, x0 + tile);
        for (std::uint32_t y = y0; y < y1; ++y)
          for (std::uint32_t x = x0; x < x1; ++x)
            std::copy_n(src + (std::size_t{y} * w + x) * 4, 4, dst + (std::size_t{x} * h + y) * 4);
      }
    }
  });
  return out;
}

}  // namespace vx_capture::stitch
