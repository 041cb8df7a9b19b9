#pragma once
// Reading the pictures and projects that tabs open, never on the UI thread. Those named on the
// command line are decoded on threads of their own while the window, the GL context and the
// fonts are set up; every other open decodes on the job the application starts for it.

#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "core/document.hpp"

namespace vantelorix::open_ahead {

// Whether the path names a video (by its extension, as the video view opens them).
bool is_video(const std::filesystem::path& path);

// Starts decoding each file that is not a video, each on its own thread.
void start(const std::vector<std::filesystem::path>& files);

// The document decoded ahead for `path`, waited for when it is not ready yet, and forgotten; none
// when no decoding of that path was started or the file changed since it started.
std::optional<vx::Result<vx_core::Document>> take(const std::filesystem::path& path);
// The same, but never waiting: none as well while the decoding still runs (it stays to be taken).
std::optional<vx::Result<vx_core::Document>> take_ready(const std::filesystem::path& path);

// The document of the file: the one decoded ahead (waited for), else decoded now. For a job
// thread: it may take seconds.
vx::Result<vx_core::Document> decode(const std::filesystem::path& path);

}  // namespace vantelorix::open_ahead
