#include "base/channel.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(Channel, ManyProducersDeliverEverythingInPerSenderOrderAndWake) {
  auto [tx, rx] = vx::channel<std::pair<int, int>>();
  std::atomic<int> wakes{0};
  rx.set_wake([&] { wakes.fetch_add(1); });
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([tx = tx, t] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send({t, i}));
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int> next(kThreads, 0);
  auto items = rx.drain();
  ASSERT_EQ(items.size(), std::size_t{kThreads * kEach});
  for (auto [t, i] : items) EXPECT_EQ(i, next[t]++);
  EXPECT_EQ(wakes.load(), kThreads * kEach);
  EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto pair = vx::channel<int>();
  vx::Sender<int> tx = pair.first;
  {
    vx::Receiver<int> rx = std::move(pair.second);
    EXPECT_TRUE(tx.send(1));
    EXPECT_EQ(rx.try_recv(), 1);
  }
  EXPECT_FALSE(tx.send(2));
}

}  // namespace
