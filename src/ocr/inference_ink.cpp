// Fitting recognised words to the ink of their glyphs (fit_to_ink) and deciding small text's
// full stops and commas from their ink (settle_marks), apart from the networks so that it
// compiles without them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ocr/inference.hpp"

namespace vx_ocr::inference {
namespace {

// The least grey difference from the ground that counts as ink when boxes are fitted to it.
constexpr int kMinInkContrast = 24;
// Blank columns inside a word, as a share of the crop height: letter spacing stays below it,
// a word space (about a quarter of the crop height) above.
constexpr double kInkGapShare = 0.12;
// Beyond the ink, a word's box takes up to this many columns or rows of the fainter edge of
// antialiased glyphs, where they differ from the ground by at least this much.
constexpr int kFaintReach = 2;
constexpr int kMinFaintContrast = 8;
// A column inked in at least this share of the crop's rows is a ground's edge, not a glyph.
constexpr double kSolidColumnShare = 0.9;

// What a column of a line crop holds, for fitting boxes to the ink.
enum class Column : std::uint8_t { blank, ink, solid };

// The ground of a line crop (the median grey of its pixels) and the least difference from it
// that counts as ink: a third of the strongest difference there, never less than
// kMinInkContrast. Nothing when no pixel stands out.
struct Ink {
  int ground = 0;
  int threshold = 0;
  int strongest = 0;
  bool at(int grey) const { return std::abs(grey - ground) >= threshold; }
};

std::optional<Ink> ink_level(const cv::Mat& grey) {
  std::array<int, 256> histogram{};
  for (int y = 0; y < grey.rows; ++y)
    for (const std::uint8_t* p = grey.ptr(y); p != grey.ptr(y) + grey.cols; ++p) ++histogram[*p];
  const int half = (grey.rows * grey.cols + 1) / 2;
  int ground = 0;
  for (int seen = histogram[0]; seen < half;
       seen += histogram[static_cast<std::size_t>(++ground)]) {
  }
  int strongest = 0;
  for (int v = 0; v < 256; ++v)
    if (histogram[static_cast<std::size_t>(v)] > 0)
      strongest = std::max(strongest, std::abs(v - ground));
  if (strongest < kMinInkContrast) return std::nullopt;
  return Ink{ground, std::max(kMinInkContrast, strongest / 3), strongest};
}

// The columns of the grey crop rows: how many of their pixels are ink, and what they hold.
// Outside the detected columns [in0, in1) (counted from the crop's left), a column inked in
// nearly every row is no glyph but the edge of another ground (a bar, a panel, a region that
// was not inverted with the line).
struct InkColumns {
  std::vector<int> inked;
  std::vector<Column> kind;
};

InkColumns ink_columns(const cv::Mat& grey, const Ink& ink, int in0, int in1) {
  InkColumns c{std::vector<int>(static_cast<std::size_t>(grey.cols), 0),
               std::vector<Column>(static_cast<std::size_t>(grey.cols), Column::blank)};
  for (int y = 0; y < grey.rows; ++y) {
    const std::uint8_t* row = grey.ptr(y);
    for (int x = 0; x < grey.cols; ++x)
      if (ink.at(row[x])) ++c.inked[static_cast<std::size_t>(x)];
  }
  const int solid = std::max(1, static_cast<int>(std::lround(kSolidColumnShare * grey.rows)));
  for (int x = 0; x < grey.cols; ++x) {
    const int n = c.inked[static_cast<std::size_t>(x)];
    const bool detected = x >= in0 && x < in1;
    c.kind[static_cast<std::size_t>(x)] = n >= solid && !detected ? Column::solid
                                          : n > 0                 ? Column::ink
                                                                  : Column::blank;
  }
  return c;
}

// The words of recognised characters as [first, last] character indices, spaces left out.
std::vector<std::pair<std::size_t, std::size_t>> word_spans(
    const std::vector<RecognizedChar>& chars) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i].ch == U' ') continue;
    if (i == 0 || chars[i - 1].ch == U' ') words.push_back({i, i});
    words.back().second = i;
  }
  return words;
}

