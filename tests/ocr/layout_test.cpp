#include "ocr/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vx_ocr::layout {
namespace {

using Rows = std::vector<Row>;

OcrLine line(std::string text, Rect box) {
  return {std::move(text), {}, box};
}

TEST(Layout, LineFromWords) {
  EXPECT_EQ(line_from_words({}), (OcrLine{"", {}, {0, 0, 0, 0}}));
  // One word keeps its box bit for bit, even where x + w would round.
  const OcrWord only{"x", {0.1f, 0.2f, 1e-8f, 3.3f}};
  EXPECT_EQ(line_from_words({only}).box, only.box);

  const std::vector<OcrWord> words = {
      {"Hello", {10, 5, 30, 10}}, {"", {50, 2, 10, 8}}, {" wide ", {45, 8, 40, 10}}};
  const OcrLine l = line_from_words(words);
  EXPECT_EQ(l.text, "Hello   wide ");  // joined with single spaces, nothing trimmed
  EXPECT_EQ(l.box, (Rect{10, 2, 75, 16}));
  EXPECT_EQ(l.words, words);
  // A NaN coordinate of a later word is skipped by min and max.
  const OcrLine n = line_from_words({{"a", {10, 10, 5, 5}}, {"b", {NAN, 12, 5, 5}}});
  EXPECT_EQ(n.box, (Rect{10, 10, 5, 7}));
}

TEST(Layout, EmptyAndSingle) {
  EXPECT_TRUE(group_rows({}).empty());
  EXPECT_TRUE(group_lines({}).empty());
  EXPECT_TRUE(order_blocks({}).empty());
  EXPECT_EQ(text_from_lines({}), "");

  const std::vector<Rect> one = {{5, 5, 10, 10}};
  EXPECT_EQ(group_rows(one), (Rows{{0}}));
  EXPECT_EQ(group_lines(one), (std::vector<std::size_t>{0}));
  EXPECT_EQ(order_blocks(one).size(), 1u);
  const std::vector<OcrLine> lines = {line(" \u00a0 Hi there\t\u3000", {5, 5, 10, 10})};
  EXPECT_EQ(text_from_lines(lines), "Hi there");
}

// Rows that touch: side by side, sharing a row when the vertical overlap is at least half the
// smaller height (with a floor of 1).
TEST(Layout, VerticalOverlapDecidesRows) {
  struct Case {
    float second_y, height;
    bool shared;
  };
  const Case cases[] = {
      {10, 20, true},         // overlap 10 of 20
      {10.1f, 20, false},     // overlap 9.9
      {0.25f, 0.75f, true},   // sub-pixel boxes still need an overlap of 0.5 ...
      {0.375f, 0.75f, false}  // ... and 0.375 is not enough
  };
  for (const Case& c : cases) {
    const std::vector<Rect> boxes = {{0, 0, 30, c.height}, {100, c.second_y, 30, c.height}};
    EXPECT_EQ(group_rows(boxes).size(), c.shared ? 1u : 2u) << c.second_y;
  }
}

TEST(Layout, HorizontalOverlapSplitsRows) {
  // Overlap 5 (a quarter of 20) shares the row; overlap 6 does not.
  EXPECT_EQ(group_rows(std::vector<Rect>{{0, 0, 30, 20}, {25, 0, 30, 20}}), (Rows{{0, 1}}));
  // The later box in centre order opens a new row; rows then follow by centre and x.
  EXPECT_EQ(group_rows(std::vector<Rect>{{24, 1, 30, 20}, {0, 0, 30, 20}}), (Rows{{1}, {0}}));
  EXPECT_EQ(group_rows(std::vector<Rect>{{0, 0, 30, 20}, {24, 0, 30, 20}}), (Rows{{0}, {1}}));
}

TEST(Layout, NewestRowTakesTheBoxAndGrows) {
  // Boxes 0 and 1 overlap horizontally, so they open two rows; box 2 fits both and goes to the
  // newer one (row of 1), whose box grows downwards so that box 3 joins it too.
  const std::vector<Rect> boxes = {
      {0, 0, 50, 20}, {10, 4, 50, 20}, {100, 8, 20, 20}, {200, 16, 20, 20}};
  EXPECT_EQ(group_rows(boxes), (Rows{{0}, {1, 2, 3}}));
}

TEST(Layout, RowsFollowTheCentresOfTheirGrownBoxes) {
  // Row A (box 0) is made first, row B (box 1, overlapping box 0 horizontally) second. Boxes 2
  // and 3 overlap box 1 or miss B's band, and grow A down to a centre of 20, below B's 14: B
  // comes first.
  const std::vector<Rect> boxes = {
      {0, 0, 50, 20}, {40, 4, 50, 20}, {80, 10, 50, 20}, {200, 20, 50, 20}};
  EXPECT_EQ(group_rows(boxes), (Rows{{1}, {0, 2, 3}}));
}

TEST(Layout, HorizontalTestAgainstEveryMember) {
  // Box 3 overlaps only the middle member of the row by 20 (more than 5): it opens a row.
  const std::vector<Rect> boxes = {
      {0, 0, 30, 20}, {100, 0, 30, 20}, {200, 0, 30, 20}, {110, 1, 30, 20}};
  EXPECT_EQ(group_rows(boxes), (Rows{{0, 1, 2}, {3}}));
}

TEST(Layout, OlderRowTakesWhatTheNewerRefuses) {
  // Box 1 overlaps box 0 horizontally and opens a second row; box 2 overlaps box 1 but not
  // box 0, so the older row takes it.
  const std::vector<Rect> boxes = {{0, 0, 50, 20}, {40, 2, 50, 20}, {80, 4, 40, 20}};
  EXPECT_EQ(group_rows(boxes), (Rows{{0, 2}, {1}}));
}

TEST(Layout, ColumnsAreReadRowByRow) {
  // Two columns of two lines each, given column by column.
  const std::vector<Rect> boxes = {
      {0, 0, 100, 10}, {0, 15, 100, 10}, {200, 1, 100, 10}, {200, 16, 100, 10}};
  EXPECT_EQ(group_lines(boxes), (std::vector<std::size_t>{0, 2, 1, 3}));
}

TEST(Layout, TiesUseTotalOrderAndStability) {
  // Equal centres: by x; equal centre and x: input order; -0 before +0.
  const std::vector<Rect> boxes = {
      {0.0f, 0, 1, 10}, {-0.0f, 0, 1, 10}, {-5, 0, 1, 10}, {0.0f, 0, 1, 10}};
  const std::vector<std::size_t> order = group_lines(boxes);
  // All four share one row (their horizontal overlaps are at most a quarter of their height).
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 1, 0, 3}));
  EXPECT_TRUE(total_less(-0.0f, 0.0f));
  EXPECT_FALSE(total_less(0.0f, -0.0f));
  EXPECT_TRUE(total_less(-std::numeric_limits<float>::quiet_NaN(), -INFINITY));
  EXPECT_TRUE(total_less(INFINITY, std::numeric_limits<float>::quiet_NaN()));
}

