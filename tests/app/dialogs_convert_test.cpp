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
#include "dialogs_fixture.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::App;
namespace modal = vantelorix::dialogs::modal;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using vx_test::dialog_tests::gradient;
using vx_test::dialog_tests::last_toast;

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

}  // namespace
