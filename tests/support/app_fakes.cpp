#include "support/app_fakes.hpp"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>

#include <imgui.h>

namespace vx_test {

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
  if (edit) edit(s);
  vantelorix::settings::save(s);
  ctx_ = ImGui::CreateContext(&fonts());
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 820);
  io.DeltaTime = 1.0f / 60.0f;
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 256 + k;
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
  app_.reset();
  ImGui::DestroyContext(ctx_);
  ::unsetenv("VANTELORIX_SETTINGS");
}

vantelorix::FrameRequests AppHarness::frame(float dt) {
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

const ImGuiWindow* AppHarness::tooltip() const {
  for (const ImGuiWindow* w : ctx_->Windows) {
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
  io().KeysDown[256 + k] = false;
  io().KeyCtrl = io().KeyShift = io().KeyAlt = false;
  frame();
}

void AppHarness::click(ImVec2 pos) {
  io().MousePos = pos;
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
    ImGuiContext* builder = ImGui::CreateContext();
    ImFontAtlas* built = builder->IO.Fonts;
    ImGui::SetCurrentContext(previous);
    return built;
  }();
  return *atlas;
}

}  // namespace vx_test
