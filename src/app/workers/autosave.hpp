#pragma once
// Background work started for a tab, and the results it sends back to the UI thread. The
// autosave writes a library capture's project file and thumbnail from a copy of its document.

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>

#include "base/channel.hpp"
#include "core/document.hpp"

namespace vantelorix::workers {

namespace worker_result {
struct Autosaved {
  std::uint32_t width = 0, height = 0;  // of the saved document's base image
  std::string item_id;
  std::uint64_t revision = 0;           // the revision written
  std::uint64_t previous_revision = 0;  // the tab's autosaved revision before this one
  bool saved = false;                   // the project file was written
};
}  // namespace worker_result
using WorkerResult = std::variant<worker_result::Autosaved>;

// A running worker and the library item it works for.
struct Worker {
  std::string item_id;
  std::jthread thread;
};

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
