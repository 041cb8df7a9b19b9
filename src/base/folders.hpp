#pragma once
// The user's folders: home, the known folders of user-dirs.dirs and our private temporary
// folder. Every call looks them up afresh.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vx::folders {

// $HOME when it is absolute, else the home folder of the password database.
std::optional<std::filesystem::path> home_dir();

// The value of `key` in the text of a user-dirs.dirs file: KEY="value" lines, # comments, the
// value with backslash escapes. The last line for the key counts.
std::optional<std::string> user_dirs_value(std::string_view text, std::string_view key);

// A known folder of user-dirs.dirs ("XDG_PICTURES_DIR", "XDG_DOCUMENTS_DIR"), in
// $XDG_CONFIG_HOME (when absolute) or ~/.config. Only "$HOME/..." and absolute values count;
// a value that names the home folder itself means the folder is not set up.
std::optional<std::filesystem::path> user_dir(std::string_view key);

// $XDG_RUNTIME_DIR/vantelorix when that variable is absolute, else "vantelorix-<uid>" in
// $TMPDIR (when absolute) or /tmp; created with mode 0700 and refused unless it is a folder of
// this user that nobody else may use.
Result<std::filesystem::path> private_temp_dir();

}  // namespace vx::folders
