#pragma once
// A headless application for tests: an ImGui context with the program's fonts and a display
// but no window, the application object built on scripted fakes of its outside facilities
// (clock, file dialogs, clipboard, main window, textures), settings and library in a scratch
// folder, and frames run with synthetic input. The fakes' longer bodies are in app_fakes.cpp,
// compiled once rather than with every test file.

#include <stdlib.h>
#include <atomic>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/ui/input.hpp"
#include "platform/file_dialog.hpp"
#include "settings/settings.hpp"
#include "support/tools.hpp"

namespace vx_test {

// The texts of the toasts the application holds, in its order.
inline std::vector<std::string> toast_texts(vantelorix::App& app) {
  std::vector<std::string> out;
  for (const auto& t : app.toasts) out.push_back(t.text);
  return out;
}

class FakeClock final : public vantelorix::services::Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void advance(std::chrono::milliseconds d) { now_ += d; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

// A save dialog's scripted answer: the name typed and the index of the filter chosen.
struct SaveAnswer {
  std::filesystem::path path;
  std::size_t filter = 0;
};

// Each dialog returns the next scripted answer of its kind; none left, or a scripted none:
// cancelled. A save answer gets the chosen filter's extension as in the real dialog.
class ScriptedDialogs final : public vantelorix::services::FileDialogs {
 public:
  std::vector<std::filesystem::path> open_files(
      const vantelorix::services::FileFilter& filter) override;
  std::optional<std::filesystem::path> save_file(
      const vantelorix::services::SaveFileRequest& request) override;
  std::optional<std::filesystem::path> choose_folder(
      const std::optional<std::filesystem::path>& start_folder) override;
  std::deque<std::vector<std::filesystem::path>> answers;
  std::vector<vantelorix::services::FileFilter> filters;
  std::deque<std::optional<SaveAnswer>> save_answers;
  std::vector<vantelorix::services::SaveFileRequest> saves;
  std::deque<std::optional<std::filesystem::path>> folder_answers;
  std::vector<std::optional<std::filesystem::path>> folder_starts;
};

class FakeClipboard final : public vantelorix::services::Clipboard {
 public:
  std::optional<vx_core::RgbaImage> read_image() override { return image; }
  std::optional<std::string> read_text() override { return text; }
  // Like the system clipboard, it holds one thing at a time: a text or an image.
  bool copy_text(std::string_view t) override {
    if (!works) return false;
    text = std::string(t);
    image.reset();
    return true;
  }
  bool copy_image(const vx_core::RgbaImage& i) override {
    if (!works) return false;
    image = i;
    text.reset();
    return true;
  }
  bool works = true;
  std::optional<std::string> text;
  std::optional<vx_core::RgbaImage> image;
};

class FakeWindow final : public vantelorix::services::MainWindow {
 public:
  void show() override {
    visible = true;
    ++shows;
  }
  void hide() override { visible = false; }
  void restore_and_focus() override { ++focuses; }
  bool has_focus() const override { return focused; }
  bool visible = true;
  bool focused = false;
  int shows = 0, focuses = 0;
};

class FakeTexture final : public vantelorix::services::Texture {
 public:
  ImTextureID id() const override { return reinterpret_cast<ImTextureID>(std::intptr_t{7}); }
};

// Tile textures as ids with the size and name they were made with; uploads are counted.
class FakeTileStore final : public vantelorix::tiles::TextureStore {
 public:
  struct Made {
    std::string name;
    std::uint32_t width = 0, height = 0;
  };
  vantelorix::tiles::TextureId create(std::string_view name,
                                      const vx_core::Pixmap& pixels) override;
  vantelorix::tiles::TextureId create_smooth(std::string_view name,
                                             const vx_core::RgbaImage& pixels) override {
    made.push_back({std::string(name), pixels.width(), pixels.height()});
    ++live;
    return reinterpret_cast<vantelorix::tiles::TextureId>(made.size());
  }
  void update_smooth(vantelorix::tiles::TextureId, std::uint32_t, std::uint32_t,
                     const vx_core::RgbaImage&) override {
    ++updates;
  }
  vantelorix::tiles::TextureId create_pattern(const vx_core::Pixmap& pixels) override {
    return create("pattern", pixels);
  }
  void update(vantelorix::tiles::TextureId, std::uint32_t, std::uint32_t,
              const vx_core::Pixmap&) override {
    ++updates;
  }
  void release(vantelorix::tiles::TextureId) override { --live; }
  std::vector<Made> made;
  int updates = 0;
  int live = 0;
};

class FakeTextures final : public vantelorix::services::Textures {
 public:
  vx::Result<std::unique_ptr<vantelorix::services::Texture>> upload(
      const vx_core::RgbaImage& image) override;
  vantelorix::tiles::TextureStore& tile_store() override { return tiles; }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> uploads;
  FakeTileStore tiles;
};

// How a scripted run of a program ends.
struct ScriptedRun {
  std::optional<int> exit_code = std::nullopt;
  std::string out = {};
  std::string err = {};
  bool timed_out = false;
  std::optional<std::string> start_error = std::nullopt;  // the program cannot be started
};

// Records every program started, run, opened or revealed. Each run gives the next scripted
// end (none left: exit 0); a program in `missing` cannot be started.
class FakeLauncher final : public vantelorix::services::Launcher {
 public:
  vx::Status start(const std::string& program, const std::vector<std::string>& args) override;
  vx::Result<vx_platform::process::Finished> run(vx_platform::process::Command command) override;
  vx::Status open(std::string_view path_or_url) override;
  vx::Status reveal(const std::filesystem::path& path) override;

