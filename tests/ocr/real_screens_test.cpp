// The bundled models on screens of real programs, through the production path: their character
// error rates and how their word boxes hold the glyphs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "base/pool.hpp"
#include "text_score.hpp"
#include "trained_engine.hpp"

namespace vx_ocr_test {
namespace {

using vx_core::RgbaImage;
using vx_ocr::Rect;

// Scores the bundled models on the screens of `dir` without regard to line order, printing
// each screen's figures and holding each kind of screen below its figure in `most`, all of
// them below `most_all`, and the share of recognised lines that lie on no text below
// `most_no_text`.
void score_screens(const char* dir, const std::map<std::string, double>& most, double most_all,
                   double most_no_text) {
  const auto engine = trained_engine();
  auto pages = heldout_pages(dir);
  ASSERT_TRUE(pages) << pages.error().display();
  std::vector<std::optional<vx::Result<std::vector<vx_ocr::OcrLine>>>> results(pages->size());
  vx::pool::parallel_for(0, pages->size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) results[i] = engine.recognize((*pages)[i].image);
  });
  std::map<std::string, OrderFreeScore> kinds;
  OrderFreeScore total;
  for (std::size_t i = 0; i < pages->size(); ++i) {
    const auto& r = *results[i];
    ASSERT_TRUE(r) << (*pages)[i].name << ": " << r.error().display();
    const auto s = order_free_score(line_texts(*r), (*pages)[i].truth);
    std::printf("%-24s CER %.4f (%zu / %zu), %zu of %zu lines on no text, %zu joining\n",
                (*pages)[i].name.c_str(), s.score.cer(), s.score.distance, s.score.truth_chars,
                s.lines_on_no_text, s.lines, s.joining_lines);
    // VX_OCR_SHOW=1 lists what was read, for looking into a figure.
    if (std::getenv("VX_OCR_SHOW") != nullptr)
      for (const auto& l : *r) std::printf("  | %s\n", l.text.c_str());
    kinds[screen_kind((*pages)[i].name)] += s;
    total += s;
  }
  for (const auto& [kind, s] : kinds) {
    std::printf("%-10s CER %.4f, no text %.3f, %zu joining\n", kind.c_str(), s.score.cer(),
                s.no_text_share(), s.joining_lines);
    ASSERT_TRUE(most.contains(kind)) << kind;
    EXPECT_LT(s.score.cer(), most.at(kind)) << kind;
  }
  std::printf("all        CER %.4f, no text %.3f\n", total.score.cer(), total.no_text_share());
  EXPECT_LT(total.score.cer(), most_all);
  EXPECT_LT(total.no_text_share(), most_no_text);
}

// Windows of real programs grabbed whole (training/ocr/real_screens.py), held a little above
// the figures of the bundled models, so that a change for the worse shows.
TEST(TrainedModels, RealScreens) {
  score_screens(
      VX_SOURCE_DIR "/tests/ocr/realscreens",
      {{"gtk", 0.035}, {"page", 0.015}, {"photo", 0.03}, {"side", 0.03}, {"terminal", 0.045}},
      0.025, 0.01);
}

// Small, faint, coloured and JPEG-damaged text in other programs, themes and fonts than
// training draws (training/ocr/hard_screens.py), held a little above the bundled models'
// figures.
TEST(TrainedModels, HardScreens) {
  score_screens(VX_SOURCE_DIR "/tests/ocr/hardscreens",
                {{"colour", 0.03}, {"faint", 0.085}, {"jpeg", 0.175}, {"small", 0.075}}, 0.1, 0.03);
}

