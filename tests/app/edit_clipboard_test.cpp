// The object clipboard and the editing commands: fingerprints, paste routing with our own and
// foreign clipboard contents, pasting, duplicating, Cut and Copy of pixels and objects, and
// Copy All, through the dispatcher of a headless application.

#include "app/actions/action.hpp"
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
using vx_test::edit::rect_of;
using vx_test::edit::shape_at;

// Every byte counts, wherever it is; so do the sides of the same pixels.
TEST(ClipboardFingerprint, ChangesWithAnyByteAndTheShape) {
  RgbaImage base(20, 10, {9, 8, 7, 255});
  const std::uint64_t fp = clip::clipboard_fingerprint(base);
  EXPECT_EQ(clip::clipboard_fingerprint(base), fp);
  EXPECT_NE(fp, clip::kNoFingerprint);
  for (const std::size_t index :
       {std::size_t{0}, std::size_t{1}, std::size_t{97}, std::size_t{98}, std::size_t{799}}) {
    RgbaImage changed = base;
    changed.bytes()[index] ^= 1;
    EXPECT_NE(clip::clipboard_fingerprint(changed), fp) << index;
  }
  const RgbaImage turned = RgbaImage::from_bytes(
      10, 20, std::vector<std::uint8_t>(base.bytes().begin(), base.bytes().end()));
  EXPECT_NE(clip::clipboard_fingerprint(turned), fp);
}

TEST(PasteRoute, OwnObjectsOnlyWhileTheClipboardHoldsTheirPicture) {
  using R = clip::PasteRoute;
  struct Case {
    clip::ClipboardState clipboard;
    bool objects;
    R expected;
  };
  const Case cases[] = {
      {{.image = true, .own_image = true}, true, R::objects},
      {{.image = true, .own_image = false}, true, R::image},
      {{.image = false, .text = true}, true, R::text},
      {{}, true, R::objects},
      {{}, false, R::nothing},
      {{.image = true, .own_image = true}, false, R::image},
      {{.image = true}, false, R::image},
      {{.text = true}, false, R::text},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clip::route(c.clipboard, c.objects), c.expected)
        << c.clipboard.image << c.clipboard.own_image << c.clipboard.text << c.objects;
  }
}

TEST(PasteObjects, OffsetWithoutAnchorCentredWithOne) {
  EditorTab tab = EditorTab::create(Document::create(RgbaImage(100, 80)));
  const std::vector<Object> copied = {shape_at(10, 10), shape_at(30, 20)};
  EXPECT_FALSE(clip::paste_objects(tab, {}, std::nullopt));
  EXPECT_TRUE(tab.document.undo_steps.empty());

  ASSERT_TRUE(clip::paste_objects(tab, copied, std::nullopt));
  EXPECT_EQ(last_label(tab), "Paste");
  ASSERT_EQ(tab.selected.size(), 2u);
  EXPECT_EQ(rect_of(tab, tab.selected[0]), (Rect{26, 26, 10, 10}));
  EXPECT_EQ(rect_of(tab, tab.selected[1]), (Rect{46, 36, 10, 10}));
  const std::vector<std::uint64_t> first = tab.selected;
  ASSERT_TRUE(clip::paste_objects(tab, copied, std::nullopt));
  EXPECT_NE(tab.selected, first);
  EXPECT_EQ(rect_of(tab, tab.selected[0]), (Rect{26, 26, 10, 10}));

  // The group (10, 10) .. (40, 30) is centred on the anchor.
  ASSERT_TRUE(clip::paste_objects(tab, copied, Point{50, 50}));
  EXPECT_EQ(rect_of(tab, tab.selected[0]), (Rect{35, 40, 10, 10}));
  EXPECT_EQ(rect_of(tab, tab.selected[1]), (Rect{55, 50, 10, 10}));
  EXPECT_EQ(tab.document.objects.size(), 6u);
}

