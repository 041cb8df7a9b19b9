#pragma once
// The autosave writes a library capture's project file and thumbnail from a copy of its document.

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/workers/result.hpp"
#include "base/channel.hpp"
#include "core/document.hpp"

namespace vantelorix::workers {

struct AutosaveJob {
  vx_core::Document document;  // a copy: the tab goes on being edited
  std::filesystem::path project_path;
  std::filesystem::path thumbnail_path;
  std::string item_id;
  std::uint64_t previous_revision = 0;
};

// Writes the project, then the thumbnail (320 pixels on the longer side) whether or not the
// project was written, then sends `Autosaved`. A failed project write is logged
// ("autosave {path}: {e}"); a failed thumbnail is not reported.
void autosave(AutosaveJob job, const vx::Sender<WorkerResult>& results);

}  // namespace vantelorix::workers