  std::mutex mutex;
  std::set<std::string> missing;
  std::deque<ScriptedRun> runs;
  std::vector<std::vector<std::string>> started;  // program, then its arguments
  std::vector<vx_platform::process::Command> ran;
  std::vector<std::thread::id> run_threads;  // the thread each run was called on
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> revealed;
};

class AppHarness {
 public:
  // Settings live in the scratch folder (with their library root there unless `library` is
  // false, which points the root at a plain file so the library cannot open). Programs go to
  // `programs` when given (a real launcher for stubs on PATH), else to the fake `launcher`.
  explicit AppHarness(vantelorix::StartOptions start = {},
                      const std::function<void(vantelorix::settings::Settings&)>& edit = {},
                      bool library = true, vantelorix::services::Launcher* programs = nullptr);
  ~AppHarness();
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  vantelorix::App& app() { return *app_; }
  ImGuiIO& io() { return ctx_->IO; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // How often a worker's result woke the UI loop.
  int wakes() const { return wakes_.load(); }

  // One frame of the host: NewFrame, the logic and UI hooks, Render. `dt` seconds pass first.
  vantelorix::FrameRequests frame(float dt = 1.0f / 60.0f);
  void frames(int n);
  // Frames until every open asked for (and every file of the command line) has its tab or its
  // toast: a failure naming the files still opening when `limit` has passed.
  ::testing::AssertionResult opens_settled(
      std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The tooltip window shown in the last frame, if any.
  const ImGuiWindow* tooltip() const;
  // A key pressed in one frame and released in the next, with the modifiers held.
  void key(ImGuiKey k, bool ctrl = false, bool shift = false, bool alt = false);
  void click(ImVec2 pos);
  // The user closes the window: the host notes it, the next frame decides.
  void close_window();

  FakeClock clock;
  ScriptedDialogs dialogs;
  FakeClipboard clipboard;
  FakeWindow window;
  FakeTextures textures;
  FakeLauncher launcher;

 private:
  static ImFontAtlas& fonts();

  ScratchDir dir_;
  ImGuiContext* ctx_ = nullptr;
  std::atomic<int> wakes_{0};
  std::unique_ptr<vantelorix::App> app_;
};

}  // namespace vx_test
