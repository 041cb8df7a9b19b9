// The bundled recognition models on the held-out screens, through the production path: the
// character error rate of every page's lines joined with line feeds against its true lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/pool.hpp"
#include "ocr/engine.hpp"
#include "text_score.hpp"

namespace vx_ocr_test {
namespace {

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
