// The object clipboard through the dispatcher of a headless application: Copy and Cut of
// objects and of pixels, foreign clipboard contents, Copy All, pasting without a tab and New
// from Clipboard.

#include "app/actions/object_clipboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "edit_fixture.hpp"
#include "support/app_fakes.hpp"

namespace {

using namespace vx_core;
namespace clip = vantelorix::object_clipboard;
namespace action = vantelorix::action;
using vantelorix::App;
using vantelorix::editor::EditorTab;
using vx_test::edit::add_tab;
using vx_test::edit::last_label;
using vx_test::edit::shape_at;

// Copy in one tab, paste in another: equal objects under new ids; the copy's picture is on the
// clipboard and nothing is deleted.
TEST(ObjectClipboard, CopyInOneTabPasteInAnother) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& source = add_tab(app, {shape_at(10, 10), shape_at(30, 20, 5, 5)});
  source.selected = {2, 1};
  app.handle_action(action::Copy{});
  ASSERT_EQ(app.object_clipboard.size(), 2u);
  EXPECT_EQ(app.object_clipboard[0], source.document.objects[0]);
  ASSERT_TRUE(h.clipboard.image);
  // Visual bounds (6, 6) .. (39, 29) with the shapes' 4 px halo: 33 × 23 whole pixels, the
  // first shape's middle at (9, 9).
  EXPECT_EQ(h.clipboard.image->width(), 33u);
  EXPECT_EQ(h.clipboard.image->height(), 23u);
  EXPECT_EQ(h.clipboard.image->pixel(0, 0).a, 0);
  EXPECT_EQ(h.clipboard.image->pixel(9, 9), (Rgba8{0, 200, 0, 255}));
  EXPECT_EQ(app.clipboard_fingerprint, clip::clipboard_fingerprint(*h.clipboard.image));
  EXPECT_EQ(source.document.objects.size(), 2u);
  EXPECT_TRUE(app.toasts.empty());

  EditorTab& target = add_tab(app, {shape_at(0, 0)});
  app.handle_action(action::Paste{});
  ASSERT_EQ(target.document.objects.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    Object pasted = target.document.objects[i + 1];
    Object original = app.object_clipboard[i];
    object_kind::translate(original.kind, 16, 16);
    EXPECT_NE(pasted.id, 1u);
    pasted.id = original.id;
    EXPECT_EQ(pasted, original) << i;
  }
  EXPECT_EQ(last_label(target), "Paste");
}

// Another program's image or text on the clipboard wins over our copied objects; a blank text
// does not count as text.
TEST(ObjectClipboard, ForeignContentWinsOverOurObjects) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& tab = add_tab(app, {shape_at(10, 10)});
  tab.selected = {1};
  app.handle_action(action::Copy{});

  h.clipboard.copy_image(RgbaImage(6, 4, {1, 2, 3, 255}));
  app.handle_action(action::Paste{});
  EXPECT_EQ(last_label(tab), "Paste Image");
  EXPECT_EQ(std::get<ImageObj>(tab.document.objects.back().kind).rect, (Rect{47, 38, 6, 4}));

  h.clipboard.copy_text("from elsewhere");
  app.handle_action(action::Paste{});
  EXPECT_EQ(last_label(tab), "Paste Text");
  EXPECT_EQ(std::get<TextObj>(tab.document.objects.back().kind).text, "from elsewhere");

  // Blank text counts as no text: nothing foreign is left, so our objects come back.
  h.clipboard.copy_text(" \n ");
  app.handle_action(action::Paste{});
  EXPECT_EQ(last_label(tab), "Paste");
}

TEST(ObjectClipboard, EmptyObjectClipboardPastesTextOrNothing) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& tab = add_tab(app, {});
  app.handle_action(action::Paste{});
  EXPECT_TRUE(tab.document.undo_steps.empty());
  h.clipboard.copy_text("note");
  app.handle_action(action::Paste{});
  ASSERT_EQ(tab.selected.size(), 1u);
  const auto& text = std::get<TextObj>(tab.document.find_object(tab.selected[0])->kind);
  EXPECT_EQ(text.rect, (Rect{-100, 20, 300, 40}));
}

// Cut of objects deletes them under "Delete"; Copy with nothing selected, and Cut or Copy in a
// video tab or with no tab, queue Copy All.
TEST(ObjectClipboard, CutDeletesAndNothingSelectedCopiesAll) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.show_library = false;
  app.handle_action(action::Cut{});
  ASSERT_EQ(app.pending_actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<action::CopyAll>(app.pending_actions[0]));
  app.pending_actions.clear();

  EditorTab& tab = add_tab(app, {shape_at(10, 10), shape_at(40, 40)});
  tab.selected = {1};
  app.handle_action(action::Cut{});
  EXPECT_EQ(last_label(tab), "Delete");
  EXPECT_EQ(tab.document.objects.size(), 1u);
  EXPECT_EQ(app.object_clipboard.size(), 1u);
  EXPECT_TRUE(app.pending_actions.empty());

  app.handle_action(action::Copy{});
  ASSERT_EQ(app.pending_actions.size(), 1u);
  app.handle_action(std::move(app.pending_actions[0]));
  EXPECT_EQ(h.clipboard.image->width(), 100u);
  EXPECT_EQ(h.clipboard.image->pixel(45, 45), (Rgba8{0, 200, 0, 255}));
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_EQ(app.toasts[0].text, "Copied image to the clipboard");

  app.show_library = true;
  app.pending_actions.clear();
  app.handle_action(action::Copy{});
  EXPECT_TRUE(app.pending_actions.empty());
}

