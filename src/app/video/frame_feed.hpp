#pragma once
// The pictures of one recording, decoded on a thread of its own so the UI never waits for the
// decoder. The UI says each frame which position it shows and whether it plays; the thread
// decodes that position and, while playing, the next few after it in order, so playback keeps
// decoding forward from where the decoder stands instead of starting again at a sync sample.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/image.hpp"

namespace vantelorix::video {

// How many positions after the shown one are decoded ahead while playing.
inline constexpr std::uint64_t kDecodeAhead = 6;

class FrameFeed {
 public:
  // Opens `path` on the new thread; `wake` is called (from that thread) whenever the wanted
  // picture has been decoded.
  FrameFeed(std::filesystem::path path, std::function<void()> wake);
  // Stops the thread; it ends after the decode under way.
  ~FrameFeed();
  FrameFeed(const FrameFeed&) = delete;
  FrameFeed& operator=(const FrameFeed&) = delete;

  // The position to show now; while `playing` the positions after it are decoded ahead.
  void want(std::uint64_t position, bool playing);
  // The decoded picture of `position`, taken out of the feed; none while it is not decoded
  // yet. Pictures of earlier positions are dropped.
  std::optional<vx_core::RgbaImage> take(std::uint64_t position);
  // True once the thread has opened the file, or failed to.
  bool settled() const;
  // True when the thread could not open the file; it then decodes nothing.
  bool failed() const;

  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable_any changed;
    std::uint64_t wanted = 0;
    bool playing = false;
    std::uint64_t frame_count = 0;  // known once opened
    bool opened = false;
    bool open_failed = false;
    std::optional<std::uint64_t> failed_at;  // a position the decoder refused, until `want` moves
    std::optional<std::uint64_t> delivered;  // the position `take` handed out last
    std::deque<std::pair<std::uint64_t, vx_core::RgbaImage>> ready;  // in position order
  };

 private:
  std::shared_ptr<Shared> shared_;
  std::jthread thread_;
};

// The next position the thread should decode, given what is ready; none: nothing to do.
std::optional<std::uint64_t> next_position(const FrameFeed::Shared& shared);

}  // namespace vantelorix::video
