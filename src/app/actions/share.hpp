#pragma once
// Sharing one capture to one destination: the rules that pick a file's folder, name and
// extension, and the command lines of the programs a share starts. The command itself is the
// application object's `App::share_to`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/presets.hpp"
#include "settings/settings.hpp"

namespace vantelorix::share {

// The extension of a video file shared to a folder: the text after the last dot of its name;
// "mp4" when there is none (no dot, "..", only a leading dot) or it is not valid text. A name
// ending in a dot gives an empty extension.
std::string video_extension(const std::filesystem::path& video);

// The folder a file share goes to, the first that is set: the destination's own, the default
// save folder, the Desktop, the home folder, the system's temporary folder.
std::filesystem::path share_folder(const settings::share_destination::File& destination,
                                   const settings::Settings& settings);

// The mail program's address: a new message with the subject "Capture".
inline constexpr std::string_view kMailUrl = "mailto:?subject=Capture";

// The arguments of `lp` that print one file: the path after "--", so no name is taken for an
// option.
std::vector<std::string> print_args(const std::filesystem::path& file);

// A path handed to another program as its one argument, never readable as an option.
std::string file_argument(const std::filesystem::path& file);

}  // namespace vantelorix::share