// Fits each word's outer edges (the left of its first character, the right of its last) to
// the ink of its glyphs: a CTC step marks where the model saw a character, often well inside
// its glyph, and the run of a word's last character may reach well into the space after it.
// - At the line's ends an edge moves out through ink and through blank runs of at most `gap`
//   columns (the spacing inside a word; a word space is wider), never past the columns [lo,
//   lo + ink.size()) of `ink`.
// - Between two words the columns from the left of the first one's last character (or the
//   previous pair's parting, if later) to the right of the second one's first character are
//   parted at a run of their least inked columns (blank ones, or those of an underline that
//   runs on under the space): the one nearest the space that recognition read, the widest
//   among equally near ones. Each word's edge moves out to that run, across any blank
//   columns, and never into the other word's side of it, so that every glyph between them
//   falls to one of them, however tight the spacing or far the CTC run reaches.
// - Solid columns stop an edge, unless they touch the ink it walks:
//   then they belong to what detection cut through (an icon read as a character), and the
//   walk goes on only while such a run ends before the limit, as a glyph does and the edge of
//   a panel does not.
void extend_to_ink(std::vector<RecognizedChar>& chars, const InkColumns& ink, int lo, int gap) {
  const int hi = lo + static_cast<int>(ink.kind.size());
  const auto words = word_spans(chars);
  auto kind = [&](int x) { return ink.kind[static_cast<std::size_t>(x - lo)]; };
  // The furthest inked column reached from `from` (stepping by `dir`, stopping before
  // `limit`), or the column before `from` when there is none.
  auto walk = [&](int from, int limit, int dir) {
    int edge = from - dir, blank = 0;
    for (int x = from; x != limit && blank <= gap; x += dir) {
      const Column c = kind(x);
      if (c == Column::solid) {
        const int before = x - dir;
        const bool touching =
            blank == 0 &&
            (x != from || (before >= lo && before < hi && kind(before) != Column::blank));
        int end = x;
        while (end != limit && kind(end) == Column::solid) end += dir;
        if (!touching || end == limit) break;
        edge = end - dir;
        x = end - dir;
        continue;
      }
      if (c == Column::ink) {
        edge = x;
        blank = 0;
      } else {
        ++blank;
      }
    }
    return edge;
  };
  if (words.empty()) return;
  const RecognizedChar& first = chars[words.front().first];
  if (first.left - 1 >= lo && first.left - 1 < hi)
    chars[words.front().first].left = std::min(first.left, walk(first.left - 1, lo - 1, -1));
  const RecognizedChar& last = chars[words.back().second];
  if (last.right >= lo && last.right < hi)
    chars[words.back().second].right = std::max(last.right, walk(last.right, hi, 1) + 1);
  // Where the previous pair parted: the columns before it are another word's.
  int parted = lo;
  for (std::size_t w = 0; w + 1 < words.size(); ++w) {
    RecognizedChar& end = chars[words[w].second];
    RecognizedChar& start = chars[words[w + 1].first];
    // The space recognition read between the two words.
    const int space0 = chars[words[w].second + 1].left;
    const int space1 = chars[words[w + 1].first - 1].right;
    const int a = std::clamp(std::max(end.left, parted), lo, hi),
              b = std::clamp(start.right, lo, hi);
    if (b <= a) continue;
    int least = std::numeric_limits<int>::max();
    for (int x = a; x < b; ++x)
      if (kind(x) != Column::solid)
        least = std::min(least, ink.inked[static_cast<std::size_t>(x - lo)]);
    // Runs of the least inked columns rank by how far they lie from the space recognition
    // read (none when they overlap it), then by width: a glyph's inner gap or the space on a
    // one-character word's far side may be wider than the word space.
    auto distance = [&](int x, int e) {
      return e <= space0 ? space0 - e + 1 : x >= space1 ? x - space1 + 1 : 0;
    };
    int best0 = -1, best1 = -1;
    for (int x = a; x < b;) {
      if (kind(x) == Column::solid || ink.inked[static_cast<std::size_t>(x - lo)] != least) {
        ++x;
        continue;
      }
      int e = x;
      while (e < b && kind(e) != Column::solid &&
             ink.inked[static_cast<std::size_t>(e - lo)] == least)
        ++e;
      const int d = distance(x, e), best_d = best0 < 0 ? 0 : distance(best0, best1);
      if (best0 < 0 || d < best_d || (d == best_d && e - x > best1 - best0)) best0 = x, best1 = e;
      x = e;
    }
    if (best0 < 0) continue;
    parted = best1;
    // Each word's edge moves out through its own ink as at the line's ends, but never into
    // the parting run's far side, where the other word's glyphs begin. Every column before
    // the run is the first word's and every one after it the second's, so each edge reaches
    // the run whatever blank columns lie between (the run's edge column is inked, being
    // where the least inked columns end, unless the run starts or ends the searched range).
    if (end.right >= lo && end.right < best0)
      end.right = std::max(end.right, walk(end.right, best0, 1) + 1);
    end.right = std::min(end.right, best1);
    if (best0 > a) end.right = std::max(end.right, best0);
    if (start.left - 1 >= best1 && start.left - 1 < hi)
      start.left = std::min(start.left, walk(start.left - 1, best1 - 1, -1));
    start.left = std::max(start.left, best0);
    if (best1 < b) start.left = std::min(start.left, best1);
  }
}

