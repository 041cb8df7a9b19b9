// The application's life: its start-up in a fixed order, its end, and the main window that runs
// it in between.

#include "app/app_start.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "app/actions/action.hpp"
#include "app/app.hpp"
#include "app/capture/jobs.hpp"
#include "app/open_ahead.hpp"
#include "app/services_linux.hpp"
#include "app/shell.hpp"
#include "app/ui/input.hpp"
#include "app/ui/theme.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "core/render/fonts.hpp"
#include "platform/gtk_loop.hpp"
#include "settings/settings.hpp"

namespace vantelorix {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::app";
constexpr std::string_view kShellTarget = "vantelorix::shell";
// Start-up reopens the pinned captures and this many of the newest.
constexpr std::size_t kRecentToReopen = 8;

std::optional<vx_core::library::Library> start_library(const settings::Settings& settings) {
  vx::Result<vx_core::library::Library> library =
      vx_core::library::Library::open(settings.library_root);
  if (!library) {
    vx::log::error(kLogTarget, "library unavailable: {}", library.error());
    return std::nullopt;
  }
  if (settings.autodelete_days) {
    const std::size_t removed = library->delete_older_than(*settings.autodelete_days);
    if (removed > 0) vx::log::info(kLogTarget, "auto-deleted {} old captures", removed);
  }
  if (library->dirty()) (void)library->save_index();
  return std::move(*library);
}

// The pinned captures outside the trash in index order, then the newest ones not yet listed.
std::vector<std::string> captures_to_reopen(vx_core::library::Library& library) {
  std::vector<std::string> ids;
  for (const vx_core::library::LibraryItem* item :
       vx_core::library::collect_pinned(library.items()))
    ids.push_back(item->id);
  const auto& newest =
      library.query(vx_core::library::LibraryFilter{}, vx_core::library::LibrarySort::newest_first);
  for (std::size_t i = 0; i < newest.size() && i < kRecentToReopen; ++i) {
    if (std::find(ids.begin(), ids.end(), newest[i]->id) == ids.end()) ids.push_back(newest[i]->id);
  }
  return ids;
}

// GTK's display opens on its own thread while the GL context and the fonts are set up (the host
// starts it); the X connections of our own wait for it, so that their error handlers chain to
// GDK's.
void wait_for_gtk() {
  static const bool once = [] {
    if (vx::Result<void> gtk = vx_platform::gtk_loop::start(); !gtk)
      vx::log::warn(kShellTarget, "no clipboard images and no tray icon: {}", gtk.error());
    return true;
  }();
  (void)once;
}

}  // namespace

App::App(services::Services s, WorkerChannel channel)
    : services(std::move(s)),
      worker_tx(std::move(channel.first)),
      worker_rx(std::move(channel.second)) {}

std::unique_ptr<App> App::create(services::Services services, ImGuiContext* ctx,
                                 StartOptions start) {
  // The window host may have built them while it started.
  if (!ui::fonts_installed(*ctx->IO.Fonts)) {
    ui::install_fonts(ctx);
    // The atlas was rebuilt: the window host uploads it again before the next frame.
    ctx->IO.Fonts->SetTexID(nullptr);
  }
  settings::Settings loaded = settings::load();
  ui::apply_theme(ctx, loaded.theme);
  // The font database loads meanwhile, as a job: the application waits for it before it goes,
  // so the database is never built into statics that are being destroyed.
  workers::Jobs warm_up;
  if (vx::Status started = warm_up.spawn("vx-fonts", [] { vx_core::text::init_font_database(); });
      !started)
    vx::log::warn(kLogTarget, "{}", started.error());
  std::optional<vx_core::library::Library> library = start_library(loaded);
  std::unique_ptr<App> app(new App(std::move(services), vx::channel<workers::WorkerResult>()));
  app->worker_rx.set_wake(app->services.wake);
  app->capture.result_receiver.set_wake(app->services.wake);
  app->capture.hide_window = [a = app.get()] {
    a->services.window.hide();
    a->hidden_for_capture = true;
  };
  app->jobs = std::move(warm_up);
  app->ctx = ctx;
  app->settings = std::move(loaded);
  app->library = std::move(library);
  if (vx::Result<hotkeys::Hotkeys> h = app->services.start_hotkeys(); h) {
    app->hotkeys.emplace(std::move(*h));
  } else {
    vx::log::warn(kLogTarget, "global shortcuts unavailable: {}", h.error());
  }
  if (vx::Result<background::Tray> t = app->services.start_tray(app->settings.presets); t) {
    app->tray.emplace(std::move(*t));
  } else {
    vx::log::warn(kLogTarget, "menu bar icon unavailable: {}", t.error());
  }
  app->show_deadline = app->services.clock.now();
  app->capture_window = capture::capture_window::make_state(app->settings);
  for (std::filesystem::path& file : start.files)
    app->pending_actions.emplace_back(action::OpenFile{std::move(file)});
  if (start.capture && !app->settings.presets.empty()) {
    app->pending_actions.emplace_back(
        action::Capture{std::make_unique<settings::CapturePreset>(app->settings.presets.front())});
  }
  app->sync_hotkeys();
  if (app->library) {
    for (const std::string& id : captures_to_reopen(*app->library)) app->open_capture(id, false);
    app->active_tab = 0;
  }
  // Until the reopened captures have come, the library is shown only when none is opening.
  if (app->tabs.empty() && app->opening_.empty()) app->show_library = true;
  app->library_unless_reopened_ = app->tabs.empty() && !app->opening_.empty();
  vx::log::info(kLogTarget, "started with {} tabs, showing the {}{}", app->tabs.size(),
                app->show_library ? "library" : "editor",
                app->opening_.empty()
                    ? std::string()
                    : fmt::format(" ({} captures reopening)", app->opening_.size()));
  return app;
}

