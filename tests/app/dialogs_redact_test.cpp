// Smart Redact in the running application: the findings' padded and clipped rows, the style
// choice, and burning in, which leaves no original text in the image, the saved project or the
// undo list.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>

#include "app/dialogs/combine.hpp"
#include "app/dialogs/modal.hpp"
#include "app/dialogs/text_result.hpp"
#include "core/export/document.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "dialogs_fixture.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::App;
using vantelorix::editor::EditorTab;
namespace action = vantelorix::action;
namespace dialogs = vantelorix::dialogs;
namespace modal = vantelorix::dialogs::modal;
using namespace std::chrono_literals;
using vx_test::dialog_tests::add_filled_tab;

vx_ocr::RedactMatch match(vx_core::Rect box, vx_ocr::RedactCategory category) {
  return vx_ocr::RedactMatch{"secret", box, 0, category};
}

void expect_rect(vx_core::Rect got, vx_core::Rect want) {
  EXPECT_NEAR(got.x, want.x, 1e-4);
  EXPECT_NEAR(got.y, want.y, 1e-4);
  EXPECT_NEAR(got.w, want.w, 1e-4);
  EXPECT_NEAR(got.h, want.h, 1e-4);
}

// Each box is padded by its height and clipped to the image; the cover adds 3 pixels more.
TEST(DialogsSmartRedact, FindingsArePaddedAndClipped) {
  const vx_ocr::RedactMatch matches[] = {
      match({100, 50, 160, 20}, vx_ocr::RedactCategory::email),
      match({1, 10, 30, 5}, vx_ocr::RedactCategory::phone),
      match({380, 290, 30, 20}, vx_ocr::RedactCategory::iban),
  };
  const std::vector<dialogs::RedactFinding> rows = dialogs::findings_from(matches, 400, 300);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, "Email addresses");
  EXPECT_EQ(rows[0].text, "secret");
  EXPECT_TRUE(rows[0].selected);
  expect_rect(rows[0].box, {96, 47.6f, 168, 24.8f});
  expect_rect(rows[1].box, {0, 9, 33, 7});  // pads of 2 and 1; the left edge clips at 0
  expect_rect(rows[2].box, {376, 287.6f, 24, 12.4f});

  modal::SmartRedact dialog;
  dialog.findings = rows;
  dialog.burn_in = false;
  vx_core::Document document = vx_core::Document::create(vx_core::RgbaImage(400, 300, {}));
  ASSERT_TRUE(dialogs::redact(document, dialog));
  ASSERT_EQ(document.objects.size(), 3u);
  const auto& cover = std::get<vx_core::BlurObj>(document.objects[0].kind);
  expect_rect(cover.rect, {93, 44.6f, 174, 30.8f});
  expect_rect(std::get<vx_core::BlurObj>(document.objects[1].kind).rect, {-3, 6, 39, 13});
  EXPECT_EQ(cover.shape, vx_core::AreaShape::rounded_rectangle);
  EXPECT_EQ(cover.intensity, 45.0f);
  EXPECT_TRUE(cover.smart);
  EXPECT_NE(document.objects[0].id, 0u);
  ASSERT_EQ(document.undo_steps.size(), 1u);
  EXPECT_EQ(document.undo_steps.back().label, "Smart Redact");
}

// The style picks the cover's mode; unticked rows get no cover, but the step is still taken.
TEST(DialogsSmartRedact, StyleSelectionAndAnEmptyChoice) {
  const vx_ocr::RedactMatch matches[] = {match({10, 10, 20, 10}, vx_ocr::RedactCategory::url),
                                         match({10, 40, 20, 10}, vx_ocr::RedactCategory::name)};
  const std::pair<dialogs::RedactStyle, vx_core::BlurMode> styles[] = {
      {dialogs::RedactStyle::Pixelate, vx_core::blur_mode::Pixelate{}},
      {dialogs::RedactStyle::Blur, vx_core::blur_mode::Gaussian{}},
      {dialogs::RedactStyle::Solid, vx_core::blur_mode::Solid{vx_core::Color::rgb(1, 2, 3)}},
  };
  for (const auto& [style, mode] : styles) {
    modal::SmartRedact dialog;
    dialog.findings = dialogs::findings_from(matches, 100, 100);
    dialog.findings[0].selected = false;
    dialog.style = style;
    dialog.color = vx_core::Color::rgb(1, 2, 3);
    dialog.burn_in = false;
    vx_core::Document document = vx_core::Document::create(vx_core::RgbaImage(100, 100, {}));
    ASSERT_TRUE(dialogs::redact(document, dialog));
    ASSERT_EQ(document.objects.size(), 1u);
    EXPECT_EQ(std::get<vx_core::BlurObj>(document.objects[0].kind).mode, mode);
  }
  modal::SmartRedact none;
  none.findings = dialogs::findings_from(matches, 100, 100);
  for (dialogs::RedactFinding& f : none.findings) f.selected = false;
  none.burn_in = false;
  vx_core::Document document = vx_core::Document::create(vx_core::RgbaImage(100, 100, {}));
  ASSERT_TRUE(dialogs::redact(document, none));
  EXPECT_TRUE(document.objects.empty());
  EXPECT_EQ(document.undo_steps.size(), 1u);
}

