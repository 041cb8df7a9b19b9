// The bundled recognition models on the held-out screens, through the production path: the
// character error rate of every page's lines joined with line feeds against its true lines.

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
#include "core/render/text.hpp"
#include "ocr/engine.hpp"
#include "ocr/redact.hpp"
#include "text_score.hpp"

namespace vx_ocr_test {
namespace {

using vx_core::RgbaImage;
using vx_ocr::Rect;

vx_ocr::OcrEngine trained_engine() {
  auto engine = vx_ocr::OcrEngine::from_models_dir(VX_SOURCE_DIR "/resources/ocr-models");
  EXPECT_TRUE(engine) << engine.error().display();
  return std::move(*engine);
}

// One drawn word: its text and its inked pixels (coverage of at least a half), as x, y pairs.
struct DrawnWord {
  std::string text;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ink;
};

// Draws the words of a line from (x, y) in black on the white image, `space` pixels apart.
std::vector<DrawnWord> draw_words(RgbaImage& img, std::uint32_t x, std::uint32_t y,
                                  const std::vector<std::string>& words,
                                  const vx_core::FontSpec& font, std::uint32_t space) {
  vx_core::TextStyle style;
  style.font = font;
  std::vector<DrawnWord> drawn;
  for (const auto& word : words) {
    const auto pixmap = vx_core::text::render_to_pixmap(word, style);
    EXPECT_TRUE(pixmap) << word;
    if (!pixmap) return drawn;
    DrawnWord d{word, {}};
    for (std::uint32_t py = 0; py < pixmap->height(); ++py)
      for (std::uint32_t px = 0; px < pixmap->width(); ++px) {
        const auto a = pixmap->pixel(px, py).a;
        const auto v = static_cast<std::uint8_t>(255 - a);
        img.set_pixel(x + px, y + py, {v, v, v, 255});
        if (a >= 128) d.ink.emplace_back(x + px, y + py);
      }
    drawn.push_back(std::move(d));
    x += pixmap->width() + space;
  }
  return drawn;
}

bool covers(const Rect& box, std::pair<std::uint32_t, std::uint32_t> pixel) {
  const auto [x, y] = pixel;
  return box.x <= static_cast<float>(x) && box.x + box.w >= static_cast<float>(x + 1) &&
         box.y <= static_cast<float>(y) && box.y + box.h >= static_cast<float>(y + 1);
}

TEST(TextScore, EditDistanceCountsScalarValues) {
  struct Case {
    std::string a, b;
    bool anywhere;
    std::size_t distance;
  };
  const Case cases[] = {
      {"kitten", "sitting", false, 3},
      {"", "abc", false, 3},
      {"abc", "", false, 3},
      {"flaw", "lawn", false, 2},
      // One scalar each, however many bytes: "ç" against "c", "—" against "-".
      {"calibração", "calibracao", false, 2},
      {"a — b", "a - b", false, 1},
      // Anywhere: the rest of the second text is free, the first is not.
      {"Info", "> Info Bars", true, 0},
      {"Infa", "> Info Bars", true, 1},
      {"Info Bars", "Info", true, 5},
      {"Info", "> Info Bars", false, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(edit_distance(scalars(c.a), scalars(c.b), c.anywhere), c.distance)
        << c.a << " / " << c.b;
  EXPECT_DOUBLE_EQ(score("line one\nline twa", "line one\nline two").cer(), 1.0 / 17);
}

TEST(TextScore, ExpectedLinesAreFoundInReadingOrder) {
  const std::vector<std::string> got = {"> Flow Box", "Gestures", "Header Bar 0K", "Images"};
  using Lines = std::vector<std::string>;
  // Within a longer line and within the tolerance ("0K" for "OK" is 1 in 5).
  EXPECT_EQ(misses_in_order(Lines{"Flow Box", "Header Bar OK", "Images"}, got, 0.2), Lines{});
  EXPECT_EQ(misses_in_order(Lines{"Header Bar OK"}, got, 0.05), Lines{"Header Bar OK"});
  // Out of order: after "Images" nothing is left for "Gestures".
  EXPECT_EQ(misses_in_order(Lines{"Images", "Gestures"}, got, 0.05), Lines{"Gestures"});
  // One recognised line holds one expected line.
  EXPECT_EQ(misses_in_order(Lines{"Header", "Bar"}, got, 0.05), Lines{"Bar"});
  EXPECT_EQ(split_lines("a\n\nb\n"), (Lines{"a", "", "b"}));
}

TEST(TextScore, OrderFreeScoreTakesPiecesAndJoinsInAnyOrder) {
  using Lines = std::vector<std::string>;
  struct Case {
    Lines got, truth;
    std::size_t distance, on_no_text, joining;
  };
  const Case cases[] = {
      // The order of the lines does not count.
      {{"right column", "left column"}, {"left column", "right column"}, 0, 0, 0},
      // Pieces of a line in any order, white space runs as one space.
      {{"Used Avail", "Filesystem Size "}, {"Filesystem      Size  Used Avail"}, 0, 0, 0},
      {{"Filesystem", "Sise"}, {"Filesystem Size"}, 1, 0, 0},
      // A piece goes to the line it fits best.
      {{"Save as"}, {"Save", "Save as"}, 4, 0, 0},
      // A line read twice; a line shown twice and read twice.
      {{"Cancel", "Cancel"}, {"Cancel"}, 7, 0, 0},
      {{"Cancel", "Cancel"}, {"Cancel", "Cancel"}, 0, 0, 0},
      // A label and its field read as one line, with the field's border as a bar.
      {{"Name: | Alice"}, {"Alice", "Name:"}, 2, 0, 1},
      // Joined twice: the second reading costs its length.
      {{"Name: Alice", "Alice Name:"}, {"Alice", "Name:"}, 11, 0, 2},
      // A piece of a joined line is a second reading.
      {{"Name: Alice", "Alice"}, {"Alice", "Name:"}, 5, 0, 1},
      // Cells of a table row read as one line: the row holds them, however alike.
      {{"Invoice 2041 Paid"}, {"Invoice 2041", "Invoice 2042", "Paid", "Paid"}, 12 + 4, 0, 1},
      // Lines on no text: neither inside a true line nor holding one.
      {{"Apply", "~", "x1"}, {"Apply", "Close"}, 1 + 2 + 5, 2, 0},
      {{}, {"lost"}, 4, 0, 0},
      {{"  "}, {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto s = order_free_score(c.got, c.truth);
    const auto where = ::testing::PrintToString(c.got);
    EXPECT_EQ(s.score.distance, c.distance) << where;
    EXPECT_EQ(s.lines_on_no_text, c.on_no_text) << where;
    EXPECT_EQ(s.joining_lines, c.joining) << where;
  }
}

// Every word box holds all of its word's ink, whatever the font: the box of the recognised
// word that shares the most ink with a drawn word covers every inked pixel of it.
TEST(TrainedModels, WordBoxesCoverTheirInk) {
  const auto engine = trained_engine();
  struct Case {
    vx_core::FontSpec font;
    std::uint32_t space;
  };
  const Case cases[] = {
      {{"DejaVu Sans", 15}, 5},
      {{"DejaVu Serif", 22}, 7},
      {{"DejaVu Sans Mono", 14}, 8},
      {{"Inter", 12, true}, 4},
  };
  const std::vector<std::vector<std::string>> lines = {
      {"Wrote", "jolly", "quiz", "packets"},
      {"Total:", "4096", "bytes", "(7%)"},
      {"Why", "fix", "AVATAR", "yoga?"},
  };
  for (const auto& c : cases) {
    RgbaImage img(900, 260, {255, 255, 255, 255});
    std::vector<DrawnWord> drawn;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto words =
          draw_words(img, 40, 30 + static_cast<std::uint32_t>(i) * 70, lines[i], c.font, c.space);
      drawn.insert(drawn.end(), words.begin(), words.end());
    }
    const auto got = engine.recognize(img);
    ASSERT_TRUE(got) << got.error().display();
    for (const auto& d : drawn) {
      const vx_ocr::OcrWord* best = nullptr;
      std::size_t best_count = 0;
      for (const auto& line : *got)
        for (const auto& w : line.words) {
          const auto n = static_cast<std::size_t>(
              std::ranges::count_if(d.ink, [&](const auto& p) { return covers(w.box, p); }));
          if (n > best_count) best = &w, best_count = n;
        }
      ASSERT_NE(best, nullptr) << c.font.family << ": " << d.text << " not found";
      const auto [x0, x1] = std::ranges::minmax(d.ink | std::views::keys);
      const auto [y0, y1] = std::ranges::minmax(d.ink | std::views::values);
      EXPECT_EQ(best_count, d.ink.size())
          << c.font.family << ": \"" << best->text << "\" for \"" << d.text << "\" leaves "
          << d.ink.size() - best_count << " inked pixels of " << x0 << "," << y0 << " to " << x1
          << "," << y1 << " outside " << best->box.x << "," << best->box.y << " " << best->box.w
          << "x" << best->box.h;
    }
  }
}

// A label and the field beside it, and two columns, are lines of their own; each line stays
// within its column and reads in order.
TEST(TrainedModels, LinesStopAtWideGapsAndColumnGutters) {
  const auto engine = trained_engine();
  const vx_core::FontSpec font{"DejaVu Sans", 14};
  RgbaImage img(760, 300, {255, 255, 255, 255});
  draw_words(img, 30, 20, {"Name:"}, font, 0);
  draw_words(img, 110, 20, {"Alice", "Smith"}, font, 5);
  const std::vector<std::vector<std::string>> left = {
      {"Reports", "are", "sent"}, {"every", "week", "by"}, {"mail", "to", "all"}};
  const std::vector<std::vector<std::string>> right = {
      {"Backups", "run", "at"}, {"night", "and", "keep"}, {"seven", "days", "of"}};
  for (std::size_t i = 0; i < left.size(); ++i) {
    const auto y = 80 + static_cast<std::uint32_t>(i) * 20;
    draw_words(img, 30, y, left[i], font, 5);
    draw_words(img, 190, y, right[i], font, 5);
  }
  const auto got = engine.recognize(img);
  ASSERT_TRUE(got) << got.error().display();
  const std::vector<std::string> want = {"Name:",          "Alice Smith",   "Reports are sent",
                                         "Backups run at", "every week by", "night and keep",
                                         "mail to all",    "seven days of"};
  EXPECT_EQ(line_texts(*got), want);
  for (std::size_t i = 2; i < got->size(); ++i) {
    const Rect& b = (*got)[i].box;
    EXPECT_TRUE(b.x + b.w < 175 || b.x > 175) << (*got)[i].text;
  }
}

// Covering a found card number's box leaves none of its digits' ink, dark text on white as
// well as light text on a dark bar that ends a few pixels before the first word.
TEST(TrainedModels, RedactedCardNumberLeavesNoInk) {
  const auto engine = trained_engine();
  struct Case {
    vx_core::FontSpec font;
    bool light;
  };
  for (const auto& [font, light] :
       {Case{{"DejaVu Sans", 16}, false}, Case{{"DejaVu Sans Mono", 13}, false},
        Case{{"DejaVu Sans", 16}, true}, Case{{"DejaVu Sans Mono", 13}, true}}) {
    RgbaImage img(700, 100, {255, 255, 255, 255});
    const auto drawn =
        draw_words(img, 30, 30, {"Card", "4111", "1111", "1111", "1111", "paid"}, font, 6);
    if (light)
      for (std::uint32_t y = 22; y < 60; ++y)
        for (std::uint32_t x = 24; x < 640; ++x) {
          const auto v = static_cast<std::uint8_t>(255 - img.pixel(x, y).r);
          img.set_pixel(x, y, {v, v, v, 255});
        }
    const auto lines = engine.recognize(img);
    ASSERT_TRUE(lines) << lines.error().display();
    const std::vector<vx_ocr::RedactCategory> cards = {vx_ocr::RedactCategory::credit_card};
    const auto found = vx_ocr::redact::find_sensitive(*lines, cards);
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(line_texts(*lines));
    for (std::size_t i = 1; i <= 4; ++i)
      for (const auto& p : drawn[i].ink)
        ASSERT_TRUE(covers(found[0].box, p))
            << font.family << (light ? " light" : "") << ": digit ink at " << p.first << ","
            << p.second << " outside " << found[0].box.x << "," << found[0].box.y << " "
            << found[0].box.w << "x" << found[0].box.h;
  }
}

TEST(TrainedModels, HeldoutCharacterErrorRate) {
  const auto engine = vx_ocr::OcrEngine::from_models_dir(VX_SOURCE_DIR "/resources/ocr-models");
  ASSERT_TRUE(engine) << engine.error().display();
  auto pages = heldout_pages(VX_SOURCE_DIR "/tests/ocr/heldout");
  ASSERT_TRUE(pages) << pages.error().display();
  ASSERT_EQ(pages->size(), 24u);

  std::vector<std::optional<vx::Result<std::vector<vx_ocr::OcrLine>>>> results(pages->size());
  vx::pool::parallel_for(0, pages->size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) results[i] = engine->recognize((*pages)[i].image);
  });

  struct PageScore {
    std::string name;
    Score score;
  };
  std::vector<PageScore> scores;
  Score total;
  for (std::size_t i = 0; i < pages->size(); ++i) {
    const auto& r = *results[i];
    ASSERT_TRUE(r) << (*pages)[i].name << ": " << r.error().display();
    const Score s = score(join_lines(line_texts(*r)), join_lines((*pages)[i].truth));
    scores.push_back({(*pages)[i].name, s});
    total += s;
  }
  std::sort(scores.begin(), scores.end(),
            [](const PageScore& a, const PageScore& b) { return a.score.cer() > b.score.cer(); });
  std::printf("held-out CER %.4f (%zu edits / %zu characters); worst pages:", total.cer(),
              total.distance, total.truth_chars);
  for (std::size_t i = 0; i < std::min<std::size_t>(3, scores.size()); ++i)
    std::printf(" %s %.4f", scores[i].name.c_str(), scores[i].score.cer());
  std::printf("\n");
  EXPECT_LT(total.cer(), 0.02);
}

}  // namespace
}  // namespace vx_ocr_test

namespace vx_ocr_test {
namespace {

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
