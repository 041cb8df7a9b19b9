#include "app/capture/window_host.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "app/capture/capture_window.hpp"
#include "app/ui/input.hpp"
#include "app/ui/theme.hpp"
#include "base/log.hpp"

namespace vantelorix::capture::capture_window {

bool wanted(const App& app) {
  const bool minimized = app.services.windows != nullptr && app.services.windows->main_minimized();
  return app.capture_window.open && !app.main_hidden && !app.hidden_for_capture && !minimized &&
         !app.capture.in_flight && !app.closing() && app.services.clock.now() >= app.show_deadline;
}

void sync(App& app) {
  services::Windows* windows = app.services.windows;
  if (windows == nullptr) return;
  NativeWindow& native = app.capture_native;
  if (app.closing()) {
    if (native.id) windows->close(*native.id);
    native = {};
    return;
  }
  const bool want = wanted(app);
  if (want && !native.id) {
    const Point at = window_position([&]() -> std::optional<MonitorBounds> {
      const auto m = windows->main_monitor();
      if (!m) return std::nullopt;
      return MonitorBounds{m->x, m->y, m->w, m->h};
    }());
    services::WindowSpec spec{kTitle, kWidth, kHeight, kMinWidth, kMinHeight, at.x, at.y};
    vx::Result<std::uint32_t> id = windows->open(
        spec, [&app] { frame(app); },
        [&app] {
          if (ImGuiContext* ctx = ImGui::GetCurrentContext()) ui::note_close_requested(ctx);
          if (app.capture_native.id) app.services.windows->wake(*app.capture_native.id);
        });
    if (!id) {
      vx::log::error("vantelorix::capture_window", "cannot open the capture window: {}",
                     id.error());
      app.capture_window.open = false;
      return;
    }
    native.id = *id;
    native.shown = true;
    return;
  }
  if (!native.id || want == native.shown) return;
  if (want) {
    windows->show(*native.id);
  } else {
    windows->hide(*native.id);
  }
  native.shown = want;
}

void frame(App& app) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  NativeWindow& native = app.capture_native;
  if (native.theme != app.settings.theme) {
    ui::apply_theme(ctx, app.settings.theme);
    native.theme = app.settings.theme;
  }
  std::vector<Action> actions;
  const bool save =
      contents(app.capture_window, app.settings, actions, system_devices(), ui::viewport_flag(ctx));
  if (save) settings::save(app.settings);
  if (!actions.empty()) {
    for (Action& a : actions) app.pending_actions.push_back(std::move(a));
    app.services.wake();
  }
  sync(app);
}

}  // namespace vantelorix::capture::capture_window