// Burnt in, the covered pixels are replaced and no undo step can bring them back; the dialog
// opens with that choice on and confirms on the active tab.
TEST(DialogsSmartRedact, BurnInReplacesThePixelsAndDropsTheHistory) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& tab = add_filled_tab(app, 60, 40, {250, 250, 250, 255});
  tab.document.push_undo("Draw");  // an earlier state that still shows the text
  const vx_ocr::RedactMatch matches[] = {match({20, 15, 20, 10}, vx_ocr::RedactCategory::email)};
  dialogs::open_smart_redact(app.modal, matches, 60, 40);
  ASSERT_TRUE(app.modal);
  modal::SmartRedact& dialog = std::get<modal::SmartRedact>(*app.modal);
  EXPECT_TRUE(dialog.burn_in);
  EXPECT_EQ(dialog.style, dialogs::RedactStyle::Pixelate);
  EXPECT_EQ(dialog.color, vx_core::Color::rgb(0, 0, 0));
  dialog.style = dialogs::RedactStyle::Solid;
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_FALSE(app.modal);
  EXPECT_TRUE(tab.document.objects.empty());
  EXPECT_TRUE(tab.document.undo_steps.empty());
  EXPECT_TRUE(tab.document.redo_steps.empty());
  EXPECT_EQ(tab.document.base.image->pixel(30, 20), (vx_core::Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(tab.document.base.image->pixel(2, 2), (vx_core::Rgba8{250, 250, 250, 255}));
}

// The text's own pixels, pure red, in every picture a project file holds; -1 when the archive
// cannot be unpacked.
long red_pixels_in_project(const std::filesystem::path& project,
                           const std::filesystem::path& unpacked) {
  if (vx_test::run_on_path("unzip", {"-q", "-o", project.string(), "-d", unpacked.string()})
          .exit_code != 0)
    return -1;
  long red = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked)) {
    if (entry.path().extension() != ".png") continue;
    const vx::Result<vx_core::RgbaImage> image = vx_core::png::read_file(entry.path());
    EXPECT_TRUE(image) << entry.path();
    if (!image) continue;
    for (std::uint32_t y = 0; y < image->height(); ++y)
      for (std::uint32_t x = 0; x < image->width(); ++x)
        red += image->pixel(x, y) == vx_core::Rgba8{255, 0, 0, 255};
  }
  return red;
}

// Burnt in, the covered text survives neither in the saved project (in any of its pictures or
// as an object over it) nor behind Undo; left as covers, the project still holds it under them.
TEST(DialogsSmartRedact, BurnInLeavesNoOriginalTextInTheSavedProjectOrTheUndoList) {
  if (!vx_test::find_tool("unzip")) GTEST_SKIP() << "unzip is not installed";
  for (const bool burn_in : {true, false}) {
    SCOPED_TRACE(burn_in ? "burnt in" : "covers");
    vx_test::AppHarness h({}, {}, false);
    App& app = h.app();
    EditorTab& tab = add_filled_tab(app, 60, 40, {250, 250, 250, 255});
    vx_core::RgbaImage text = *tab.document.base.image;
    for (std::uint32_t y = 17; y < 23; ++y)
      for (std::uint32_t x = 22; x < 38; ++x) text.set_pixel(x, y, {255, 0, 0, 255});
    tab.document.base = vx_core::ImageRef::create(std::move(text));
    tab.document.push_undo("Draw");  // an earlier state that shows the text
    const vx_ocr::RedactMatch matches[] = {match({22, 17, 16, 6}, vx_ocr::RedactCategory::email)};
    dialogs::open_smart_redact(app.modal, matches, 60, 40);
    modal::SmartRedact& dialog = std::get<modal::SmartRedact>(*app.modal);
    dialog.style = dialogs::RedactStyle::Solid;
    dialog.burn_in = burn_in;
    h.frame();
    h.key(ImGuiKey_Enter);
    ASSERT_FALSE(app.modal);
    if (burn_in) {
      app.handle_action(action::Undo{});
      app.handle_action(action::Undo{});
    }

    const std::filesystem::path saved = h.dir() / "redacted.vxproj";
    h.dialogs.save_answers.push_back(vx_test::SaveAnswer{h.dir() / "redacted", 1});
    app.handle_action(action::SaveAs{});
    ASSERT_TRUE(std::filesystem::exists(saved));
    const vx::Result<vx_core::Document> read = vx_core::project::load(saved);
    ASSERT_TRUE(read) << read.error().display();
    const long red = red_pixels_in_project(saved, h.dir() / "unpacked");
    if (burn_in) {
      EXPECT_EQ(red, 0);
      EXPECT_TRUE(read->objects.empty());
    } else {
      EXPECT_GT(red, 0);  // the covers are objects over the untouched picture
      EXPECT_EQ(read->objects.size(), 1u);
    }
  }
}

}  // namespace
