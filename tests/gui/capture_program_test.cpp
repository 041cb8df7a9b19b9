// Captures in the real program on a private X server that shows a known picture: a preset's
// global shortcut runs the real helper, and its picture of the screen becomes a library capture
// that opens in a tab; a region dragged on the overlay and confirmed with Enter does the same
// with that part of the screen.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/library.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace kind = vantelorix::settings::selection_kind;

constexpr unsigned kWidth = 800, kHeight = 600;

// Every pixel different from its neighbours, so a shifted capture never matches.
vx_core::RgbaImage picture() {
  vx_core::RgbaImage image(kWidth, kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      image.set_pixel(x, y,
                      {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5),
                       static_cast<std::uint8_t>((x + y) * 3), 255});
    }
  }
  return image;
}

class CaptureProgram : public ::testing::Test {
 protected:
  CaptureProgram() : program_(kWidth, kHeight) {}

  // The preset on Ctrl+Alt+K; the program starts with the picture on the root window.
  void start(vantelorix::settings::SelectionKind selection) {
    auto& preset = program_.settings().presets.front();
    preset.name = "E2E";
    preset.hotkey = "ctrl+alt+K";
    preset.selection = std::move(selection);
    preset.mode = vantelorix::settings::CaptureMode::image;
    preset.open_in = vantelorix::settings::OpenIn::editor;
    preset.copy_to_clipboard = false;
    preset.delay.enabled = false;
    preset.delay.repeat_interval.reset();
    program_.settings().hide_while_capturing = true;
    ASSERT_TRUE(vx_core::png::write_file(program_.dir() / "picture.png", picture_));
    vx_test::run_tool("/usr/bin/env", {"DISPLAY=" + program_.display(), "display", "-window",
                                       "root", (program_.dir() / "picture.png").string()});
    ASSERT_TRUE(program_.start()) << program_.log();
  }

  // The one library capture's picture, once the program has kept it and opened its tab.
  std::optional<vx_core::RgbaImage> captured() {
    if (!program_.wait_for_log(", opened in the editor", 60s)) return std::nullopt;
    auto library = vx_core::library::Library::open(program_.library_root());
    EXPECT_TRUE(library) << library.error().display();
    if (!library || library->items().size() != 1) return std::nullopt;
    const std::optional<fs::path> file = library->item_path(library->items()[0]);
    if (!file) return std::nullopt;
    auto document = vx_core::project::load(*file);
    EXPECT_TRUE(document) << document.error().display();
    if (!document) return std::nullopt;
    return *document->base.image;
  }

  // How many pixels of the image differ from the picture's at (x0, y0).
  std::size_t differences(const vx_core::RgbaImage& image, std::uint32_t x0, std::uint32_t y0) {
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < image.height(); ++y) {
      for (std::uint32_t x = 0; x < image.width(); ++x) {
        if (!(image.pixel(x, y) == picture_.pixel(x + x0, y + y0))) ++wrong;
      }
    }
    return wrong;
  }

  // The overlay is up once its window has drawn its first frames, which the helper logs.
  bool wait_for_overlay() {
    return program_.wait_for_log("\"Vantelorix Capture\" shows its first frames", 30s);
  }

  vx_test::Program program_;
  vx_core::RgbaImage picture_ = picture();
};

TEST_F(CaptureProgram, HotkeyCaptureLandsInTheLibraryAndOpens) {
  start(kind::Fullscreen{});
  ASSERT_TRUE(program_.key("ctrl+alt+k"));
  const std::optional<vx_core::RgbaImage> image = captured();
  ASSERT_TRUE(image) << program_.log();
  ASSERT_EQ(image->width(), kWidth);
  ASSERT_EQ(image->height(), kHeight);
  EXPECT_EQ(differences(*image, 0, 0), 0u);
  // No image of the helper stays in the private folder.
  std::size_t pngs = 0;
  for (const auto& e : fs::recursive_directory_iterator(program_.dir() / "runtime"))
    pngs += e.path().extension() == ".png" ? 1 : 0;
  EXPECT_EQ(pngs, 0u);
  EXPECT_EQ(program_.quit(), 0) << program_.log();
}

TEST_F(CaptureProgram, DraggedRegionLandsInTheLibrary) {
  start(kind::Region{});
  ASSERT_TRUE(program_.key("ctrl+alt+k"));
  ASSERT_TRUE(wait_for_overlay()) << program_.log();
  for (const auto& step : std::vector<std::vector<std::string>>{{"mousemove", "100", "80"},
                                                                {"mousedown", "1"},
                                                                {"mousemove", "200", "140"},
                                                                {"mousemove", "260", "190"},
                                                                {"mouseup", "1"}}) {
    program_.xdotool(step);
    std::this_thread::sleep_for(500ms);
  }
  // The image mode finishes on the release; the capture lands without a key.
  const std::optional<vx_core::RgbaImage> image = captured();
  ASSERT_TRUE(image) << program_.log();
  ASSERT_EQ(image->width(), 160u);
  ASSERT_EQ(image->height(), 110u);
  EXPECT_EQ(differences(*image, 100, 80), 0u);
  EXPECT_EQ(program_.quit(), 0) << program_.log();
}

}  // namespace
