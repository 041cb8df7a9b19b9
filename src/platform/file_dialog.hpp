#pragma once
// The desktop's native file chooser (GTK), run on the GTK thread while the caller waits.

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vx_platform::file_dialog {

struct Filter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; matched in any letter case
};

// The files chosen to open, in the chooser's order; empty when the user cancelled. Fails when
// the GTK thread cannot be started.
vx::Result<std::vector<std::filesystem::path>> open_files(const std::string& title,
                                                          const Filter& filter);

}  // namespace vx_platform::file_dialog