// Calls `glyph` with the pixels (image x, y) of each glyph around `box`. Ink is what differs from
// the ground (the median grey of a window around the box) by at least half the strongest difference
// there, never less than 48; a glyph is an 8-connected group of ink whose middle row lies within
// the box's rows (a neighbouring line's glyphs do not) and that shares a column with it. A group
// that touches the window's edge (a rule, a border, a picture), is wider than the box or half again
// as tall (an underline), or fills most of a bounding box at least as wide as the box is high (a
// selection's highlight) is no glyph. With the pixels comes the glyph's faint rim: the pixels
// beside it, not its own, that differ from the ground by an eighth of the strongest difference
// (at least 12), where an antialiased edge fades out.
template <typename F>
void for_each_glyph(const RgbaImage& img, const Rect& box, F&& glyph) {
  const auto h = static_cast<int>(std::ceil(box.h));
  const int bx0 = static_cast<int>(std::floor(box.x)),
            bx1 = static_cast<int>(std::ceil(box.x + box.w));
  const int by0 = static_cast<int>(std::floor(box.y)),
            by1 = static_cast<int>(std::ceil(box.y + box.h));
  const int x0 = std::max(0, bx0 - h), x1 = std::min<int>(img.width(), bx1 + h);
  const int y0 = std::max(0, by0 - h / 2), y1 = std::min<int>(img.height(), by1 + h / 2);
  const int w = x1 - x0, rows = y1 - y0;
  if (w <= 0 || rows <= 0) return;
  std::vector<int> grey(static_cast<std::size_t>(w * rows));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < w; ++x) {
      const auto p =
          img.pixel(static_cast<std::uint32_t>(x0 + x), static_cast<std::uint32_t>(y0 + y));
      grey[static_cast<std::size_t>(y * w + x)] = (299 * p.r + 587 * p.g + 114 * p.b) / 1000;
    }
  std::vector<int> sorted = grey;
  std::ranges::nth_element(sorted, sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2));
  const int ground = sorted[sorted.size() / 2];
  int strongest = 0;
  for (const int g : grey) strongest = std::max(strongest, std::abs(g - ground));
  const int threshold = std::max(48, strongest / 2);
  const int faint = std::max(12, strongest / 8);
  std::vector<int> group(grey.size(), -1);
  std::vector<std::pair<int, int>> pixels, rim;
  for (std::size_t start = 0; start < grey.size(); ++start) {
    if (group[start] != -1 || std::abs(grey[start] - ground) < threshold) continue;
    // One stroke, by flood fill.
    std::vector<std::size_t> stack = {start}, members;
    group[start] = static_cast<int>(start);
    int gx0 = w, gx1 = -1, gy0 = rows, gy1 = -1;
    bool columns = false;
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      members.push_back(i);
      const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
      gx0 = std::min(gx0, x), gx1 = std::max(gx1, x), gy0 = std::min(gy0, y),
      gy1 = std::max(gy1, y);
      columns = columns || (x0 + x >= bx0 && x0 + x < bx1);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= rows) continue;
          const auto n = static_cast<std::size_t>(ny * w + nx);
          if (group[n] != -1 || std::abs(grey[n] - ground) < threshold) continue;
          group[n] = static_cast<int>(start);
          stack.push_back(n);
        }
    }
    const bool edge = gx0 == 0 || gy0 == 0 || gx1 == w - 1 || gy1 == rows - 1;
    const int middle = y0 + (gy0 + gy1) / 2;
    const int gw = gx1 - gx0 + 1, gh = gy1 - gy0 + 1;
    const bool bar =
        gw >= h && 2 * gh >= h && 5 * members.size() >= static_cast<std::size_t>(4 * gw * gh);
    if (!columns || middle < by0 || middle >= by1 || edge || bar || gx1 - gx0 + 1 > bx1 - bx0 ||
        2 * (gy1 - gy0 + 1) > 3 * h)
      continue;
    pixels.clear();
    rim.clear();
    for (const std::size_t i : members) {
      const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
      pixels.emplace_back(x0 + x, y0 + y);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= rows) continue;
          const auto n = static_cast<std::size_t>(ny * w + nx);
          if (group[n] == static_cast<int>(start) || std::abs(grey[n] - ground) < faint) continue;
          rim.emplace_back(x0 + nx, y0 + ny);
        }
    }
    glyph(pixels, rim);
  }
}

bool holds(const Rect& box, int x, int y) {
  return x >= std::floor(box.x) && x < std::ceil(box.x + box.w) && y >= std::floor(box.y) &&
         y < std::ceil(box.y + box.h);
}

// The inked pixels of the glyphs of a word box's own line that reach into the box, and lie
// outside it.
std::size_t ink_outside(const RgbaImage& img, const Rect& box) {
  std::size_t outside = 0;
  for_each_glyph(img, box, [&](const std::vector<std::pair<int, int>>& pixels, const auto&) {
    for (const auto& [x, y] : pixels) outside += holds(box, x, y) ? 0 : 1;
  });
  return outside;
}

// Whether a line's box leaves a sliver of its first or last glyph: a pixel of the leftmost
// glyph that reaches into the box, or of its faint rim, lies left of the box, or one of the
// rightmost glyph's lies right of it.
bool leaves_end_sliver(const RgbaImage& img, const Rect& box) {
  int first = std::numeric_limits<int>::max(), last = std::numeric_limits<int>::min();
  bool left_sliver = false, right_sliver = false;
  for_each_glyph(img, box, [&](const auto& pixels, const auto& rim) {
    const auto [lo, hi] = std::ranges::minmax(pixels | std::views::keys);
    auto any = [&](auto&& outside) {
      return std::ranges::any_of(pixels, outside) || std::ranges::any_of(rim, outside);
    };
    if (lo < first) {
      first = lo;
      left_sliver = any([&](const auto& p) { return static_cast<float>(p.first) < box.x; });
    }
    if (hi > last) {
      last = hi;
      right_sliver =
          any([&](const auto& p) { return static_cast<float>(p.first + 1) > box.x + box.w; });
    }
  });
  return left_sliver || right_sliver;
}

