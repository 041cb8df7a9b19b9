/*
 * Runs each job body on a thread of its own and pairs that thread with a done flag that both sides
 * hold. The body raises the flag as its last step, and reap, which spawn calls first, drops the
 * entries whose flag is up.
 */
#include "app/workers/spawn.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>

namespace vantelorix::workers {

Jobs::~Jobs() {
  // The jthreads join as they go.
  running_.clear();
}

vx::Status Jobs::spawn(std::string_view name, std::function<void()> body, AtExit at_exit) {
  reap();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The kernel keeps 15 bytes of a thread's name.
  std::string short_name(name.substr(0, 15));
  try {
    std::jthread thread([done, short_name, body = std::move(body)] {
      ::pthread_setname_np(::pthread_self(), short_name.c_str());
      body();
      done->store(true, std::memory_order_release);
    });
    running_.push_back({std::move(done), std::move(thread), at_exit});
  } catch (const std::system_error& e) {
    return vx::fail("cannot start the {} thread: {}", short_name, e.what());
  }
  return {};
}

std::size_t Jobs::leave_running() {
  std::size_t left = 0;
  for (Running& r : running_) {
    if (r.at_exit == AtExit::wait) {
      r.thread.join();
    } else if (!r.done->load(std::memory_order_acquire)) {
      // The thread keeps its own reference to the flag, so it can still raise it once running_ is
      // cleared.
      r.thread.detach();
      ++left;
    }
  }
  running_.clear();
  return left;
}

void Jobs::reap() {
  // Erasing an entry destroys its jthread, which joins; with the flag up, only the thread's exit
  // is left to wait for.
  std::erase_if(running_, [](const Running& r) { return r.done->load(std::memory_order_acquire); });
}

}  // namespace vantelorix::workers