// Whether line `at` of `grey` (a column when `vertical`, else a row) holds no ink over [from,
// to) along it but a faint pixel beside a faint one of line `edge`: where an antialiased glyph
// that reaches line `edge` fades out. Faint is a difference from the ground of a sixth of the
// ink threshold, at least kMinFaintContrast. Ink there was left out of the fit on purpose (a
// panel's edge, another word or line).
bool faint_line(const cv::Mat& grey, const Ink& ink, int at, int edge, int from, int to,
                bool vertical) {
  const int level = std::max(kMinFaintContrast, ink.threshold / 6);
  auto value = [&](int line, int along) -> int {
    const int x = vertical ? line : along, y = vertical ? along : line;
    if (x < 0 || y < 0 || x >= grey.cols || y >= grey.rows) return ink.ground;
    return grey.ptr(y)[x];
  };
  auto faint = [&](int line, int along) {
    return std::abs(value(line, along) - ink.ground) >= level;
  };
  if (at < 0 || at >= (vertical ? grey.cols : grey.rows)) return false;
  bool touching = false;
  for (int i = from; i < to; ++i) {
    if (ink.at(value(at, i))) return false;
    touching =
        touching || (faint(at, i) && (faint(edge, i - 1) || faint(edge, i) || faint(edge, i + 1)));
  }
  return touching;
}

// Moves each word's top and bottom out to the ink of its glyphs beyond the crop's rows (the
// tops of ascenders and accents, the ends of descenders that detection's band leaves out).
// Only glyphs that run on to the crop's edge are cut: when a row between the crop's middle and
// its edge holds no ink within the word's columns, the edge stays (what lies beyond belongs to
// a neighbouring line). Otherwise the walk goes row by row while a row holds ink within the
// word's columns, at most `reach` rows. `grey` holds the image's rows from `gy0` and columns
// from `gx0`, the crop's rows [y0, y1) among them.
void extend_rows(std::vector<RecognizedChar>& chars, const cv::Mat& grey, int gx0, int gy0,
                 const Ink& ink, int y0, int y1, int reach) {
  for (const auto& [first, last] : word_spans(chars)) {
    const int l = std::clamp(chars[first].left - gx0, 0, grey.cols);
    const int r = std::clamp(chars[last].right - gx0, 0, grey.cols);
    if (r <= l) continue;
    auto glyph_row = [&](int y) {
      const std::uint8_t* row = grey.ptr(y - gy0);
      return std::any_of(row + l, row + r, [&](std::uint8_t v) { return ink.at(v); });
    };
    const int middle = (y0 + y1) / 2;
    auto runs_to = [&](int from, int to, int dir) {
      for (int y = from; y != to; y += dir)
        if (!glyph_row(y)) return false;
      return true;
    };
    // The rows beyond an edge that the glyphs reach, and their faint rims.
    auto faint_rows = [&](int edge, int dir) {
      for (int k = 0; k < kFaintReach; ++k, edge += dir)
        if (!faint_line(grey, ink, edge + dir - gy0, edge - gy0, l, r, false)) break;
      return edge;
    };
    int top = y0, bottom = y1;
    if (runs_to(middle, y0 - 1, -1)) {
      while (top > std::max(gy0, y0 - reach) && glyph_row(top - 1)) --top;
      top = faint_rows(top, -1);
    }
    if (runs_to(middle, y1, 1)) {
      while (bottom < std::min(gy0 + grey.rows, y1 + reach) && glyph_row(bottom)) ++bottom;
      bottom = faint_rows(bottom - 1, 1) + 1;
    }
    for (std::size_t i = first; i <= last; ++i) {
      chars[i].top = std::min(chars[i].top, top);
      chars[i].bottom = std::max(chars[i].bottom, bottom);
    }
  }
}

