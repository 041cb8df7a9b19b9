/*
 * Finds which OCR model files are missing, downloads them, and draws the dialog that asks for
 * this. The dialog starts the job and then watches the models folder on each frame until the files
 * are there, at which point it queues the action that was waiting for them. The job itself tries
 * the platform's certificate roots first and the built-in ones after a certificate problem, and
 * answers with an error text or with an empty result.
 */
#include "app/workers/model_download.hpp"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/actions/action.hpp"
#include "app/dialogs/modal.hpp"
#include "app/util.hpp"
#include "app/workers/start.hpp"
#include "base/log.hpp"
#include "ocr/models.hpp"

namespace vantelorix::workers {
namespace {

namespace models = vx_ocr::models;

constexpr std::string_view kModelsLog = "vx_ocr::models";
constexpr float kWrapWidth = 420.0f;

std::string_view roots_name(models::TrustRoots roots) {
  return roots == models::TrustRoots::Platform ? "Platform" : "WebPki";
}

// Eight dots on a circle, the brightest one turning with the clock.
void spinner(float radius) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float size = radius * 2;
  ImGui::Dummy(ImVec2(size, size));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 centre(at.x + radius, at.y + radius);
  // The lit dot moves on eight times a second, one full turn per second.
  const int lit = static_cast<int>(ImGui::GetTime() * 8.0) % 8;
  for (int i = 0; i < 8; ++i) {
    const float angle = static_cast<float>(i) * 3.14159265f / 4.0f;
    // Age counts the steps since a dot was lit; adding 8 keeps it from going negative. With dot 2
    // lit, dot 1 has age 1 and dot 3 has age 7, so the fade runs from 1 down to 2/9 and forms a
    // tail.
    const int age = (lit - i + 8) % 8;
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text, 1.0f - static_cast<float>(age) / 9.0f);
    draw->AddCircleFilled(ImVec2(centre.x + std::cos(angle) * radius * 0.7f,
                                 centre.y + std::sin(angle) * radius * 0.7f),
                          radius * 0.18f, colour);
  }
}

}  // namespace

std::vector<models::ModelDownload> missing_models(const std::filesystem::path& folder) {
  std::vector<models::ModelDownload> out;
  for (models::ModelDownload& d : models::default_downloads()) {
    if (!models::find_model(folder, d.file_name)) out.push_back(std::move(d));
  }
  return out;
}

// Goes by the wording of the error, ignoring case, so "TLS handshake failed" matches. A changed
// wording in the download code would change when the second attempt is made.
bool certificate_trouble(std::string_view error_text) {
  std::string lower(error_text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("certificate") != std::string::npos || lower.find("tls") != std::string::npos;
}

vx::Status download_with_retry(const DownloadAttempt& attempt) {
  for (models::TrustRoots roots : {models::TrustRoots::Platform, models::TrustRoots::BuiltIn}) {
    vx::Status done = attempt(roots);
    if (done) return done;
    const std::string text = done.error().display();
    vx::log::warn(kModelsLog, "OCR model download failed ({} roots): {}", roots_name(roots), text);
    // Other failures, such as a lost connection, return at once because different roots would not
    // cure them. The second round returns its own status whatever it is.
    if (roots != models::TrustRoots::Platform || !certificate_trouble(text)) return done;
  }
  return vx::fail("OCR model download failed");
}

worker_result::ModelDownload download_models_job(const ModelSource& source) {
  const std::filesystem::path folder = models::models_dir();
  const std::vector<models::ModelDownload> list = missing_models(folder);
  // An empty result stands for success, so having nothing to download ends the job without
  // touching the network.
  if (list.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return {util::error_context::model_dir(vx::Error(ec.message()), folder).display()};
  }
  // Leftovers of an interrupted download are cleared before the first attempt, not between the
  // two.
  models::cleanup_partial(folder);
  // Each attempt builds its own agent, because the roots are given when the agent is made. The
  // list was worked out once, so a second attempt asks for the same files.
  vx::Status done = download_with_retry([&](models::TrustRoots roots) {
    models::HttpAgent agent = models::http_agent(roots, source.agent);
    return models::download_models(agent, folder, list, nullptr, {});
  });
  if (!done) return {done.error().display()};
  return {};
}

void show_setup_dialog(App& app, dialogs::modal::TextRecognitionSetup& dialog,
                       std::vector<Action>& frame_actions, bool& open) {
  const std::filesystem::path folder = models::models_dir();
  ImGui::TextUnformatted("Text Recognition");
  ImGui::Separator();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWrapWidth);
  ImGui::TextUnformatted(
      "Grab Text, Smart Redact, Auto Simplify and Edit Text use an on-device OCR model (about "
      "12 MB). It needs to be downloaded once.");
  ImGui::TextDisabled("Models folder: %s", folder.string().c_str());
  if (dialog.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(220, 80, 70, 255));
    ImGui::TextUnformatted(dialog.error->c_str());
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  if (dialog.downloading) {
    spinner(ImGui::GetTextLineHeight() * 0.5f);
    ImGui::SameLine();
    ImGui::TextUnformatted("Downloading\u2026");
    // The end of the download is seen from the files themselves. `take` empties the pending
    // action, so it is queued once, and the dialog closes even if no action was waiting.
    if (models::models_present(folder)) {
      if (std::optional<Action> pending = dialog.pending.take())
        frame_actions.push_back(std::move(*pending));
      open = false;
    }
    // No buttons are drawn during a download, so a second one cannot be started from here.
    return;
  }
  const dialogs::ButtonRow row = dialogs::button_row("Download");
  if (row.confirm) {
    // The flag is set before the job starts and the old error is cleared, so the next frame shows
    // the spinner without the message of an earlier try.
    dialog.downloading = true;
    dialog.error.reset();
    start_model_download(app);
  } else if (row.cancel) {
    open = false;
  }
}

}  // namespace vantelorix::workers
