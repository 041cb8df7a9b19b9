/*
 * Keeps a capture series going: arm_repeat works out the count and the first due time, and
 * tick_repeat, called with the current time, hands out the later captures and clears the timer
 * with the last.
 */
#include "app/workers/repeat.hpp"

namespace vantelorix::workers {

std::optional<RepeatCapture> arm_repeat(const settings::CapturePreset& preset, double now) {
  const settings::DelayOptions& delay = preset.delay;
  if (!delay.repeat_interval || delay.repeat_count < 2) return std::nullopt;
  const double start_delay = delay.enabled ? static_cast<double>(delay.seconds) : 0.0;
  // Count 3, interval 10 and an enabled delay of 5 at time 100 leave 2 captures, the first due at
  // 115.
  return RepeatCapture{preset, delay.repeat_count - 1,
                       now + static_cast<double>(*delay.repeat_interval) + start_delay};
}

RepeatTick tick_repeat(std::optional<RepeatCapture>& timer, double now, bool capture_in_flight) {
  RepeatTick tick;
  if (!timer) return tick;
  if (now < timer->due || capture_in_flight) {
    tick.recheck = true;
    return tick;
  }
  settings::CapturePreset next = timer->preset;
  if (timer->remaining <= 1) {
    timer.reset();
  } else {
    --timer->remaining;
    // Counted from now, so a late start shifts the rest.
    timer->due = now + static_cast<double>(
                           timer->preset.delay.repeat_interval.value_or(kDefaultRepeatInterval));
  }
  next.delay.repeat_interval.reset();
  next.delay.enabled = false;
  next.open_in = settings::OpenIn::library_only;
  tick.start = std::move(next);
  return tick;
}

}  // namespace vantelorix::workers
