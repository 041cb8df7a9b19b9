#pragma once
// The repeat-capture timer: a capture preset with a repeat interval and a count of at least two
// starts a series, whose later captures the per-frame poll starts when they fall due. Times
// are seconds of the toolkit's input clock.

#include <cstdint>
#include <optional>

#include "settings/presets.hpp"

namespace vantelorix::workers {

// Without an interval of its own the stored preset repeats this often.
inline constexpr std::uint32_t kDefaultRepeatInterval = 10;

struct RepeatCapture {
  settings::CapturePreset preset;  // the preset as it was started
  std::uint32_t remaining = 0;     // captures of the series still to start
  double due = 0;                  // when the next one starts
};

// The timer a capture start with this preset leaves: a series when the delay has a repeat
// interval and a count of at least 2 (the capture starting now is the first; the start delay
// counts only while the delay is enabled), else none. A start always replaces the old timer.
std::optional<RepeatCapture> arm_repeat(const settings::CapturePreset& preset, double now);

struct RepeatTick {
  // The capture to start now: the stored preset without delay or repeat, to the library only.
  std::optional<settings::CapturePreset> start;
  // Not due yet, or held back by a capture in flight: look again in 250 ms.
  bool recheck = false;
};

// One frame of the timer. A capture in flight holds the next start back without moving `due`,
// so it starts as soon as that capture's result has arrived.
RepeatTick tick_repeat(std::optional<RepeatCapture>& timer, double now, bool capture_in_flight);

}  // namespace vantelorix::workers
