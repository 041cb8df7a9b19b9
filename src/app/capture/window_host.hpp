#pragma once
// The capture window as a native window of the application: opened on first use, shown while
// its `open` flag is set and the main window is up with no capture under way, hidden
// otherwise, and closed with the application. Its frames draw the window's contents in its own
// context, write the settings when the contents ask, and hand their actions to the main
// window's next frame.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/capture/capture_window.hpp"
#include "app/services.hpp"
#include "settings/settings.hpp"

namespace vantelorix {
struct Action;
struct App;
}  // namespace vantelorix

namespace vantelorix::capture::capture_window {

struct NativeWindow {
  std::optional<std::uint32_t> id;
  bool shown = false;
  std::optional<settings::ThemePreference> theme;  // applied to the window's context
};

// What the host reads and writes of the application. The window's callbacks keep a copy, so
// every part must live as long as the application does.
struct Host {
  services::Services& services;
  settings::Settings& settings;
  CaptureWindowState& window;
  NativeWindow& native;
  std::vector<Action>& pending_actions;  // run by the main window's next frame
  const bool& capture_in_flight;
  const bool& main_hidden;
  const bool& hidden_for_capture;
  const std::chrono::steady_clock::time_point& show_deadline;
  std::function<bool()> closing;  // the application is closing
};

// The App's, built in app_frame.cpp: this module does not see the App.
Host host_of(App& app);

// Whether the capture window should be on screen now.
bool wanted(const Host& host);

// How long the window still waits for the main window to settle after showing; none when it
// does not wait. The main window's frame asks for a frame then, in each frame, since a
// request made once is lost among the frames that ask to come at once.
std::optional<std::chrono::milliseconds> wait_left(const Host& host);

// Brings the native window in line with `wanted`; `asked` when the user asked for the window,
// which then takes the keyboard as it shows.
void sync(const Host& host, bool asked = false);

// One frame of the window, with its context current.
void frame(const Host& host);

}  // namespace vantelorix::capture::capture_window
