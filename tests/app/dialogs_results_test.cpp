// The dialogs that work on what recognition found and on several captures at once: the
// Smart Redact rows and covers, the Text result keys, combining, the slideshow job and the
// openers' refusals.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>

#include "app/actions/action.hpp"
#include "app/dialogs/combine.hpp"
#include "app/dialogs/modal.hpp"
#include "app/dialogs/text_result.hpp"
#include "capture/video/reader.hpp"
#include "core/export/document.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::App;
using vantelorix::editor::EditorTab;
namespace action = vantelorix::action;
namespace dialogs = vantelorix::dialogs;
namespace modal = vantelorix::dialogs::modal;
using namespace std::chrono_literals;

EditorTab& add_tab(App& app, std::uint32_t w, std::uint32_t h, vx_core::Rgba8 fill) {
  app.add_tab(std::make_unique<EditorTab>(
      EditorTab::create(vx_core::Document::create(vx_core::RgbaImage(w, h, fill)))));
  EditorTab& tab = *app.active_editor();
  tab.document.undo_steps.clear();
  return tab;
}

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
  EditorTab& tab = add_tab(app, 60, 40, {250, 250, 250, 255});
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
    EditorTab& tab = add_tab(app, 60, 40, {250, 250, 250, 255});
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

// Enter types into the text box instead of closing; Escape closes.
TEST(DialogsTextResult, EnterStaysEscapeCloses) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  dialogs::open_text_result(app.modal, "Recognized Text", "line one");
  h.frame();
  h.key(ImGuiKey_Enter);
  ASSERT_TRUE(app.modal);
  EXPECT_EQ(std::get<modal::TextResult>(*app.modal).title, "Recognized Text");
  h.key(ImGuiKey_Escape);
  EXPECT_FALSE(app.modal);
}

// The scroll area that holds the Text result's text box, found among the toolkit's windows.
const ImGuiWindow* text_area() {
  for (const ImGuiWindow* window : GImGui->Windows)
    if (window->Active && std::string_view(window->Name).find("text-scroll") != std::string::npos)
      return window;
  return nullptr;
}

// In the focused text box Enter starts a new line and the dialog stays; "Copy All Text" then
// copies the text as edited, and the dialog still stays.
TEST(DialogsTextResult, EnterInTheTextBoxIsANewLineAndCopyAllTakesTheEdits) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  dialogs::open_text_result(app.modal, "Recognized Text", "line one");
  h.frames(2);
  const ImGuiWindow* area = text_area();
  ASSERT_NE(area, nullptr);
  const ImRect box = area->Rect();
  // Low in the box, below the text: the cursor goes to the text's end.
  h.click({box.Min.x + 40, box.Min.y + ImGui::GetTextLineHeight() * 11});
  h.io().AddInputCharactersUTF8("x");
  h.frame();
  h.key(ImGuiKey_Enter);
  h.io().AddInputCharactersUTF8("y");
  h.frame();
  ASSERT_TRUE(app.modal);
  EXPECT_EQ(std::get<modal::TextResult>(*app.modal).text, "line onex\ny");

  const float row = box.Max.y + ImGui::GetStyle().ItemSpacing.y + 6;
  h.click({box.Min.x + 10, row});
  EXPECT_EQ(h.clipboard.text, "line onex\ny");
  ASSERT_TRUE(app.modal);
  EXPECT_EQ(app.toasts.back().text, "Copied text to the clipboard");
}

