#pragma once
// The one-time download of the two recognition models: the job that fetches the missing ones
// into the models folder (first verified by the system's trust store, once more with the roots
// built into the program when the first attempt failed over a certificate or TLS), and the
// Text Recognition dialog that offers it and then runs the command that needed the models.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/workers/result.hpp"
#include "base/error.hpp"
#include "base/optional_box.hpp"
#include "ocr/models/download.hpp"

namespace vantelorix {
struct Action;
struct App;
}  // namespace vantelorix

namespace vantelorix::dialogs::modal {
// State of the Text Recognition dialog.
struct TextRecognitionSetup {
  bool downloading = false;  // a download started from this dialog runs
  // Queued again once the models are in place; boxed, as an optional held by value would make
  // every file that sees the dialogs instantiate the whole `Action` variant.
  vx::OptionalBox<Action> pending;
  std::optional<std::string> error;  // of the last failed download
};
}  // namespace vantelorix::dialogs::modal

namespace vantelorix::workers {

// Where the models come from. Tests point the agent at a local server they trust.
struct ModelSource {
  vx_ocr::models::AgentOptions agent;
};

// The models the folder lacks, in the fixed order, at the download endpoint.
std::vector<vx_ocr::models::ModelDownload> missing_models(const std::filesystem::path& folder);

// Whether a failed attempt is worth one more with the built-in roots: the error's whole text,
// lower-cased, names a certificate or TLS.
bool certificate_trouble(std::string_view error_text);

// Runs the download attempts; `attempt` does one with the given roots (the real one builds an
// agent and calls download_models). Each failed attempt is logged as a warning.
using DownloadAttempt = std::function<vx::Status(vx_ocr::models::TrustRoots)>;
vx::Status download_with_retry(const DownloadAttempt& attempt);

// The whole job: folder, clean-up of stale partial files, attempts. Sends nothing itself.
worker_result::ModelDownload download_models_job(const ModelSource& source);

// The dialog's body, drawn by the modal layer.
void show_setup_dialog(App& app, dialogs::modal::TextRecognitionSetup& dialog,
                       std::vector<Action>& frame_actions, bool& open);

}  // namespace vantelorix::workers
