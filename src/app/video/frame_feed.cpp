/*
 * Runs a thread that decodes one picture at a time into a short sorted queue. want() stores the
 * request and wakes the thread, next_position picks what to decode from the shared state, and
 * take() removes a picture and wakes the thread again. What both sides touch lies in Shared under
 * its mutex. The reader belongs to the thread alone and decodes with the mutex released, so calls
 * from the UI do not wait for it.
 */
#include "app/video/frame_feed.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "capture/video/reader.hpp"

namespace vantelorix::video {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::app::video";

bool is_ready(const FrameFeed::Shared& shared, std::uint64_t position) {
  return std::any_of(shared.ready.begin(), shared.ready.end(),
                     [&](const auto& entry) { return entry.first == position; });
}

void drop_stale(FrameFeed::Shared& shared) {
  // Pictures before the wanted one, or beyond what decoding ahead would keep, are of no use.
  const std::uint64_t last = shared.wanted + kDecodeAhead;
  // With wanted = 10, positions 10 to 16 stay.
  std::erase_if(shared.ready, [&](const auto& entry) {
    return entry.first < shared.wanted || entry.first > last;
  });
}

void run(std::stop_token stop, std::filesystem::path path,
         std::shared_ptr<FrameFeed::Shared> shared, std::function<void()> wake) {
  vx::Result<vx_capture::video::VideoReader> opened = vx_capture::video::VideoReader::open(path);
  {
    std::lock_guard lock(shared->mutex);
    shared->opened = true;
    if (!opened) {
      shared->open_failed = true;
      vx::log::debug(kLogTarget, "frames of {}: {}", path.string(), opened.error());
      return;
    }
    shared->frame_count = opened->frame_count();
  }
  vx_capture::video::VideoReader& reader = *opened;
  while (!stop.stop_requested()) {
    std::uint64_t position = 0;
    {
      std::unique_lock lock(shared->mutex);
      // A false result means that a stop was requested with nothing left to decode.
      if (!shared->changed.wait(lock, stop, [&] { return next_position(*shared).has_value(); }))
        return;
      position = *next_position(*shared);
    }
    vx::Result<vx_core::RgbaImage> frame = reader.frame_at(position);
    bool wanted = false;
    {
      std::lock_guard lock(shared->mutex);
      if (frame) {
        // take() looks only at the front, so the queue has to stay sorted by position.
        auto at = std::find_if(shared->ready.begin(), shared->ready.end(),
                               [&](const auto& entry) { return entry.first > position; });
        shared->ready.emplace(at, position, std::move(*frame));
        drop_stale(*shared);
      } else {
        vx::log::debug(kLogTarget, "frame {} of {}: {}", position, path.string(), frame.error());
        shared->failed_at = position;
      }
      // The request may have moved during the decode, so it is read again under the lock. Pictures
      // decoded ahead do not call wake; a refused wanted position does.
      wanted = position == shared->wanted;
    }
    if (wanted && wake) wake();
  }
}

}  // namespace

// The caller must hold the mutex. With wanted = 10, playing, and 10, 11 and 13 ready in a long
// recording, the answer is 12; with 10 to 16 ready there is none.
std::optional<std::uint64_t> next_position(const FrameFeed::Shared& shared) {
  if (!shared.opened || shared.open_failed || shared.frame_count == 0) return std::nullopt;
  const std::uint64_t last = shared.frame_count - 1;
  const std::uint64_t wanted = std::min(shared.wanted, last);
  const auto open = [&](std::uint64_t p) {
    // The delivered picture has left `ready`; without the last test it would be decoded over and
    // over.
    return !is_ready(shared, p) && shared.failed_at != p && shared.delivered != p;
  };
  if (open(wanted)) return wanted;
  if (!shared.playing) return std::nullopt;
  for (std::uint64_t p = wanted + 1; p <= std::min(last, wanted + kDecodeAhead); ++p) {
    if (shared.failed_at == p) return std::nullopt;  // ahead stops at a refused sample
    if (!is_ready(shared, p) && shared.delivered != p) return p;
  }
  return std::nullopt;
}

FrameFeed::FrameFeed(std::filesystem::path path, std::function<void()> wake)
    : shared_(std::make_shared<Shared>()),
      thread_(run, std::move(path), shared_, std::move(wake)) {}

FrameFeed::~FrameFeed() {
  // The stop also ends a wait on `changed`. thread_ joins as it is destroyed, so destruction
  // blocks until the decode under way is done.
  thread_.request_stop();
}

void FrameFeed::want(std::uint64_t position, bool playing) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->frame_count > 0) position = std::min(position, shared_->frame_count - 1);
    // A repeated request changes nothing and leaves the thread asleep.
    if (shared_->wanted == position && shared_->playing == playing) return;
    // A refused position gets another try only after the request has moved.
    if (shared_->wanted != position) shared_->failed_at.reset();
    shared_->wanted = position;
    shared_->playing = playing;
    drop_stale(*shared_);
  }
  shared_->changed.notify_all();
}

std::optional<vx_core::RgbaImage> FrameFeed::take(std::uint64_t position) {
  std::optional<vx_core::RgbaImage> out;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->frame_count > 0) position = std::min(position, shared_->frame_count - 1);
    // Once the earlier entries are gone, `position` can only be at the front.
    std::erase_if(shared_->ready, [&](const auto& entry) { return entry.first < position; });
    if (!shared_->ready.empty() && shared_->ready.front().first == position) {
      out = std::move(shared_->ready.front().second);
      shared_->ready.pop_front();
      shared_->delivered = position;
    }
  }
  // Taking a picture makes room for one more decoded ahead.
  shared_->changed.notify_all();
  return out;
}

bool FrameFeed::settled() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->opened;
}

bool FrameFeed::failed() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->open_failed;
}

}  // namespace vantelorix::video
