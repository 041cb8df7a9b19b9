/*
 * Fills the Share menu and turns clicks into Share actions carrying a destination. Fixed
 * destinations are queued directly, while the Open With submenu draws on the program list in the
 * settings and can extend it through a file dialog. The same entries serve the menu bar and a
 * popup, so both show the same choices.
 */
#include "app/menus/share_menu.hpp"

#include <imgui.h>

#include <array>
#include <filesystem>
#include <string>

#include "app/dialogs/modal.hpp"
#include "app/menus/item.hpp"
#include "app/util.hpp"
#include "base/utf8.hpp"

namespace vantelorix::menu {
namespace {

namespace dest = settings::share_destination;

void share(std::vector<Action>& actions, const settings::ShareDestination& destination) {
  actions.emplace_back(std::in_place_type<action::Share>, destination);
}

}  // namespace

void remember_program(std::vector<std::string>& programs, const std::string& program) {
  // Removing equal entries first makes a repeated choice a move to the front: choosing B from A,
  // B, C gives B, A, C.
  util::remove_from_list(programs, program);
  programs.insert(programs.begin(), program);
  // The new entry is at the front, so the cut drops the entry at the end.
  if (programs.size() > kMaxSharePrograms) programs.resize(kMaxSharePrograms);
}

void open_with_menu(settings::Settings& settings, services::FileDialogs& dialogs,
                    std::vector<Action>& actions) {
  const std::vector<std::string> programs = settings.share_programs;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    // The index serves as id, so programs with the same display name remain separate entries.
    ImGui::PushID(static_cast<int>(i));
    if (entry(vx::utf8::lossy(util::app_display_name(programs[i])), ""))
      share(actions, dest::Program{programs[i]});
    ImGui::PopID();
  }
  if (!programs.empty()) ImGui::Separator();
  if (!entry("Choose Application…", "")) return;
  // The click has closed the menu; the dialog runs now and the frame waits for it.
  const std::vector<std::filesystem::path> chosen =
      dialogs.open_files(services::FileFilter{"All files", {}, "Open With"});
  // A dialog closed without a choice leaves the list and the settings file as they were and queues
  // nothing.
  if (chosen.empty()) return;
  const std::string program = vx::utf8::lossy(chosen.front().native());
  remember_program(settings.share_programs, program);
  settings::save(settings);
  share(actions, dest::Program{program});
}

void share_menu(const ShareMenuState& state, std::vector<Action>& actions) {
  const std::array<settings::ShareDestination, 5> destinations{
      dest::File{std::nullopt, "Capture {datetime}", vx_core::ExportFormat::png, true},
      dest::Clipboard{}, dest::Email{}, dest::Print{}, dest::Reveal{}};
  for (const settings::ShareDestination& destination : destinations) {
    if (entry(dest::label(destination), "")) share(actions, destination);
  }
  if (ImGui::BeginMenu("Open With")) {
    open_with_menu(state.settings, state.file_dialogs, actions);
    ImGui::EndMenu();
  }
  if (entry("FTP / SFTP…", "")) state.modal = dialogs::ftp_upload(state.settings);
  ImGui::Separator();
  const bool video = state.video;
  // One of these two entries is enabled at a time. A disabled entry reports no click, so its
  // action is dropped.
  ImGui::BeginDisabled(!video);
  item("Animated GIF…", "", actions, action::AnimatedGif{});
  ImGui::EndDisabled();
  ImGui::BeginDisabled(video);
  item("Export…", "", actions, action::Export{});
  ImGui::EndDisabled();
}

void show_menu(const char* popup_id, const ShareMenuState& state, std::vector<Action>& actions) {
  // EndPopup may only be called when BeginPopup returned true.
  if (!ImGui::BeginPopup(popup_id)) return;
  share_menu(state, actions);
  ImGui::EndPopup();
}

}  // namespace vantelorix::menu
