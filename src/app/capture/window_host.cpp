/*
 * Keeps one native window in step with a condition worked out afresh from the host's flags. `sync`
 * compares that condition with the id and shown state recorded in `NativeWindow`, and opens,
 * shows, hides or closes the window only where they differ. `frame` draws the contents, saves,
 * hands over actions and ends with a `sync` of its own, so a flag changed while drawing takes
 * effect in the same frame.
 */
#include "app/capture/window_host.hpp"

#include <imgui.h>

#include "app/actions/action.hpp"
#include "app/ui/input.hpp"
#include "app/ui/theme.hpp"
#include "base/log.hpp"

namespace vantelorix::capture::capture_window {

namespace {

// Wanted but for the wait of the main window's showing.
bool wanted_once_shown(const Host& host) {
  const bool minimized =
      host.services.windows != nullptr && host.services.windows->main_minimized();
  return host.window.open && !host.main_hidden && !host.hidden_for_capture && !minimized &&
         !host.capture_in_flight && !host.closing();
}

}  // namespace

bool wanted(const Host& host) {
  return wanted_once_shown(host) && host.services.clock.now() >= host.show_deadline;
}

std::optional<std::chrono::milliseconds> wait_left(const Host& host) {
  const auto now = host.services.clock.now();
  if (!wanted_once_shown(host) || now >= host.show_deadline) return std::nullopt;
  // Rounded up, so that 0.4 ms left gives 1 ms and not 0; a frame asked for after this wait then
  // does not land before the deadline.
  return std::chrono::ceil<std::chrono::milliseconds>(host.show_deadline - now);
}

void sync(const Host& host, bool asked) {
  services::Windows* windows = host.services.windows;
  if (windows == nullptr) return;
  NativeWindow& native = host.native;
  if (host.closing()) {
    if (native.id) windows->close(*native.id);
    // The id is forgotten with the window, so further calls while closing find nothing to close.
    native = {};
    return;
  }
  const bool want = wanted(host);
  if (want && !native.id) {
    const Point at = window_position([&]() -> std::optional<MonitorBounds> {
      const auto m = windows->main_monitor();
      if (!m) return std::nullopt;
      return MonitorBounds{m->x, m->y, m->w, m->h};
    }());
    // Appearing by itself (at start, after a capture), it leaves the keyboard with the main
    // window and its shortcuts; a click into it gives it the keyboard.
    services::WindowSpec spec{kTitle, kWidth, kHeight, kMinWidth, kMinHeight, at.x, at.y};
    spec.take_focus = asked;
    vx::Result<std::uint32_t> id = windows->open(
        spec, [host] { frame(host); },
        [host] {
          if (ImGuiContext* ctx = ImGui::GetCurrentContext()) ui::note_close_requested(ctx);
          if (host.native.id) host.services.windows->wake(*host.native.id);
        });
    if (!id) {
      vx::log::error("vantelorix::capture_window", "cannot open the capture window: {}",
                     id.error());
      // Clearing the flag makes `wanted` false, so a failed opening is not tried again until
      // something sets `open`.
      host.window.open = false;
      return;
    }
    native.id = *id;
    native.shown = true;
    return;
  }
  if (!native.id || want == native.shown) return;
  if (want) {
    windows->show(*native.id, asked);
  } else {
    windows->hide(*native.id);
  }
  native.shown = want;
}

void frame(const Host& host) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  NativeWindow& native = host.native;
  // `theme` starts empty, so the first frame applies the theme in any case; later frames do so
  // only after the setting changes.
  if (native.theme != host.settings.theme) {
    ui::apply_theme(ctx, host.settings.theme);
    native.theme = host.settings.theme;
  }
  std::vector<Action> actions;
  const bool save =
      contents(host.window, host.settings, actions, system_devices(), ui::viewport_flag(ctx));
  if (save) settings::save(host.settings);
  if (!actions.empty()) {
    for (Action& a : actions) host.pending_actions.push_back(std::move(a));
    host.services.wake();
  }
  sync(host);
}

}  // namespace vantelorix::capture::capture_window
