#include "ocr/inference.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vx_ocr::inference {
namespace {

TEST(CtcGreedy, RepeatsMergeUnlessABlankPartsThem) {
  // Best class per step: 1 1 0 1 2 2 0 0 2; class 2 ties class 1 at step 8 and the first wins.
  const std::vector<int> best = {1, 1, 0, 1, 2, 2, 0, 0, 2};
  const int classes = 3, steps = static_cast<int>(best.size());
  std::vector<float> scores(std::size_t(classes) * steps, 0.0f);
  for (int t = 0; t < steps; ++t) scores[std::size_t(best[t]) * steps + t] = 1.0f;
  scores[std::size_t(2) * steps + 8] = 1.0f;
  scores[std::size_t(1) * steps + 8] = 1.0f;
  EXPECT_EQ(ctc_greedy(scores, classes, steps),
            (std::vector<CtcRun>{{1, 0, 1}, {1, 3, 3}, {2, 4, 5}, {1, 8, 8}}));
  EXPECT_TRUE(ctc_greedy({}, classes, 0).empty());
}

OrientedRect upright(float x, float y, float w, float h) {
  return {x + w / 2, y + h / 2, 0, -1, w, h};
}

// The lines as the left edges of their rectangles.
std::vector<std::vector<float>> lefts(const std::vector<Line>& lines) {
  std::vector<std::vector<float>> out;
  for (const Line& line : lines) {
    out.emplace_back();
    for (const OrientedRect& r : line) out.back().push_back(r.bounding_box().x);
  }
  return out;
}

TEST(FindLines, WordGapsJoinGuttersAndWiderGapsSplit) {
  using Lefts = std::vector<std::vector<float>>;
  // Alone in their row, words 20 high join across a gap of up to 2.5 heights.
  EXPECT_EQ(lefts(Engine::find_lines(std::vector{upright(0, 0, 60, 20), upright(110, 0, 60, 20)})),
            (Lefts{{0, 110}}));
  EXPECT_EQ(lefts(Engine::find_lines(std::vector{upright(0, 0, 60, 20), upright(111, 0, 60, 20)})),
            (Lefts{{0}, {111}}));
  // Word 2 could continue both lines (word 1 sits too low to join word 0): the nearer one on
  // its left takes it.
  EXPECT_EQ(lefts(Engine::find_lines(std::vector{upright(0, 0, 40, 20), upright(45, 12, 30, 20),
                                                 upright(85, 6, 30, 20)})),
            (Lefts{{0}, {45, 85}}));

  // Two columns of four rows, 20 apart: a gutter, so each row of each column is a line.
  std::vector<OrientedRect> columns;
  for (int row = 0; row < 4; ++row)
    for (const float x : {0.0f, 70.0f, 150.0f, 220.0f})
      columns.push_back(upright(x, 24.0f * static_cast<float>(row), 60, 20));
  const auto split = Engine::find_lines(columns);
  EXPECT_EQ(
      lefts(split),
      (Lefts{{0, 70}, {0, 70}, {0, 70}, {0, 70}, {150, 220}, {150, 220}, {150, 220}, {150, 220}}));
  // A word of the second row reaching 10 into the gap leaves too little of it clear (10 of
  // 18): every row is one line.
  columns[4] = upright(0, 24, 140, 20);
  columns.erase(columns.begin() + 5);
  EXPECT_EQ(lefts(Engine::find_lines(columns)),
            (Lefts{{0, 70, 150, 220}, {0, 150, 220}, {0, 70, 150, 220}, {0, 70, 150, 220}}));

  EXPECT_TRUE(
      column_gutter(std::vector<Rect>{{0, 30, 50, 20}, {80, 30, 50, 20}}, 50, 70, 0, 20, 20));
  // No text beside the gap in the rows around: nothing shows a column.
  EXPECT_FALSE(column_gutter(std::vector<Rect>{{0, 30, 50, 20}}, 50, 70, 0, 20, 20));
  // Rows further than 3 heights away do not count.
  EXPECT_FALSE(
      column_gutter(std::vector<Rect>{{0, 81, 50, 20}, {80, 81, 50, 20}}, 50, 70, 0, 20, 20));
  // A heading above that spans the gap closes it, also when a shorter word below lies inside.
  EXPECT_FALSE(column_gutter(
      std::vector<Rect>{{0, -30, 150, 20}, {0, 30, 50, 20}, {55, 30, 10, 20}, {100, 30, 50, 20}},
      50, 100, 0, 20, 20));
  // Narrower than 0.9 heights.
  EXPECT_FALSE(
      column_gutter(std::vector<Rect>{{0, 30, 50, 20}, {80, 30, 50, 20}}, 50, 67.9f, 0, 20, 20));
}

TEST(ImageSource, SizesAndChannels) {
  const std::vector<std::uint8_t> six(6);
  EXPECT_EQ(ImageSource::from_bytes(six, 3, 2)->mat().channels(), 1);
  EXPECT_EQ(ImageSource::from_bytes(six, 2, 1)->mat().channels(), 3);
  EXPECT_FALSE(ImageSource::from_bytes(six, 4, 1));
  EXPECT_FALSE(ImageSource::from_bytes(six, 0, 6));
}

}  // namespace
}  // namespace vx_ocr::inference
