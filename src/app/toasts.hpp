#pragma once
// Toasts: short messages that float over the bottom of the main window for 3.5 seconds.

#include <chrono>
#include <string>
#include <vector>

namespace vantelorix::toasts {

struct Toast {
  std::string text;
  double expires_at = 0;  // seconds on the host's input clock
};

inline constexpr double kLifetime = 3.5;
// While toasts are listed the window repaints at least this often, so they vanish on time.
inline constexpr std::chrono::milliseconds kRepaintWithin{250};

// Appends a toast expiring kLifetime after `now`. Never merged, never limited.
void add(std::vector<Toast>& toasts, double now, std::string text);

// Drops the toasts due at `now`, then draws the rest in the "toasts" area above everything,
// its bottom centre 140 points above the window's, the newest lowest. Returns whether toasts
// remain (the caller then asks for a repaint within kRepaintWithin). Call between NewFrame and
// Render.
bool show(std::vector<Toast>& toasts, double now);

}  // namespace vantelorix::toasts
