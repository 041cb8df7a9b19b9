#include "base/channel.hpp"

#include <atomic>
#include <optional>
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

// What a wake function typically refers to: state owned next to the receiver. Each round a
// sender races the receiver's end; once the receiver is gone that state counts as freed, and a
// wake still running then (or starting after) is the fault.
TEST(Channel, NoWakeRunsOnceTheReceiverIsGone) {
  struct Owner {
    std::atomic<bool> alive{true};
    std::atomic<int> wakes{0};
  };
  std::atomic<int> late_wakes{0};
  for (int round = 0; round < 300; ++round) {
    auto owner = std::make_shared<Owner>();
    auto [tx, rx] = vx::channel<int>();
    auto receiver = std::make_optional(std::move(rx));
    receiver->set_wake([&late_wakes, o = owner.get()] {
      if (!o->alive.load()) late_wakes.fetch_add(1);
      o->wakes.fetch_add(1);
      for (int spin = 0; spin < 100; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
      if (!o->alive.load()) late_wakes.fetch_add(1);
    });
    std::thread sender([tx = tx] {
      while (tx.send(0)) {
      }
    });
    // Drop the receiver while the sender is busy waking it.
    while (owner->wakes.load() < 1 + round % 3) std::this_thread::yield();
    receiver.reset();
    owner->alive = false;
    sender.join();
  }
  EXPECT_EQ(late_wakes.load(), 0);
}

TEST(Channel, AssigningOverAReceiverEndsItsChannel) {
  auto [tx1, rx1] = vx::channel<int>();
  auto [tx2, rx2] = vx::channel<int>();
  rx1 = std::move(rx2);
  EXPECT_FALSE(tx1.send(1));
  EXPECT_TRUE(tx2.send(2));
  EXPECT_EQ(rx1.try_recv(), 2);
}

}  // namespace
