/*
 * Runs the application frame by frame without a real window and answers its requests to the
 * outside from queues that a test fills beforehand. A scripted call records its request first,
 * then takes the front answer, so a test can check both. The harness saves settings, makes an
 * ImGui context and only then creates the application on its own fakes; teardown runs in reverse.
 * Input helpers change ImGui's input state and then run frames, which is when the application sees
 * it.
 */
#include "support/app_fakes.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>

#include <imgui.h>

#include "app/actions/action.hpp"

namespace vx_test {

std::vector<std::filesystem::path> ScriptedDialogs::open_files(
    const vantelorix::services::FileFilter& filter) {
  filters.push_back(filter);
  if (answers.empty()) return {};
  std::vector<std::filesystem::path> next = std::move(answers.front());
  answers.pop_front();
  return next;
}

std::optional<std::filesystem::path> ScriptedDialogs::save_file(
    const vantelorix::services::SaveFileRequest& request) {
  saves.push_back(request);
  if (save_answers.empty()) return std::nullopt;
  std::optional<SaveAnswer> next = std::move(save_answers.front());
  save_answers.pop_front();
  // A scripted none has already been popped here, so it uses up one entry, while an empty queue
  // stays as it is.
  if (!next) return std::nullopt;
  std::vector<vx_platform::file_dialog::Filter> offered;
  for (const auto& f : request.filters) offered.push_back({f.name, f.extensions});
  // The filter index counts in the order of `request.filters`, which `offered` keeps.
  return vx_platform::file_dialog::with_filter_extension(next->path, offered, next->filter,
                                                         request.suggested_name);
}

std::optional<std::filesystem::path> ScriptedDialogs::choose_folder(
    const std::optional<std::filesystem::path>& start_folder) {
  folder_starts.push_back(start_folder);
  if (folder_answers.empty()) return std::nullopt;
  std::optional<std::filesystem::path> next = std::move(folder_answers.front());
  folder_answers.pop_front();
  return next;
}

vantelorix::tiles::TextureId FakeTileStore::create(std::string_view name,
                                                   const vx_core::Pixmap& pixels) {
  made.push_back({std::string(name), pixels.width(), pixels.height()});
  ++live;
  // The id is the count after the push: the first texture gets 1, the second 2, so no id is null.
  // `release` leaves `made` alone, so ids are not reused.
  return reinterpret_cast<vantelorix::tiles::TextureId>(made.size());
}

vx::Result<std::unique_ptr<vantelorix::services::Texture>> FakeTextures::upload(
    const vx_core::RgbaImage& image) {
  uploads.push_back({image.width(), image.height()});
  return std::make_unique<FakeTexture>();
}

vx::Status FakeLauncher::start(const std::string& program, const std::vector<std::string>& args) {
  // The lock guards the records and scripts against calls from several threads; a test reading
  // them while workers still run needs it too.
  std::lock_guard lock(mutex);
  // Checked before recording, so a refused start leaves nothing in `started`.
  if (missing.contains(program)) return vx::fail("No such file or directory");
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  started.push_back(std::move(argv));
  return {};
}

vx::Result<vx_platform::process::Finished> FakeLauncher::run(
    vx_platform::process::Command command) {
  std::lock_guard lock(mutex);
  // Recorded before the outcome is known, so a run scripted with `start_error` appears here as
  // well.
  ran.push_back(command);
  run_threads.push_back(std::this_thread::get_id());
  ScriptedRun next;
  // Applies to unscripted runs only: a scripted entry replaces the whole struct, and one that
  // leaves `exit_code` unset reports no exit code.
  next.exit_code = 0;
  if (!runs.empty()) {
    next = std::move(runs.front());
    runs.pop_front();
  }
  if (next.start_error) return vx::fail(*next.start_error);
  vx_platform::process::Finished finished;
  finished.exit_code = next.exit_code;
  finished.out = std::move(next.out);
  finished.err = std::move(next.err);
  finished.timed_out = next.timed_out;
  // 9 is SIGKILL, so a timed-out run looks like one that was killed.
  if (next.timed_out) finished.signal = 9;
  return finished;
}

vx::Status FakeLauncher::open(std::string_view path_or_url) {
  std::lock_guard lock(mutex);
  if (missing.contains("xdg-open")) return vx::fail("xdg-open is not on PATH");
  opened.emplace_back(path_or_url);
  return {};
}

vx::Status FakeLauncher::reveal(const std::filesystem::path& path) {
  std::lock_guard lock(mutex);
  revealed.push_back(path);
  return {};
}

AppHarness::AppHarness(vantelorix::StartOptions start,
                       const std::function<void(vantelorix::settings::Settings&)>& edit,
                       bool library, vantelorix::services::Launcher* programs) {
  ::setenv("VANTELORIX_SETTINGS", (dir_ / "settings.json").c_str(), 1);
  vantelorix::settings::Settings s = vantelorix::settings::Settings::defaults();
  s.library_root = dir_ / "library";
  if (!library) {
    std::filesystem::create_directories(dir_.path());
    std::ofstream(dir_ / "not-a-folder") << "x";
    s.library_root = dir_ / "not-a-folder";
  }
  // The edit comes after the library root is set, so it can override that too, and before the
  // save, so its changes reach the file.
  if (edit) edit(s);
  vantelorix::settings::save(s);
  // A context given an atlas does not own it, so destroying this one leaves the fonts for the next
  // harness.
  ctx_ = ImGui::CreateContext(&fonts());
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui neither loads nor writes window layout, so tests do not affect each
  // other through it.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 820);
  io.DeltaTime = 1.0f / 60.0f;
  // Key k is read from slot 256 + k of `KeysDown`, so key 3 is slot 259. `key` must use the same
  // offset.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 256 + k;
  // The services refer to members of this harness and the wake callback captures `this`, so the
  // harness must outlive the application and stay at its address.
  app_ = vantelorix::App::create(
      vantelorix::services::Services{
          clock, dialogs, clipboard, window, textures,
          [] { return vx::Result<vantelorix::hotkeys::Hotkeys>(vx::fail("not in tests")); },
          [](const auto&) {
            return vx::Result<vantelorix::background::Tray>(vx::fail("not in tests"));
          },
          [this] { ++wakes_; }, programs != nullptr ? *programs : launcher},
      ctx_, std::move(start));
  // Captures run a helper that exits at once without a reply (Cancelled), never this test
  // program itself.
  app_->capture.helper.program = "/bin/true";
  // The fonts stay those of the shared atlas, which the test process built once.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::intptr_t{1}));
}

AppHarness::~AppHarness() {
  // The application goes first, while the context it was created with still exists.
  app_.reset();
  ImGui::DestroyContext(ctx_);
  ::unsetenv("VANTELORIX_SETTINGS");
}

vantelorix::FrameRequests AppHarness::frame(float dt) {
  // Another harness may have made its own context current since the last frame.
  ImGui::SetCurrentContext(ctx_);
  io().DeltaTime = dt;
  ImGui::NewFrame();
  vantelorix::FrameRequests requests;
  app_->logic(requests);
  app_->update(requests);
  ImGui::Render();
  return requests;
}

void AppHarness::frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

::testing::AssertionResult AppHarness::opens_settled(std::chrono::milliseconds limit) {
  // Real time, not the fake clock, which moves only when a test advances it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The command line's files are opened by the first frame.
  const auto opening = [&] {
    // An open still queued as an action counts too, as it may not be listed among the opening
    // files yet.
    return !app_->files_opening().empty() ||
           std::any_of(app_->pending_actions.begin(), app_->pending_actions.end(),
                       [](const vantelorix::Action& a) {
                         return std::holds_alternative<vantelorix::action::OpenFile>(a);
                       });
  };
  // Tested before the deadline, so opens that have settled succeed even when the limit has passed.
  while (opening()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::testing::AssertionResult failed = ::testing::AssertionFailure();
      failed << "still opening after " << limit.count() << " ms:";
      for (const std::filesystem::path& path : app_->files_opening()) failed << " " << path;
      failed << "; toasts:";
      for (const std::string& text : toast_texts(*app_)) failed << " \"" << text << "\"";
      return failed;
    }
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ::testing::AssertionSuccess();
}

const ImGuiWindow* AppHarness::tooltip() const {
  for (const ImGuiWindow* w : ctx_->Windows) {
    // ImGui keeps windows of earlier frames in the list; `Active` picks out those submitted in the
    // latest one.
    if ((w->Flags & ImGuiWindowFlags_Tooltip) != 0 && w->Active) return w;
  }
  return nullptr;
}

void AppHarness::key(ImGuiKey k, bool ctrl, bool shift, bool alt) {
  io().KeyCtrl = ctrl;
  io().KeyShift = shift;
  io().KeyAlt = alt;
  io().KeysDown[256 + k] = true;
  frame();
  // The release needs its own frame, or a second press of the same key would look like one long
  // hold.
  io().KeysDown[256 + k] = false;
  io().KeyCtrl = io().KeyShift = io().KeyAlt = false;
  frame();
}

void AppHarness::click(ImVec2 pos) {
  io().MousePos = pos;
  // This frame lets ImGui find what is under the pointer before the button goes down.
  frame();
  io().MouseDown[0] = true;
  frame();
  io().MouseDown[0] = false;
  frame();
}

void AppHarness::close_window() {
  vantelorix::ui::note_close_requested(ctx_);
  frame();
}

ImFontAtlas& AppHarness::fonts() {
  static ImFontAtlas* atlas = [] {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // This context is never destroyed, since it owns the atlas and would take it along.
    ImGuiContext* builder = ImGui::CreateContext();
    ImFontAtlas* built = builder->IO.Fonts;
    ImGui::SetCurrentContext(previous);
    return built;
  }();
  return *atlas;
}

}  // namespace vx_test
