// The bundled recognition models on the held-out screens, through the production path: the
// character error rate of every page's lines joined with line feeds against its true lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "base/pool.hpp"
#include "core/render/text.hpp"
#include "ocr/engine.hpp"
#include "ocr/redact.hpp"
#include "text_score.hpp"
#include "trained_engine.hpp"

namespace vx_ocr_test {
namespace {

using vx_core::RgbaImage;
using vx_ocr::Rect;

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
