// The worker pool: every piece of a range runs once, and a thread waiting on a nested loop
// never starts an unrelated outer piece (which would deadlock a body holding a lock).

#include "base/pool.hpp"

#include <atomic>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Pool, EveryIndexRunsOnceAndEmptyRangesRunNothing) {
  std::vector<std::atomic<int>> hits(1000);
  vx::pool::parallel_for(0, hits.size(), 7, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) ++hits[i];
  });
  for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
  bool ran = false;
  vx::pool::parallel_for(5, 5, 1, [&](std::size_t, std::size_t) { ran = true; });
  vx::pool::parallel_for(6, 5, 0, [&](std::size_t, std::size_t) { ran = true; });
  EXPECT_FALSE(ran);
}

// Each produced piece is consumed once, after it was produced, and all before overlap returns;
// a refused piece ends production there. A pool of one thread consumes them in the wait.
TEST(Pool, OverlapConsumesEveryProducedPieceBeforeItReturns) {
  for (bool serial : {false, true}) {
    std::optional<vx::pool::SerialScope> scope;
    if (serial) scope.emplace();
    for (std::size_t refuse : {std::size_t{3}, std::size_t{100}}) {
      std::vector<std::atomic<int>> produced(8), consumed(8);
      std::atomic<bool> early{false};
      bool all = vx::pool::overlap(
          8,
          [&](std::size_t i) {
            if (i == refuse) return false;
            ++produced[i];
            return true;
          },
          [&](std::size_t i) {
            if (produced[i].load() != 1) early = true;
            ++consumed[i];
          });
      EXPECT_EQ(all, refuse >= 8);
      EXPECT_FALSE(early);
      for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(produced[i].load(), i < refuse ? 1 : 0) << i;
        EXPECT_EQ(consumed[i].load(), i < refuse ? 1 : 0) << i;
      }
    }
  }
}

// Pieces of about 128 KiB of rows, never less than one row, also for rows of no bytes.
TEST(Pool, RowsPerPieceCoverAbout128KiB) {
  struct Case {
    std::size_t row_bytes, rows;
  };
  for (Case c : {Case{0, 1}, Case{1, 131072}, Case{4 * 1920, 17}, Case{2 * 4 * 3840, 4},
                 Case{4 * 3840, 8}, Case{131071, 1}, Case{131072, 1}, Case{1 << 20, 1}})
    EXPECT_EQ(vx::pool::rows_per_piece(c.row_bytes), c.rows) << c.row_bytes;
}

thread_local int outer_depth = 0;

TEST(Pool, WaitingOnANestedLoopNeverStartsAnotherOuterPiece) {
  std::atomic<bool> outer_inside_outer{false};
  std::atomic<std::size_t> inner_sum{0};
  for (int round = 0; round < 20; ++round) {
    vx::pool::parallel_for(0, 64, 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        if (outer_depth > 0) outer_inside_outer = true;
        ++outer_depth;
        const auto add = [&](std::size_t a, std::size_t b) {
          std::size_t sum = 0;
          for (std::size_t k = a; k < b; ++k) sum += k;
          inner_sum += sum;
        };
        // Half the pieces wait on a nested loop, half on overlapped pieces.
        if (i % 2 == 0)
          vx::pool::parallel_for(0, 512, 1, add);
        else
          vx::pool::overlap(
              512, [](std::size_t) { return true; }, [&](std::size_t k) { add(k, k + 1); });
        --outer_depth;
      }
    });
  }
  EXPECT_FALSE(outer_inside_outer.load());
  EXPECT_EQ(inner_sum.load(), 20u * 64u * (511u * 512u / 2u));
}

}  // namespace
