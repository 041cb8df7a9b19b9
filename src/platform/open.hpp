#pragma once
// Handing files to other programs: the desktop's default handler (xdg-open), the file manager's
// "show this file" call, and starting our own executable again. Nothing here waits for the
// program it starts.

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "platform/process.hpp"

namespace vx_platform::open {

// Starts the command and returns once it is known to be startable (the program exists and may
// be executed); a thread of its own waits for its end, so no child is left a zombie.
vx::Result<void> start_detached(process::Command command);

// xdg-open from $PATH with the path or URL as its single argument (a relative path that begins
// with "-" is passed as "./-...", never as an option).
vx::Result<void> open_with_default(std::string_view path_or_url);

// org.freedesktop.FileManager1.ShowItems of the file's URI on the session bus; when no file
// manager owns that name or the call fails, the file's folder is opened with xdg-open.
vx::Result<void> reveal(const std::filesystem::path& path);

// The running executable, through /proc/self/exe.
vx::Result<std::filesystem::path> own_executable();

}  // namespace vx_platform::open
