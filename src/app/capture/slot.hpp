#pragma once
// The reply slot of one helper run: shared by the run and every window and worker of it, filled
// at most once (the first reply wins), and taken by the run when its window has closed. Each
// delivery also closes the run's window, from any thread.

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "app/capture/protocol.hpp"

namespace vantelorix::capture {

class ResponseSlot {
 public:
  // Called after each delivery; thread-safe (it ends the run's event loop).
  void set_close(std::function<void()> close) {
    std::lock_guard lock(mutex_);
    close_ = std::move(close);
  }
  // Stores the reply when the slot is still empty, then closes the window.
  void respond(HelperResponse response) {
    std::function<void()> close;
    {
      std::lock_guard lock(mutex_);
      if (!reply_) reply_ = std::move(response);
      close = close_;
    }
    if (close) close();
  }
  // Replaces whatever is there: the answers the run gives without a window.
  void store(HelperResponse response) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(response);
  }
  bool has_reply() {
    std::lock_guard lock(mutex_);
    return reply_.has_value();
  }
  std::optional<HelperResponse> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(reply_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<HelperResponse> reply_;
  std::function<void()> close_;
};

}  // namespace vantelorix::capture
