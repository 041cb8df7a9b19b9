/*
 * Offers the entries of a tile's context menu and carries out the chosen one on the library, the
 * launcher and the tabs. item_menu runs while the menu is open and only returns a MenuChoice;
 * apply_menu_choice performs it afterwards, looking the capture up again by its id. Deleting and
 * trashing hand back the ids they took from the selection, so the caller can close their tabs.
 */
#include "app/library/item_menu.hpp"

#include <algorithm>

#include <imgui.h>

#include "app/library/edits.hpp"
#include "base/log.hpp"

namespace vantelorix::library_view {
namespace {

bool selected(const std::vector<std::string>& selection, const std::string& id) {
  return std::find(selection.begin(), selection.end(), id) != selection.end();
}

}  // namespace

// item_menu picks labels by position, so the five shared ones must stay first and in this order.
std::vector<std::string> item_menu_labels(bool trash_view, bool flagged, bool pinned) {
  std::vector<std::string> labels = {"Open in Editor", "Open with Default App", "Reveal File",
                                     flagged ? "Unflag" : "Flag",
                                     pinned ? "Unpin from Sidebar" : "Pin to Sidebar"};
  if (trash_view) {
    labels.emplace_back("Restore");
    labels.emplace_back("Delete Permanently");
  } else {
    labels.emplace_back("Move to Trash");
  }
  return labels;
}

void select_for_menu(std::vector<std::string>& selection, const std::string& id) {
  if (!selected(selection, id)) selection = {id};
}

MenuChoice item_menu(bool trash_view, const vx_core::library::LibraryItem& item) {
  const std::vector<std::string> labels = item_menu_labels(trash_view, item.flagged, item.pinned);
  // Entry i here belongs to label i; a new shared entry has to go into both lists at the same
  // place.
  static constexpr MenuChoice kFirst[] = {
      MenuChoice::open_in_editor, MenuChoice::open_with_default_app, MenuChoice::reveal_file,
      MenuChoice::toggle_flag, MenuChoice::toggle_pin};
  MenuChoice chosen = MenuChoice::none;
  // Declared outside the loop because its final value, 5, is the index of the first label that
  // depends on the view: Restore at 5 and Delete Permanently at 6, or Move to Trash at 5.
  std::size_t i = 0;
  for (; i < std::size(kFirst); ++i) {
    if (ImGui::MenuItem(labels[i].c_str())) chosen = kFirst[i];
  }
  ImGui::Separator();
  if (trash_view) {
    if (ImGui::MenuItem(labels[i].c_str())) chosen = MenuChoice::restore;
    if (ImGui::MenuItem(labels[i + 1].c_str())) chosen = MenuChoice::delete_permanently;
  } else if (ImGui::MenuItem(labels[i].c_str())) {
    chosen = MenuChoice::move_to_trash;
  }
  return chosen;
}

std::vector<std::string> apply_menu_choice(MenuChoice choice, const std::string& id, MenuTarget t) {
  std::vector<std::string> closing;
  const vx_core::library::LibraryItem* item = t.library.find(id);
  // Empty when the id is no longer in the library or the item has no path; opening and revealing
  // then do nothing.
  const auto path = [&]() -> std::optional<std::filesystem::path> {
    return item != nullptr ? t.library.item_path(*item) : std::nullopt;
  };
  switch (choice) {
    case MenuChoice::none:
      break;
    case MenuChoice::open_in_editor:
      t.open_requests.push_back(id);
      break;
    case MenuChoice::open_with_default_app:
      if (const auto p = path()) {
        if (vx::Status s = t.launcher.open(p->string()); !s)
          vx::log::warn("vantelorix::library_view", "open {}: {}", p->string(), s.error());
      }
      break;
    case MenuChoice::reveal_file:
      if (const auto p = path()) (void)t.launcher.reveal(*p);
      break;
    case MenuChoice::toggle_flag:
      invert_flag(t.library, id);
      break;
    case MenuChoice::toggle_pin:
      invert_pin(t.library, id);
      break;
    case MenuChoice::restore:
      // The selection is acted on, not `id`, and `closing` stays empty, so restoring closes no
      // tabs.
      restore_items(t.library, t.selection);
      break;
    case MenuChoice::delete_permanently:
      // Moves the ids out and empties the selection in one step, so it does not go on naming
      // captures that are about to be removed.
      closing = std::exchange(t.selection, {});
      // Done before the ids are returned: a tab detached here no longer carries one of the ids
      // whose tabs will be closed.
      detach_changed_tabs(t.tabs, closing);
      t.library.remove_items(closing);
      break;
    case MenuChoice::move_to_trash:
      closing = std::exchange(t.selection, {});
      trash_items(t.library, closing);
      break;
  }
  save_if_changed(t.library);
  return closing;
}

void detach_changed_tabs(std::vector<Tab>& tabs, const std::vector<std::string>& ids) {
  for (Tab& tab : tabs) {
    editor::EditorTab* editor = as_editor(tab);
    // The next line reads library_id without a test, so needs_autosave may be true only for a tab
    // that has one.
    if (editor == nullptr || !editor->needs_autosave()) continue;
    if (std::find(ids.begin(), ids.end(), *editor->library_id) != ids.end())
      editor->library_id.reset();
  }
}

}  // namespace vantelorix::library_view
