#pragma once
// Scoring recognised text against the text an image really shows: the edit distance over
// Unicode scalar values, the character error rate, the in-order matching of expected lines
// on a screen, and the held-out screens with their true lines. The recognition tests and the
// recognition benchmark score with these same functions.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/fs.hpp"
#include "core/export/jpeg.hpp"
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

// Where `a` fits best inside `b`: the edit distance of `edit_distance(a, b, true)` and the
// end of the first run of `b` it is reached at.
struct Found {
  std::size_t distance = 0;
  std::size_t end = 0;
};

inline Found find_in(std::u32string_view a, std::u32string_view b) {
  std::vector<std::size_t> row(b.size() + 1, 0), next(b.size() + 1);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1])});
    row.swap(next);
  }
  const auto best = std::min_element(row.begin(), row.end());
  return {*best, static_cast<std::size_t>(best - row.begin())};
}

// The text with every run of white space made one space, none at the ends.
inline std::u32string squeeze(std::u32string_view text) {
  std::u32string out;
  for (const char32_t c : text) {
    const bool space = c == U' ' || c == U'\t';
    if (space && (out.empty() || out.back() == U' ')) continue;
    out.push_back(space ? U' ' : c);
  }
  if (!out.empty() && out.back() == U' ') out.pop_back();
  return out;
}

// A screen's recognised lines against its true lines, whatever the order and the splitting of
// either, white space runs counting as one space:
// - a recognised line that holds two or more true lines (each within a third of its length,
//   on runs of it that do not overlap) joins them: it costs its edit distance to them joined in its
//   own order, leaving out those another line joined already (read twice), and each of them costs
//   nothing more but the length of pieces of its own;
// - else a recognised line that lies within half its length inside a true line is a piece of
//   the best such line; a true line costs the edit distance of its pieces, joined by spaces in
//   the order they sit in it, or its length when it has none;
// - else a recognised line that holds one true line joins it, as above;
// - else it lies on no text and costs its length.
struct OrderFreeScore {
  Score score;
  std::size_t lines = 0;
  std::size_t lines_on_no_text = 0;
  std::size_t joining_lines = 0;
  double no_text_share() const {
    return lines == 0 ? 0.0 : static_cast<double>(lines_on_no_text) / static_cast<double>(lines);
  }
  OrderFreeScore& operator+=(const OrderFreeScore& o) {
    score += o.score;
    lines += o.lines;
    lines_on_no_text += o.lines_on_no_text;
    joining_lines += o.joining_lines;
    return *this;
  }
};

