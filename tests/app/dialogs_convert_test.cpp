// Batch Convert from its dialog to the files on disk, read back by ImageMagick: a folder of
// PNG, JPEG and WebP files converted into two formats, each output in the chosen format with
// its source's size and pixels, and no source touched.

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

#include "app/actions/action.hpp"
#include "app/dialogs/convert.hpp"
#include "core/export/images.hpp"
#include "core/project.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::App;
namespace modal = vantelorix::dialogs::modal;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

std::string last_toast(App& app) {
  return app.toasts.empty() ? std::string() : app.toasts.back().text;
}

// The open dialog's button `label` that starts a row, found by moving the pointer down the
// dialog's left edge until the button is under it; none when it is not there.
std::optional<ImVec2> row_button(vx_test::AppHarness& h, const char* label) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.OpenPopupStack.empty() || g.OpenPopupStack.back().Window == nullptr) return std::nullopt;
  ImGuiWindow* window = g.OpenPopupStack.back().Window;
  const ImGuiID id = window->GetID(label);
  const float x = window->Pos.x + window->WindowPadding.x + 6;
  for (float y = window->Pos.y; y < window->Pos.y + window->Size.y; y += 3) {
    h.io().MousePos = {x, y};
    h.frame();
    if (g.HoveredId == id) return ImVec2{x, y};
  }
  return std::nullopt;
}

// A picture whose every pixel differs from its neighbours, so that a flip, a shift or a
// scaling shows in the comparison.
vx_core::RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
  vx_core::RgbaImage image(w, h, {});
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      image.set_pixel(
          x, y,
          {static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
           static_cast<std::uint8_t>(60 + (x + y) % 3 * 40), 255});
  return image;
}

// ImageMagick's normalised root-mean-square difference of two image files; -1 when it could
// not compare them.
double difference(const stdfs::path& a, const stdfs::path& b) {
  const vx_test::RunResult r =
      vx_test::run_on_path("compare", {"-metric", "RMSE", a.string(), b.string(), "null:"});
  if (r.exit_code != 0 && r.exit_code != 1) return -1;
  const std::size_t open = r.err.find('(');
  return open == std::string::npos ? -1 : std::stod(r.err.substr(open + 1));
}

// Through the dialog's own buttons: "Add Files…" adds the folder's five files, "Output
// Folder…" chooses where the outputs go, Enter converts on the worker.
TEST(DialogsBatchConvert, FiveFilesIntoTwoFormatsAsImageMagickReadsThem) {
  if (!vx_test::find_tool("identify") || !vx_test::find_tool("compare"))
    GTEST_SKIP() << "ImageMagick is not installed";
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  struct Source {
    const char* name;
    std::uint32_t width, height;
  };
  const Source sources[] = {
      {"a.png", 17, 5}, {"b.jpg", 32, 18}, {"c.webp", 24, 24}, {"d.png", 3, 11}, {"e.jpeg", 40, 8}};
  stdfs::create_directories(h.dir() / "in");
  std::vector<stdfs::path> files;
  for (const Source& s : sources) {
    files.push_back(h.dir() / "in" / s.name);
    ASSERT_TRUE(vx_core::export_::save_image(gradient(s.width, s.height), files.back(), {}));
  }
  std::vector<std::vector<std::uint8_t>> before;
  for (const stdfs::path& file : files) before.push_back(vx_test::read_bytes(file));

  struct Target {
    vx_core::ExportFormat format;
    const char* extension;
    const char* magick;
    double most_different;  // lossless against its source, or what JPEG may lose
  };
  const Target targets[] = {
      {vx_core::ExportFormat::tiff, "tiff", "TIFF", 0.0},
      {vx_core::ExportFormat::jpeg, "jpg", "JPEG", 0.06},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.magick);
    const stdfs::path out = h.dir() / t.extension;
    stdfs::create_directories(out);
    h.dialogs.answers.push_back(files);
    h.dialogs.folder_answers.push_back(out);
    app.pending_actions.emplace_back(vantelorix::action::BatchConvert{});
    h.frames(2);
    ASSERT_TRUE(app.modal);
    for (const char* button : {"Add Files\u2026", "Output Folder\u2026"}) {
      const std::optional<ImVec2> at = row_button(h, button);
      ASSERT_TRUE(at) << button;
      h.click(*at);
    }
    ASSERT_TRUE(app.modal);
    modal::BatchConvert& dialog = std::get<modal::BatchConvert>(*app.modal);
    EXPECT_EQ(dialog.files, files);
    EXPECT_EQ(dialog.output_folder, out);
    dialog.format = t.format;
    app.toasts.clear();
    h.key(ImGuiKey_Enter);
    EXPECT_FALSE(app.modal);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (last_toast(app) != "Converted 5 file(s)" &&
           std::chrono::steady_clock::now() < deadline) {
      h.frame();
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(last_toast(app), "Converted 5 file(s)");
    EXPECT_EQ(vx_test::folder_names(out).size(), 5u);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const Source& s = sources[i];
      const stdfs::path converted = out / (stdfs::path(s.name).stem().string() + "." + t.extension);
      const vx_test::RunResult id =
          vx_test::run_on_path("identify", {"-format", "%m %w %h", converted.string()});
      EXPECT_EQ(id.exit_code, 0) << id.err;
      EXPECT_EQ(id.out, fmt::format("{} {} {}", t.magick, s.width, s.height)) << converted;
      const double d = difference(files[i], converted);
      EXPECT_GE(d, 0.0) << converted;
      EXPECT_LE(d, t.most_different) << converted;
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(vx_test::read_bytes(files[i]), before[i]) << files[i];
}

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
