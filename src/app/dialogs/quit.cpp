#include "app/dialogs/quit.hpp"

#include <imgui.h>

#include <string>

#include "app/ui/input.hpp"
#include "app/util.hpp"

namespace vantelorix::dialogs {
namespace {

constexpr float kWrap = 420.0f;

void wrapped(const char* text) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWrap);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

// The close command goes to the window; the next frame's close handling then lets it through.
void quit_now(QuitState app) {
  app.quit_confirmed = true;
  ui::note_close_requested(app.ctx);
}

}  // namespace

void body(QuitState app, modal::UnsavedChanges& dialog, std::vector<Action>& frame_actions,
          bool& open) {
  heading("Unsaved Changes");
  const std::string text = std::to_string(dialog.count) +
                           " file(s) have unsaved changes. Captures are always kept in the "
                           "Library, but changes to opened files will be lost.";
  wrapped(text.c_str());
  ImGui::Spacing();
  if (ImGui::Button("Save All & Quit")) {
    frame_actions.emplace_back(action::SaveAll{});
    quit_now(app);
    open = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Quit Without Saving")) {
    quit_now(app);
    open = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) open = false;
}

void body(QuitState app, modal::AllowScreenRecording&, std::vector<Action>&, bool& open) {
  heading("Allow Screen Recording");
  wrapped(
      "Vantelorix sees other apps' windows through the X server. In a Wayland session only "
      "the windows of X11 apps can be captured; the rest of the screen stays empty.");
  ImGui::Dummy(ImVec2(0, 4.0f));
  ImGui::TextUnformatted("1. Log out and choose an X11 (Xorg) session at the login screen.");
  ImGui::TextUnformatted("2. Make sure DISPLAY names that X server for Vantelorix.");
  ImGui::TextUnformatted("3. Quit and reopen Vantelorix.");
  ImGui::Dummy(ImVec2(0, 6.0f));
  if (ImGui::Button("Quit & Reopen")) {
    (void)util::restart_program();
    app.quit_requested = true;
    quit_now(app);
    open = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Not Now")) open = false;
}

}  // namespace vantelorix::dialogs