inline OrderFreeScore order_free_score(std::span<const std::string> recognised,
                                       std::span<const std::string> truth) {
  std::vector<std::u32string> got, want;
  for (const auto& r : recognised)
    if (auto g = squeeze(scalars(r)); !g.empty()) got.push_back(std::move(g));
  for (const auto& t : truth) want.push_back(squeeze(scalars(t)));
  OrderFreeScore out;
  out.lines = got.size();
  // Per true line, its pieces as (end inside it, recognised line).
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> pieces(want.size());
  std::vector<bool> joined(want.size());
  for (std::size_t g = 0; g < got.size(); ++g) {
    // The true lines it holds, the closest first, on runs of it that do not overlap; of
    // equally close ones the longest, and one not joined yet.
    struct Held {
      double share;
      std::size_t end, w;
    };
    std::vector<Held> candidates;
    for (std::size_t w = 0; w < want.size(); ++w) {
      if (want[w].empty()) continue;
      const Found f = find_in(want[w], got[g]);
      if (3 * f.distance <= want[w].size())
        candidates.push_back({static_cast<double>(f.distance) / want[w].size(), f.end, w});
    }
    std::ranges::stable_sort(candidates, [&](const Held& x, const Held& y) {
      if (x.share != y.share) return x.share < y.share;
      if (want[x.w].size() != want[y.w].size()) return want[x.w].size() > want[y.w].size();
      return !joined[x.w] && joined[y.w];
    });
    std::vector<std::pair<std::size_t, std::size_t>> held;
    for (const Held& c : candidates) {
      const std::size_t len = want[c.w].size();
      const bool overlaps = std::ranges::any_of(held, [&](const auto& h) {
        return c.end > h.first - std::min(h.first, want[h.second].size()) &&
               h.first > c.end - std::min(c.end, len);
      });
      if (!overlaps) held.emplace_back(c.end, c.w);
    }
    std::optional<std::pair<Found, std::size_t>> best;
    for (std::size_t w = 0; w < want.size(); ++w) {
      const Found f = find_in(got[g], want[w]);
      // Of equally good lines, the one with the fewest pieces: a text shown twice is read twice.
      if (!best || f.distance < best->first.distance ||
          (f.distance == best->first.distance && pieces[w].size() < pieces[best->second].size()))
        best = {f, w};
    }
    if (held.size() < 2 && best && 2 * best->first.distance <= got[g].size()) {
      pieces[best->second].emplace_back(best->first.end, g);
      continue;
    }
    if (held.empty()) {
      out.score.distance += got[g].size();
      ++out.lines_on_no_text;
      continue;
    }
    std::ranges::sort(held);
    std::u32string text;
    for (const auto& [end, w] : held) {
      if (joined[w]) continue;
      if (!text.empty()) text += U' ';
      text += want[w];
      joined[w] = true;
    }
    out.score.distance += edit_distance(got[g], text);
    ++out.joining_lines;
  }
  for (std::size_t w = 0; w < want.size(); ++w) {
    out.score.truth_chars += want[w].size();
    auto& mine = pieces[w];
    if (joined[w]) {
      for (const auto& [end, g] : mine) out.score.distance += got[g].size();
      continue;
    }
    if (mine.empty()) {
      out.score.distance += want[w].size();
      continue;
    }
    std::ranges::stable_sort(mine, {}, &std::pair<std::size_t, std::size_t>::first);
    std::u32string text;
    for (const auto& [end, g] : mine) {
      if (!text.empty()) text += U' ';
      text += got[g];
    }
    out.score.distance += edit_distance(text, want[w]);
  }
  return out;
}

// One held-out screen and its true lines (top to bottom where the set has an order).
struct HeldoutPage {
  std::string name;
  vx_core::RgbaImage image;
  std::vector<std::string> truth;
  std::filesystem::path file;
};

// Every NAME.png or NAME.jpg of the folder with its NAME.txt, by name.
inline vx::Result<std::vector<HeldoutPage>> heldout_pages(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> images;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".png" || entry.path().extension() == ".jpg")
      images.push_back(entry.path());
  if (ec) return vx::fail("listing {}: {}", dir.string(), ec.message());
  if (images.empty()) return vx::fail("no held-out page in {}", dir.string());
  std::sort(images.begin(), images.end());
  std::vector<HeldoutPage> pages;
  for (const auto& file : images) {
    vx::Result<vx_core::RgbaImage> image = vx::fail("unread");
    if (file.extension() == ".png") {
      image = vx_core::png::read_file(file);
    } else {
      auto bytes = vx::fs::read_file(file, 1 << 26);
      if (!bytes) return vx::fail(std::move(bytes.error()));
      image = vx_core::export_::jpeg::decode(*bytes);
    }
    if (!image) return vx::fail(std::move(image.error()));
    auto txt = file;
    txt.replace_extension(".txt");
    auto bytes = vx::fs::read_file(txt, 1 << 20);
    if (!bytes) return vx::fail(std::move(bytes.error()));
    pages.push_back(
        {file.stem().string(), std::move(*image),
         split_lines(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())),
         file});
  }
  return pages;
}

// The kind of screen a held-out page of real programs shows: its name up to the first '-'
// ("terminal", "gtk", "page", "side", "photo").
inline std::string screen_kind(std::string_view name) {
  return std::string(name.substr(0, name.find('-')));
}

}  // namespace vx_ocr_test