App::~App() {
  // Jobs hold copies only; they finish their write before the object goes.
  jobs = workers::Jobs();
}

int run_app(const cli::Start& start) {
  // The icon's picture is drawn while SDL and the GL context start.
  std::future<vx_core::RgbaImage> icon = std::async(std::launch::async, [] {
    vx::panic::prepare_thread();
    return cli::app_icon(128);
  });
  shell::WindowOptions options;
  options.title = "Vantelorix";
  if (const std::filesystem::path config = settings::config_dir(); !config.empty())
    options.state_file = config / "main-window.ini";
  // The capture asked for on the command line grabs the screen before any window of ours maps:
  // without a window manager nothing repaints what a window mapped and unmapped over it covered.
  options.hidden = start.capture;
  bool capture_on_start = start.capture;
  // Its helper starts now, beside the rest of the start-up, and has the screen grabbed by the
  // time the application is up.
  std::optional<capture::HelperRun> capture_run;
  if (start.capture) capture_run = capture::begin_start_capture(settings::load());
  open_ahead::start({start.files.begin(), start.files.end()});
  vx::Status status = [&]() -> vx::Status {
    shell::HostOptions host_options;
    host_options.fonts = [](ImFontAtlas& atlas) { ui::install_fonts(atlas); };
    host_options.gtk = true;
    shell::Host host = VX_TRY(shell::Host::create(std::move(host_options)));
    std::unique_ptr<App> app;
    // The periodic save draws nothing unless it has something to tell (a failed write).
    host.every(kSaveInterval, [&] {
      if (!app) return false;
      const std::size_t toasts = app->toasts.size();
      app->save();
      return app->toasts.size() != toasts;
    });
    int frames = 0;
    auto frame = [&](shell::FrameContext& context) {
      if (!app) return;
      FrameRequests requests;
      app->logic(requests);
      app->update(requests);
      // The next capture's helper starts once the first frame is on screen.
      if (++frames == 2) {
        app->capture.keep_spare = true;
        capture::keep_spare(app->capture);
      }
      // The window comes with the capture's reply; at once when no capture started.
      if (std::exchange(capture_on_start, false) && !app->capture.in_flight)
        app->show_main_window();
      if (requests.repaint) context.request_repaint_after(*requests.repaint);
      if (app->closing()) context.close();
    };
    ImGuiContext* ctx = nullptr;
    options.icon = icon.get();
    const shell::WindowId id = VX_TRY(host.open(options, frame, [&] {
      // The application decides in its next frame: hide, ask or close.
      if (ctx != nullptr) ui::note_close_requested(ctx);
      return app == nullptr;
    }));
    ctx = host.context(id);
    services::SystemClock clock;
    services::GtkFileDialogs dialogs;
    services::SystemClipboard clipboard;
    services::HostWindow window(host, id);
    services::HostTextures textures(host);
    services::SystemLauncher launcher;
    services::HostWindows windows(host, id);
    app = App::create(services::Services{clock, dialogs, clipboard, window, textures,
                                         [&] {
                                           wait_for_gtk();
                                           return services::start_hotkeys(host);
                                         },
                                         [&](const auto& presets) {
                                           wait_for_gtk();
                                           return services::start_tray(host, presets);
                                         },
                                         host.waker(), launcher, &windows},
                      ctx, {{start.files.begin(), start.files.end()}, start.capture});
    app->capture.window_hidden = start.capture;
    app->capture.started = std::move(capture_run);
    vx::log::info(kShellTarget, "main window open");
    vx::Status ran = host.run();
    app->save();
    app->on_exit();
    if (app->jobs_left_running > 0) {
      // Those jobs may still use what the destructors of statics would take down.
      if (!ran) std::fprintf(stderr, "Error: %s\n", ran.error().display().c_str());
      std::fflush(nullptr);
      std::_Exit(ran ? 0 : 1);
    }
    return ran;
  }();
  if (!status) {
    std::fprintf(stderr, "Error: %s\n", status.error().display().c_str());
    return 1;
  }
  return 0;
}

}  // namespace vantelorix