// Objects spread far wider than any image may be are neither copied nor cut away.
TEST(ObjectClipboard, ObjectsTooLargeForAPictureStay) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& tab = add_tab(app, {shape_at(0, 0, 1e6f, 1e6f)});
  tab.selected = {1};
  app.handle_action(action::Cut{});
  EXPECT_EQ(tab.document.objects.size(), 1u);
  EXPECT_TRUE(tab.document.undo_steps.empty());
  EXPECT_TRUE(app.object_clipboard.empty());
  EXPECT_FALSE(h.clipboard.image);
  EXPECT_TRUE(app.pending_actions.empty());
}

// Copy All shrinks a capture taken at scale 2 only while the sharing setting asks for it.
TEST(ObjectClipboard, CopyAllScalesDownOnlyWhenAsked) {
  for (const bool scale_down : {false, true}) {
    vx_test::AppHarness h(
        {}, [&](auto& s) { s.scale_down_retina_on_share = scale_down; }, false);
    App& app = h.app();
    EditorTab& tab = add_tab(app, {});
    tab.document.meta.scale_factor = 2.0f;
    app.handle_action(action::CopyAll{});
    ASSERT_TRUE(h.clipboard.image) << scale_down;
    EXPECT_EQ(h.clipboard.image->width(), scale_down ? 50u : 100u);
    EXPECT_EQ(h.clipboard.image->height(), scale_down ? 40u : 80u);
  }
}

// Cut of pixels pushes "Cut" and clears them only once the clipboard has them; "Copied
// selection" only then.
TEST(ObjectClipboard, CutPixelsOnlyAfterTheCopySucceeded) {
  vx_test::AppHarness h(
      {}, [](auto& s) { s.tool_settings.hole_fill = vantelorix::settings::HoleFill::transparent; },
      false);
  App& app = h.app();
  EditorTab& tab = add_tab(app, {shape_at(0, 0)});
  tab.selected = {1};
  tab.pixel_selection = Selection::from_rect(100, 80, {50, 40, 10, 5});

  h.clipboard.works = false;
  app.handle_action(action::Cut{});
  EXPECT_TRUE(tab.document.undo_steps.empty());
  EXPECT_TRUE(tab.pixel_selection);
  EXPECT_TRUE(app.toasts.empty());

  h.clipboard.works = true;
  app.handle_action(action::Copy{});
  ASSERT_TRUE(h.clipboard.image);
  EXPECT_EQ(h.clipboard.image->width(), 10u);
  EXPECT_EQ(h.clipboard.image->height(), 5u);
  EXPECT_TRUE(tab.document.undo_steps.empty());
  EXPECT_TRUE(app.object_clipboard.empty());

  app.handle_action(action::Cut{});
  EXPECT_EQ(last_label(tab), "Cut");
  EXPECT_EQ(tab.document.base.image->pixel(55, 42).a, 0);
  EXPECT_EQ(tab.document.base.image->pixel(20, 20).a, 255);
  EXPECT_FALSE(tab.pixel_selection);
  ASSERT_EQ(app.toasts.size(), 2u);
  EXPECT_EQ(app.toasts[0].text, "Copied selection");
  EXPECT_EQ(app.toasts[1].text, "Copied selection");
  EXPECT_EQ(tab.document.objects.size(), 1u);
}

// Without an editor tab a clipboard image becomes a new capture.
TEST(ObjectClipboard, PasteWithoutATabAddsACapture) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.handle_action(action::Paste{});
  EXPECT_TRUE(app.pending_actions.empty());
  h.clipboard.copy_image(RgbaImage(7, 5, {1, 2, 3, 255}));
  app.handle_action(action::Paste{});
  ASSERT_EQ(app.pending_actions.size(), 1u);
  const auto& add = std::get<action::AddCapture>(app.pending_actions[0]);
  EXPECT_EQ(add.document->base.width(), 7u);
  EXPECT_EQ(add.document->meta.capture_type, CaptureType::clipboard);
}

// New from Clipboard opens the clipboard's picture as a capture of its own, or says why not.
TEST(ObjectClipboard, NewFromClipboardOpensThePictureOrSaysThereIsNone) {
  vx_test::AppHarness h;
  App& app = h.app();
  h.clipboard.copy_text("words, not a picture");
  app.handle_action(action::NewFromClipboard{});
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_EQ(app.toasts[0].text, "The clipboard does not contain an image");
  EXPECT_TRUE(app.tabs.empty());

  h.clipboard.copy_image(RgbaImage(7, 5, {1, 2, 3, 255}));
  app.handle_action(action::NewFromClipboard{});
  ASSERT_EQ(app.tabs.size(), 1u);
  const EditorTab* tab = vantelorix::as_editor(app.tabs[app.active_tab]);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->document.base.width(), 7u);
  EXPECT_EQ(tab->document.base.height(), 5u);
  EXPECT_EQ(tab->document.meta.capture_type, CaptureType::clipboard);
  EXPECT_EQ(app.library->items().size(), 1u);
}

// Delete removes the selected objects, else queues Delete Pixels for a pixel selection.
}  // namespace
