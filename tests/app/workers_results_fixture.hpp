#pragma once
// Shared by the tests of background results: a headless application with three image tabs,
// results sent to it, its toasts, and an empty models folder for the recognition gate.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>

#include "app/dialogs/modal.hpp"
#include "app/workers/model_download.hpp"
#include "app/workers/results.hpp"
#include "app/workers/start.hpp"
#include "ocr/models.hpp"
#include "ocr/style.hpp"
#include "support/app_fakes.hpp"
#include "support/log_file.hpp"

namespace vantelorix::workers::result_tests {

using ::testing::HasSubstr;
using vx_core::Rect;

using vx_test::toast_texts;

// Dark text on a light ground is what the estimate needs; the box is all we give it here.
inline vx_ocr::OcrLine one_line(const char* text, Rect box) {
  return {text, {{text, box}}, box};
}

class WorkerResults : public ::testing::Test {
 protected:
  WorkerResults() {
    // The documents are kept nowhere: closing one would ask first.
    h.app().settings.check_unsaved_on_quit = false;
    for (int i = 0; i < 3; ++i) {
      vx_core::Document doc =
          vx_core::Document::create(vx_core::RgbaImage(200, 100, {250, 250, 250, 255}));
      h.app().add_tab(
          std::make_unique<editor::EditorTab>(editor::EditorTab::create(std::move(doc))));
    }
  }

  editor::EditorTab& tab(std::size_t i) { return *as_editor(h.app().tabs[i]); }
  void send(WorkerResult r) {
    ASSERT_TRUE(h.app().worker_tx.send(std::move(r)));
    h.frame();
  }
  static std::vector<vx_core::SimplifyObj> simplify_objects(const vx_core::Document& d) {
    std::vector<vx_core::SimplifyObj> out;
    for (const vx_core::Object& o : d.objects) {
      if (const auto* s = std::get_if<vx_core::SimplifyObj>(&o.kind)) out.push_back(*s);
    }
    return out;
  }

  // Set before the application starts and cleared once it is gone, so that none of its
  // threads reads the environment while it changes.
  struct ModelsFolder {
    explicit ModelsFolder(const std::filesystem::path& folder) {
      ::setenv("VANTELORIX_OCR_MODELS", folder.c_str(), 1);
    }
    ~ModelsFolder() { ::unsetenv("VANTELORIX_OCR_MODELS"); }
  };

  vx_test::ScratchDir models;
  ModelsFolder models_env{models / "none"};
  vx_test::AppHarness h;
};

}  // namespace vantelorix::workers::result_tests