// The glyphs of a line that none of its word boxes touches.
std::size_t glyphs_in_no_word(const RgbaImage& img, const vx_ocr::OcrLine& line) {
  std::size_t untouched = 0;
  for_each_glyph(img, line.box, [&](const std::vector<std::pair<int, int>>& pixels, const auto&) {
    const bool touched = std::ranges::any_of(pixels, [&](const auto& p) {
      return std::ranges::any_of(line.words,
                                 [&](const auto& w) { return holds(w.box, p.first, p.second); });
    });
    if (touched) return;
    // The glyph's middle row lies within the rows of a word beside it: a line box taller than
    // its words (a cursor's bar) also spans dots of the line below, which lie below its words.
    int gx0 = pixels.front().first, gy0 = pixels.front().second, gy1 = gy0;
    for (const auto& [x, y] : pixels)
      gx0 = std::min(gx0, x), gy0 = std::min(gy0, y), gy1 = std::max(gy1, y);
    const double middle = 0.5 * (gy0 + gy1);
    const vx_ocr::OcrWord* left = nullptr;
    const vx_ocr::OcrWord* right = nullptr;
    for (const auto& w : line.words) {
      if (w.box.x + w.box.w <= gx0 && (left == nullptr || w.box.x > left->box.x)) left = &w;
      if (w.box.x > gx0 && (right == nullptr || w.box.x < right->box.x)) right = &w;
    }
    auto beside = [&](const vx_ocr::OcrWord* w) {
      return w != nullptr && middle >= w->box.y && middle < w->box.y + w->box.h;
    };
    if (!beside(left) && !beside(right)) return;
    ++untouched;
    int gx1 = gx0;
    for (const auto& p : pixels) gx1 = std::max(gx1, p.first);
    std::printf("  a glyph at %d,%d to %d,%d lies in no word box\n", gx0, gy0, gx1, gy1);
  });
  return untouched;
}

// On the real-program screens the recognised word boxes hold the whole of every glyph of
// their line that reaches into them, and every glyph between a line's words falls to one of
// them: Smart Redact covers a finding with these boxes. A box that leaves ink outside, and a
// line that leaves glyphs in no word box, is listed. The lossy copies are read smoothed, but
// their boxes are fitted to the ink as decoded: there no line leaves a sliver of an end glyph.
TEST(TrainedModels, RealScreenWordBoxesCoverTheirInk) {
  const auto engine = trained_engine();
  auto pages = heldout_pages(VX_SOURCE_DIR "/tests/ocr/realscreens");
  ASSERT_TRUE(pages) << pages.error().display();
  std::vector<std::optional<vx::Result<std::vector<vx_ocr::OcrLine>>>> results(pages->size());
  vx::pool::parallel_for(0, pages->size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) results[i] = engine.recognize((*pages)[i].image);
  });
  std::size_t words = 0, uncovered = 0, lost = 0, lines = 0, slivers = 0, lossy_slivers = 0;
  for (std::size_t i = 0; i < pages->size(); ++i) {
    const auto& r = *results[i];
    ASSERT_TRUE(r) << (*pages)[i].name << ": " << r.error().display();
    const bool lossy = (*pages)[i].file.extension() == ".jpg";
    for (const auto& line : *r) {
      ++lines;
      if (leaves_end_sliver((*pages)[i].image, line.box)) {
        ++slivers;
        lossy_slivers += lossy ? 1 : 0;
        std::printf("%s: \"%s\" at %g,%g %gx%g leaves a sliver of an end glyph\n",
                    (*pages)[i].name.c_str(), line.text.c_str(), line.box.x, line.box.y, line.box.w,
                    line.box.h);
      }
      if (const std::size_t n = glyphs_in_no_word((*pages)[i].image, line); n > 0) {
        lost += n;
        std::printf("%s: \"%s\" at %g,%g %gx%g leaves %zu glyphs in no word box\n",
                    (*pages)[i].name.c_str(), line.text.c_str(), line.box.x, line.box.y, line.box.w,
                    line.box.h, n);
      }
      for (const auto& w : line.words) {
        ++words;
        const std::size_t n = ink_outside((*pages)[i].image, w.box);
        if (n == 0) continue;
        ++uncovered;
        std::printf("%s: \"%s\" at %g,%g %gx%g leaves %zu inked pixels outside\n",
                    (*pages)[i].name.c_str(), w.text.c_str(), w.box.x, w.box.y, w.box.w, w.box.h,
                    n);
      }
    }
  }
  std::printf(
      "%zu of %zu word boxes leave ink outside, %zu glyphs lie in no word box, %zu of %zu "
      "lines leave a sliver of an end glyph\n",
      uncovered, words, lost, slivers, lines);
  EXPECT_GT(words, 500u);
  EXPECT_EQ(uncovered, 0u);
  EXPECT_EQ(lossy_slivers, 0u);
  // Three dots and stroke ends of the neighbouring terminal lines lie within the rows of a
  // word box that runs taller than its line ("|$", "Transfers", a cursor's bar beside them):
  // they belong to no word of this line, and the count is held there.
  EXPECT_LE(lost, 3u);
}

}  // namespace
}  // namespace vx_ocr_test
