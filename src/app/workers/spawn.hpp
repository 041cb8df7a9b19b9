#pragma once
// The threads of background jobs. Each job runs once on a thread of its own, named after the
// job so that it shows in a debugger and in the process list; it hands its one result to the
// worker channel itself. A finished thread is reaped on the next poll. Quitting waits only for
// the jobs whose work would be lost otherwise (the autosave); a download or a recognition is
// left to the end of the process.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"

namespace vantelorix::workers {

// Whether quitting waits for a job.
enum class AtExit : bool { leave, wait };

class Jobs {
 public:
  Jobs() = default;
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;
  Jobs(Jobs&&) = default;
  Jobs& operator=(Jobs&&) = default;
  // Joins every thread still running.
  ~Jobs();

  // Starts `body` on a new thread called `name` (at most 15 bytes are kept). Fails, running
  // nothing, when the system refuses another thread.
  vx::Status spawn(std::string_view name, std::function<void()> body,
                   AtExit at_exit = AtExit::leave);

  // For quitting: joins the jobs that quitting waits for and lets the others go on detached.
  // How many of those were still running; the process must then end without running the
  // destructors of its statics, which they may still use.
  std::size_t leave_running();

  // Joins the threads whose body has returned.
  void reap();
  // Threads started and not reaped yet.
  std::size_t size() const { return running_.size(); }

 private:
  struct Running {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
    AtExit at_exit = AtExit::leave;
  };
  std::vector<Running> running_;
};

}  // namespace vantelorix::workers
