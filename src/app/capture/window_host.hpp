#pragma once
// The capture window as a native window of the application: opened on first use, shown while
// its `open` flag is set and the main window is up with no capture under way, hidden
// otherwise, and closed with the application. Its frames draw the window's contents in its own
// context, write the settings when the contents ask, and hand their actions to the main
// window's next frame.

#include <cstdint>
#include <optional>

#include "settings/settings.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::capture::capture_window {

struct NativeWindow {
  std::optional<std::uint32_t> id;
  bool shown = false;
  std::optional<settings::ThemePreference> theme;  // applied to the window's context
};

// Whether the capture window should be on screen now.
bool wanted(const App& app);

// Brings the native window in line with `wanted`.
void sync(App& app);

// One frame of the window, with its context current.
void frame(App& app);

}  // namespace vantelorix::capture::capture_window