// Beyond the fitted ink, each word's box grows, side by side, by up to kFaintReach columns
// (at its outer ends, never into a neighbour's box) that hold no ink but faint pixels touching
// its edge column (faint_line), so that covering the box leaves nothing of its glyphs. The
// columns go to the rims of its first and last characters, not their ink edges: how far apart
// words stand, which parts a line at wide gaps, is the ink's.
void grow_to_faint_ink(std::vector<RecognizedChar>& chars, const cv::Mat& grey, int gx0, int gy0,
                       const Ink& ink) {
  const auto words = word_spans(chars);
  for (std::size_t w = 0; w < words.size(); ++w) {
    const auto [first, last] = words[w];
    int top = chars[first].top, bottom = chars[first].bottom;
    for (std::size_t i = first; i <= last; ++i)
      top = std::min(top, chars[i].top), bottom = std::max(bottom, chars[i].bottom);
    top -= gy0, bottom -= gy0;
    const RecognizedChar* prev = w == 0 ? nullptr : &chars[words[w - 1].second];
    const int before = prev == nullptr ? 0 : prev->right + prev->rim_right - gx0;
    const int after = w + 1 == words.size() ? grey.cols : chars[words[w + 1].first].left - gx0;
    int left = chars[first].left - gx0, right = chars[last].right - gx0;
    for (int k = 0; k < kFaintReach && left - 1 >= before &&
                    faint_line(grey, ink, left - 1, left, top, bottom, true);
         ++k)
      --left;
    for (int k = 0; k < kFaintReach && right + 1 <= after &&
                    faint_line(grey, ink, right, right - 1, top, bottom, true);
         ++k)
      ++right;
    chars[first].rim_left = chars[first].left - (left + gx0);
    chars[last].rim_right = right + gx0 - chars[last].right;
  }
}

// The grey pixels around the crop [x0, x1) × [y0, y1) of `image` (clamped to it), half the
// crop's height beyond it at either end and a quarter above and below, with where they start.
struct Around {
  cv::Mat grey;
  int x0, y0;
  int rows;  // the rows looked at above and below
};
Around grey_around(const cv::Mat& image, int x0, int y0, int x1, int y1) {
  const int reach = (y1 - y0 + 1) / 2;
  const int rows = (y1 - y0 + 3) / 4;
  const int ix0 = std::max(0, x0 - reach), ix1 = std::min(image.cols, x1 + reach);
  const int iy0 = std::max(0, y0 - rows), iy1 = std::min(image.rows, y1 + rows);
  Around a{image(cv::Rect(ix0, iy0, ix1 - ix0, iy1 - iy0)), ix0, iy0, rows};
  if (a.grey.channels() == 3) {
    cv::Mat grey;
    cv::cvtColor(a.grey, grey, cv::COLOR_RGB2GRAY);
    a.grey = grey;
  }
  return a;
}

// Marks whose reading settle_marks decides from the ink: a full stop or a colon's lower dot
// sits on the baseline, a comma or a semicolon's lower part hangs below it.
bool is_mark(char32_t c) {
  return c == U'.' || c == U',' || c == U':' || c == U';';
}
char32_t with_tail(char32_t c, bool tail) {
  if (c == U'.' || c == U',') return tail ? U',' : U'.';
  return tail ? U';' : U':';
}

// Crops up to this many rows high hold small text, where recognition tells the marks apart
// poorly; above it, it reads them well.
constexpr int kSmallTextRows = 16;
// A mark's tail: how much more ink than the glyphs' antialiased feet it leaves below the
// baseline, in pixels of full ink summed down the rows. A comma's holds at least kTailInk, a
// full stop's at most kNoTailInk; between the two the reading stands.
constexpr double kTailInk = 0.25;
constexpr double kNoTailInk = 0.15;
// How much taller than wide a mark's ink is (in the same pixels): a comma's at least
// kLeastTallerTail; a full stop's within [kLeastTaller, kMostTallerNoTail], since a wider blob
// is no mark but a part of another glyph.
constexpr double kLeastTallerTail = 0.45;
constexpr double kLeastTaller = -0.5;
constexpr double kMostTallerNoTail = 0.5;

