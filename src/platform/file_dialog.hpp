#pragma once
// The desktop's native file chooser (GTK), run on the GTK thread while the caller waits.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

struct SaveOptions {
  std::string title = "Save";
  std::string suggested_name;
  std::vector<Filter> filters;  // offered in this order; the first is chosen at the start
  std::optional<std::filesystem::path> start_folder;
};

// The file to write, with the chosen filter's extension added as `with_filter_extension`
// does; none when the user cancelled. Replacing an existing file is confirmed in the chooser.
vx::Result<std::optional<std::filesystem::path>> save_file(const SaveOptions& options);

// The folder chosen, none when the user cancelled.
vx::Result<std::optional<std::filesystem::path>> choose_folder(
    const std::string& title, const std::optional<std::filesystem::path>& start_folder);

// The name typed in a save chooser made to fit the filter chosen there: kept when its extension
// is one of that filter's (in any letter case) or, typed by the user, one of another offered
// filter's (the extension names the format); the suggested name left as it was gets the chosen
// filter's first extension in place of its own; otherwise the chosen filter's first extension
// is appended. No filters, an index out of range or a filter without extensions keep the name.
std::filesystem::path with_filter_extension(const std::filesystem::path& chosen,
                                            const std::vector<Filter>& filters, std::size_t filter,
                                            std::string_view suggested_name = {});

}  // namespace vx_platform::file_dialog
