#pragma once
// A background thread that makes one result per queued job, in the order asked, for the
// picture caches of the library and the sidebar. The thread starts with the first request and
// stops when the loader goes; `wake` is called from it after each result, so the UI polls.
// `make` runs on the loader's thread only and must not touch the UI's state.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace vantelorix::library_view {

template <typename Job, typename Made>
class Loader {
 public:
  using Make = std::function<Made(Job&)>;

  Loader(Make make, std::function<void()> wake) : make_(std::move(make)), wake_(std::move(wake)) {}
  ~Loader() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    shared_->ready.notify_all();
  }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  void request(Job job) {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->jobs.push_back(std::move(job));
    }
    if (!thread_.joinable()) {
      thread_ = std::jthread([shared = shared_, make = make_, wake = wake_](std::stop_token stop) {
        run(stop, *shared, make, wake);
      });
    }
    shared_->ready.notify_one();
  }

  // The results made since the last call, in the order they were asked for.
  std::vector<Made> take() {
    std::vector<Made> done;
    std::lock_guard lock(shared_->mutex);
    done.swap(shared_->done);
    return done;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable_any ready;
    std::deque<Job> jobs;
    std::vector<Made> done;
  };

  static void run(const std::stop_token& stop, Shared& shared, const Make& make,
                  const std::function<void()>& wake) {
    while (true) {
      Job job;
      {
        std::unique_lock lock(shared.mutex);
        if (!shared.ready.wait(lock, stop, [&] { return !shared.jobs.empty(); })) return;
        job = std::move(shared.jobs.front());
        shared.jobs.pop_front();
      }
      // Made without the lock: the UI thread polls meanwhile and never waits on a decode.
      Made made = make(job);
      {
        std::lock_guard lock(shared.mutex);
        shared.done.push_back(std::move(made));
      }
      if (wake) wake();
    }
  }

  Make make_;
  std::function<void()> wake_;
  // Shared with the thread, which may still finish a job while the loader goes.
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::jthread thread_;  // last member: it stops before the rest goes
};

}  // namespace vantelorix::library_view
