#pragma once
// The tray icon and its menu: show the main window, run a capture preset, open the capture
// window or the Preferences, quit. Menu clicks arrive as TrayCommands on the tray channel.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "platform/tray.hpp"
#include "settings/presets.hpp"

namespace vantelorix {
struct Action;
}

namespace vantelorix::background {

struct TrayCommand {
  struct Show {
    friend bool operator==(const Show&, const Show&) = default;
  };
  struct RunPreset {
    std::string id;
    friend bool operator==(const RunPreset&, const RunPreset&) = default;
  };
  struct CaptureWindow {
    friend bool operator==(const CaptureWindow&, const CaptureWindow&) = default;
  };
  struct Preferences {
    friend bool operator==(const Preferences&, const Preferences&) = default;
  };
  struct Quit {
    friend bool operator==(const Quit&, const Quit&) = default;
  };
  std::variant<Show, RunPreset, CaptureWindow, Preferences, Quit> value;

  // "show", "preset:<id>", "capture-window", "preferences", "quit"; anything else is none.
  static std::optional<TrayCommand> parse(std::string_view id);
  friend bool operator==(const TrayCommand&, const TrayCommand&) = default;
};

struct Tray {
  vx::Receiver<TrayCommand> commands;
  // Last member, so it goes first: no click arrives once the channel is gone.
  vx_platform::tray::TrayIcon icon;
};

// The menu of the presets: "Open Vantelorix", the first 15 presets ("<name>    <hotkey>" when
// one is set), "Capture Window…", "Preferences…", "Quit Vantelorix", with separators.
std::vector<vx_platform::tray::MenuItem> tray_menu(
    const std::vector<settings::CapturePreset>& presets);

// The picture rendered at 32 × 32 (transparent when it cannot be rendered).
vx_platform::tray::IconPixels tray_icon_pixels();

// Fails when no tray host is running or the icon cannot be made; the caller then runs
// without a tray. Each click that parses to a command is sent; each send calls `wake`.
vx::Result<Tray> create_tray(std::function<void()> wake,
                             const std::vector<settings::CapturePreset>& presets);

void update_tray_menu(Tray& tray, const std::vector<settings::CapturePreset>& presets);

// Appends the actions the tray's commands ask for, in their order; whether one of them asks
// for the main window first (Show, Capture Window, Preferences).
bool tray_actions(std::vector<TrayCommand> commands, std::vector<Action>& actions);

// Whether closing the main window may leave the program running: only in background mode and
// only with a tray icon to bring it back, so the program is never left invisible.
bool keep_running_after_close(bool run_in_background, bool has_tray);

}  // namespace vantelorix::background
