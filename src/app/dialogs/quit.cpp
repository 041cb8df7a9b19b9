/*
 * Draws the two dialogs that can end the program and carries out the button pressed. Both quit
 * through `quit_now`, which marks the close as confirmed and then asks the window to close. When
 * `UnsavedChanges` names a tab, the same dialog asks about that tab alone and hands the reply back
 * through `answer` instead of quitting.
 */
#include "app/dialogs/quit.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/actions/action.hpp"
#include "app/ui/input.hpp"
#include "app/util.hpp"

namespace vantelorix::dialogs {
namespace {

constexpr float kWrap = 420.0f;

void wrapped(const char* text) {
  // The wrap position is an x within the window, not a width, so the cursor's x is added: from x =
  // 8 the text wraps at 428.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWrap);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

// The close command goes to the window; the next frame's close handling then lets it through.
void quit_now(const QuitFlags& quit) {
  // Set before the close is requested, so the close handling finds the question already answered.
  quit.confirmed = true;
  ui::note_close_requested(quit.ctx);
}

// Documents that neither a file nor the library keeps: a capture the library could not take or
// save. Saving all writes only files, so these are lost with the program.
std::size_t unkept(const std::vector<Tab>& tabs) {
  return static_cast<std::size_t>(std::count_if(tabs.begin(), tabs.end(), [](const Tab& t) {
    // A tab of another kind gives null and is not counted; the null test has to come first, since
    // the other two dereference the editor.
    const auto* editor = std::get_if<std::unique_ptr<editor::EditorTab>>(&t);
    return editor != nullptr && !(*editor)->path && (*editor)->unsaved();
  }));
}

void closing_tab(const modal::UnsavedChanges& dialog, std::optional<CloseAnswer>& answer,
                 bool& open) {
  heading("Unsaved Changes");
  const std::string text =
      fmt::format("\"{}\" has unsaved changes. They will be lost if you close it without saving.",
                  dialog.title);
  wrapped(text.c_str());
  ImGui::Spacing();
  // Records the word and closes the dialog. In a frame without a click `answer` stays untouched.
  const auto give = [&](CloseAnswer word) {
    answer = word;
    open = false;
  };
  if (ImGui::Button("Save & Close")) give(CloseAnswer::save);
  ImGui::SameLine();
  if (ImGui::Button("Close Without Saving")) give(CloseAnswer::discard);
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) give(CloseAnswer::keep);
}

}  // namespace

void body(const std::vector<Tab>& tabs, const QuitFlags& quit, modal::UnsavedChanges& dialog,
          std::vector<Action>& frame_actions, std::optional<CloseAnswer>& answer, bool& open) {
  if (dialog.tab) {
    closing_tab(dialog, answer, open);
    return;
  }
  heading("Unsaved Changes");
  // Recounted from the tabs on each frame, while the total comes from the dialog's state. With a
  // total of 3 and 1 unkept, the second message names both numbers.
  const std::size_t lost = unkept(tabs);
  const std::string text =
      lost == 0 ? fmt::format(
                      "{} file(s) have unsaved changes. Captures are always kept in the "
                      "Library, but changes to opened files will be lost.",
                      dialog.count)
                : fmt::format(
                      "{} document(s) have unsaved changes. {} of them could not be kept "
                      "in the Library and will be lost; changes to opened files will be "
                      "lost unless you save them.",
                      dialog.count, lost);
  wrapped(text.c_str());
  ImGui::Spacing();
  if (ImGui::Button("Save All & Quit")) {
    // The save joins this frame's actions before the close is requested, whose handling comes on
    // the next frame.
    frame_actions.emplace_back(action::SaveAll{});
    quit_now(quit);
    open = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Quit Without Saving")) {
    quit_now(quit);
    open = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) open = false;
}

void body(const QuitFlags& quit, modal::AllowScreenRecording&, bool& open) {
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
    // Without this the old process could stay on in the notification area instead of making way
    // for the restart.
    quit.requested = true;
    quit_now(quit);
    open = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Not Now")) open = false;
}

}  // namespace vantelorix::dialogs