// Vertical and horizontal layouts centre across and leave the gap between the images.
TEST(DialogsCombine, TheCombinedCapture) {
  modal::CombineImages dialog =
      dialogs::open_combine_images({vx_core::RgbaImage(100, 50, {255, 0, 0, 255}),
                                    vx_core::RgbaImage(80, 40, {0, 0, 255, 255})});
  EXPECT_EQ(dialog.direction, modal::CombineDirection::Vertical);
  EXPECT_EQ(dialog.spacing, 10u);
  EXPECT_EQ(dialog.background, vx_core::Color::rgb(255, 255, 255));
  vx::Result<vx_core::Document> vertical = dialogs::combined_document(dialog);
  ASSERT_TRUE(vertical);
  EXPECT_EQ(vertical->meta.capture_type, vx_core::CaptureType::combined);
  const vx_core::RgbaImage& v = *vertical->base.image;
  EXPECT_EQ(v.width(), 100u);
  EXPECT_EQ(v.height(), 100u);
  EXPECT_EQ(v.pixel(10, 60), (vx_core::Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(v.pixel(9, 60), (vx_core::Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(v.pixel(50, 55), (vx_core::Rgba8{255, 255, 255, 255}));

  dialog.direction = modal::CombineDirection::Horizontal;
  dialog.spacing = 0;
  vx::Result<vx_core::Document> horizontal = dialogs::combined_document(dialog);
  ASSERT_TRUE(horizontal);
  const vx_core::RgbaImage& hz = *horizontal->base.image;
  EXPECT_EQ(hz.width(), 180u);
  EXPECT_EQ(hz.height(), 50u);
  EXPECT_EQ(hz.pixel(100, 5), (vx_core::Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(hz.pixel(100, 4), (vx_core::Rgba8{255, 255, 255, 255}));
}

// Confirming Create Video from Images starts the slideshow job in the background, and its
// video opens as a tab.
TEST(DialogsCreateVideo, ConfirmMakesTheSlideshowInTheBackground) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  add_tab(app, 16, 16, {200, 10, 10, 255});
  app.handle_action(action::CreateVideoFromImages{});
  ASSERT_TRUE(app.modal);
  std::get<modal::CreateVideoFromImages>(*app.modal).seconds_per_image = 0.5f;
  h.frames(2);
  h.key(ImGuiKey_Enter);
  EXPECT_FALSE(app.modal);
  ASSERT_EQ(app.status_line, "Creating video\u2026");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (app.active_video() == nullptr && std::chrono::steady_clock::now() < deadline) {
    h.frame();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_NE(app.active_video(), nullptr)
      << (app.toasts.empty() ? std::string("no toast") : app.toasts.back().text);
  EXPECT_TRUE(app.status_line.empty());
  // One slide for the half second asked.
  ASSERT_TRUE(app.active_video()->reader);
  EXPECT_NEAR(std::chrono::duration<double>(app.active_video()->reader->duration()).count(), 0.5,
              0.1);
}

// Combining needs two captures, the template and video dialogs one; otherwise a toast.
TEST(DialogsCombine, OpenersNeedEnoughCaptures) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.handle_action(action::CreateFromTemplate{});
  EXPECT_FALSE(app.modal);
  ASSERT_FALSE(app.toasts.empty());
  EXPECT_EQ(app.toasts.back().text, "Open or select some captures first");
  add_tab(app, 10, 10, {1, 1, 1, 255});
  app.handle_action(action::CombineImages{});
  EXPECT_FALSE(app.modal);
  EXPECT_EQ(app.toasts.back().text,
            "Select two or more images in the Library (or open several captures)");
  app.handle_action(action::CreateVideoFromImages{});
  ASSERT_TRUE(app.modal);
  EXPECT_EQ(std::get<modal::CreateVideoFromImages>(*app.modal).images.size(), 1u);
  EXPECT_EQ(std::get<modal::CreateVideoFromImages>(*app.modal).frame_rate, 15u);
  add_tab(app, 12, 10, {2, 2, 2, 255});
  app.handle_action(action::CombineImages{});
  ASSERT_TRUE(app.modal);
  EXPECT_EQ(std::get<modal::CombineImages>(*app.modal).images.size(), 2u);
  app.handle_action(action::CreateFromTemplate{});
  EXPECT_EQ(std::get<modal::CreateFromTemplate>(*app.modal).template_id, "steps-vertical");
  EXPECT_EQ(std::get<modal::CreateFromTemplate>(*app.modal).title, "How to \u2026");
}

// While the library shows, its selected images are the captures, in selection order: a video,
// a GIF and an unreadable file are skipped, and only with no image left do the open tabs count.
TEST(DialogsCombine, TakesTheLibrarySelectionFirst) {
  vx_test::AppHarness h;
  App& app = h.app();
  ASSERT_TRUE(app.library);
  add_tab(app, 10, 10, {1, 1, 1, 255});
  add_tab(app, 12, 10, {2, 2, 2, 255});
  auto stored = [&](std::uint32_t w) {
    vx::Result<std::string> id = app.library->add_capture(
        vx_core::Document::create(vx_core::RgbaImage(w, 5, {0, 0, 255, 255})));
    EXPECT_TRUE(id) << id.error().display();
    return *id;
  };
  const std::string wide = stored(30);
  const std::string narrow = stored(20);
  const std::string broken = stored(25);
  std::ofstream(app.library->root() / app.library->find(broken)->file) << "not a project";
  const std::filesystem::path clip = h.dir() / "clip.mp4";
  std::ofstream(clip) << "recording";
  vx::Result<std::string> video = app.library->add_video(
      clip, vx_core::library::ItemKind::video, vx_core::CaptureMetadata{}, 8, 8, 1.0f, nullptr);
  ASSERT_TRUE(video);
  // A GIF opens as a picture, yet it is not an image capture.
  const std::filesystem::path still = h.dir() / "still.gif";
  ASSERT_TRUE(vx_core::export_::save_document(
      vx_core::Document::create(vx_core::RgbaImage(7, 5, {0, 255, 0, 255})), still, {}));
  vx::Result<std::string> gif = app.library->add_video(
      still, vx_core::library::ItemKind::gif, vx_core::CaptureMetadata{}, 7, 5, 0.0f, nullptr);
  ASSERT_TRUE(gif);
  ASSERT_TRUE(vx_core::export_::open_document(*app.library->item_path(*app.library->find(*gif))));

  app.show_library = true;
  app.library_selection = {narrow, *video, *gif, broken};
  app.handle_action(action::CombineImages{});
  EXPECT_FALSE(app.modal);  // one image from the library, though two tabs are open
  EXPECT_EQ(app.toasts.back().text,
            "Select two or more images in the Library (or open several captures)");

  app.library_selection = {narrow, *video, *gif, wide};
  app.handle_action(action::CombineImages{});
  ASSERT_TRUE(app.modal);
  const auto& images = std::get<modal::CombineImages>(*app.modal).images;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].width(), 20u);
  EXPECT_EQ(images[1].width(), 30u);

  struct Case {
    bool shown;
    std::vector<std::string> selection;
  };
  for (const Case& c : {Case{true, {*video}}, Case{false, {narrow, wide}}}) {
    app.modal.reset();
    app.show_library = c.shown;
    app.library_selection = c.selection;
    app.handle_action(action::CreateVideoFromImages{});
    ASSERT_TRUE(app.modal);
    const auto& from_tabs = std::get<modal::CreateVideoFromImages>(*app.modal).images;
    ASSERT_EQ(from_tabs.size(), 2u) << c.shown;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(from_tabs[i].width(), vantelorix::as_editor(app.tabs[i])->document.base.width())
          << c.shown;
    }
  }
}

}  // namespace
