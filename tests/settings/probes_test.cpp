/*
 * Checks that the cached camera and HEVC probes run their callback once per process and hand later
 * or concurrent callers the first result.
 */
#include "settings/probes.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vantelorix::settings {
namespace {

TEST(Probes, EachRunsOnceAndWaitersSeeItsResult) {
  std::atomic<int> camera_runs = 0;
  auto slow_cameras = [&] {
    ++camera_runs;
    // The pause keeps the first probe busy while the other threads arrive, so they have to wait
    // for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::vector<std::string>{"Integrated Camera", "USB Camera"};
  };
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> seen(4);
  for (int i = 0; i < 4; ++i) {
    // Each thread writes its own, already allocated slot, so no lock is needed.
    threads.emplace_back([&, i] { seen[i] = cached_camera_names(slow_cameras); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(camera_runs, 1);
  for (const auto& names : seen) EXPECT_EQ(names, seen[0]);
  EXPECT_EQ(seen[0].size(), 2u);
  EXPECT_EQ(cached_camera_names([] { return std::vector<std::string>{}; }), seen[0]);

  int hevc_runs = 0;
  EXPECT_FALSE(cached_hevc_available([&] { return ++hevc_runs, false; }));
  // This probe would answer true; the cached false wins and the counter stays at 1.
  EXPECT_FALSE(cached_hevc_available([&] { return ++hevc_runs, true; }));
  EXPECT_EQ(hevc_runs, 1);
}

}  // namespace
}  // namespace vantelorix::settings
