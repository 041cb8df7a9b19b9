#pragma once
// Sharing one capture to one destination: the rules that pick a file's folder, name and
// extension, and the command lines of the programs a share starts. The command itself is the
// application object's `App::share_to`.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.hpp"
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

// `lp` gets this long to hand the file to the print spooler.
inline constexpr std::chrono::seconds kPrintTimeLimit{60};

// Prints the file through `lp` and gives the message to show: "Sent to the printer" only once
// lp has exited 0, else "Share failed: {}" with lp's own error text. Blocks: called on a
// worker's thread.
std::string run_print(services::Launcher& launcher, const std::filesystem::path& file);

// Whether the text is a web address the browser may be handed: http:// or https:// (either
// case) with a host, and no white space or control character anywhere.
bool is_web_address(std::string_view url);

// Opens a web address (`is_web_address`) with the desktop's default handler, as one argument;
// anything else is refused unopened.
vx::Status open_web_address(services::Launcher& launcher, std::string_view url);

// A path handed to another program as its one argument, never readable as an option.
std::string file_argument(const std::filesystem::path& file);

}  // namespace vantelorix::share
