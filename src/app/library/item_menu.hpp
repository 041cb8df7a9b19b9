#pragma once
// The context menu of a grid tile. Some entries act on the right-clicked capture alone (open,
// reveal, flag, pin), the others on the whole selection (restore, delete, trash); the clicked
// capture is made part of the selection before the entries are drawn. The menu only reports
// the chosen entry: the grid carries it out after its rows, so no item the rows still draw
// goes away under them.

#include <cstdint>
#include <string>
#include <vector>

#include "app/services.hpp"
#include "app/tabs.hpp"
#include "core/library.hpp"

namespace vantelorix::library_view {

enum class MenuChoice : std::uint8_t {
  none,
  open_in_editor,
  open_with_default_app,
  reveal_file,
  toggle_flag,
  toggle_pin,
  restore,
  delete_permanently,
  move_to_trash,
};

// The labels of the entries, top to bottom, for an item with these flags in the trash view or
// another view (the separator is not listed).
std::vector<std::string> item_menu_labels(bool trash_view, bool flagged, bool pinned);

// Makes the selection exactly [id] unless the id is in it already.
void select_for_menu(std::vector<std::string>& selection, const std::string& id);

// The entries of the open menu for one frame; the entry clicked, if any.
MenuChoice item_menu(bool trash_view, const vx_core::library::LibraryItem& item);

// Where a chosen entry acts.
struct MenuTarget {
  vx_core::library::Library& library;
  std::vector<std::string>& selection;
  std::vector<std::string>& open_requests;
  std::vector<Tab>& tabs;
  services::Launcher& launcher;
};

// Carries out the entry for the capture with this id, and writes the index when it changed.
// Restore and delete act on the selection; delete empties it, and so does trash. Tabs of
// deleted captures with changes not yet saved are detached from the library, keeping their
// document; the ids whose tabs should close are returned (trashed or deleted captures).
std::vector<std::string> apply_menu_choice(MenuChoice choice, const std::string& id,
                                           MenuTarget target);

// The tabs showing a deleted capture that hold changes not yet saved stop pointing at it, so
// their document stays open as an unsaved one instead of being dropped with the file.
void detach_changed_tabs(std::vector<Tab>& tabs, const std::vector<std::string>& ids);

}  // namespace vantelorix::library_view
