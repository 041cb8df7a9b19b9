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

TEST(ImageSource, SizesAndChannels) {
  const std::vector<std::uint8_t> six(6);
  EXPECT_EQ(ImageSource::from_bytes(six, 3, 2)->mat().channels(), 1);
  EXPECT_EQ(ImageSource::from_bytes(six, 2, 1)->mat().channels(), 3);
  EXPECT_FALSE(ImageSource::from_bytes(six, 4, 1));
  EXPECT_FALSE(ImageSource::from_bytes(six, 0, 6));
}

}  // namespace
}  // namespace vx_ocr::inference
