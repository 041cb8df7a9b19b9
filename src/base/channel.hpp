#pragma once
// A multi-producer, single-consumer channel. Senders may live on any thread; the receiver
// drains it (the UI thread polls once a frame). Each send calls the wake function, so the
// consumer can ask for a repaint.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vx {

namespace detail {
template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  // Called outside the lock, so a wake may itself send; `wakes_running` counts the calls in
  // progress, and the receiver's end waits for them.
  std::shared_ptr<const std::function<void()>> wake;
  int wakes_running = 0;
  std::condition_variable wakes_done;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // False when the receiver is gone; the value is dropped then.
  bool send(T value) const {
    std::shared_ptr<const std::function<void()>> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      if (!state_->wake) return true;
      wake = state_->wake;
      ++state_->wakes_running;
    }
    // Counted down even when the wake function throws.
    struct Done {
      detail::ChannelState<T>& state;
      ~Done() {
        std::lock_guard lock(state.mutex);
        if (--state.wakes_running == 0) state.wakes_done.notify_all();
      }
    } done{*state_};
    (*wake)();
    return true;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  // Returns once no wake function runs any more: whatever it refers to may go with the
  // receiver. (So a wake function must not be what destroys its receiver.)
  ~Receiver() { close(); }

  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  // Everything queued now, oldest first.
  std::vector<T> drain() {
    std::lock_guard lock(state_->mutex);
    std::vector<T> out;
    out.reserve(state_->queue.size());
    for (T& v : state_->queue) out.push_back(std::move(v));
    state_->queue.clear();
    return out;
  }

  void set_wake(std::function<void()> wake) {
    auto shared = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
    std::lock_guard lock(state_->mutex);
    state_->wake = std::move(shared);
  }

 private:
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    std::shared_ptr<const std::function<void()>> wake;
    {
      std::unique_lock lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
      wake = std::move(state_->wake);
      state_->wakes_done.wait(lock, [&] { return state_->wakes_running == 0; });
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vx
