// Batch Convert from its dialog to the files on disk, read back by ImageMagick: a folder of
// PNG, JPEG and WebP files converted into two formats, each output in the chosen format with
// its source's size, and no source touched.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/export/images.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::App;
namespace modal = vantelorix::dialogs::modal;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

std::string last_toast(App& app) {
  return app.toasts.empty() ? std::string() : app.toasts.back().text;
}

TEST(DialogsBatchConvert, FiveFilesIntoTwoFormatsAsImageMagickReadsThem) {
  if (!vx_test::find_tool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  struct Source {
    const char* name;
    std::uint32_t width, height;
  };
  const Source sources[] = {
      {"a.png", 7, 5}, {"b.jpg", 16, 9}, {"c.webp", 12, 12}, {"d.png", 3, 11}, {"e.jpeg", 20, 4}};
  stdfs::create_directories(h.dir() / "in");
  std::vector<stdfs::path> files;
  for (const Source& s : sources) {
    files.push_back(h.dir() / "in" / s.name);
    ASSERT_TRUE(vx_core::export_::save_image(
        vx_core::RgbaImage(s.width, s.height, {200, 40, 9, 255}), files.back(), {}));
  }
  std::vector<std::vector<std::uint8_t>> before;
  for (const stdfs::path& file : files) before.push_back(vx_test::read_bytes(file));

  const std::pair<vx_core::ExportFormat, std::pair<const char*, const char*>> formats[] = {
      {vx_core::ExportFormat::tiff, {"tiff", "TIFF"}},
      {vx_core::ExportFormat::jpeg, {"jpg", "JPEG"}},
  };
  for (const auto& [format, names] : formats) {
    const auto& [extension, magick] = names;
    SCOPED_TRACE(magick);
    const stdfs::path out = h.dir() / extension;
    stdfs::create_directories(out);
    modal::BatchConvert dialog;
    dialog.format = format;
    dialog.output_folder = out;
    dialog.files = files;
    app.modal = dialog;
    app.toasts.clear();
    h.frame();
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
    for (const Source& s : sources) {
      const std::string stem = stdfs::path(s.name).stem().string();
      const stdfs::path converted = out / (stem + "." + extension);
      const vx_test::RunResult id =
          vx_test::run_on_path("identify", {"-format", "%m %w %h", converted.string()});
      EXPECT_EQ(id.exit_code, 0) << id.err;
      EXPECT_EQ(id.out, fmt::format("{} {} {}", magick, s.width, s.height)) << converted;
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(vx_test::read_bytes(files[i]), before[i]) << files[i];
}

}  // namespace
