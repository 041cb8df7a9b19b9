#pragma once
// The shared data-parallel pool (oneTBB). Pixel loops split their rows over it and wait until
// every piece is done. A benchmark or test limits it to one thread with SerialScope.

#include <algorithm>
#include <cstddef>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "base/panic.hpp"

namespace vx::pool {

// Calls body(lo, hi) on disjoint sub-ranges covering [begin, end); returns when all are done.
// `grain` is the smallest piece worth a task. Each thread that runs a piece is given its
// alternate signal stack first, so that a fault in any of them is logged.
//
// The loop runs isolated: while a thread waits for its pieces it only takes pieces of this
// loop, never an unrelated outer task. Without that, a body that holds a lock while running
// a nested loop could start a second outer piece on the same thread, which then waits for
// the lock that thread already holds.
template <typename Body>
void parallel_for(std::size_t begin, std::size_t end, std::size_t grain, Body&& body) {
  if (begin >= end) return;
  if (grain == 0) grain = 1;
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, grain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        panic::prepare_thread();
                        body(r.begin(), r.end());
                      });
  });
}

// Calls produce(i) for i = 0, 1, ... n-1 in order on the calling thread, and consume(i) on the
// pool as soon as produce(i) has returned true, so that consuming a piece overlaps producing
// the next (the caller waits on another process while the pool converts). A false from
// produce stops it there. Returns when every started consume is done: whether all n were
// produced.
template <typename Produce, typename Consume>
bool overlap(std::size_t n, Produce&& produce, Consume&& consume) {
  bool produced = true;
  // Isolated for the reason parallel_for is; the pieces are run inside the same region, so a
  // pool of one thread runs them in the wait.
  tbb::this_task_arena::isolate([&] {
    tbb::task_group group;
    for (std::size_t i = 0; i < n && produced; ++i) {
      produced = produce(i);
      if (produced)
        group.run([&consume, i] {
          panic::prepare_thread();
          consume(i);
        });
    }
    group.wait();
  });
  return produced;
}

// The rows of one piece of a pixel loop over rows of `row_bytes` bytes: about 128 KiB, which
// is worth a task and leaves a 4K picture hundreds of pieces to balance, and at least one row
// (also for rows of no bytes).
constexpr std::size_t rows_per_piece(std::size_t row_bytes) {
  constexpr std::size_t kPieceBytes = 128 * 1024;
  return row_bytes == 0 || row_bytes >= kPieceBytes ? 1 : kPieceBytes / row_bytes;
}

// The threads a loop started here may run on: one while a SerialScope is alive.
inline std::size_t threads() {
  const auto arena = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  return std::max<std::size_t>(
      1, std::min(arena,
                  tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)));
}

// While alive, the pool runs everything on one thread.
class SerialScope {
 public:
  SerialScope() : control_(tbb::global_control::max_allowed_parallelism, 1) {}

 private:
  tbb::global_control control_;
};

}  // namespace vx::pool
