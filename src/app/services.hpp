#pragma once
// The facilities from outside that the application object uses, each behind an interface:
// the Linux forms are in services_linux, scripted fakes for the tests in tests/support.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include "app/background.hpp"
#include "app/editor/tiles.hpp"
#include "app/hotkeys.hpp"
#include "base/error.hpp"
#include "platform/process.hpp"

#include "core/image.hpp"

namespace vantelorix::services {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
};

struct FileFilter {
  std::string name;                     // "Images & videos"
  std::vector<std::string> extensions;  // without the dot; none: every file
  std::string title = "Open";           // of the open dialog
};

struct SaveFileRequest {
  std::string suggested_name;       // "Capture 12.png"
  std::vector<FileFilter> filters;  // offered in this order, the first chosen at the start
  std::optional<std::filesystem::path> start_folder;
  std::string title = "Save";
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The files chosen in a native open dialog, in the dialog's order; empty when cancelled.
  virtual std::vector<std::filesystem::path> open_files(const FileFilter& filter) = 0;
  // The file to write, chosen in a native save dialog; a name typed without the extension of
  // the filter chosen there gets it. None when cancelled.
  virtual std::optional<std::filesystem::path> save_file(const SaveFileRequest& request) = 0;
  // The folder chosen in a native folder dialog; none when cancelled.
  virtual std::optional<std::filesystem::path> choose_folder(
      const std::optional<std::filesystem::path>& start_folder) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<vx_core::RgbaImage> read_image() = 0;
  // None when the clipboard holds no text or cannot be read.
  virtual std::optional<std::string> read_text() = 0;
  // Whether the text or image is on the clipboard now.
  virtual bool copy_text(std::string_view text) = 0;
  virtual bool copy_image(const vx_core::RgbaImage& image) = 0;
};

// Outside programs, each given an argument list, never a shell. Every method may be called
// from any thread; `run` blocks, so only workers call it.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the program (a path, or a name looked up on PATH) without waiting for it.
  virtual vx::Status start(const std::string& program, const std::vector<std::string>& args) = 0;
  // Runs the command (its program a path, or a name looked up on PATH) to its end.
  virtual vx::Result<vx_platform::process::Finished> run(vx_platform::process::Command command) = 0;
  // Hands a path or URL to the desktop's default handler.
  virtual vx::Status open(std::string_view path_or_url) = 0;
  // Shows the file selected in the file manager.
  virtual vx::Status reveal(const std::filesystem::path& path) = 0;
};

// The main window as the application object steers it.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Leaves the minimised state and takes the keyboard focus.
  virtual void restore_and_focus() = 0;
  // Whether it holds the keyboard focus.
  virtual bool has_focus() const = 0;
};

// A texture the GUI can draw, freed with the handle.
class Texture {
 public:
  virtual ~Texture() = default;
  virtual ImTextureID id() const = 0;
};

class Textures {
 public:
  virtual ~Textures() = default;
  virtual vx::Result<std::unique_ptr<Texture>> upload(const vx_core::RgbaImage& image) = 0;
  // Where the canvas keeps the tiles of its documents.
  virtual tiles::TextureStore& tile_store() = 0;
};

// Further native windows of the host beside the main one, each with an ImGui context of its own.
struct WindowSpec {
  std::string title;
  int width = 0, height = 0;  // inner size in points
  int min_width = 0, min_height = 0;
  int x = 0, y = 0;
  bool take_focus = true;  // off: it leaves the keyboard where it is when it appears
};
struct MonitorRect {
  int x = 0, y = 0, w = 0, h = 0;
};
class Windows {
 public:
  virtual ~Windows() = default;
  // `frame` draws the window with its context current; `close_requested` is called when the
  // user closes it, which leaves the window open (its owner hides it).
  virtual vx::Result<std::uint32_t> open(const WindowSpec& spec, std::function<void()> frame,
                                         std::function<void()> close_requested) = 0;
  // Without `take_focus` the keyboard stays where it is (the window appeared by itself).
  virtual void show(std::uint32_t window, bool take_focus) = 0;
  virtual void hide(std::uint32_t window) = 0;
  virtual void close(std::uint32_t window) = 0;
  // Makes the window draw a frame soon; thread-safe.
  virtual void wake(std::uint32_t window) = 0;
  // The monitor the main window is on; none when unknown.
  virtual std::optional<MonitorRect> main_monitor() = 0;
  // Whether the main window is minimised.
  virtual bool main_minimized() { return false; }
};

struct Services {
  Clock& clock;
  FileDialogs& dialogs;
  Clipboard& clipboard;
  MainWindow& window;
  Textures& textures;
  // Made once at start-up; a failure leaves the program without global shortcuts or tray.
  std::function<vx::Result<hotkeys::Hotkeys>()> start_hotkeys;
  std::function<vx::Result<background::Tray>(const std::vector<settings::CapturePreset>&)>
      start_tray;
  // Thread-safe: makes the UI loop run a frame, so a worker's result is handled without input.
  std::function<void()> wake;
  Launcher& launcher;
  // None: no further windows (headless runs).
  Windows* windows = nullptr;
};

}  // namespace vantelorix::services