// The parts of a line crop's ink that the marks are measured against.
struct MarkGround {
  const cv::Mat& grey;
  const Ink& ink;
  cv::Mat labels;  // connected components of the ink, 8-connected; 0 is no ink
  cv::Mat stats;
  int base = 0;    // the baseline row: the last row of the glyphs that stand on it
  int height = 0;  // rows from the commonest top of the glyphs down to the baseline
  double rim = 0;  // how much ink the glyphs' bottom edges leave below the baseline

  // How much ink a pixel holds, from 0 (the ground) to 1 (the strongest difference).
  double darkness(int x, int y) const {
    return std::min(1.0,
                    std::abs(grey.ptr(y)[x] - ink.ground) / static_cast<double>(ink.strongest));
  }
  // The darkness of a pixel that is component `own`'s or no component's (the faint edge), or
  // of any pixel when `own` is negative.
  double own(int x, int y, int own) const {
    if (x < 0 || y < 0 || x >= grey.cols || y >= grey.rows) return 0;
    const int label = labels.at<int>(y, x);
    return own < 0 || label == 0 || label == own ? darkness(x, y) : 0;
  }
  // The ink below the baseline in columns [c0, c1): the darkest pixel of each row, summed
  // down to the first row without any.
  double below(int c0, int c1, int component) const {
    double sum = 0;
    for (int y = base + 1; y < grey.rows; ++y) {
      double most = 0;
      for (int x = c0; x < c1; ++x) most = std::max(most, own(x, y, component));
      if (most == 0) break;
      sum += most;
    }
    return sum;
  }
};

// The baseline and glyph height of the band rows [b0, b1) of `mask`, and the ink the glyphs
// standing on the baseline leave below it. The baseline is where the inked pixels per row fall
// the most in the band's lower half: the glyphs' feet end there, only descenders go on.
void find_base(MarkGround& g, const cv::Mat& mask, int b0, int b1) {
  int drop = -1;
  for (int y = (b0 + b1) / 2; y < b1 && y + 1 < mask.rows; ++y)
    if (const int d = cv::countNonZero(mask.row(y)) - cv::countNonZero(mask.row(y + 1)); d > drop)
      drop = d, g.base = y;
  std::vector<int> tops(static_cast<std::size_t>(mask.rows), 0);
  for (int x = 0; x < mask.cols; ++x)
    for (int y = b0; y < b1; ++y)
      if (mask.ptr(y)[x] != 0) {
        ++tops[static_cast<std::size_t>(y)];
        break;
      }
  g.height = g.base - static_cast<int>(std::ranges::max_element(tops) - tops.begin()) + 1;
  std::vector<double> rims;
  for (int x = 0; x < mask.cols; ++x)
    if (mask.ptr(g.base)[x] != 0)
      if (const double r = g.below(x, x + 1, -1); r < 1) rims.push_back(r);
  if (rims.empty()) return;
  std::ranges::nth_element(rims, rims.begin() + static_cast<std::ptrdiff_t>(rims.size() / 2));
  g.rim = rims[rims.size() / 2];
}

