// Entry point of the one executable: the application, and the capture helper.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/capture/helper.hpp"
#include "app/capture/jobs.hpp"
#include "app/cli.hpp"
#include "app/diagnostics.hpp"
#include "app/open_ahead.hpp"
#include "app/services_linux.hpp"
#include "app/shell.hpp"
#include "app/ui/input.hpp"
#include "app/ui/theme.hpp"
#include "base/log.hpp"
#include "platform/gtk_loop.hpp"
#include "settings/settings.hpp"

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// GTK's display opens on its own thread while the GL context and the fonts are set up (the host
// starts it); the X connections of our own wait for it, so that their error handlers chain to
// GDK's.
void wait_for_gtk() {
  static const bool once = [] {
    if (vx::Result<void> gtk = vx_platform::gtk_loop::start(); !gtk)
      vx::log::warn("vantelorix::shell", "no clipboard images and no tray icon: {}", gtk.error());
    return true;
  }();
  (void)once;
}

int run_start(const vantelorix::cli::Start& start) {
  namespace shell = vantelorix::shell;
  namespace services = vantelorix::services;
  shell::WindowOptions options;
  options.title = "Vantelorix";
  options.icon = vantelorix::cli::app_icon(128);
  if (const std::filesystem::path config = vantelorix::settings::config_dir(); !config.empty())
    options.state_file = config / "main-window.ini";
  // The capture asked for on the command line grabs the screen before any window of ours maps:
  // without a window manager nothing repaints what a window mapped and unmapped over it covered.
  options.hidden = start.capture;
  bool capture_on_start = start.capture;
  // Its helper starts now, beside the rest of the start-up, and has the screen grabbed by the
  // time the application is up.
  std::optional<vantelorix::capture::HelperRun> capture_run;
  if (start.capture)
    capture_run = vantelorix::capture::begin_start_capture(vantelorix::settings::load());
  vantelorix::open_ahead::start({start.files.begin(), start.files.end()});
  vx::Status status = [&]() -> vx::Status {
    shell::HostOptions host_options;
    host_options.fonts = [](ImFontAtlas& atlas) { vantelorix::ui::install_fonts(atlas); };
    host_options.gtk = true;
    shell::Host host = VX_TRY(shell::Host::create(std::move(host_options)));
    std::unique_ptr<vantelorix::App> app;
    // The periodic save draws nothing unless it has something to tell (a failed write).
    host.every(vantelorix::kSaveInterval, [&] {
      if (!app) return false;
      const std::size_t toasts = app->toasts.size();
      app->save();
      return app->toasts.size() != toasts;
    });
    int frames = 0;
    auto frame = [&](shell::FrameContext& context) {
      if (!app) return;
      vantelorix::FrameRequests requests;
      app->logic(requests);
      app->update(requests);
      // The next capture's helper starts once the first frame is on screen.
      if (++frames == 2) {
        app->capture.keep_spare = true;
        vantelorix::capture::keep_spare(app->capture);
      }
      // The window comes with the capture's reply; at once when no capture started.
      if (std::exchange(capture_on_start, false) && !app->capture.in_flight)
        app->show_main_window();
      if (requests.repaint) context.request_repaint_after(*requests.repaint);
      if (app->closing()) context.close();
    };
    ImGuiContext* ctx = nullptr;
    const shell::WindowId id = VX_TRY(host.open(options, frame, [&] {
      // The application decides in its next frame: hide, ask or close.
      if (ctx != nullptr) vantelorix::ui::note_close_requested(ctx);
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
    app = vantelorix::App::create(services::Services{clock, dialogs, clipboard, window, textures,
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
    vx::log::info("vantelorix::shell", "main window open");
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

}  // namespace

int main(int argc, char** argv) {
  vantelorix::diagnostics::init_logging();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return std::visit(
      Overloaded{
          [](const vantelorix::cli::WriteIcon& icon) {
            vx::Status status = vantelorix::cli::write_icon(icon.path, icon.size);
            if (status) return 0;
            std::fprintf(stderr, "write icon: %s\n", status.error().display().c_str());
            return 1;
          },
          [](const vantelorix::cli::InstallOcrModels& install) {
            vx::Result<std::string> line = vantelorix::cli::install_ocr_models(install.source_dir);
            if (line) {
              std::printf("%s\n", line->c_str());
              return 0;
            }
            std::fprintf(stderr, "install OCR models: %s\n", line.error().display().c_str());
            return 1;
          },
          [](const vantelorix::cli::CaptureHelper& helper) {
            return vantelorix::capture::helper::main(helper.request_path);
          },
          [](const vantelorix::cli::PrintUsage&) {
            std::printf("%s\n", vantelorix::cli::kUsage);
            return 0;
          },
          [](const vantelorix::cli::PrintVersion&) {
            std::printf("%s\n", vantelorix::cli::kVersion);
            return 0;
          },
          [](const vantelorix::cli::Start& start) { return run_start(start); },
      },
      vantelorix::cli::parse(args));
}
