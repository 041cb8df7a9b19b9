#pragma once
// Small services shared across the application: opening and revealing files, restarting, our
// temporary files, size and program-name texts, colour premultiplication and list pruning.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vantelorix::util {

// Asks the desktop's default handler to open a path or URL, without waiting. Failures are
// logged ("open {}: {}"), never returned.
void open_path(std::string_view path_or_url);

// Shows the file selected in the file manager (FileManager1.ShowItems on the session bus), or
// opens its folder when no file manager answers. Fails only when nothing could be started.
vx::Status reveal_file(const std::filesystem::path& path);

// Starts the running executable (/proc/self/exe) again with no arguments, without waiting.
vx::Status restart_program();

// Our private temporary folder, created when missing. A folder that cannot be created or is not
// ours alone is an error, never a path handed out for writing.
vx::Result<std::filesystem::path> app_temp_dir();

// A new "<uuid>.<extension>" path in app_temp_dir(), the UUID random, hyphenated and lower-case.
// The file is not created.
vx::Result<std::filesystem::path> temp_file(std::string_view extension);

// A random version-4 UUID in its hyphenated lower-case form (8-4-4-4-12).
std::string hyphenated_uuid();

// "0 B", "1.5 KB", "1024.0 KB", "1.0 MB", "1.00 GB".
std::string format_size(std::uint64_t bytes);

// The last path component without trailing ".app" (repeatedly), then without trailing ".exe"
// (repeatedly).
std::string app_display_name(std::string_view program_path);

bool contains_dot(std::string_view text);

// 0xAARRGGBB-style packed colour (alpha in the top byte) with each colour channel multiplied by
// alpha / 255, rounded; alpha 0 gives 0.
std::uint32_t premultiply(std::uint32_t color);

// Removes every entry equal to `value`, keeping the order of the rest.
void remove_from_list(std::vector<std::string>& list, std::string_view value);

// Whether the two paths name the same components, with "/" and "\" and doubled separators
// alike; letter case counts.
bool paths_equal(std::string_view a, std::string_view b);

// Context lines added to an error on its way up; each becomes the error's outer message, the
// cause stays beneath it. Use them on the failure path only (with transform_error), so the text
// is made only when an error occurs.
namespace error_context {
vx::Error opening(vx::Error cause, const std::filesystem::path& path);         // video to read
vx::Error opening_export(vx::Error cause, const std::filesystem::path& path);  // export source
vx::Error replacing(vx::Error cause, const std::filesystem::path& path);
vx::Error starting(vx::Error cause, std::string_view program);
vx::Error starting_helper(vx::Error cause, const std::filesystem::path& executable);
vx::Error model_dir(vx::Error cause, const std::filesystem::path& folder);
}  // namespace error_context

}  // namespace vantelorix::util