TEST(PasteImageAndText, CentredOnTheAnchorOrTheImage) {
  EditorTab tab = EditorTab::create(Document::create(RgbaImage(100, 80)));
  ASSERT_TRUE(clip::paste_image(tab, RgbaImage(20, 10, {1, 2, 3, 255}), std::nullopt));
  EXPECT_EQ(last_label(tab), "Paste Image");
  ASSERT_EQ(tab.selected.size(), 1u);
  const auto& image = std::get<ImageObj>(tab.document.find_object(tab.selected[0])->kind);
  EXPECT_EQ(image.rect, (Rect{40, 35, 20, 10}));
  EXPECT_EQ(image.role, ImageRole::pasted);
  EXPECT_EQ(image.image.width(), 20u);

  ASSERT_TRUE(clip::paste_image(tab, RgbaImage(4, 4), Point{10, 10}));
  EXPECT_EQ(rect_of(tab, tab.selected[0]), (Rect{8, 8, 4, 4}));

  Object proto = *object_kind::default_for_tool(Tool::text);
  ASSERT_TRUE(clip::paste_text(tab, proto, "hello", std::nullopt));
  EXPECT_EQ(last_label(tab), "Paste Text");
  const auto& text = std::get<TextObj>(tab.document.find_object(tab.selected[0])->kind);
  EXPECT_EQ(text.text, "hello");
  EXPECT_EQ(text.rect, (Rect{-100, 20, 300, 40}));
  ASSERT_TRUE(clip::paste_text(tab, proto, "x", Point{200, 30}));
  EXPECT_EQ(rect_of(tab, tab.selected[0]), (Rect{50, 10, 300, 40}));
}

TEST(Duplicate, CopiesMoveByTheOffsetWithTheirRotation) {
  EditorTab tab = EditorTab::create(Document::create(RgbaImage(100, 80)));
  Object turned = shape_at(10, 10);
  turned.rotation = 0.5f;
  ASSERT_TRUE(tab.document.add_object(turned));
  ASSERT_TRUE(tab.document.add_object(shape_at(50, 50)));
  EXPECT_FALSE(clip::duplicate_selected(tab));
  EXPECT_TRUE(tab.document.undo_steps.empty());
  tab.selected = {2, 1};
  ASSERT_TRUE(clip::duplicate_selected(tab));
  EXPECT_EQ(last_label(tab), "Duplicate");
  ASSERT_EQ(tab.selected.size(), 2u);
  EXPECT_EQ(tab.selected, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(rect_of(tab, 3), (Rect{26, 26, 10, 10}));
  EXPECT_EQ(tab.document.find_object(3)->rotation, 0.5f);
  EXPECT_EQ(rect_of(tab, 4), (Rect{66, 66, 10, 10}));
}

TEST(PasteAnchor, InsideTheImageEdgesIncluded) {
  const Document doc = Document::create(RgbaImage(100, 80));
  EXPECT_EQ(clip::anchor_within(Point{100, 80}, doc), (Point{100, 80}));
  EXPECT_EQ(clip::anchor_within(Point{0, 0}, doc), (Point{0, 0}));
  EXPECT_FALSE(clip::anchor_within(Point{100.5f, 10}, doc));
  EXPECT_FALSE(clip::anchor_within(Point{10, -1}, doc));
  EXPECT_FALSE(clip::anchor_within(std::nullopt, doc));
}

// Paste through the dispatcher lands on the pointer while it is over the image, else centred.
TEST(PasteAnchor, ThePointerOverTheImageAnchorsThePaste) {
  struct Case {
    bool hover_valid;
    Point hover;
    Rect expected;
  };
  const Case cases[] = {
      {true, {10, 10}, {8, 8, 4, 4}},
      {true, {100, 80}, {98, 78, 4, 4}},
      {true, {150, 10}, {48, 38, 4, 4}},
      {false, {10, 10}, {48, 38, 4, 4}},
  };
  for (const Case& c : cases) {
    vx_test::AppHarness h({}, {}, false);
    App& app = h.app();
    EditorTab& tab = add_tab(app, {});
    tab.hover_valid = c.hover_valid;
    tab.hover_pos = c.hover;
    h.clipboard.copy_image(RgbaImage(4, 4, {1, 2, 3, 255}));
    app.handle_action(action::Paste{});
    ASSERT_EQ(tab.selected.size(), 1u);
    EXPECT_EQ(rect_of(tab, tab.selected[0]), c.expected) << c.hover.x << "," << c.hover.y;
  }
}

// Text pasted while another text is being edited: the typed text stays in its own object.
TEST(PasteImageAndText, AnOpenEditKeepsWhatWasTyped) {
  EditorTab tab = EditorTab::create(Document::create(RgbaImage(100, 80)));
  Object typed = *object_kind::default_for_tool(Tool::text);
  std::get<TextObj>(typed.kind).text = "before";
  ASSERT_TRUE(tab.document.add_object(typed));
  tab.text_edit = vantelorix::canvas::TextEditState{"typed so far", 1, false};
  ASSERT_TRUE(clip::paste_text(tab, typed, "pasted", std::nullopt));
  ASSERT_EQ(tab.document.objects.size(), 2u);
  EXPECT_EQ(std::get<TextObj>(tab.document.find_object(1)->kind).text, "typed so far");
  EXPECT_EQ(std::get<TextObj>(tab.document.find_object(tab.selected[0])->kind).text, "pasted");
}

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