// Whether mark `i`'s ink hangs below the baseline, or nothing when the ink does not tell. Its
// ink is the component nearest its CTC columns that lies between the middles of its
// neighbours, in the glyphs' lower half and on the baseline.
std::optional<bool> hangs_below(const MarkGround& g, const std::vector<RecognizedChar>& chars,
                                std::size_t i, int gx0) {
  auto middle = [&](std::size_t k) { return (chars[k].left + chars[k].right) / 2.0 - gx0; };
  const double lo = i == 0 ? 0 : middle(i - 1);
  const double hi = i + 1 == chars.size() ? g.grey.cols : middle(i + 1);
  int best = -1;
  double nearest = 0;
  for (int k = 1; k < g.stats.rows; ++k) {
    const int l = g.stats.at<int>(k, cv::CC_STAT_LEFT), t = g.stats.at<int>(k, cv::CC_STAT_TOP);
    const int w = g.stats.at<int>(k, cv::CC_STAT_WIDTH), h = g.stats.at<int>(k, cv::CC_STAT_HEIGHT);
    if (l < lo || l + w > hi || t > g.base || 2 * (g.base - t) >= g.height || t + h - 1 < g.base)
      continue;
    const double d = std::abs(l + w / 2.0 - middle(i));
    if (best < 0 || d < nearest) best = k, nearest = d;
  }
  if (best < 0) return std::nullopt;
  const int l = g.stats.at<int>(best, cv::CC_STAT_LEFT), t = g.stats.at<int>(best, cv::CC_STAT_TOP);
  const int w = g.stats.at<int>(best, cv::CC_STAT_WIDTH),
            h = g.stats.at<int>(best, cv::CC_STAT_HEIGHT);
  // Its extent across and down, each the darkest pixel per column or row summed, over its box
  // and the faint pixels around it.
  double across = 0, down = 0;
  for (int x = l - 1; x <= l + w; ++x) {
    double most = 0;
    for (int y = t - 1; y <= t + h; ++y) most = std::max(most, g.own(x, y, best));
    across += most;
  }
  for (int y = t - 1; y <= t + h; ++y) {
    double most = 0;
    for (int x = l - 1; x <= l + w; ++x) most = std::max(most, g.own(x, y, best));
    down += most;
  }
  const double tail = g.below(std::max(0, l - 1), std::min(g.grey.cols, l + w + 1), best) - g.rim;
  const double taller = down - across;
  const bool reads_tail = chars[i].ch == U',' || chars[i].ch == U';';
  if (reads_tail && tail <= kNoTailInk && taller >= kLeastTaller && taller <= kMostTallerNoTail)
    return false;
  // Where the feet's own rims are deep (the ripples of a JPEG copy), a tail must be deeper.
  if (!reads_tail && tail >= kTailInk && tail >= g.rim && taller >= kLeastTallerTail) return true;
  return std::nullopt;
}

}  // namespace

void settle_marks(std::vector<RecognizedChar>& chars, const cv::Mat& image, int x0, int y0, int x1,
                  int y1) {
  if (std::ranges::none_of(chars, [](const RecognizedChar& c) { return is_mark(c.ch); })) return;
  x0 = std::clamp(x0, 0, image.cols), x1 = std::clamp(x1, x0, image.cols);
  y0 = std::clamp(y0, 0, image.rows), y1 = std::clamp(y1, y0, image.rows);
  if (x1 <= x0 || y1 <= y0 || y1 - y0 > kSmallTextRows) return;
  // A comma's tail may run on below the crop, a line's last mark past its end.
  const Around a = grey_around(image, x0, y0, x1, y1);
  const cv::Mat& around = a.grey;
  const int ix0 = a.x0, iy0 = a.y0;
  const int b0 = y0 - iy0, b1 = y1 - iy0;
  const auto ink = ink_level(around(cv::Rect(x0 - ix0, b0, x1 - x0, b1 - b0)));
  if (!ink) return;
  cv::Mat mask(around.size(), CV_8U);
  for (int y = 0; y < around.rows; ++y)
    for (int x = 0; x < around.cols; ++x) mask.ptr(y)[x] = ink->at(around.ptr(y)[x]) ? 255 : 0;
  MarkGround g{around, *ink, {}, {}};
  cv::Mat centroids;
  cv::connectedComponentsWithStats(mask, g.labels, g.stats, centroids, 8, CV_32S);
  find_base(g, mask, b0, b1);
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (is_mark(chars[i].ch))
      if (const auto tail = hangs_below(g, chars, i, ix0))
        chars[i].ch = with_tail(chars[i].ch, *tail);
}

void fit_to_ink(std::vector<RecognizedChar>& chars, const cv::Mat& image, int x0, int y0, int x1,
                int y1) {
  x0 = std::clamp(x0, 0, image.cols), x1 = std::clamp(x1, x0, image.cols);
  y0 = std::clamp(y0, 0, image.rows), y1 = std::clamp(y1, y0, image.rows);
  if (x1 <= x0 || y1 <= y0) return;
  // Detection's band edges may fall a little short of the ink.
  const auto [around, ix0, iy0, rows] = grey_around(image, x0, y0, x1, y1);
  const cv::Mat band = around.rowRange(y0 - iy0, y1 - iy0);
  if (const auto ink = ink_level(band)) {
    extend_to_ink(chars, ink_columns(band, *ink, x0 - ix0, x1 - ix0), ix0,
                  std::max(1, static_cast<int>(std::lround(kInkGapShare * (y1 - y0)))));
    extend_rows(chars, around, ix0, iy0, *ink, y0, y1, rows);
    grow_to_faint_ink(chars, around, ix0, iy0, *ink);
  }
}

}  // namespace vx_ocr::inference
