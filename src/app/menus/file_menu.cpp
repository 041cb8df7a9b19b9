/*
 * Draws the file commands and the recent files, turning clicks into queued actions. The main menu
 * opens the submenu and has open_recent_menu fill it, so that function expects to be called with a
 * menu already open.
 */
#include "app/menus/file_menu.hpp"

#include <imgui.h>

#include <string>

#include "app/menus/item.hpp"
#include "base/utf8.hpp"

namespace vantelorix::menu {

void file_menu(std::vector<Action>& actions,
               const std::vector<std::filesystem::path>& recent_files) {
  item("New Image…", "Cmd+N", actions, action::NewImage{});
  item("New from Clipboard", "Cmd+Shift+N", actions, action::NewFromClipboard{});
  item("Open…", "Cmd+O", actions, action::Open{});
  if (ImGui::BeginMenu("Open Recent")) {
    // Runs only while the submenu is open, so the path list is not copied on other frames.
    open_recent_menu(recent_files, actions);
    ImGui::EndMenu();
  }
  ImGui::Separator();
  item("Save", "Cmd+S", actions, action::Save{});
  item("Save As…", "Cmd+Shift+S", actions, action::SaveAs{});
  item("Save All", "Cmd+Alt+S", actions, action::SaveAll{});
  item("Export…", "Cmd+Shift+E", actions, action::Export{});
  item("Export as Guide (HTML, Word, PowerPoint, Markdown)…", "", actions, action::ExportGuide{});
  item("Batch Convert…", "", actions, action::BatchConvert{});
  ImGui::Separator();
  item("Print…", "Cmd+P", actions, action::Print{});
  ImGui::Separator();
  item("Close", "Cmd+W", actions, action::Close{});
  item("Close All", "Cmd+Alt+W", actions, action::CloseAll{});
  ImGui::Separator();
  item("Preferences…", "Cmd+,", actions, action::Preferences{});
  item("Quit Vantelorix", "Cmd+Q", actions, action::Quit{});
}

void open_recent_menu(const std::vector<std::filesystem::path>& recent_files,
                      std::vector<Action>& actions) {
  // A copy: the list may change while the actions run, after this frame's menu.
  const std::vector<std::filesystem::path> paths = recent_files;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Labels alone may collide: two names that differ only in an invalid byte can read the same
    // once made displayable. The index keeps their ids distinct.
    ImGui::PushID(static_cast<int>(i));
    const std::string label = vx::utf8::lossy(paths[i].native());
    // The action carries the original path, not the label, so a name that is not valid UTF-8 still
    // reaches the action unchanged.
    if (entry(label, "")) actions.emplace_back(action::OpenFile{paths[i]});
    ImGui::PopID();
  }
}

}  // namespace vantelorix::menu
