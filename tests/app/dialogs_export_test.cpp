// The Export dialog in the running application: it writes a new file in the chosen format.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "app/dialogs/convert.hpp"
#include "core/export/images.hpp"
#include "core/project.hpp"
#include "dialogs_fixture.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::App;
namespace modal = vantelorix::dialogs::modal;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using vx_test::dialog_tests::gradient;
using vx_test::dialog_tests::last_toast;

// Export writes the active picture in the chosen format under the name the save dialog gave:
// scaled, as a JPEG of the chosen quality, or as a project that keeps its objects. The file is
// replaced by a new one, never written into, so a second name of the old file keeps the old
// bytes; the picture's own file is not written over in another format; a cancelled save
// dialog closes without a message.
TEST(DialogsExport, WritesANewFileInTheChosenFormat) {
  if (!vx_test::find_tool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
  vx_test::AppHarness h(
      {}, [](auto& s) { s.file_pattern = "Shot"; }, false);
  App& app = h.app();
  vx_core::Document document = vx_core::Document::create(gradient(40, 30));
  vx_core::StepObj step;
  step.center = {20, 15};
  step.size = 8;
  vx_core::Object object;
  object.kind = step;
  ASSERT_TRUE(document.add_object(object));
  app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(
      vantelorix::editor::EditorTab::create(std::move(document))));
  const stdfs::path own = h.dir() / "own.png";
  ASSERT_TRUE(vx_core::export_::save_image(gradient(40, 30), own, {}));
  app.active_editor()->path = own;

  struct Case {
    vx_core::ExportFormat format;
    float scale;
    std::uint8_t quality;
    const char* name;  // the file the save dialog answers, in the scratch folder
    const char* suggested;
    const char* identified;  // ImageMagick's "%m %w %h"; null: a project
  };
  const Case cases[] = {
      {vx_core::ExportFormat::png, 0.5f, 90, "half.png", "Shot.png", "PNG 20 15"},
      {vx_core::ExportFormat::jpeg, 1.0f, 35, "q35.jpg", "Shot.jpg", "JPEG 40 30"},
      {vx_core::ExportFormat::project, 1.0f, 90, "kept.vxproj", "Shot.vxproj", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path target = h.dir() / c.name;
    const stdfs::path other = h.dir() / (std::string(c.name) + ".other");
    std::ofstream(other) << "old bytes";
    stdfs::create_hard_link(other, target);
    app.modal = vantelorix::dialogs::open_export(app.settings);
    auto& dialog = std::get<modal::Export>(*app.modal);
    EXPECT_EQ(dialog.format, vx_core::ExportFormat::png);
    EXPECT_EQ(dialog.quality, 90);
    dialog.format = c.format;
    dialog.scale = c.scale;
    dialog.quality = c.quality;
    h.dialogs.save_answers.push_back(vx_test::SaveAnswer{target});
    h.frame();
    h.key(ImGuiKey_Enter);
    EXPECT_FALSE(app.modal);
    ASSERT_FALSE(h.dialogs.saves.empty());
    EXPECT_EQ(h.dialogs.saves.back().suggested_name, c.suggested);
    EXPECT_EQ(last_toast(app), "Exported " + target.string());
    EXPECT_EQ(vx_test::read_text(other), "old bytes");
    if (c.identified != nullptr) {
      const vx_test::RunResult id =
          vx_test::run_on_path("identify", {"-format", "%m %w %h", target.string()});
      EXPECT_EQ(id.out, c.identified) << id.err;
      if (c.format == vx_core::ExportFormat::jpeg) {
        EXPECT_EQ(vx_test::run_on_path("identify", {"-format", "%Q", target.string()}).out,
                  std::to_string(c.quality));
      }
    } else {
      const vx::Result<vx_core::Document> read = vx_core::project::load(target);
      ASSERT_TRUE(read) << read.error().display();
      EXPECT_EQ(read->objects.size(), 1u);
      EXPECT_EQ(read->base.width(), 40u);
    }
  }

  // The picture's own name for another format: the format's extension is added, and the
  // picture's file keeps its bytes.
  const std::vector<std::uint8_t> before = vx_test::read_bytes(own);
  app.modal = vantelorix::dialogs::open_export(app.settings);
  std::get<modal::Export>(*app.modal).format = vx_core::ExportFormat::bmp;
  h.dialogs.save_answers.push_back(vx_test::SaveAnswer{own});
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_EQ(last_toast(app), "Exported " + own.string() + ".bmp");
  EXPECT_EQ(vx_test::read_bytes(own), before);

  // The save dialog cancelled: closed, nothing written, no message.
  app.toasts.clear();
  app.modal = vantelorix::dialogs::open_export(app.settings);
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_FALSE(app.modal);
  EXPECT_TRUE(app.toasts.empty());
}

}  // namespace
