/*
 * Declares the adapters through which the application reaches SDL, GTK and the window host behind
 * its own interfaces. HostWindow, HostTextures and HostWindows keep plain references to a
 * shell::Host that they do not own, so the host must outlive them. Windows are named by id and
 * looked up at each call, so a call for a window that is already closed has no effect.
 */
#pragma once
// The Linux forms of the application's outside facilities: the steady clock, the GTK file
// chooser, the system clipboard, and the main window and textures of the window host.

#include "app/clipboard.hpp"
#include "app/services.hpp"
#include "app/shell.hpp"

namespace vantelorix::services {

// Steady time does not jump when the system's date is set, so the difference of two readings can
// be used as a duration.
class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

class GtkFileDialogs final : public FileDialogs {
 public:
  std::vector<std::filesystem::path> open_files(const FileFilter& filter) override;
  std::optional<std::filesystem::path> save_file(const SaveFileRequest& request) override;
  std::optional<std::filesystem::path> choose_folder(
      const std::optional<std::filesystem::path>& start_folder) override;
};

class SystemClipboard final : public Clipboard {
 public:
  std::optional<vx_core::RgbaImage> read_image() override;
  std::optional<std::string> read_text() override;
  bool copy_text(std::string_view text) override;
  bool copy_image(const vx_core::RgbaImage& image) override;

 private:
  // The four methods all work through this one handle, which lives as long as the object.
  clipboard::Clipboard handle_;
};

// Of the two ways to launch a program, start leaves it running detached and run hands back the
// finished process. Both resolve the program by the same rule; open and reveal take a target
// instead of a program.
class SystemLauncher final : public Launcher {
 public:
  vx::Status start(const std::string& program, const std::vector<std::string>& args) override;
  vx::Result<vx_platform::process::Finished> run(vx_platform::process::Command command) override;
  vx::Status open(std::string_view path_or_url) override;
  vx::Status reveal(const std::filesystem::path& path) override;
};

class HostWindow final : public MainWindow {
 public:
  HostWindow(shell::Host& host, shell::WindowId id) : host_(host), id_(id) {}
  void show() override { host_.show(id_); }
  void hide() override { host_.hide(id_); }
  // The host's raise also restores a minimized window and sets the keyboard focus directly.
  void restore_and_focus() override { host_.raise(id_); }
  bool has_focus() const override { return host_.has_focus(id_); }

 private:
  shell::Host& host_;
  shell::WindowId id_;
};

class HostTextures final : public Textures {
 public:
  explicit HostTextures(shell::Host& host) : host_(host) {}
  vx::Result<std::unique_ptr<Texture>> upload(const vx_core::RgbaImage& image) override;
  // The store is a member, so the reference is valid only while this object lives.
  tiles::TextureStore& tile_store() override { return tiles_; }

 private:
  shell::Host& host_;
  tiles::GlTextureStore tiles_;
};

class HostWindows final : public Windows {
 public:
  HostWindows(shell::Host& host, shell::WindowId main) : host_(host), main_(main) {}
  vx::Result<std::uint32_t> open(const WindowSpec& spec, std::function<void()> frame,
                                 std::function<void()> close_requested) override;
  void show(std::uint32_t window, bool take_focus) override { host_.show(window, take_focus); }
  void hide(std::uint32_t window) override { host_.hide(window); }
  void close(std::uint32_t window) override { host_.close(window); }
  // Makes the window's waker and calls it at once. Nothing is drawn here: the frame comes when the
  // host's loop reads the event.
  void wake(std::uint32_t window) override { host_.waker(window)(); }
  std::optional<MonitorRect> main_monitor() override;
  // Also false when the main window no longer exists.
  bool main_minimized() override { return host_.is_minimized(main_); }

 private:
  shell::Host& host_;
  shell::WindowId main_;
};

// Global shortcuts and the tray icon, each press or click waking the window host.
vx::Result<hotkeys::Hotkeys> start_hotkeys(shell::Host& host);
vx::Result<background::Tray> start_tray(shell::Host& host,
                                        const std::vector<settings::CapturePreset>& presets);

}  // namespace vantelorix::services
