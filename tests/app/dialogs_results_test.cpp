// The dialogs that work on what recognition found and on several captures at once: the Text
// result keys, combining, the slideshow job and the openers' refusals.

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
  add_filled_tab(app, 16, 16, {200, 10, 10, 255});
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
  add_filled_tab(app, 10, 10, {1, 1, 1, 255});
  app.handle_action(action::CombineImages{});
  EXPECT_FALSE(app.modal);
  EXPECT_EQ(app.toasts.back().text,
            "Select two or more images in the Library (or open several captures)");
  app.handle_action(action::CreateVideoFromImages{});
  ASSERT_TRUE(app.modal);
  EXPECT_EQ(std::get<modal::CreateVideoFromImages>(*app.modal).images.size(), 1u);
  EXPECT_EQ(std::get<modal::CreateVideoFromImages>(*app.modal).frame_rate, 15u);
  add_filled_tab(app, 12, 10, {2, 2, 2, 255});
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
  add_filled_tab(app, 10, 10, {1, 1, 1, 255});
  add_filled_tab(app, 12, 10, {2, 2, 2, 255});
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
