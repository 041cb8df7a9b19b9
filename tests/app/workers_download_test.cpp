// Grab Text on a fresh models folder, against a local HTTPS server holding the models: the
// command offers the download, the download fetches and installs both models (trusting the
// server only on the retry with the program's own roots), and the command then reads the line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/dialogs/modal.hpp"
#include "app/workers/start.hpp"
#include "ocr/http_server.hpp"
#include "ocr/models.hpp"
#include "support/app_fakes.hpp"
#include "support/text_models.hpp"

namespace vantelorix::workers {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Set before the application starts and cleared once it is gone.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

struct Served {
  Served() { vx_test::copy_text_models(dir.path()); }
  vx_test::ScratchDir dir;
};

TEST(ModelDownloadInApp, FreshFolderOffersTheDownloadThenReads) {
  Served served;
  vx_test::TlsFileServer tls(served.dir.path());
  ASSERT_TRUE(tls.running());
  vx_test::ScratchDir scratch;
  const fs::path models = scratch / "models";
  ScopedEnv models_env("VANTELORIX_OCR_MODELS", models.string());
  ScopedEnv endpoint_env("VANTELORIX_OCR_MODEL_ENDPOINT", tls.url("/"));
  vx_test::AppHarness h;
  App& app = h.app();
  app.model_source.agent.built_in_roots = tls.certificate();
  // The test server answers one connection at a time: waits for it stay short.
  app.model_source.agent.header_timeout = std::chrono::seconds(2);
  app.model_source.agent.stall_timeout = std::chrono::seconds(2);
  app.add_tab(std::make_unique<editor::EditorTab>(
      editor::EditorTab::create(vx_core::Document::create(vx_test::text_line_picture()))));

  app.handle_action(action::GrabText{});
  ASSERT_TRUE(app.modal);
  auto* setup = std::get_if<dialogs::modal::TextRecognitionSetup>(&*app.modal);
  ASSERT_NE(setup, nullptr);
  // What the dialog's Download button does.
  setup->downloading = true;
  start_model_download(app);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  auto result_open = [&] {
    return app.modal && std::holds_alternative<dialogs::modal::TextResult>(*app.modal);
  };
  while (!result_open() && std::chrono::steady_clock::now() < deadline) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(result_open()) << (app.modal ? app.modal->index() : 99);
  EXPECT_TRUE(vx_ocr::models::models_present(models));
  EXPECT_THAT(std::get<dialogs::modal::TextResult>(*app.modal).text, HasSubstr("2048"));
  bool ready = false;
  for (const toasts::Toast& t : app.toasts) ready = ready || t.text == "Text recognition is ready";
  EXPECT_TRUE(ready);
}

}  // namespace
}  // namespace vantelorix::workers