TEST(Layout, BlocksByGapAgainstMedianHeight) {
  // Row heights: median of 10, 12, 14, 20 is 14 (the upper middle value).
  const std::vector<Rect> first_row = {
      {0, 0, 10, 10}, {20, 0, 10, 12}, {40, 0, 10, 14}, {60, 0, 10, 20}};
  // The second row's median is 20; the threshold is 0.75 * 14 = 10.5 below the first row's
  // bottom (20).
  for (const auto& [top, blocks] : {std::pair{30.5f, 1u}, std::pair{30.6f, 2u}}) {
    std::vector<Rect> boxes = first_row;
    boxes.push_back({0, top, 10, 20});
    EXPECT_EQ(order_blocks(boxes).size(), blocks) << top;
  }
  // Rows are compared with the row before them, not with the block's first row.
  const std::vector<Rect> stair = {{0, 0, 10, 10}, {0, 17, 10, 10}, {0, 34, 10, 10}};
  EXPECT_EQ(order_blocks(stair).size(), 1u);
}

TEST(Layout, TextAssembly) {
  // A heading over two columns, then the two columns, then a far-away footer.
  const std::vector<OcrLine> lines = {
      line("Left one", {0, 30, 100, 10}),    line(" Right one ", {300, 30, 100, 10}),
      line("Heading", {0, 0, 400, 20}),      line("Left two", {0, 45, 100, 10}),
      line("Right two", {300, 45, 100, 10}), line("Footer", {0, 200, 50, 10}),
      line("near", {120, 45, 20, 10}),    // gap 20 after "Left two": a space
      line("far", {160.5f, 45, 20, 10}),  // gap 20.5 after "near": a tab
  };
  EXPECT_EQ(text_from_lines(lines),
            "Heading\n\nLeft one\tRight one\nLeft two near\tfar\tRight two\n\nFooter");
  // Below a median height of 1 the tab threshold stays 2.
  const std::vector<OcrLine> thin = {line("a", {0, 0, 1, 0.75f}), line("b", {3, 0, 1, 0.75f}),
                                     line("c", {6.5f, 0, 1, 0.75f})};
  EXPECT_EQ(text_from_lines(thin), "a b\tc");
  // An empty trimmed text still gets its separator.
  const std::vector<OcrLine> blank = {line("a", {0, 0, 10, 10}), line("  ", {12, 0, 5, 10}),
                                      line("b", {19, 0, 10, 10})};
  EXPECT_EQ(text_from_lines(blank), "a  b");
}

}  // namespace
}  // namespace vx_ocr::layout
