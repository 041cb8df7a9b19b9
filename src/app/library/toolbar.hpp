#pragma once
// The toolbar row above the grid: how many captures the grid holds, the order, the tile size,
// and on the right the actions on every selected capture at once (trash, restore, empty the
// trash, flag, reveal, open) and the "Create ▾" menu. Changes to the items are saved in the
// same click; opening, closing tabs and the Create entries go through actions.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/action.hpp"
#include "app/services.hpp"
#include "core/library.hpp"

namespace vantelorix::library_view {

struct ToolbarInputs {
  std::span<const vx_core::library::LibraryItem* const> items;  // the grid's, this frame
  bool trash_view = false;
  vx_core::library::LibrarySort& sort;
  float& thumb_size;
  std::vector<std::string>& selection;
  vx_core::library::Library& library;
  services::Launcher& launcher;
  std::vector<Action>& actions;
};

void toolbar(const ToolbarInputs& in);

// "Newest first", "Oldest first", "Name", "Size".
std::string_view sort_label(vx_core::library::LibrarySort sort);
void sort_options(vx_core::library::LibrarySort& sort);

// The buttons shown from the right edge leftwards for this view and selection size.
enum class BulkButton : std::uint8_t { empty_trash, restore, trash, flag, reveal, open, create };
std::vector<BulkButton> bulk_buttons(bool trash_view, std::size_t selected);

// What a bulk button does to the library, the selection and the frame's actions.
void run_bulk(BulkButton button, std::vector<std::string>& selection,
              vx_core::library::Library& library, services::Launcher& launcher,
              std::vector<Action>& actions);

void bulk_actions(bool trash_view, std::vector<std::string>& selection,
                  vx_core::library::Library& library, services::Launcher& launcher,
                  std::vector<Action>& actions);

void create_menu(std::vector<Action>& actions);

}  // namespace vantelorix::library_view
