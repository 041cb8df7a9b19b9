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
#include "app/hotkeys.hpp"
#include "base/error.hpp"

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

// The main window as the application object steers it.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Leaves the minimised state and takes the keyboard focus.
  virtual void restore_and_focus() = 0;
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
};

}  // namespace vantelorix::services
