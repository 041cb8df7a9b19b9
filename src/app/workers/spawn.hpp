#pragma once
// The threads of background jobs. Each job runs once on a thread of its own, named after the
// job so that it shows in a debugger and in the process list; it hands its one result to the
// worker channel itself. A finished thread is reaped on the next poll, and the threads still
// running when the application ends are waited for, so that no job writes half a file or
// touches the process-wide caches while the process is taken down.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"

namespace vantelorix::workers {

class Jobs {
 public:
  Jobs() = default;
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;
  Jobs(Jobs&&) = default;
  Jobs& operator=(Jobs&&) = default;
  ~Jobs();

  // Starts `body` on a new thread called `name` (at most 15 bytes are kept). Fails, running
  // nothing, when the system refuses another thread.
  vx::Status spawn(std::string_view name, std::function<void()> body);

  // Joins the threads whose body has returned.
  void reap();
  // Threads started and not reaped yet.
  std::size_t size() const { return running_.size(); }

 private:
  struct Running {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::vector<Running> running_;
};

}  // namespace vantelorix::workers
