// The object clipboard's own functions: fingerprints, paste routing with our own and foreign
// clipboard contents, pasting, duplicating and the paste anchor.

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
  // A 20 by 10 image holds 800 bytes at four per pixel, so these indexes hit both ends and two
  // neighbouring bytes inside one pixel: 97 and 98 are the second and third channels of pixel 24.
  // Only the lowest bit flips, the smallest change a byte can have.
  for (const std::size_t index :
       {std::size_t{0}, std::size_t{1}, std::size_t{97}, std::size_t{98}, std::size_t{799}}) {
    RgbaImage changed = base;
    changed.bytes()[index] ^= 1;
    EXPECT_NE(clip::clipboard_fingerprint(changed), fp) << index;
  }
  // The same 800 bytes with the sides swapped. Only width and height differ, so a fingerprint
  // taken from the bytes alone would fail here.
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
  // Copied objects win in two rows: when the clipboard's image is their own picture, and when it
  // holds neither image nor text. With no copied objects, even our own picture is pasted as a
  // plain image.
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
    // The message prints four digits for image, own_image, text and objects, so 1101 means the
    // first row.
    EXPECT_EQ(clip::route(c.clipboard, c.objects), c.expected)
        << c.clipboard.image << c.clipboard.own_image << c.clipboard.text << c.objects;
  }
}

TEST(PasteObjects, OffsetWithoutAnchorCentredWithOne) {
  EditorTab tab = EditorTab::create(Document::create(RgbaImage(100, 80)));
  const std::vector<Object> copied = {shape_at(10, 10), shape_at(30, 20)};
  // An empty list is refused before anything is recorded: the call returns false and no undo step
  // appears.
  EXPECT_FALSE(clip::paste_objects(tab, {}, std::nullopt));
  EXPECT_TRUE(tab.document.undo_steps.empty());

  ASSERT_TRUE(clip::paste_objects(tab, copied, std::nullopt));
  EXPECT_EQ(last_label(tab), "Paste");
  ASSERT_EQ(tab.selected.size(), 2u);
  // Without an anchor each object moves by 16 in both directions: (10, 10) becomes (26, 26) and
  // (30, 20) becomes (46, 36). The new selection follows the order of the copied list.
  EXPECT_EQ(rect_of(tab, tab.selected[0]), (Rect{26, 26, 10, 10}));
  EXPECT_EQ(rect_of(tab, tab.selected[1]), (Rect{46, 36, 10, 10}));
  const std::vector<std::uint64_t> first = tab.selected;
  ASSERT_TRUE(clip::paste_objects(tab, copied, std::nullopt));
  // A second paste gets new ids but lands in the same place, because the offset counts from the
  // copied objects and not from the previous paste.
  EXPECT_NE(tab.selected, first);
  EXPECT_EQ(rect_of(tab, tab.selected[0]), (Rect{26, 26, 10, 10}));

  // The group (10, 10) .. (40, 30) is centred on the anchor.
  ASSERT_TRUE(clip::paste_objects(tab, copied, Point{50, 50}));
  // The group's middle is (25, 20), so reaching (50, 50) takes a shift of (25, 30). Both objects
  // get that same shift, which keeps their distance from each other.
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
  // Centred on the 100 by 80 image: (100 - 20) / 2 = 40 and (80 - 10) / 2 = 35.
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
  // The default text box is 300 by 40, wider than the image, so centring gives (100 - 300) / 2 =
  // -100. The box is not pushed back inside.
  EXPECT_EQ(text.rect, (Rect{-100, 20, 300, 40}));
  ASSERT_TRUE(clip::paste_text(tab, proto, "x", Point{200, 30}));
  // The anchor is taken as given even though x = 200 lies outside the image: 200 - 150 = 50 and 30
  // - 20 = 10. Keeping an anchor inside is the work of anchor_within.
  EXPECT_EQ(rect_of(tab, tab.selected[0]), (Rect{50, 10, 300, 40}));
}

TEST(Duplicate, CopiesMoveByTheOffsetWithTheirRotation) {
  EditorTab tab = EditorTab::create(Document::create(RgbaImage(100, 80)));
  Object turned = shape_at(10, 10);
  turned.rotation = 0.5f;
  ASSERT_TRUE(tab.document.add_object(turned));
  ASSERT_TRUE(tab.document.add_object(shape_at(50, 50)));
  // Nothing is selected yet, so the call fails. The empty undo list also shows that add_object
  // records no step of its own.
  EXPECT_FALSE(clip::duplicate_selected(tab));
  EXPECT_TRUE(tab.document.undo_steps.empty());
  // Selected in reverse on purpose: the copies still follow document order, so 3 comes from object
  // 1 and 4 from object 2.
  tab.selected = {2, 1};
  ASSERT_TRUE(clip::duplicate_selected(tab));
  EXPECT_EQ(last_label(tab), "Duplicate");
  ASSERT_EQ(tab.selected.size(), 2u);
  EXPECT_EQ(tab.selected, (std::vector<std::uint64_t>{3, 4}));
  // rect_of reads the bounds of the kind alone, and rotation is stored on the object, so the
  // turned copy still shows a plain 10 by 10 rectangle.
  EXPECT_EQ(rect_of(tab, 3), (Rect{26, 26, 10, 10}));
  EXPECT_EQ(tab.document.find_object(3)->rotation, 0.5f);
  EXPECT_EQ(rect_of(tab, 4), (Rect{66, 66, 10, 10}));
}

TEST(PasteAnchor, InsideTheImageEdgesIncluded) {
  const Document doc = Document::create(RgbaImage(100, 80));
  EXPECT_EQ(clip::anchor_within(Point{100, 80}, doc), (Point{100, 80}));
  EXPECT_EQ(clip::anchor_within(Point{0, 0}, doc), (Point{0, 0}));
  // A point outside gives no anchor instead of being moved to the nearest edge, so a paste then
  // falls back to the centre.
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
  // The 4 by 4 image sits 2 px up and left of its anchor. The last two rows, one off the image and
  // one with an invalid hover, fall back to the centre: (100 - 4) / 2 = 48 and (80 - 4) / 2 = 38.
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
  // The open edit belongs to object 1, whose stored text is still "before". Nothing else in this
  // test closes the edit, so paste_text itself has to write the typed text back.
  tab.text_edit = vantelorix::canvas::TextEditState{"typed so far", 1, false};
  ASSERT_TRUE(clip::paste_text(tab, typed, "pasted", std::nullopt));
  ASSERT_EQ(tab.document.objects.size(), 2u);
  EXPECT_EQ(std::get<TextObj>(tab.document.find_object(1)->kind).text, "typed so far");
  EXPECT_EQ(std::get<TextObj>(tab.document.find_object(tab.selected[0])->kind).text, "pasted");
}
}  // namespace
