#pragma once
// The File menu: new, open, save, export, print, close, preferences and quit, with the
// "Open Recent" submenu of the recently opened and saved files.

#include <filesystem>
#include <vector>

#include "app/actions/action.hpp"

namespace vantelorix::menu {

void file_menu(std::vector<Action>& actions,
               const std::vector<std::filesystem::path>& recent_files);

// One entry per recent file, most recent first, labelled with its whole path (invalid UTF-8
// shown as U+FFFD); a click queues opening that path. Nothing else, not even for no files.
void open_recent_menu(const std::vector<std::filesystem::path>& recent_files,
                      std::vector<Action>& actions);

}  // namespace vantelorix::menu
