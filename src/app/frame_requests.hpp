#pragma once
// What a frame hook, or a panel it draws, asks of the window host for the frame it runs in.

#include <chrono>
#include <optional>

namespace vantelorix {

struct FrameRequests {
  // The earliest repaint asked for; none: only input wakes the window.
  std::optional<std::chrono::milliseconds> repaint;
  void repaint_after(std::chrono::milliseconds delay) {
    if (!repaint || delay < *repaint) repaint = delay;
  }
};

}  // namespace vantelorix
