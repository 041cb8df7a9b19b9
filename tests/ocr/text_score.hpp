#pragma once
// Scoring recognised text against the text an image really shows: the edit distance over
// Unicode scalar values, the character error rate, the in-order matching of expected lines
// on a screen, and the held-out screens with their true lines. The recognition tests and the
// recognition benchmark score with these same functions.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/fs.hpp"
#include "core/image.hpp"
#include "core/png.hpp"
#include "ocr/engine.hpp"
#include "ocr/unicode.hpp"

namespace vx_ocr_test {

// The scalar values of UTF-8 text; an invalid byte reads as U+FFFD.
inline std::u32string scalars(std::string_view utf8) {
  std::u32string out;
  while (!utf8.empty()) {
    const auto d = vx_ocr::unicode::decode(utf8);
    out.push_back(d.scalar);
    utf8.remove_prefix(d.length);
  }
  return out;
}

// The Levenshtein distance: the fewest insertions, deletions and substitutions of one scalar
// that turn `a` into `b`. With `anywhere`, `a` may match any run of consecutive scalars of
// `b` (what is left of `b` before and after the run costs nothing).
inline std::size_t edit_distance(std::u32string_view a, std::u32string_view b,
                                 bool anywhere = false) {
  // Row j holds the distances of a[0, i) against b[0, j); rows are kept over `b`.
  std::vector<std::size_t> row(b.size() + 1), next(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = anywhere ? 0 : j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1])});
    row.swap(next);
  }
  return anywhere ? *std::min_element(row.begin(), row.end()) : row.back();
}

// Edit distance against the number of true characters; adding scores pools pages.
struct Score {
  std::size_t distance = 0;
  std::size_t truth_chars = 0;
  double cer() const {
    return truth_chars == 0 ? (distance == 0 ? 0.0 : 1.0)
                            : static_cast<double>(distance) / static_cast<double>(truth_chars);
  }
  Score& operator+=(const Score& o) {
    distance += o.distance;
    truth_chars += o.truth_chars;
    return *this;
  }
};

inline Score score(std::string_view recognised, std::string_view truth) {
  const auto t = scalars(truth);
  return {edit_distance(scalars(recognised), t), t.size()};
}

inline std::string join_lines(std::span<const std::string> lines) {
  std::string out;
  for (const auto& l : lines) {
    if (&l != lines.data()) out += '\n';
    out += l;
  }
  return out;
}

inline std::vector<std::string> line_texts(std::span<const vx_ocr::OcrLine> lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

// The text lines of a file, without line ends; a last line end adds no empty line.
inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    out.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The expected lines that are not found, in order, among the recognised lines: each expected
// line must lie inside a recognised line after the one the previous expected line was found in
// (neighbouring labels on the same row may share its line), at an edit distance of at most
// max_cer times its length.
inline std::vector<std::string> misses_in_order(std::span<const std::string> expected,
                                                std::span<const std::string> recognised,
                                                double max_cer) {
  std::vector<std::u32string> got;
  for (const auto& r : recognised) got.push_back(scalars(r));
  std::vector<std::string> misses;
  std::size_t from = 0;
  for (const auto& e : expected) {
    const auto want = scalars(e);
    const auto allowed = static_cast<std::size_t>(max_cer * static_cast<double>(want.size()));
    std::size_t k = from;
    while (k < got.size() && edit_distance(want, got[k], true) > allowed) ++k;
    if (k == got.size()) {
      misses.push_back(e);
    } else {
      from = k + 1;
    }
  }
  return misses;
}

// A screen's recognised lines against its true lines, whatever the order of either: each
// true line is paired with at most one recognised line, the closest pairs first (by edit
// distance over the longer of the two), as long as pairing costs less than leaving both
// unpaired. An unpaired true line costs its length, an unpaired recognised line its length.
// A recognised line lies on no text when no true line holds it, nor it a true line, within
// half the length of the held one.
struct OrderFreeScore {
  Score score;
  std::size_t lines = 0;
  std::size_t lines_on_no_text = 0;
  double no_text_share() const {
    return lines == 0 ? 0.0 : static_cast<double>(lines_on_no_text) / static_cast<double>(lines);
  }
  OrderFreeScore& operator+=(const OrderFreeScore& o) {
    score += o.score;
    lines += o.lines;
    lines_on_no_text += o.lines_on_no_text;
    return *this;
  }
};

inline OrderFreeScore order_free_score(std::span<const std::string> recognised,
                                       std::span<const std::string> truth) {
  std::vector<std::u32string> got, want;
  for (const auto& r : recognised) got.push_back(scalars(r));
  for (const auto& t : truth) want.push_back(scalars(t));
  OrderFreeScore out;
  out.lines = got.size();
  struct Pair {
    double share;
    std::size_t distance, g, w;
  };
  std::vector<Pair> pairs;
  for (std::size_t g = 0; g < got.size(); ++g)
    for (std::size_t w = 0; w < want.size(); ++w) {
      const std::size_t d = edit_distance(got[g], want[w]);
      if (d < got[g].size() + want[w].size())
        pairs.push_back(
            {static_cast<double>(d) / static_cast<double>(std::max(got[g].size(), want[w].size())),
             d, g, w});
    }
  std::ranges::stable_sort(pairs, [](const Pair& a, const Pair& b) { return a.share < b.share; });
  std::vector<bool> got_paired(got.size()), want_paired(want.size());
  for (const Pair& p : pairs) {
    if (got_paired[p.g] || want_paired[p.w]) continue;
    got_paired[p.g] = want_paired[p.w] = true;
    out.score.distance += p.distance;
  }
  for (std::size_t g = 0; g < got.size(); ++g) {
    if (!got_paired[g]) out.score.distance += got[g].size();
    const bool on_text = std::ranges::any_of(want, [&](const auto& w) {
      return 2 * edit_distance(got[g], w, true) <= got[g].size() ||
             2 * edit_distance(w, got[g], true) <= w.size();
    });
    if (!on_text) ++out.lines_on_no_text;
  }
  for (std::size_t w = 0; w < want.size(); ++w) {
    out.score.truth_chars += want[w].size();
    if (!want_paired[w]) out.score.distance += want[w].size();
  }
  return out;
}

// One held-out screen and its true lines, top to bottom.
struct HeldoutPage {
  std::string name;
  vx_core::RgbaImage image;
  std::vector<std::string> truth;
};

// Every page-NN.png of the folder with its page-NN.txt, by name.
inline vx::Result<std::vector<HeldoutPage>> heldout_pages(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> pngs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".png") pngs.push_back(entry.path());
  if (ec) return vx::fail("listing {}: {}", dir.string(), ec.message());
  if (pngs.empty()) return vx::fail("no held-out page in {}", dir.string());
  std::sort(pngs.begin(), pngs.end());
  std::vector<HeldoutPage> pages;
  for (const auto& png : pngs) {
    auto image = vx_core::png::read_file(png);
    if (!image) return vx::fail(std::move(image.error()));
    auto txt = png;
    txt.replace_extension(".txt");
    auto bytes = vx::fs::read_file(txt, 1 << 20);
    if (!bytes) return vx::fail(std::move(bytes.error()));
    pages.push_back({png.stem().string(), std::move(*image),
                     split_lines(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                                  bytes->size()))});
  }
  return pages;
}

}  // namespace vx_ocr_test
